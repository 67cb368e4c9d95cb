// The progress bar (clamp, one redraw per change, colour form, the three-slice
// track and fill) and the background view (caps with a stretched middle, the
// middle alone, opacity, the alpha a view made in code starts with).
#include "QxController/QxBackgroundView.h"
#include "QxController/QxProgressBar.h"

#include "platform/ui/window.h"
#include "tests/QxUICommon/QxController/control_images.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <memory>

namespace {

using namespace controls_test;

// Pieces in colours that tell them apart.
const QColor kTrackL(200, 0, 0), kTrackC(0, 160, 0), kTrackR(0, 0, 200);
const QColor kFillL(230, 200, 0), kFillC(0, 200, 200), kFillR(200, 0, 200);

template <class V>
class Drawn : public V {
public:
    using V::V;
    int draws = 0;
    // The view's drawing into an image of `size`, whatever its own size is.
    QImage paintInto(QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        V::drawRect(painter, this->bounds());
        return image;
    }

protected:
    void drawRect(QPainter& painter, const QRectF& dirty) override {
        ++draws;
        V::drawRect(painter, dirty);
    }
};

class BarsTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }

    // A 100 x 10 bar with 6-point caps and 4-point middles for track and fill.
    void giveSlices(QxProgressBar& bar) {
        bar.setLeftBgImage(solid({6, 10}, kTrackL));
        bar.setBgImage(solid({4, 10}, kTrackC));
        bar.setRightBgImage(solid({6, 10}, kTrackR));
        bar.setLeftImage(solid({6, 10}, kFillL));
        bar.setMiddleImage(solid({4, 10}, kFillC));
        bar.setRightImage(solid({6, 10}, kFillR));
    }
};

TEST_F(BarsTest, ProgressBarClampsAndRedrawsOnlyOnChange) {
    vb::ui::Window window(QRectF(100, 100, 200, 50), vb::ui::BorderlessWindowMask);
    auto* bar = new Drawn<QxProgressBar>(QRectF(10, 10, 100, 10), window.contentView());
    for (auto [given, stored] : {std::pair{1.7f, 1.0f}, {-0.3f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}}) {
        bar->setPercentage(given);
        EXPECT_EQ(bar->percentage(), stored) << given;
    }
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto flush = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    flush();
    const int before = bar->draws;
    bar->setPercentage(0.5f);
    flush();
    EXPECT_EQ(bar->draws, before + 1);
    bar->setPercentage(0.5f);
    flush();
    EXPECT_EQ(bar->draws, before + 1) << "the stored value again draws nothing";
}

TEST_F(BarsTest, ColourFormFillsTrackAndFillAndIgnoresTheImages) {
    QxProgressBar bar(QRectF(0, 0, 100, 10));
    giveSlices(bar);
    bar.setFullColor(QColor(0, 120, 255));
    bar.setPercentage(0.3f);
    QImage drawn = render(&bar);
    EXPECT_TRUE(near(at(drawn, 29, 5), QColor(0, 120, 255)));
    EXPECT_TRUE(clear(at(drawn, 31, 5))) << "no track colour: nothing beyond the fill";
    EXPECT_TRUE(clear(at(drawn, 97, 5))) << "the track images are not drawn";

    bar.setBackColor(QColor(220, 220, 220));
    drawn = render(&bar);
    EXPECT_TRUE(near(at(drawn, 31, 5), QColor(220, 220, 220)));
    EXPECT_TRUE(near(at(drawn, 2, 5), QColor(0, 120, 255)));
}

TEST_F(BarsTest, ImageFormDrawsTrackThenTheFillToItsWidth) {
    QxProgressBar bar(QRectF(0, 0, 100, 10));
    giveSlices(bar);
    struct Case {
        float percentage;
        std::vector<std::pair<double, QColor>> expect;  // x -> colour on the middle row
    };
    const Case cases[] = {
        // Track only: caps at both ends, the middle stretched between them.
        {0.0f, {{0, kTrackL}, {5, kTrackL}, {6, kTrackC}, {50, kTrackC}, {93, kTrackC}, {94, kTrackR}, {99, kTrackR}}},
        // A fill shorter than the left cap: a cut part of the cap, over the track.
        {0.04f, {{0, kFillL}, {3, kFillL}, {4, kTrackL}, {5, kTrackL}}},
        // Half: cap 0..6, middle 6..44, right cap from 43.5 to 49.5, then track.
        {0.5f, {{5, kFillL}, {6, kFillC}, {42, kFillC}, {44, kFillR}, {48, kFillR}, {50, kTrackC}}},
        // Full: the fill's right cap ends half a point before the track's end.
        {1.0f, {{0, kFillL}, {50, kFillC}, {92, kFillC}, {94, kFillR}, {98, kFillR}}},
    };
    for (const Case& c : cases) {
        bar.setPercentage(c.percentage);
        const QImage drawn = render(&bar);
        for (const auto& [x, colour] : c.expect)
            EXPECT_TRUE(near(at(drawn, x, 5), colour))
                << "at " << c.percentage << " x " << x << " got " << at(drawn, x, 5).name().toStdString();
    }
}

TEST_F(BarsTest, ShortFillTakesTheCapsLeftPartAtTheBarsFullHeight) {
    QxProgressBar bar(QRectF(0, 0, 100, 10));
    giveSlices(bar);
    // A cap whose left half is yellow and right half white: a fill of 3 shows only yellow.
    QImage cap = solid({6, 10}, kFillL);
    for (int y = 0; y < 10; ++y)
        for (int x = 3; x < 6; ++x) cap.setPixelColor(x, y, Qt::white);
    bar.setLeftImage(cap);
    bar.setPercentage(0.03f);
    const QImage drawn = render(&bar);
    for (double y : {0.0, 5.0, 9.0}) EXPECT_TRUE(near(at(drawn, 2, y), kFillL)) << y;
    EXPECT_TRUE(near(at(drawn, 3, 5), kTrackL)) << "the cap's white part is not drawn";
}

TEST_F(BarsTest, WithoutMiddleImageTheFillsRightCapStaysAtTheStart) {
    QxProgressBar bar(QRectF(0, 0, 100, 10));
    bar.setLeftImage(solid({6, 10}, kFillL));
    bar.setRightImage(solid({6, 10}, kFillR));
    bar.setPercentage(0.5f);
    const QImage drawn = render(&bar);
    EXPECT_TRUE(near(at(drawn, 2, 5), kFillR)) << "drawn last, over the left cap at x 0";
    EXPECT_TRUE(clear(at(drawn, 8, 5)));
}

TEST_F(BarsTest, ZeroHeightViewsDrawNothing) {
    Drawn<QxProgressBar> bar(QRectF(0, 0, 100, 0));
    giveSlices(bar);
    bar.setBackColor(Qt::red);
    bar.setPercentage(1);
    EXPECT_EQ(bar.paintInto({100, 10}).pixelColor(50, 5).alpha(), 0);

    Drawn<QxBackgroundView> background(QRectF(0, 0, 100, 0));
    background.setBgImage(solid({10, 10}, Qt::red));
    EXPECT_EQ(background.paintInto({100, 10}).pixelColor(50, 5).alpha(), 0);
}

TEST_F(BarsTest, BackgroundViewMadeInCodeIsFullyVisible) {
    QxBackgroundView view(QRectF(0, 0, 100, 20));
    EXPECT_FLOAT_EQ(view.alphValue(), 1.0f);
    view.setAlphValue(0.2f);
    view.awakeFromNib();
    EXPECT_FLOAT_EQ(view.alphValue(), 1.0f);
}

TEST_F(BarsTest, BackgroundViewDrawsCapsAroundAStretchedMiddle) {
    QxBackgroundView view(QRectF(0, 0, 100, 20));
    view.setBgImage(solid({10, 10}, QColor(240, 240, 240)));  // stretched over the whole view
    view.setLeftImage(solid({6, 20}, kFillL));
    view.setMiddleImage(solid({4, 20}, kFillC));
    view.setRightImage(solid({6, 20}, kFillR));

    // At 0 the right cap overlaps the left by one point at the left cap's right edge.
    QImage drawn = render(&view);
    EXPECT_TRUE(near(at(drawn, 4, 10), kFillL));
    EXPECT_TRUE(near(at(drawn, 5, 10), kFillR));
    EXPECT_TRUE(near(at(drawn, 10, 10), kFillR));
    EXPECT_TRUE(near(at(drawn, 11, 10), QColor(240, 240, 240)));

    // At 0.5 the middle covers half of what lies between the caps: 6 .. 50.
    view.setPercentage(0.5f);
    drawn = render(&view);
    EXPECT_TRUE(near(at(drawn, 30, 10), kFillC));
    EXPECT_TRUE(near(at(drawn, 49, 10), kFillR));
    EXPECT_TRUE(near(at(drawn, 54, 10), kFillR));
    EXPECT_TRUE(near(at(drawn, 56, 10), QColor(240, 240, 240)));

    // Left and right without a middle: the background only.
    view.setMiddleImage({});
    drawn = render(&view);
    EXPECT_TRUE(near(at(drawn, 2, 10), QColor(240, 240, 240)));
}

TEST_F(BarsTest, BackgroundViewMiddleAloneAndOpacity) {
    QxBackgroundView view(QRectF(0, 0, 100, 20));
    view.setMiddleImage(solid({4, 8}, kFillC));
    view.setPercentage(0.5f);
    view.setAlphValue(0.5f);
    // At (1, 1), 50 wide, the middle image's own 8 points high.
    const QImage drawn = render(&view);
    EXPECT_TRUE(clear(at(drawn, 0, 4)));
    EXPECT_TRUE(clear(at(drawn, 10, 0)));
    EXPECT_NEAR(at(drawn, 1, 1).alpha(), 128, 2);
    EXPECT_NEAR(at(drawn, 50, 8).alpha(), 128, 2);
    EXPECT_TRUE(clear(at(drawn, 51, 4)));
    EXPECT_TRUE(clear(at(drawn, 10, 9)));

    // A right cap without a left one draws nothing more.
    view.setRightImage(solid({6, 20}, kFillR));
    EXPECT_TRUE(clear(at(render(&view), 10, 4)));
}

}  // namespace
