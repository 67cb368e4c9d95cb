// The scan and clean animation on a manual clock: the percentage, the marker,
// the sweep's turn and the bar's pass with their masks, switching between the
// two, and the restart after a move to another window.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <QPainter>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxAnimationLayer.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxCleanAnimationView.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxNumberView.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/window.h"
#include "tests/support/qt_app.h"

namespace {

// Drives the animation view by a clock that moves when a test advances it, so angles and positions
// can be worked out beforehand: the sweep makes a turn in 1.5 s and the bar passes 600 points in 2
// s. The clock is installed by a member initialiser, before SetUp makes the 300 by 300 view, and
// the view is destroyed before it. Tests start and stop through the view and read the outcome from
// its scan and clean layers, or from pictures the layers are drawn into.
class CleanAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
        marker = std::make_unique<QxHeaderImageView>();
        view = std::make_unique<QxCleanAnimationView>(QRectF(0, 0, 300, 300));
        // The view gets a plain pointer to the marker, which the fixture owns. The marker is
        // declared before the view and so outlives it.
        view->setStateView(marker.get());
    }
    QxScanLayer* scan() const { return view->animationLayer()->scanLayer(); }
    QxCleanLayer* clean() const { return view->animationLayer()->cleanLayer(); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    std::unique_ptr<QxHeaderImageView> marker;
    std::unique_ptr<QxCleanAnimationView> view;
};

TEST_F(CleanAnimationTest, ProgressBecomesAWholePercentage) {
    EXPECT_EQ(view->progressView()->value(), 100u) << "made showing 100, hidden";
    EXPECT_TRUE(view->progressView()->isHidden());
    // The fraction is cut, not rounded, so 0.999 shows 99 and 100 is kept for a finished run.
    // Values outside 0 to 1 are held at the ends.
    const std::vector<std::pair<double, unsigned>> rows = {{-0.5, 0},   {0, 0},     {0.42, 42},
                                                           {0.999, 99}, {1.0, 100}, {7.0, 100}};
    for (const auto& [progress, value] : rows) {
        view->setProgress(progress);
        EXPECT_EQ(view->progressView()->value(), value) << progress;
    }
}

TEST_F(CleanAnimationTest, DigitsAndPercentSignAreCentredAsAGroup) {
    QxNumberView* number = view->progressView();
    for (unsigned value : {5u, 42u, 100u}) {
        number->setValue(value);
        const QList<QRectF> frames = number->imageFrames();
        // One picture for each digit and one for the percent sign: 5 gives two frames, 42 three
        // and 100 four.
        ASSERT_EQ(frames.size(), QString::number(value).size() + 1) << value;
        // Side by side, each in its own width, the group in the middle.
        for (int i = 1; i < frames.size(); ++i) EXPECT_DOUBLE_EQ(frames[i].left(), frames[i - 1].right());
        // The space left of the first picture equals the space right of the last, which holds for
        // a group of whatever width.
        EXPECT_NEAR(frames.first().left(), number->bounds().width() - frames.last().right(), 1e-9) << value;
        EXPECT_NEAR(frames.first().center().y(), number->bounds().height() / 2, 1e-9);
    }
}

TEST_F(CleanAnimationTest, StateShowsItsMarker) {
    view->setState(2);
    const QImage found = marker->image();
    EXPECT_FALSE(found.isNull());
    view->setState(1);
    EXPECT_FALSE(marker->image().isNull());
    EXPECT_NE(marker->image(), found);
    // A state without a marker clears the picture left by the state before it, but is still kept
    // as the view's state.
    for (qint64 none : {0, 3}) {
        view->setState(none);
        EXPECT_TRUE(marker->image().isNull()) << none;
        EXPECT_EQ(view->state(), none);
    }
}

TEST_F(CleanAnimationTest, SweepTurnsClockwiseOncePerOneAndAHalfSecondsWithItsMask) {
    view->startScanAnimation();
    EXPECT_FALSE(view->progressView()->isHidden());
    EXPECT_FALSE(scan()->isHidden());
    EXPECT_TRUE(clean()->isHidden());
    EXPECT_FALSE(scan()->animationLayer()->isHidden());
    EXPECT_FALSE(scan()->hightLightLayer()->isHidden());
    // The pivot is the sweep's right edge, 8 points right of the centre line.
    EXPECT_DOUBLE_EQ(scan()->animationLayer()->position().x(), scan()->bounds().width() / 2 + 8);

    // The seconds add up, while the share of a turn is counted from the start: 0.375 / 1.5 = 0.25,
    // 0.75 / 1.5 = 0.5, and 1.5 s is a full turn, back at 0.
    for (const auto& [seconds, turned] :
         std::vector<std::pair<double, double>>{{0.375, 0.25}, {0.375, 0.5}, {0.75, 0}}) {
        clock->advanceSeconds(seconds);
        const double expected = -2 * std::numbers::pi * turned;
        // Clockwise is negative here. `remainder` brings the difference into the range from -pi to
        // pi, so an angle of a whole turn and an angle of 0 both pass as the same position.
        EXPECT_NEAR(std::remainder(scan()->animationLayer()->rotation() - expected, 2 * std::numbers::pi), 0, 0.05)
            << "after another " << seconds << " s";
        // The mask has to turn with the sweep, or it would cut the picture at the wrong place.
        EXPECT_DOUBLE_EQ(scan()->maskLayer()->rotation(), scan()->animationLayer()->rotation());
    }
    EXPECT_TRUE(scan()->isRunning());

    view->stopAnimation();
    EXPECT_TRUE(view->progressView()->isHidden());
    EXPECT_TRUE(scan()->isHidden());
    EXPECT_FALSE(scan()->isRunning());
    // A stopped sweep keeps its last angle although the clock runs on.
    const double rested = scan()->animationLayer()->rotation();
    clock->advanceSeconds(1);
    EXPECT_EQ(scan()->animationLayer()->rotation(), rested);
}

TEST_F(CleanAnimationTest, CleanBarPassesSixHundredPointsEveryTwoSecondsAndHidesTheSweep) {
    view->startScanAnimation();
    clock->advanceSeconds(0.5);
    // Started without stopping the scan first: the switch itself has to end and hide the sweep.
    view->startCleanAnimation();
    EXPECT_TRUE(scan()->isHidden());
    EXPECT_FALSE(scan()->isRunning());
    EXPECT_FALSE(clean()->isHidden());
    EXPECT_TRUE(view->isCleanAnimation());
    EXPECT_FALSE(view->isScanAnimation());

    // Read before the clock moves, when the bar is still at its resting place. The 0.5 s of the
    // sweep don't count for the bar, whose time begins with its own start.
    const double x = clean()->restingX();
    EXPECT_EQ(x, -60);
    EXPECT_EQ(clean()->animationLayer()->frame().y(), 110);
    clock->advanceSeconds(1);
    // 600 points in 2 s are 300 points after 1 s. The tolerance of 4 points leaves room for the
    // animation's steps.
    EXPECT_NEAR(clean()->animationLayer()->presentationFrame().x(), x + 300, 4);
    EXPECT_DOUBLE_EQ(clean()->maskLayer()->presentationFrame().x(), clean()->animationLayer()->presentationFrame().x());
    // Each pass starts again from the left.
    clock->advanceSeconds(1.25);
    EXPECT_NEAR(clean()->animationLayer()->presentationFrame().x(), x + 75, 4);
}

TEST_F(CleanAnimationTest, RunningAnimationStartsAgainAfterAMoveToAnotherWindow) {
    vb::ui::Window first(QRectF(0, 0, 320, 320)), second(QRectF(0, 0, 320, 320));
    first.contentView()->addSubview(view.get());
    first.orderFront();
    view->startScanAnimation();
    clock->advanceSeconds(0.375);
    // A quarter turn is about -1.57, so the sweep has clearly left 0 and the check for 0 after the
    // move can't pass by chance.
    ASSERT_LT(scan()->animationLayer()->rotation(), -1);

    second.contentView()->addSubview(view.get());
    second.orderFront();
    view->show();
    EXPECT_TRUE(scan()->isRunning());
    EXPECT_NEAR(scan()->animationLayer()->rotation(), 0, 1e-9) << "begun anew";
    // Counted from the restart, this is a quarter turn again. Had the old run gone on, 0.75 s
    // would have made it half a turn.
    clock->advanceSeconds(0.375);
    EXPECT_NEAR(scan()->animationLayer()->rotation(), -std::numbers::pi / 2, 0.05);
    // The fixture owns the view, but the window is now its parent and goes at the end of this
    // test. Taking the view out first keeps it from being deleted twice.
    view->setParent(nullptr);
}

TEST_F(CleanAnimationTest, DrawsTheSweepOverTheDimmedBackground) {
    // Stopped: the layer draws nothing over the view's background picture.
    QImage idle(300, 300, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, the alpha of a pixel shows what the layer itself has drawn
    // there.
    idle.fill(Qt::transparent);
    {
        QPainter p(&idle);
        view->animationLayer()->render(p);
    }
    EXPECT_EQ(idle.pixelColor(150, 150).alpha(), 0);

    view->startScanAnimation();
    // One full turn brings the sweep back to where it starts, with its right edge near the centre
    // line and its body to the left.
    clock->advanceSeconds(1.5);
    QImage running(300, 300, QImage::Format_ARGB32_Premultiplied);
    running.fill(Qt::transparent);
    {
        QPainter p(&running);
        view->animationLayer()->render(p);
    }
    // The sweep is drawn left of the centre, the dimmed background elsewhere in
    // the circle; outside the mask nothing is.
    EXPECT_GT(running.pixelColor(100, 130).alpha(), running.pixelColor(200, 130).alpha());
    EXPECT_GT(running.pixelColor(200, 130).alpha(), 0);
    EXPECT_EQ(running.pixelColor(2, 2).alpha(), 0);
    view->stopAnimation();
}

TEST_F(CleanAnimationTest, EachStepDrawsAgainOnlyWhatItChanged) {
    // What the host is asked to draw again after each step, drawn into a
    // picture kept from the start, must give the picture drawn whole.
    QxAnimationLayer* layer = view->animationLayer();
    // One entry for each request to draw; an empty entry asks for the whole picture.
    std::vector<std::optional<QRectF>> asked;
    layer->setDisplayHandler([&] { asked.push_back(layer->changedArea()); });
    const auto draw = [&](QImage& picture, const std::optional<QRectF>& area) {
        // As a window draws again: what lies under is drawn first.
        QPainter p(&picture);
        // The clip holds for the clearing as well as for the drawing, so pixels outside the area
        // keep what earlier steps left there.
        if (area) p.setClipRect(*area);
        // Clears to transparent before drawing. The layers are partly see-through, and drawn over
        // their old pixels they would come out denser than in a picture drawn whole.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(picture.rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        layer->render(p);
    };
    const auto blank = [] {
        QImage picture(300, 300, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        return picture;
    };
    struct Case {
        const char* name;
        void (QxCleanAnimationView::*start)();
        double period;
    };
    // The clean case starts while the sweep is still running, so the switch between the two is
    // covered too.
    for (const Case& c : {Case{"scan", &QxCleanAnimationView::startScanAnimation, QxScanLayer::kPeriod},
                          Case{"clean", &QxCleanAnimationView::startCleanAnimation, QxCleanLayer::kPeriod}}) {
        SCOPED_TRACE(c.name);
        asked.clear();
        (view.get()->*c.start)();
        QImage shown = blank();
        // The one whole drawing that `shown` gets from the test itself; after this it changes just
        // where a step asks for it.
        draw(shown, std::nullopt);
        int partly = 0, steps = 0;
        // A whole period and a little more: the clean bar starts again.
        for (double t = 0; t < c.period + 0.3; t += 0.05) {
            asked.clear();
            clock->advanceSeconds(0.05);
            for (const std::optional<QRectF>& area : asked) {
                draw(shown, area);
                partly += area.has_value();
            }
            // A step that asked for nothing is not counted, but its picture is still compared
            // below: it must have changed nothing.
            steps += !asked.empty();
            QImage whole = blank();
            draw(whole, std::nullopt);
            ASSERT_TRUE(shown == whole) << "a change outside the area drawn again, after " << t + 0.05 << " s";
        }
        // Guards against a loop that passes because nothing moved: for a period of 1.5 s more than
        // 15 steps have to ask for a drawing.
        EXPECT_GT(steps, int(c.period / 0.05) / 2);
        EXPECT_GT(partly, steps / 2) << "most steps draw only a part";
    }
    // Stopped while `asked` still exists, since the handler on the layer goes on writing to it.
    view->stopAnimation();
}

}  // namespace
