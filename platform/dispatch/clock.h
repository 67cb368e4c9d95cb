#pragma once
// The clock that "now", sleeps and timers go through.
//
//   QDateTime started = vb::now();
//   vb::sleepFor(std::chrono::seconds(1));      // a worker loop's pause
//
// The process uses the real clock unless a test installs another one:
//
//   auto clock = std::make_shared<vb::ManualClock>();
//   vb::ScopedClock use(clock);
//   ... start a worker that sleeps 4 s per turn ...
//   clock->waitForSleepers(1);                  // the worker is asleep
//   clock->advance(std::chrono::seconds(4));    // one turn, no real waiting
//
// Timers (platform/dispatch/timer.h) and sleeps keep the clock that was current
// when they started; installing another clock does not move them.

#include "platform_dispatch_export.h"

#include <QDateTime>
#include <chrono>
#include <cstddef>
#include <memory>

namespace vb {

class Timer;

class PLATFORM_DISPATCH_EXPORT Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Wall-clock date (local time, as the system shows it) and a monotonic
    // reading that never goes back; intervals are measured on the monotonic one.
    virtual QDateTime now() const = 0;
    virtual TimePoint monotonic() const = 0;

    // Blocks the calling thread for d of this clock's time (d <= 0 returns at once).
    virtual void sleepFor(Duration d) = 0;

protected:
    friend class Timer;
    // Makes the timer fire at timer->fireTime() on its thread (through
    // Timer::fireFromClock), replacing any earlier arming of the same timer.
    virtual void armTimer(const std::shared_ptr<Timer>& timer) = 0;
    virtual void disarmTimer(const std::shared_ptr<Timer>& timer) = 0;
};

// The real clock: system date, steady_clock, real sleeps, Qt timers on the
// timer's thread (which needs a running event loop there).
PLATFORM_DISPATCH_EXPORT std::shared_ptr<Clock> realClock();

// The clock in use (the real one unless a test installed another).
PLATFORM_DISPATCH_EXPORT std::shared_ptr<Clock> currentClock();
// Installs a clock for the whole process; nullptr restores the real clock.
PLATFORM_DISPATCH_EXPORT void setClock(std::shared_ptr<Clock> clock);

// Installs a clock while it lives, then restores the previous one.
class PLATFORM_DISPATCH_EXPORT ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

// Shortcuts through the current clock.
PLATFORM_DISPATCH_EXPORT QDateTime now();
PLATFORM_DISPATCH_EXPORT Clock::TimePoint monotonicNow();
PLATFORM_DISPATCH_EXPORT void sleepFor(Clock::Duration d);
inline void sleepForSeconds(double seconds) {
    sleepFor(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
}

// A clock for tests: time stands still until advance() moves it.
//
// advance(d) walks time forward to each due timer in order (earliest fire time
// first, ties in arming order), sets the clock to that moment and fires the
// timer: inline when the timer belongs to the calling thread, otherwise posted to
// its thread's event loop. A repeating timer is re-armed one interval later, so
// advancing 10 s over a 3 s timer fires it at 3, 6 and 9 s. Sleepers whose
// deadline is reached are released at that moment, and advance() returns only
// after every released sleeper has woken up. advance() stops only at timer
// fire times, so a worker that sleeps 1 s per turn makes one turn per advance:
// advance in steps of its period when every turn matters, and use
// waitForSleepers() to know it is asleep again before the next step.
class PLATFORM_DISPATCH_EXPORT ManualClock : public Clock {
public:
    // Starts at the given wall date (default 2024-01-01 00:00:00 UTC, in local time).
    explicit ManualClock(QDateTime start = {});
    ~ManualClock() override;

    QDateTime now() const override;
    TimePoint monotonic() const override;
    void sleepFor(Duration d) override;

    void advance(Duration d);
    void advanceSeconds(double seconds) {
        advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
    }
    // Moves the wall date only (a user changing the system date); the monotonic
    // reading, timers and sleepers do not move.
    void setDate(const QDateTime& date);

    // Threads currently blocked in sleepFor on this clock.
    std::size_t sleeperCount() const;
    // Waits (real time, as a guard) until at least n threads sleep on this clock.
    bool waitForSleepers(std::size_t n, std::chrono::milliseconds realTimeout = std::chrono::seconds(10)) const;
    // Valid timers armed on this clock.
    std::size_t pendingTimerCount() const;
    // Wakes every sleeper at once, whatever its deadline (for tearing a test down).
    void releaseAll();

protected:
    void armTimer(const std::shared_ptr<Timer>& timer) override;
    void disarmTimer(const std::shared_ptr<Timer>& timer) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vb
