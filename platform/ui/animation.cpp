/*
 * Moves numbers, frames and alpha values over time. startAnimation takes the current clock, lets
 * the subclass prepare in willStart, and sets two timers: a repeating one that calls step for the
 * values in between, and a single shot that applies value 1. The subclasses turn the curved value
 * into a number, a frame, an alpha or a cycle phase in apply. A normal end, a stop and the loss of
 * the animated objects meet in finish, which drops connections and timers before it calls back.
 * During a run self_ keeps the object alive and destroyed_ records which watched objects have
 * gone.
 */
#include "platform/ui/animation.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vb::ui {

namespace {
// 100 steps a second: fine enough for the eye, and test times in hundredths
// of a second land exactly on a step.
constexpr auto kFrameInterval = std::chrono::milliseconds(10);

Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}
}  // namespace

// Input outside 0..1 is clamped, so the result stays in that range too. At t = 0.25 EaseIn gives
// 0.0625, EaseOut 0.4375 and EaseInOut 0.0625 * 2.5 = 0.15625.
qreal curveValue(AnimationCurve curve, qreal t) {
    t = std::clamp<qreal>(t, 0, 1);
    switch (curve) {
    case AnimationCurve::Linear: return t;
    case AnimationCurve::EaseIn: return t * t;
    case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
    case AnimationCurve::EaseInOut: return t * t * (3 - 2 * t);
    }
    return t;
}

Animation::Animation(double duration, AnimationCurve curve) : duration_(duration), curve_(curve) {}

// The connections call back through a bare this, so they must be cut before the object goes.
// Destruction reports nothing to the callbacks.
Animation::~Animation() {
    for (const auto& c : watches_) QObject::disconnect(c);
    if (frameTimer_) frameTimer_->invalidate();
    if (endTimer_) endTimer_->invalidate();
}

void Animation::startAnimation() {
    if (running_) return;
    running_ = true;
    progress_ = 0;
    // The clock is held for the run, so step measures against the same clock that gave start_,
    // even when another one is installed meanwhile.
    clock_ = currentClock();
    start_ = clock_->monotonic();
    // Yields null when no shared_ptr owns the object; then the caller has to keep it alive until
    // the run is over.
    self_ = weak_from_this().lock();
    // Entries are bare addresses. One left from an earlier run could match a new object allocated
    // at the same place and make it look dead.
    destroyed_.clear();
    if (hasContext_) watch(context_.data());
    willStart();
    // This case must end here because step divides by duration_. Apply gets the value 1 alone, and
    // no timer is made.
    if (duration_ <= 0) {
        progress_ = 1;
        apply(1);
        finish(true);
        return;
    }
    apply(curveValue(curve_, 0));
    std::weak_ptr<Animation> weak = weak_from_this();
    Animation* raw = this;
    // Tells an object that was never shared from one whose last owner has let go. In the second
    // case the lock fails and raw is not touched.
    const bool shared = !weak.expired();
    auto guard = [weak, raw, shared](auto fn) {
        return [weak, raw, shared, fn] {
            if (shared) {
                if (auto self = weak.lock()) fn(self.get());
            } else {
                fn(raw);  // owned by the caller, who keeps it alive while it runs
            }
        };
    };
    frameTimer_ = Timer::repeating(kFrameInterval, guard([](Animation* a) { a->step(); }));
    endTimer_ = Timer::singleShot(seconds(duration_), guard([](Animation* a) {
                                      // A call that comes after finish must not report the end a
                                      // second time.
                                      if (!a->running_) return;
                                      a->progress_ = 1;
                                      a->apply(1);
                                      a->finish(true);
                                  }));
    if (mode_ == AnimationBlockingMode::Blocking) {
        // While this call blocks, the caller cannot move a manual clock, so it is advanced here.
        // With no time passed since the start, a 0.25 s animation advances it by 250 ms.
        if (auto* manual = dynamic_cast<ManualClock*>(clock_.get())) {
            const auto elapsed = manual->monotonic() - start_;
            manual->advance(seconds(duration_) - elapsed);
        } else {
            // finish gives up self_ while the wait still reads running_, so a second owner is
            // needed until the wait returns.
            auto keep = self_;
            dispatch::waitUntil([this] { return !running_; },
                                std::chrono::milliseconds(qint64(duration_ * 1000) + 5000));
        }
    }
}

void Animation::setContext(QObject* context) {
    context_ = context;
    // context_ turns null when its object is destroyed, so this flag is what tells a lost context
    // from one that was never set.
    hasContext_ = context != nullptr;
    if (running_) watch(context);
}

bool Animation::isAlive(const QObject* object) const {
    return object && std::find(destroyed_.begin(), destroyed_.end(), object) == destroyed_.end();
}

void Animation::watch(QObject* object) {
    if (!object) return;
    // Under a clock that does not move no frame comes to notice the loss, so
    // the destruction itself ends the animation (and drops its hold on itself).
    watches_.push_back(QObject::connect(object, &QObject::destroyed, [this](QObject* gone) { objectDestroyed(gone); }));
}

void Animation::objectDestroyed(QObject* object) {
    // Recorded before the test below, because isOrphaned consults this list through isAlive.
    destroyed_.push_back(object);
    if (!running_ || !isOrphaned()) return;
    auto keep = weak_from_this().lock();  // finishing may drop the last other owner
    endQuietly();
}

// The callbacks are cleared first, since finish(false) would otherwise report a stop. They stay
// cleared, so a later run needs them set again.
void Animation::endQuietly() {
    didEnd_ = nullptr;
    didStop_ = nullptr;
    completion_ = nullptr;
    finish(false);
}

void Animation::step() {
    if (!running_) return;
    if (isOrphaned()) {
        // What it animates is gone: end without telling anyone.
        endQuietly();
        return;
    }
    // With a duration of 0.25 s and 0.1 s gone, progress is 0.4 and EaseInOut applies 0.16 * 2.2 =
    // 0.352.
    const double elapsed = std::chrono::duration<double>(clock_->monotonic() - start_).count();
    progress_ = std::clamp(elapsed / duration_, 0.0, 1.0);
    if (progress_ >= 1) return;  // the end timer applies the last step
    apply(curveValue(curve_, progress_));
}

void Animation::stopAnimation() {
    if (!running_) return;
    // Brings the targets up to the present time first, as the last frame may lie a little behind
    // the clock.
    step();
    finish(false);
}

// State, connections and timers are settled before any callback, so a callback may call
// startAnimation and get a new run instead of the early return. didFinish comes before the user's
// callbacks, which therefore see faded-out targets already hidden.
void Animation::finish(bool finished) {
    running_ = false;
    for (const auto& c : watches_) QObject::disconnect(c);
    watches_.clear();
    if (frameTimer_) frameTimer_->invalidate();
    if (endTimer_) endTimer_->invalidate();
    frameTimer_.reset();
    endTimer_.reset();
    auto keep = std::move(self_);  // alive until the callbacks have run
    didFinish(finished);
    if (finished && didEnd_) didEnd_();
    if (!finished && didStop_) didStop_();
    if (completion_) completion_(finished);
}

// --- value ---------------------------------------------------------------------------

std::shared_ptr<ValueAnimation> ValueAnimation::create(double from, double to, std::function<void(double)> setter,
                                                       double duration, AnimationCurve curve) {
    return std::make_shared<ValueAnimation>(from, to, std::move(setter), duration, curve);
}

ValueAnimation::ValueAnimation(double from, double to, std::function<void(double)> setter, double duration,
                               AnimationCurve curve)
    : Animation(duration, curve), from_(from), to_(to), setter_(std::move(setter)) {}

void ValueAnimation::apply(double value) {
    // The end value is handed over as given, free of rounding. From 10 to 20, a value of 0.25
    // gives 12.5.
    if (setter_) setter_(value >= 1 ? to_ : from_ + (to_ - from_) * value);
}

// --- view ----------------------------------------------------------------------------

namespace {
// This and the two setters below must sort widgets by type in the same order, or a frame read in
// one coordinate system would be written back in another.
QRectF currentFrame(QWidget* w) {
    if (auto* win = qobject_cast<Window*>(w)) return win->frame();
    if (auto* v = qobject_cast<View*>(w)) return v->frame();
    return QRectF(w->geometry());
}

void setFrameOf(QWidget* w, const QRectF& frame) {
    if (auto* win = qobject_cast<Window*>(w))
        win->setFrame(frame, true);
    else if (auto* v = qobject_cast<View*>(w))
        v->setFrame(frame);
    else
        w->setGeometry(pixelRect(frame));
}

void setAlphaOf(QWidget* w, qreal alpha) {
    if (auto* win = qobject_cast<Window*>(w))
        win->setAlphaValue(alpha);
    else if (auto* v = qobject_cast<View*>(w))
        v->setAlphaValue(alpha);
    else
        w->setWindowOpacity(alpha);
}

QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}
}  // namespace

std::shared_ptr<ViewAnimation> ViewAnimation::create(std::vector<ViewAnimationTarget> targets, double duration,
                                                     AnimationCurve curve) {
    return std::make_shared<ViewAnimation>(std::move(targets), duration, curve);
}

ViewAnimation::ViewAnimation(std::vector<ViewAnimationTarget> targets, double duration, AnimationCurve curve)
    : Animation(duration, curve), targets_(std::move(targets)) {}

// Rebuilds live_ for each run, so a missing start frame is read afresh from where the target is
// now. Targets that are already gone are left out.
void ViewAnimation::willStart() {
    live_.clear();
    for (const auto& t : targets_) {
        if (!t.target) continue;
        watch(t.target.data());
        Live l{t, t.startFrame.value_or(currentFrame(t.target)), QRectF()};
        // Without an end frame both ends are equal, and apply leaves the frame alone.
        l.to = t.endFrame.value_or(l.from);
        if (t.startFrame) setFrameOf(t.target, l.from);
        if (t.effect == ViewAnimationEffect::FadeIn) {
            // Alpha goes to 0 before the target is shown, so it does not flash up at full
            // strength.
            setAlphaOf(t.target, 0);
            if (auto* win = qobject_cast<Window*>(t.target.data()))
                win->orderFront();
            else
                t.target->show();
        }
        live_.push_back(l);
    }
}

void ViewAnimation::apply(double value) {
    for (auto& l : live_) {
        if (!isAlive(l.spec.target.data())) continue;
        if (l.spec.endFrame) setFrameOf(l.spec.target, value >= 1 ? l.to : lerp(l.from, l.to, value));
        if (l.spec.effect == ViewAnimationEffect::FadeIn)
            setAlphaOf(l.spec.target, value);
        else if (l.spec.effect == ViewAnimationEffect::FadeOut)
            setAlphaOf(l.spec.target, 1 - value);
    }
}

bool ViewAnimation::isOrphaned() const {
    if (Animation::isOrphaned()) return true;
    // An animation with no live targets does not count as orphaned; it runs its time and still
    // reports its end.
    return !live_.empty() &&
           std::none_of(live_.begin(), live_.end(), [this](const Live& l) { return isAlive(l.spec.target.data()); });
}

void ViewAnimation::didFinish(bool finished) {
    // A stopped fade keeps its present alpha and stays visible; hiding belongs to a completed
    // fade-out.
    if (!finished) return;
    for (auto& l : live_) {
        if (!isAlive(l.spec.target.data()) || l.spec.effect != ViewAnimationEffect::FadeOut) continue;
        if (auto* win = qobject_cast<Window*>(l.spec.target.data()))
            win->orderOut();
        else
            l.spec.target->hide();
        // Restored after hiding, so the target does not reappear for a moment and is opaque when
        // next shown.
        setAlphaOf(l.spec.target, 1);
    }
}

// --- repeating -------------------------------------------------------------------------

std::shared_ptr<RepeatingAnimation> RepeatingAnimation::create(double period, std::function<void(double)> setter,
                                                               int repeatCount, bool autoreverses) {
    return std::make_shared<RepeatingAnimation>(period, std::move(setter), repeatCount, autoreverses);
}

RepeatingAnimation::RepeatingAnimation(double period, std::function<void(double)> setter, int repeatCount,
                                       bool autoreverses)
    : Animation(repeatCount > 0 ? period * repeatCount : 1e9, AnimationCurve::Linear),
      period_(period),
      repeatCount_(repeatCount),
      autoreverses_(autoreverses),
      setter_(std::move(setter)) {}

void RepeatingAnimation::apply(double value) {
    if (!setter_ || period_ <= 0) return;
    const double elapsed = value * duration();
    double cycles = elapsed / period_;
    // At the very end the phase would wrap round to 0, so it is set by hand. With two
    // autoreversing cycles the second runs downward and ends at 0; with one or three the end is 1.
    if (repeatCount_ > 0 && value >= 1) {
        // The last cycle ends at its end point.
        const bool backwards = autoreverses_ && (repeatCount_ % 2 == 0);
        setter_(backwards ? 0.0 : 1.0);
        return;
    }
    // With a period of 2 s and 3.5 s gone, cycles is 1.75, so whole is 1 and the phase 0.75. Cycle
    // 1 is odd, so autoreversing turns that into 0.25.
    const long whole = long(std::floor(cycles));
    double phase = cycles - double(whole);
    if (autoreverses_ && (whole % 2 == 1)) phase = 1 - phase;
    setter_(phase);
}

// --- shortcuts ---------------------------------------------------------------------------

std::shared_ptr<ViewAnimation> animateFrame(QWidget* target, const QRectF& endFrame, double duration,
                                            AnimationCurve curve, std::function<void(bool)> completion) {
    auto a = ViewAnimation::create({ViewAnimationTarget{target, std::nullopt, endFrame}}, duration, curve);
    a->setCompletion(std::move(completion));
    a->startAnimation();
    return a;
}

std::shared_ptr<ValueAnimation> animateAlpha(View* view, double endAlpha, double duration, AnimationCurve curve,
                                             std::function<void(bool)> completion) {
    QPointer<View> guard(view);
    auto a = ValueAnimation::create(
        view->alphaValue(), endAlpha,
        [guard](double v) {
            if (guard) guard->setAlphaValue(v);
        },
        duration, curve);
    // Ends the run with the view; otherwise it would go on without effect and then call completion
    // for a view that is gone.
    a->setContext(view);
    a->setCompletion(std::move(completion));
    a->startAnimation();
    return a;
}

std::shared_ptr<RepeatingAnimation> spin(View* view, double period, bool clockwise) {
    QPointer<View> guard(view);
    auto a = RepeatingAnimation::create(period, [guard, clockwise](double phase) {
        // Positive phases turn clockwise through negative angles: a phase of 0.25 gives -90
        // degrees.
        if (guard) guard->setFrameCenterRotation((clockwise ? -360.0 : 360.0) * phase);
    });
    // This run has no practical end and holds itself alive, so the view's destruction has to end
    // it when nobody calls stopAnimation.
    a->setContext(view);
    a->startAnimation();
    return a;
}

std::shared_ptr<RepeatingAnimation> shuttle(View* view, QPointF from, QPointF to, double period) {
    QPointer<View> guard(view);
    auto a = RepeatingAnimation::create(
        period,
        [guard, from, to](double phase) {
            // Zero repeats with autoreversing, passed below, makes the phase swing up and down.
            // From (0, 0) to (40, 0), a phase of 0.25 places the origin at (10, 0).
            if (guard) guard->setFrameOrigin(from + (to - from) * phase);
        },
        0, true);
    a->setContext(view);
    a->startAnimation();
    return a;
}

}  // namespace vb::ui
