// The statistics library's small views: the rate chart's conversions, series
// and grid (with a picture of its frame and grid), the kill-button list and
// the announcing slider.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardItemModel>
#include <cmath>

#include <unistd.h>

#include "QxStat/QxSliderCell.h"
#include "QxStat/QxStatMoveOutlineView.h"
#include "QxStat/QxStatRateChartView.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/own_processes.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

class StatViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
};

// A 100 x 50 chart: the plotting area is (4.5, 4.5) 91 x 41.
TEST_F(StatViewsTest, RateChartConversionsClampMirrorAndRaise) {
    QxStatRateChartView chart(QRectF(0, 0, 100, 50), nullptr);
    chart.setMaxXAxes(10);
    chart.setMaxYAxes(100);
    ASSERT_EQ(chart.axesRect(), QRectF(4.5, 4.5, 91, 41));

    EXPECT_EQ(QxStatRateChartView::convertPointToThinOffset({3.7, 9.2}), QPointF(3.5, 9.5));
    EXPECT_EQ(QxStatRateChartView::convertPointToThinOffset({-0.4, 12}), QPointF(0.5, 12.5));

    struct Case {
        bool revert;
        QPointF value, expected;
    };
    const Case cases[] = {
        {true, {0, 0}, {95.5, 4.5}},      // x runs from the right
        {true, {5, 50}, {50, 25}},        // the middle
        {true, {10, 100}, {5.0, 45.5}},   // mirrored onto the left edge, kept axes x + 0.5
        {true, {-3, 250}, {95.5, 45.5}},  // clamped: below the x range, above the y range (the top)
        {false, {0, -8}, {4.5, 4.5}},     // unmirrored from the left, clamped to the bottom
        {false, {10, 50}, {95.0, 25}},    // the right edge less 0.5
        {false, {99, 50}, {95.0, 25}},
    };
    for (const Case& c : cases) {
        chart.setRevertDirect(c.revert);
        EXPECT_EQ(chart.convertRawPoint(c.value), c.expected) << c.revert << " " << c.value.x() << "," << c.value.y();
    }
    EXPECT_EQ(chart.convertPointOffsetToAxes({20, 4.5}, 1.5), QPointF(20, 6.0));
    EXPECT_EQ(chart.convertPointOffsetToAxes({20, 30}, 1.5), QPointF(20, 30));
}

TEST_F(StatViewsTest, RateChartDrawsOnlyWholeSeriesAndEndsThemAtTheRangesEnd) {
    QxStatRateChartView chart(QRectF(0, 0, 100, 50), nullptr);
    chart.setRevertDirect(false);
    chart.setMaxXAxes(10);
    chart.setMaxYAxes(100);
    auto series = [](QList<double> x, QList<double> y, bool fill = false) {
        QxStatRateData data;
        data.xAxesData = std::move(x);
        data.yAxesData = std::move(y);
        data.fillChart = fill;
        return data;
    };
    EXPECT_TRUE(chart.seriesPath(series({1}, {50})).isEmpty());
    EXPECT_TRUE(chart.seriesPath(series({1, 2, 3}, {50, 60})).isEmpty());
    EXPECT_TRUE(chart.seriesPath(series({}, {})).isEmpty());

    // A line: raised by its stroke width above the bottom; a y above the range
    // at the top; the first x at or beyond the range's end is the last point.
    const QList<QPointF> line = chart.seriesPath(series({0, 5, 10, 12, 3}, {0, 400, 50, 50, 50}));
    EXPECT_EQ(line, (QList<QPointF>{{4.5, 6.0}, {50, 45.5}, {95.0, 25}}));

    // An area starts and ends on the bottom under its first and last points.
    const QList<QPointF> area = chart.seriesPath(series({0, 5}, {0, 100}, true));
    EXPECT_EQ(area, (QList<QPointF>{{4.5, 4.5}, {4.5, 4.5}, {50, 45.5}, {50, 4.5}}));
}

TEST_F(StatViewsTest, RateChartGridHasCountLessOneLinesEachWay) {
    QxStatRateChartView chart(QRectF(0, 0, 100, 50), nullptr);
    auto verticals = [&] {
        int n = 0;
        const QList<QLineF> lines = chart.axesLines();
        for (qsizetype i = 4; i < lines.size(); ++i) n += lines[i].x1() == lines[i].x2();
        return n;
    };
    EXPECT_EQ(chart.axesLines().size(), 4 + 15 + 4);
    chart.setXAxesPointCount(1);
    EXPECT_EQ(verticals(), 0);
    EXPECT_EQ(chart.axesLines().size(), 4 + 4);
    chart.setXAxesPointCount(4);
    // Grid lines end on pixel centres.
    EXPECT_EQ(chart.axesLines()[4], QLineF(QPointF(27.5, 4.5), QPointF(27.5, 45.5)));
    chart.setDrawBackLines(false);
    EXPECT_EQ(chart.axesLines().size(), 4);
}

// The network page's chart as it shows: no series, its frame and grid.
TEST_F(StatViewsTest, PicturesOfTheRateChartFrameAndGridMatchTheirReference) {
    vb::ui::look::install();
    QxStatRateChartView chart(QRectF(0, 0, 320, 120), nullptr);
    const QImage image = vb::ui::renderWidget(&chart, 1.0);
    // The frame's bottom-left corner and a grid line, on whole pixels.
    EXPECT_EQ(image.pixelColor(4, 120 - 5), QColor(199, 199, 199));
    EXPECT_EQ(image.pixelColor(4 + 311 / 16 + 0, 60), QColor(242, 242, 242));

    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    const QString file = dir + QStringLiteral("/rate-chart.png");
    ASSERT_TRUE(image.save(file));
    EXPECT_TRUE(vb::test::matchReferences({file}, QStringLiteral("stat/chart")));
}

// Rows 0 to 2: the machine's first process (another user's, or for a suite
// run as root with no user to serve, none it started), this process, and a
// child of this process.
class KillListTest : public StatViewsTest {
protected:
    void SetUp() override {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
        child.reset(pid);
        for (qint64 rowPid : {qint64(1), kOwnPid, qint64(child.pid())}) {
            auto* item = new QStandardItem(QStringLiteral("process %1").arg(rowPid));
            item->setData(rowPid, QxStatMoveOutlineView::PidRole);
            model.appendRow(item);
        }
        model.appendRow(new QStandardItem(QStringLiteral("no pid")));
        list.setOwnPid(kOwnPid);
        list.setModel(&model);
        list.resize(300, 200);
        list.show();
        button = new vb::cells::Button(QRectF(0, 0, 16, 12));
        list.setKillButton(button);
    }
    void select(int row) { list.setCurrentIndex(model.index(row, 0)); }

    static constexpr qint64 kOwnPid = 4242;
    vb::test::ChildGuard child;
    QStandardItemModel model;
    QxStatMoveOutlineView list;
    vb::cells::Button* button = nullptr;
};

TEST_F(KillListTest, KillButtonFollowsTheSelectionAndIsOffOnTheOwnProcess) {
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->tag(), -1);
    EXPECT_EQ(button->parentWidget(), list.viewport());

    select(2);
    const QRect row = list.visualRect(model.index(2, 0));
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->tag(), 2);
    EXPECT_TRUE(button->isEnabled());
    // 5 points in from the row's right end, centred on the row (to the pixel).
    EXPECT_EQ(button->geometry().topRight().x() + 1, list.viewport()->width() - 5);
    EXPECT_EQ(button->size(), QSize(16, 12));
    EXPECT_LE(std::abs(QRectF(button->geometry()).center().y() - QRectF(row).center().y()), 0.5);

    EXPECT_TRUE(button->toolTip().isEmpty());

    select(1);
    EXPECT_EQ(button->tag(), 1);
    EXPECT_FALSE(button->isEnabled());
    select(3);  // a row without a process
    EXPECT_TRUE(button->isEnabled());

    // Another user's process is listed, but its button is off and says why.
    select(0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->toolTip().isEmpty());
    select(2);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->toolTip().isEmpty());

    list.clearSelection();
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->tag(), -1);
}

TEST_F(StatViewsTest, SliderAnnouncesOnlyAKnobThatMoved) {
    vb::NotificationCenter center;
    QxSliderCell slider(Qt::Horizontal, nullptr, &center);
    slider.resize(200, 24);
    slider.setRange(0, 100);
    int posts = 0;
    center.addObserver(&posts, QStringLiteral("NSSliderCell"), &slider, [&](const vb::Notification&) { ++posts; });
    vb::ui::renderWidget(&slider, 1.0);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(slider.preKnobRect(), slider.knobRect());
    vb::ui::renderWidget(&slider, 1.0);
    EXPECT_EQ(posts, 1);
    slider.setValue(60);
    vb::ui::renderWidget(&slider, 1.0);
    EXPECT_EQ(posts, 2);
    center.removeObserver(&posts);
}

}  // namespace
