#pragma once
// One-shot and repeating timers on a thread's event loop, timed by the current
// clock (platform/dispatch/clock.h), so tests drive them with a ManualClock.
//
//   auto t = vb::Timer::repeating(std::chrono::seconds(7200), [] { reload(); });
//   ...
//   t->invalidate();
//
// A timer fires on the thread of its context object (the main thread when no
// context is given) and is invalidated when the context is destroyed. Like a
// run-loop timer it stays scheduled while valid even if every handle is dropped:
// a repeating timer lives until invalidate(). A one-shot timer is invalid once
// it has fired. The callbacks run with no lock held; they may schedule or
// invalidate timers, including their own.

#include "platform_dispatch_export.h"

#include "platform/dispatch/clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vb {

class PLATFORM_DISPATCH_EXPORT Timer : public std::enable_shared_from_this<Timer> {
public:
    using Duration = Clock::Duration;
    using Callback = std::function<void(Timer&)>;

    // Arms a timer on the current clock that first fires `interval` from now.
    // A repeating interval below 0.1 ms is raised to 0.1 ms.
    static std::shared_ptr<Timer> schedule(Duration interval, bool repeats, Callback callback,
                                           QObject* context = nullptr);
    static std::shared_ptr<Timer> singleShot(Duration interval, std::function<void()> callback,
                                             QObject* context = nullptr);
    static std::shared_ptr<Timer> repeating(Duration interval, std::function<void()> callback,
                                            QObject* context = nullptr);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer for good; safe from any thread and from its own callback.
    // Called on the timer's thread, no callback runs after it returns.
    void invalidate();
    bool isValid() const;

    bool repeats() const { return repeats_; }
    Duration interval() const { return interval_; }
    // Next fire, as a wall date and on the monotonic reading of the timer's
    // clock; an invalid date once the timer is invalid.
    QDateTime fireDate() const;
    Clock::TimePoint fireTime() const;
    // Moves the next fire to `delay` from now (a repeating timer then keeps its
    // interval from there).
    void setFireIn(Duration delay);

    // Runs the callback now on the calling thread. A one-shot timer is then
    // invalid; a repeating one keeps its schedule.
    void fire();

    // Called by the clock, on any thread, when the armed fire time is reached:
    // re-arms a repeating timer (one interval after the due time, skipping
    // intervals already past), retires a one-shot one, and runs the callback on
    // the timer's thread (inline when that is the calling thread, else posted).
    void fireFromClock();

    // The object whose thread runs the callbacks (null once it is destroyed).
    QObject* context() const;
    bool belongsToCurrentThread() const;
    // The clock it was scheduled on; null once that clock is gone (the timer
    // then never fires again).
    std::shared_ptr<Clock> clock() const { return clock_.lock(); }

    // Back-end slot for a clock's own bookkeeping (the real clock keeps its Qt
    // timer here); touched only on the timer's thread.
    QPointer<QTimer> backendTimer;

private:
    Timer(std::shared_ptr<Clock> clock, Duration interval, bool repeats, Callback callback, QObject* context);
    void runCallback();

    const std::weak_ptr<Clock> clock_;  // the clock owns armed timers, not the reverse
    const Duration interval_;
    const bool repeats_;
    Callback callback_;
    QPointer<QObject> context_;
    bool mainContext_ = false;
    std::atomic<bool> valid_{true};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    Clock::TimePoint fireTime_{};
    QMetaObject::Connection contextGone_;
};

}  // namespace vb
