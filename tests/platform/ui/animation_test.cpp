// Animations stepped by the manual clock: end states, curves and callbacks.
#include "platform/ui/animation.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace vb::ui;

// Runs animations against a manual clock, so the in-between values of a view or window can be read
// at chosen moments. A test builds an animation and starts it, or takes a running one from a
// helper such as animateFrame or spin, then advances the clock and reads the frame, alpha or
// rotation together with what the callbacks recorded. The fixture supplies the clock and a view
// under a root view. The last tests delete the targets instead, to see how a running animation
// ends without them.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        root = std::make_unique<View>(QRectF(0, 0, 300, 200), nullptr);
        view = new View(QRectF(0, 0, 100, 20), root.get());
    }
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Declared after the clock it installs and before root. Members go in reverse order, so root
    // is destroyed while the manual clock is still in place.
    vb::ScopedClock use{clock};
    std::unique_ptr<View> root;
    View* view = nullptr;
};

TEST_F(AnimationTest, FrameAnimationReachesItsEndExactlyAtItsDurationAndReportsTheEndOnce) {
    int ends = 0, stops = 0;
    std::vector<bool> completions;
    // No start frame is given, so the slide begins at the view's present frame, (0, 0, 100, 20).
    auto slide = ViewAnimation::create({{view, std::nullopt, QRectF(0, 100, 100, 60)}}, 0.2, AnimationCurve::Linear);
    slide->setDidEnd([&] { ++ends; });
    slide->setDidStop([&] { ++stops; });
    slide->setCompletion([&](bool finished) { completions.push_back(finished); });
    slide->startAnimation();
    EXPECT_TRUE(slide->isAnimating());

    clock->advanceSeconds(0.1);
    // Linear: half way after half the time (the last frame step at <= 0.1 s).
    EXPECT_NEAR(view->frame().y(), 50, 5);
    // The height goes from 20 to 60, so half way is 40. The tolerance of 2 is a twentieth of that
    // travel, as 5 is of the 100 points in y.
    EXPECT_NEAR(view->frame().height(), 40, 2);
    EXPECT_EQ(ends, 0);

    clock->advanceSeconds(0.1);
    EXPECT_EQ(view->frame(), QRectF(0, 100, 100, 60));
    EXPECT_FALSE(slide->isAnimating());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(completions, std::vector<bool>{true});

    // Time well past the end must not report the end a second time.
    clock->advanceSeconds(1);
    EXPECT_EQ(ends, 1);
}

TEST_F(AnimationTest, StoppingLeavesTheTargetWhereItIsAndReportsAStop) {
    int ends = 0, stops = 0;
    // Starts as true, so the false expected below has to come from the completion.
    bool finished = true;
    auto fade = animateAlpha(view, 0.0, 1.0, AnimationCurve::Linear, [&](bool f) { finished = f; });
    fade->setDidEnd([&] { ++ends; });
    fade->setDidStop([&] { ++stops; });
    clock->advanceSeconds(0.25);
    fade->stopAnimation();
    // Alpha runs from 1 to 0 in one second, so a quarter of a second leaves 0.75.
    EXPECT_NEAR(view->alphaValue(), 0.75, 0.02);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(finished);
    // Two seconds would have carried the fade to 0 had it still been running.
    clock->advanceSeconds(2);
    EXPECT_NEAR(view->alphaValue(), 0.75, 0.02);
    fade->stopAnimation();  // not running: nothing more
    EXPECT_EQ(stops, 1);
}

TEST_F(AnimationTest, CurvesShapeTheValuesBetweenTheEnds) {
    struct Case {
        AnimationCurve curve;
        double at25;
    };
    // The expected values at t = 0.25 are t; t squared, 0.0625; 1 - 0.75 squared, 0.4375; and 3t²
    // - 2t³ = 0.1875 - 0.03125 = 0.15625.
    for (const Case c : {Case{AnimationCurve::Linear, 0.25}, Case{AnimationCurve::EaseIn, 0.0625},
                         Case{AnimationCurve::EaseOut, 0.4375}, Case{AnimationCurve::EaseInOut, 0.15625}}) {
        EXPECT_DOUBLE_EQ(curveValue(c.curve, 0.25), c.at25);
        EXPECT_DOUBLE_EQ(curveValue(c.curve, 0), 0);
        EXPECT_DOUBLE_EQ(curveValue(c.curve, 1), 1);
    }
    EXPECT_DOUBLE_EQ(curveValue(AnimationCurve::EaseInOut, 0.5), 0.5);
}

TEST_F(AnimationTest, DroppedHandleKeepsRunningAndChainsFromItsCompletion) {
    // Two steps of a queue, each started from the previous one's end, as a
    // tree opening a branch one container at a time.
    std::vector<QRectF> ends;
    {
        // The handle goes out of scope before the clock moves, so the running animation has to be
        // kept alive by something other than its caller.
        auto first = animateFrame(view, QRectF(0, 0, 100, 50), 0.1, AnimationCurve::Linear, [&](bool) {
            ends.push_back(view->frame());
            // Started inside the first completion, at 0.1 s, so it has its own full 0.1 s and ends
            // at the second advance. Its handle is dropped at once too.
            animateFrame(view, QRectF(0, 0, 100, 80), 0.1, AnimationCurve::Linear,
                         [&](bool) { ends.push_back(view->frame()); });
        });
    }
    clock->advanceSeconds(0.1);
    ASSERT_EQ(ends.size(), 1u);
    clock->advanceSeconds(0.1);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], QRectF(0, 0, 100, 50));
    EXPECT_EQ(ends[1], QRectF(0, 0, 100, 80));
}

TEST_F(AnimationTest, BlockingAnimationUnderTheManualClockReturnsAtItsEnd) {
    bool ended = false;
    auto a = ViewAnimation::create({{view, std::nullopt, QRectF(10, 10, 50, 50)}}, 0.5);
    a->setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    a->setDidEnd([&] { ended = true; });
    const auto before = clock->monotonic();
    // Returns only when the animation has ended. The test never advances the clock here, so the
    // 500 ms measured below are time the blocking run itself moved it.
    a->startAnimation();
    EXPECT_TRUE(ended);
    EXPECT_EQ(view->frame(), QRectF(10, 10, 50, 50));
    EXPECT_EQ(clock->monotonic() - before, std::chrono::milliseconds(500));
}

TEST_F(AnimationTest, FadesShowAndHideTheirTargets) {
    auto* other = new View(QRectF(0, 50, 10, 10), root.get());
    // Hidden beforehand, so that being visible after the start shows the fade-in did it.
    other->hide();
    auto a = ViewAnimation::create({{view, std::nullopt, std::nullopt, ViewAnimationEffect::FadeOut},
                                    {other, std::nullopt, std::nullopt, ViewAnimationEffect::FadeIn}},
                                   0.3, AnimationCurve::Linear);
    a->startAnimation();
    // The incoming view is shown at the start but with alpha 0, so it does not flash up at full
    // strength before the fade.
    EXPECT_FALSE(other->isHidden());
    EXPECT_DOUBLE_EQ(other->alphaValue(), 0.0);
    clock->advanceSeconds(0.15);
    EXPECT_NEAR(view->alphaValue(), 0.5, 0.06);
    clock->advanceSeconds(0.15);
    EXPECT_TRUE(view->isHidden());
    EXPECT_DOUBLE_EQ(view->alphaValue(), 1.0);  // ready for the next showing
    EXPECT_DOUBLE_EQ(other->alphaValue(), 1.0);
}

TEST_F(AnimationTest, ZeroDurationAppliesTheEndAtOnce) {
    bool ended = false;
    // The completion has already run when animateFrame returns, so a completion must not count on
    // the caller having stored the handle yet.
    auto a = animateFrame(view, QRectF(1, 2, 3, 4), 0, AnimationCurve::Linear, [&](bool f) { ended = f; });
    EXPECT_TRUE(ended);
    EXPECT_EQ(view->frame(), QRectF(1, 2, 3, 4));
}

TEST_F(AnimationTest, RepeatingRotationTurnsUntilStopped) {
    auto mark = spin(view, 1.0);  // clockwise: negative degrees
    clock->advanceSeconds(0.25);
    // One turn takes a second, so a quarter of a second is 90 degrees. After 1.25 turns the value
    // is again -90 and not -450: the angle wraps with each turn.
    EXPECT_NEAR(view->frameCenterRotation(), -90, 2);
    clock->advanceSeconds(1.0);  // a whole turn later: the same place
    EXPECT_NEAR(view->frameCenterRotation(), -90, 2);
    bool stopped = false;
    mark->setDidStop([&] { stopped = true; });
    mark->stopAnimation();
    // Compared exactly later: once stopped, not even a small step may follow.
    const qreal at = view->frameCenterRotation();
    clock->advanceSeconds(0.5);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(view->frameCenterRotation(), at);
}

TEST_F(AnimationTest, ShuttleGoesThereAndBack) {
    // The one second is the time for one way, not for the round trip: x is 100 at 1.0 s and 75 at
    // 1.25 s.
    auto a = shuttle(view, QPointF(0, 0), QPointF(100, 0), 1.0);
    clock->advanceSeconds(0.5);
    EXPECT_NEAR(view->frame().x(), 50, 2);
    clock->advanceSeconds(0.5);
    EXPECT_NEAR(view->frame().x(), 100, 2);
    clock->advanceSeconds(0.25);  // on the way back
    EXPECT_NEAR(view->frame().x(), 75, 2);
    a->stopAnimation();
}

TEST_F(AnimationTest, CountedRepeatsEndAtTheLastCycle) {
    std::vector<double> phases;
    bool ended = false;
    auto a = RepeatingAnimation::create(
        0.2, [&](double p) { phases.push_back(p); }, 3);
    a->setDidEnd([&] { ended = true; });
    a->startAnimation();
    // Three cycles of 0.2 s last 0.6 s, so at 0.59 s the end must still be ahead.
    clock->advanceSeconds(0.59);
    EXPECT_FALSE(ended);
    clock->advanceSeconds(0.01);
    EXPECT_TRUE(ended);
    // The last value handed out is the full 1.0, not the 0 of a fourth cycle, so whatever is drawn
    // from it rests at the end position.
    EXPECT_DOUBLE_EQ(phases.back(), 1.0);
}

TEST_F(AnimationTest, WindowsFlyBetweenScreenFramesAndFadeOutOfSight) {
    // As a fly window carries a picture: screen frames, fading out on the way.
    Window fly(QRectF(100, 100, 64, 64), BorderlessWindowMask);
    fly.orderFront();
    bool done = false;
    auto a = ViewAnimation::create(
        {{&fly, QRectF(100, 100, 64, 64), QRectF(300, 500, 64, 64), ViewAnimationEffect::FadeOut}}, 0.4,
        AnimationCurve::Linear);
    a->setCompletion([&](bool finished) { done = finished; });
    a->startAnimation();
    clock->advanceSeconds(0.2);
    // Half of 0.4 s: x is midway from 100 to 300 and y midway from 100 to 500, while the size
    // stays the same.
    EXPECT_EQ(fly.frame(), QRectF(200, 300, 64, 64));
    EXPECT_NEAR(fly.alphaValue(), 0.5, 0.01);
    clock->advanceSeconds(0.2);
    EXPECT_TRUE(done);
    EXPECT_FALSE(fly.isVisible());  // ordered out at the end
    EXPECT_DOUBLE_EQ(fly.alphaValue(), 1.0);
}

TEST_F(AnimationTest, AnimationOfADeletedViewEndsQuietly) {
    int calls = 0;
    auto* doomed = new View(QRectF(0, 0, 10, 10), root.get());
    auto a = animateFrame(doomed, QRectF(0, 0, 50, 50), 1.0, AnimationCurve::Linear, [&](bool) { ++calls; });
    auto turning = spin(doomed, 1.0);
    clock->advanceSeconds(0.1);
    delete doomed;
    clock->advanceSeconds(0.1);
    EXPECT_FALSE(a->isAnimating());
    EXPECT_FALSE(turning->isAnimating());
    // Losing the target is not reported as a stop: the completion is not called even with false.
    EXPECT_EQ(calls, 0);
}

TEST_F(AnimationTest, AnimationOfADeletedViewLetsGoOfItselfWithoutAnotherFrame) {
    // A clock that never moves again: no frame comes to notice the loss, so
    // the view's destruction alone must end the animations and free them.
    auto* doomed = new View(QRectF(0, 0, 10, 10), root.get());
    auto* kept = new View(QRectF(0, 0, 10, 10), root.get());
    // The returned handle is a temporary that is gone after this statement. The weak pointer then
    // tells whether the animation is still held elsewhere.
    std::weak_ptr<Animation> slide = animateFrame(doomed, QRectF(0, 0, 50, 50), 1.0);
    std::weak_ptr<Animation> turning = spin(doomed, 1.0);
    // Built inside a lambda so that the strong handle dies with it; a local one in the test would
    // keep the animation from expiring.
    std::weak_ptr<Animation> both = [&] {
        auto a = ViewAnimation::create(
            {{doomed, std::nullopt, QRectF(0, 0, 5, 5)}, {kept, std::nullopt, QRectF(1, 1, 5, 5)}});
        a->startAnimation();
        return a;
    }();
    ASSERT_FALSE(slide.expired());
    ASSERT_FALSE(turning.expired());
    delete doomed;
    EXPECT_TRUE(slide.expired());
    EXPECT_TRUE(turning.expired());
    ASSERT_FALSE(both.expired());  // one target left: it goes on with that one
    // The pointer from lock() lives only for this statement, so it does not hold the animation
    // when the second view is deleted.
    EXPECT_TRUE(both.lock()->isAnimating());
    delete kept;
    EXPECT_TRUE(both.expired());
}

}  // namespace
