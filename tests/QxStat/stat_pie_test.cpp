// The memory pie: the size texts, the slices' paths from the start angle,
// hover (slice, middle, leaving), the purge state, and pictures of the pie
// plain, hovered on a slice and in the middle, and purging
// (tests/references/stat/pie).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <cmath>

#include "QxStat/QxStatPieChartView.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

constexpr quint64 kMiB = 1048576ull;

class StatPieTest : public ::testing::Test {
protected:
    // The look before any chart is made: the caption takes its font at creation.
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
    }

    // The activity page's pie: radius divisor 2.2, centre offset 1.5, from 90°.
    void SetUp() override {
        pie.setHwanOfSize(2.2);
        pie.setCenterOffset(1.5);
        const double fractions[] = {0.4, 0.3, 0.2, 0.1};
        const QColor colors[] = {QColor(130, 210, 140), QColor(130, 190, 230), QColor(215, 185, 110),
                                 QColor(240, 190, 200)};
        const char* names[] = {"Free", "Inactive", "Active", "Wired"};
        QList<QxStatPieSliceRef> slices;
        for (int k = 0; k < 4; ++k) {
            auto slice = std::make_shared<QxStatPieSlice>(fractions[k], colors[k]);
            slice->hightLightColor = colors[k].darker(130);
            slice->name = QString::fromLatin1(names[k]);
            slice->size = quint64(fractions[k] * 8 * 1024) * kMiB;
            slices << slice;
        }
        pie.updateSlices(slices);
        pie.layoutSlices();
    }
    // A point at `degrees` (counter-clockwise from +x), `distance` from the centre.
    QPointF at(double degrees, double distance) const {
        const double a = degrees * M_PI / 180;
        return pie.getCenterPoint() + distance * QPointF(std::cos(a), std::sin(a));
    }
    QString caption() const { return pie.captionText(); }

    QxStatPieChartView pie{QRectF(0, 0, 176, 176), nullptr};
};

TEST_F(StatPieTest, SizeTextsSwitchToGigabytesAboveOneThousandMebibytes) {
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {{512 * kMiB, "512 MB"},  {1000 * kMiB, "1000 MB"},          {1000 * kMiB + 1, "1.0 GB"},
                 {1536 * kMiB, "1.5 GB"}, {quint64(99.5 * kMiB), "99.5 MB"}, {100 * kMiB, "100.0 MB"}};
    for (const auto& c : cases)
        EXPECT_EQ(QxStatPieSlice::getMemorySizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(StatPieTest, SlicesRunCounterClockwiseFromTheStartAngleEachPushedOutAlongItsMiddle) {
    const double r = 176 / 2.2;
    // The first slice spans 90° to 234°: its middle at 162°, its corner at the
    // centre moved 1.5 along that angle.
    const QPainterPath& first = pie.slicesArray()[0]->path;
    const QPointF corner = at(162, 1.5);
    EXPECT_NEAR(first.elementAt(0).x, corner.x(), 1e-9);
    EXPECT_NEAR(first.elementAt(0).y, corner.y(), 1e-9);
    EXPECT_NEAR(first.elementAt(1).x, corner.x() + r * std::cos(M_PI / 2), 1e-9);
    EXPECT_NEAR(first.elementAt(1).y, corner.y() + r * std::sin(M_PI / 2), 1e-9);
    EXPECT_TRUE(first.contains(at(162, 50)));
    EXPECT_FALSE(first.contains(at(300, 50)));
    // The third (0.2) runs 342° to 414°, the last (0.1) from there back to 90°.
    EXPECT_TRUE(pie.slicesArray()[2]->path.contains(at(18, 50)));
    EXPECT_TRUE(pie.slicesArray()[3]->path.contains(at(72, 50)));

    // A slice of 0 still gets a path (empty area, its corner and edge).
    pie.slicesArray()[3]->fPercent = 0;
    pie.slicesArray()[3]->path = QPainterPath();
    pie.layoutSlices();
    EXPECT_GE(pie.slicesArray()[3]->path.elementCount(), 2);
}

TEST_F(StatPieTest, HoverShowsTheSliceAndTheMiddleAlwaysShowsThePurgeCaption) {
    const QString purge = caption();
    ASSERT_FALSE(purge.isEmpty());
    pie.hoverAt(at(162, 60));
    EXPECT_EQ(caption(), QStringLiteral("Free\n3.2 GB"));
    EXPECT_TRUE(pie.slicesArray()[0]->hightLight);
    EXPECT_FALSE(pie.slicesArray()[1]->hightLight);

    pie.hoverAt(at(270, 60));  // the second slice: 234° to 342°
    EXPECT_TRUE(pie.slicesArray()[1]->hightLight);
    EXPECT_FALSE(pie.slicesArray()[0]->hightLight);

    // The middle lies in a slice's path as well: the purge caption wins and
    // the highlight stays as it was.
    const QPointF middle = at(162, 10);
    ASSERT_TRUE(pie.slicesArray()[0]->path.contains(middle));
    pie.hoverAt(middle);
    EXPECT_EQ(caption(), purge);
    EXPECT_TRUE(pie.slicesArray()[1]->hightLight);

    pie.hoverEnded();
    EXPECT_EQ(caption(), purge);
    for (const auto& slice : pie.slicesArray()) EXPECT_FALSE(slice->hightLight);
}

TEST_F(StatPieTest, PurgeStateTurnsTheButtonOffAndStopLeavesItOff) {
    pie.purgeButton()->setState(1);
    pie.startAnimation();
    EXPECT_EQ(pie.purgeButton()->state(), 0);
    EXPECT_FALSE(pie.purgeButton()->isEnabled());
    EXPECT_TRUE(pie.loadingView()->isAnimating());
    EXPECT_TRUE(pie.titleView()->isHidden());
    pie.stopAnimation();
    EXPECT_EQ(pie.purgeButton()->state(), 0);
    EXPECT_TRUE(pie.purgeButton()->isEnabled());
    EXPECT_FALSE(pie.loadingView()->isAnimating());
    EXPECT_FALSE(pie.titleView()->isHidden());
}

TEST_F(StatPieTest, AnEmptyPieDrawsOnlyItsMiddleAndHoverChangesNothing) {
    QxStatPieChartView empty(QRectF(0, 0, 176, 176), nullptr);
    vb::ui::look::install();
    const QImage image = vb::ui::renderWidget(&empty, 1.0);
    // A point where a slice would lie shows the background, as a corner does.
    EXPECT_EQ(image.pixelColor(88, 20), image.pixelColor(2, 2));
    const QString before = empty.captionText();
    empty.hoverAt(QPointF(88, 160));
    EXPECT_EQ(empty.captionText(), before);
}

TEST_F(StatPieTest, PicturesOfThePieMatchTheirReferences) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    auto shoot = [&](const char* name) {
        const QString file = dir + QStringLiteral("/pie-%1.png").arg(QString::fromLatin1(name));
        ASSERT_TRUE(vb::ui::renderWidget(&pie, 2.0).save(file));
        files << file;
    };
    shoot("plain");
    pie.hoverAt(at(162, 60));
    shoot("slice");
    pie.hoverEnded();
    pie.hoverAt(pie.getCenterPoint());
    shoot("middle");
    pie.startAnimation();
    pie.loadingView()->stopAnimation();  // a still spinner for the picture
    shoot("purging");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/pie")));
}

}  // namespace
