/*
 * Schedules callbacks on a clock and brings each one to the thread of its context object, or to
 * the main thread without one. schedule arms the timer on the current clock; when the time comes
 * the clock calls fireFromClock, which re-arms or retires the timer first and then runs the
 * callback inline or posts it. Two flags are kept apart: valid_ says the timer may still fire,
 * cancelled_ stops a callback already on its way.
 */
#include "platform/dispatch/timer.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queued.h"

#include <QCoreApplication>
#include <QThread>

namespace vb {

namespace {
// Keeps a repeating interval above zero, since fireFromClock divides by it.
constexpr Clock::Duration kMinimumRepeat = std::chrono::microseconds(100);
}

Timer::Timer(std::shared_ptr<Clock> clock, Duration interval, bool repeats, Callback callback, QObject* context)
    : clock_(std::move(clock)),
      interval_(repeats ? std::max(interval, kMinimumRepeat) : std::max(interval, Duration::zero())),
      repeats_(repeats),
      callback_(std::move(callback)),
      context_(context),
      mainContext_(context == nullptr) {}

Timer::~Timer() {
    if (contextGone_) QObject::disconnect(contextGone_);
}

std::shared_ptr<Timer> Timer::schedule(Duration interval, bool repeats, Callback callback, QObject* context) {
    std::shared_ptr<Timer> timer(new Timer(currentClock(), interval, repeats, std::move(callback), context));
    auto clock = timer->clock();
    timer->fireTime_ = clock->monotonic() + timer->interval_;
    if (context) {
        // The connection holds the timer weakly, so a living context does not keep a dropped timer
        // alive.
        std::weak_ptr<Timer> weak = timer;
        timer->contextGone_ = QObject::connect(context, &QObject::destroyed, [weak] {
            if (auto t = weak.lock()) t->invalidate();
        });
    }
    clock->armTimer(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::singleShot(Duration interval, std::function<void()> callback, QObject* context) {
    return schedule(
        interval, false, [callback = std::move(callback)](Timer&) { callback(); }, context);
}

std::shared_ptr<Timer> Timer::repeating(Duration interval, std::function<void()> callback, QObject* context) {
    return schedule(
        interval, true, [callback = std::move(callback)](Timer&) { callback(); }, context);
}

void Timer::invalidate() {
    // Set even when valid_ is already false: a one-shot timer that has fired may still have its
    // callback waiting in a queue, and runCallback checks this flag there.
    cancelled_ = true;
    if (!valid_.exchange(false)) return;
    auto self = weak_from_this().lock();
    auto clock = clock_.lock();
    if (self && clock) clock->disarmTimer(self);
}

bool Timer::isValid() const { return valid_ && !clock_.expired(); }

Clock::TimePoint Timer::fireTime() const {
    std::lock_guard lock(mutex_);
    return fireTime_;
}

QDateTime Timer::fireDate() const {
    auto clock = clock_.lock();
    if (!valid_ || !clock) return {};
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(fireTime() - clock->monotonic());
    return clock->now().addMSecs(ahead.count());
}

void Timer::setFireIn(Duration delay) {
    auto clock = clock_.lock();
    if (!valid_ || !clock) return;
    const auto due = clock->monotonic() + std::max(delay, Duration::zero());
    {
        std::lock_guard lock(mutex_);
        fireTime_ = due;
    }
    clock->armTimer(shared_from_this());
}

QObject* Timer::context() const { return mainContext_ ? QCoreApplication::instance() : context_.data(); }

bool Timer::belongsToCurrentThread() const {
    if (mainContext_) return dispatch::isMainThread();
    QObject* context = context_.data();
    return context && context->thread() == QThread::currentThread();
}

void Timer::fire() {
    if (!valid_) return;
    // The callback comes before invalidate(), whose cancelled_ flag would suppress it.
    runCallback();
    if (!repeats_) invalidate();
}

void Timer::fireFromClock() {
    auto clock = clock_.lock();
    if (!valid_ || !clock) return;
    auto self = shared_from_this();
    if (repeats_) {
        const auto now = clock->monotonic();  // read before locking: the clock locks too
        {
            std::lock_guard lock(mutex_);
            fireTime_ += interval_;
            // Skips the intervals already missed, to a time later than now. Due at 100 with
            // interval 10 and now 137: 110 is past, 27 / 10 + 1 = 3 more intervals give 140.
            if (fireTime_ <= now) fireTime_ += interval_ * ((now - fireTime_) / interval_ + 1);
        }
        clock->armTimer(self);
    } else if (valid_.exchange(false)) {
        // valid_ was cleared directly, not through invalidate(), so cancelled_ stays false and the
        // callback below still runs.
        clock->disarmTimer(self);
    } else {
        return;  // invalidated meanwhile
    }
    if (belongsToCurrentThread()) {
        runCallback();
    } else if (mainContext_) {
        dispatch::asyncMain([self] { self->runCallback(); });
    } else if (QObject* context = context_.data()) {
        dispatch::asyncOn(context, [self] { self->runCallback(); });
    }
}

void Timer::runCallback() {
    if (cancelled_ || !callback_) return;
    callback_(*this);
}

}  // namespace vb
