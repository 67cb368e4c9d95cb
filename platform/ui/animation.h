#pragma once
// Animations of views and windows: frames, alpha, any numeric property, and
// repeating rotations or movements.
//
//   auto slide = vb::ui::ViewAnimation::create({{container, std::nullopt, target}});
//   slide->setDuration(0.2);
//   slide->setAnimationCurve(vb::ui::AnimationCurve::Linear);
//   slide->setDidEnd([this] { resetRect(); });
//   slide->startAnimation();                         // non-blocking by default
//
// Time comes from the current clock of platform/dispatch (vb::currentClock()),
// taken when the animation starts: frames are stepped by a repeating timer 100
// times a second and the last step lands exactly at the end of the duration.
// Tests install a vb::ManualClock and call advance() instead of waiting; a
// blocking animation under a manual clock advances that clock to its end.
//
// A running animation keeps itself alive (when it is owned by a shared_ptr),
// so callers may drop their handle; it ends quietly, and lets go of itself,
// the moment its context object is destroyed (the shortcuts below use the
// animated view; a ViewAnimation ends when all its targets are gone), whether
// or not the clock moves again. Callbacks run on the main thread.

#include "platform_ui_export.h"

#include "platform/dispatch/clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vb {
class Timer;
}

namespace vb::ui {

class View;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class AnimationBlockingMode { Blocking = 0, Nonblocking = 1, NonblockingThreaded = 2 };

// The curve's value for a time fraction t in [0, 1].
PLATFORM_UI_EXPORT qreal curveValue(AnimationCurve curve, qreal t);

class PLATFORM_UI_EXPORT Animation : public std::enable_shared_from_this<Animation> {
public:
    explicit Animation(double duration = 0.25, AnimationCurve curve = AnimationCurve::EaseInOut);
    virtual ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    void setDuration(double seconds) { duration_ = seconds; }
    double duration() const { return duration_; }
    void setAnimationCurve(AnimationCurve curve) { curve_ = curve; }
    AnimationCurve animationCurve() const { return curve_; }
    // NonblockingThreaded runs like Nonblocking: the kit's animations step on
    // the main thread, and their end is reported there.
    void setAnimationBlockingMode(AnimationBlockingMode mode) { mode_ = mode; }
    AnimationBlockingMode animationBlockingMode() const { return mode_; }

    // Starting a running animation does nothing. A duration <= 0 applies the
    // end state and reports the end at once.
    void startAnimation();
    // Stops where it is (the targets keep their present state) and reports a stop.
    void stopAnimation();
    bool isAnimating() const { return running_; }
    // Time fraction (0..1) and the curve's value at it.
    double currentProgress() const { return progress_; }
    double currentValue() const { return curveValue(curve_, progress_); }

    // Ends the animation quietly (no callbacks) once `context` is destroyed:
    // the object it animates, or the owner its callbacks belong to.
    void setContext(QObject* context);

    // Reached the end.
    void setDidEnd(std::function<void()> fn) { didEnd_ = std::move(fn); }
    // Stopped before the end.
    void setDidStop(std::function<void()> fn) { didStop_ = std::move(fn); }
    // Either way, after the two above; finished is true at the end.
    void setCompletion(std::function<void(bool finished)> fn) { completion_ = std::move(fn); }

protected:
    // Called with the curved value (0..1) at each step; value 1 at the end.
    virtual void apply(double value) = 0;
    virtual void willStart() {}
    // True when there is nothing left to animate.
    virtual bool isOrphaned() const { return hasContext_ && !isAlive(context_.data()); }
    virtual void didFinish(bool finished) { (void)finished; }
    // False once `object` is gone or is being destroyed (its destroyed() has
    // been seen while the animation runs).
    bool isAlive(const QObject* object) const;
    // Ends quietly as soon as `object` is destroyed and nothing is left to animate.
    void watch(QObject* object);

private:
    void step();
    void finish(bool finished);
    void endQuietly();
    void objectDestroyed(QObject* object);

    double duration_;
    AnimationCurve curve_;
    AnimationBlockingMode mode_ = AnimationBlockingMode::Nonblocking;
    bool running_ = false;
    double progress_ = 0;
    std::shared_ptr<Clock> clock_;
    QPointer<QObject> context_;
    bool hasContext_ = false;
    Clock::TimePoint start_{};
    std::shared_ptr<Timer> frameTimer_, endTimer_;
    std::shared_ptr<Animation> self_;
    std::vector<QMetaObject::Connection> watches_;
    std::vector<const QObject*> destroyed_;
    std::function<void()> didEnd_, didStop_;
    std::function<void(bool)> completion_;
};

// A number from `from` to `to`, handed to `setter` at each step.
class PLATFORM_UI_EXPORT ValueAnimation : public Animation {
public:
    static std::shared_ptr<ValueAnimation> create(double from, double to, std::function<void(double)> setter,
                                                  double duration = 0.25,
                                                  AnimationCurve curve = AnimationCurve::EaseInOut);
    ValueAnimation(double from, double to, std::function<void(double)> setter, double duration, AnimationCurve curve);
    double from() const { return from_; }
    double to() const { return to_; }

protected:
    void apply(double value) override;

private:
    double from_, to_;
    std::function<void(double)> setter_;
};

// Frames and fades of views (frames in the superview's coordinates) and
// windows (screen frames, see window.h). A missing start frame means the
// current one; a missing end frame leaves the frame alone. A fade-in shows the
// target at alpha 0 and brings it to 1; a fade-out brings it to 0, then hides
// it (a window is ordered out) and puts its alpha back to 1.
enum class ViewAnimationEffect { None, FadeIn, FadeOut };

struct PLATFORM_UI_EXPORT ViewAnimationTarget {
    QPointer<QWidget> target;
    std::optional<QRectF> startFrame;
    std::optional<QRectF> endFrame;
    ViewAnimationEffect effect = ViewAnimationEffect::None;
};

class PLATFORM_UI_EXPORT ViewAnimation : public Animation {
public:
    static std::shared_ptr<ViewAnimation> create(std::vector<ViewAnimationTarget> targets, double duration = 0.5,
                                                 AnimationCurve curve = AnimationCurve::EaseInOut);
    ViewAnimation(std::vector<ViewAnimationTarget> targets, double duration, AnimationCurve curve);
    const std::vector<ViewAnimationTarget>& viewAnimations() const { return targets_; }

protected:
    void willStart() override;
    void apply(double value) override;
    void didFinish(bool finished) override;
    bool isOrphaned() const override;

private:
    struct Live {
        ViewAnimationTarget spec;
        QRectF from, to;
    };
    std::vector<ViewAnimationTarget> targets_;
    std::vector<Live> live_;
};

// Repeats a cycle of `period` seconds until stopped (or `repeatCount` cycles,
// 0 meaning forever); `setter` gets the phase 0..1 of the cycle, running back
// down every other cycle when it autoreverses. Stopping reports a stop; the
// end of the last cycle reports an end.
class PLATFORM_UI_EXPORT RepeatingAnimation : public Animation {
public:
    static std::shared_ptr<RepeatingAnimation> create(double period, std::function<void(double phase)> setter,
                                                      int repeatCount = 0, bool autoreverses = false);
    RepeatingAnimation(double period, std::function<void(double)> setter, int repeatCount, bool autoreverses);

protected:
    void apply(double value) override;

private:
    double period_;
    int repeatCount_;
    bool autoreverses_;
    std::function<void(double)> setter_;
};

// Shortcuts. Each returns the started animation.
PLATFORM_UI_EXPORT std::shared_ptr<ViewAnimation> animateFrame(QWidget* target, const QRectF& endFrame, double duration,
                                                               AnimationCurve curve = AnimationCurve::EaseInOut,
                                                               std::function<void(bool)> completion = {});
PLATFORM_UI_EXPORT std::shared_ptr<ValueAnimation> animateAlpha(View* view, double endAlpha, double duration,
                                                                AnimationCurve curve = AnimationCurve::EaseInOut,
                                                                std::function<void(bool)> completion = {});
// A view turning about its centre, one turn per `period` (the running mark).
PLATFORM_UI_EXPORT std::shared_ptr<RepeatingAnimation> spin(View* view, double period, bool clockwise = true);
// A view's frame origin moving between two points and back, one way per `period`.
PLATFORM_UI_EXPORT std::shared_ptr<RepeatingAnimation> shuttle(View* view, QPointF from, QPointF to, double period);

}  // namespace vb::ui
