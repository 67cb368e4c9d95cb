/*
 * Supplies the process with wall time, monotonic time, sleeping and timer scheduling through one
 * replaceable clock. The free functions now(), monotonicNow() and sleepFor() ask whichever clock
 * the mutex-guarded slot holds at that moment. The real clock uses the system clocks and runs each
 * timer as a QTimer on its context's thread. The manual clock stands still until advance() moves
 * it, which releases sleeping threads and fires due timers on the calling thread. Both clocks
 * deliver a timer through fireFromClock().
 */
#include "platform/dispatch/clock.h"

#include "platform/dispatch/timer.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace vb {
namespace {

using std::chrono::steady_clock;

class RealClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    TimePoint monotonic() const override { return steady_clock::now(); }
    void sleepFor(Duration d) override {
        if (d > Duration::zero()) std::this_thread::sleep_for(d);
    }

protected:
    // The timer runs as a single-shot Qt timer owned by its context object, so it
    // lives on that object's thread; the connection keeps the vb::Timer alive
    // while armed, as a run loop keeps its timers.
    void armTimer(const std::shared_ptr<Timer>& timer) override {
        QObject* context = timer->context();
        if (!context) {
            qWarning("vb::Timer: no event loop for the timer (no application object)");
            return;
        }
        // A QTimer must be started and stopped on its own thread, so the work is run there: at
        // once if the caller is already on it, otherwise queued to its event loop.
        QMetaObject::invokeMethod(context, [timer] {
            QObject* owner = timer->context();
            // Checked again because the timer may have been invalidated while the call was queued.
            if (!timer->isValid() || !owner) return;
            if (!timer->backendTimer) {
                auto* qtimer = new QTimer(owner);
                qtimer->setSingleShot(true);
                qtimer->setTimerType(Qt::PreciseTimer);
                QObject::connect(qtimer, &QTimer::timeout, qtimer, [timer] { timer->fireFromClock(); });
                timer->backendTimer = qtimer;
            }
            // Rounded up so that the timeout does not come before the fire time: 1.2 ms left
            // becomes 2 ms. An overdue timer gives a negative count, which the clamp turns into 0.
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(timer->fireTime() - steady_clock::now());
            timer->backendTimer->start(int(std::clamp<qint64>(remaining.count(), 0, INT_MAX)));
        });
    }

    void disarmTimer(const std::shared_ptr<Timer>& timer) override {
        QObject* context = timer->context();
        if (!context) return;
        QMetaObject::invokeMethod(context, [timer] {
            if (QTimer* qtimer = timer->backendTimer) {
                // Cleared before the deferred deletion, so that arming again creates a new QTimer
                // instead of starting one about to be deleted.
                timer->backendTimer = nullptr;
                qtimer->stop();
                qtimer->deleteLater();
            }
        });
    }
};

struct ClockSlot {
    std::mutex mutex;
    std::shared_ptr<Clock> real = std::make_shared<RealClock>();
    // Must stay declared after `real`, whose value it copies during construction.
    std::shared_ptr<Clock> current = real;
};

ClockSlot& slot() {
    static auto* s = new ClockSlot;  // never destroyed: threads may still ask at exit
    return *s;
}

}  // namespace

// Needs no lock: `real` is not reassigned after the slot is built.
std::shared_ptr<Clock> realClock() { return slot().real; }

std::shared_ptr<Clock> currentClock() {
    std::lock_guard lock(slot().mutex);
    return slot().current;
}

void setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(slot().mutex);
    slot().current = clock ? std::move(clock) : slot().real;
}

// The old clock is saved before the body installs the new one. The slot is shared by all threads,
// and nested scopes must end in reverse order to restore the right clock.
ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) : previous_(currentClock()) { setClock(std::move(clock)); }

ScopedClock::~ScopedClock() { setClock(std::move(previous_)); }

// The returned shared pointer keeps the clock alive through the call even if another thread
// replaces it, and the slot's mutex is already free, so a long sleep does not block setClock().
QDateTime now() { return currentClock()->now(); }

Clock::TimePoint monotonicNow() { return currentClock()->monotonic(); }

void sleepFor(Clock::Duration d) { currentClock()->sleepFor(d); }

// ---------------------------------------------------------------------------

struct ManualClock::Impl {
    struct Armed {
        TimePoint due;
        // Breaks ties: timers with the same due time fire in the order they were armed.
        std::uint64_t order;
        std::shared_ptr<Timer> timer;
    };
    struct Sleeper {
        TimePoint deadline;
        bool released = false;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    TimePoint mono = TimePoint{} + std::chrono::hours(24);
    QDateTime wallBase;
    // Wall time is wallBase plus the monotonic time passed since this point; 90 s after setDate(),
    // now() answers that date plus 90 s.
    TimePoint wallBaseMono = mono;
    std::vector<Armed> timers;
    std::uint64_t nextOrder = 0;
    std::list<Sleeper*> sleepers;
    std::size_t wakingUp = 0;  // released sleepers that have not yet left sleepFor

    std::vector<Armed>::iterator earliest() {
        return std::min_element(timers.begin(), timers.end(), [](const Armed& a, const Armed& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
    }
    void removeTimer(const Timer* timer) {
        std::erase_if(timers, [&](const Armed& a) { return a.timer.get() == timer; });
    }
    // Releases the sleepers due by `mono`; caller holds the lock.
    void releaseDue(bool all) {
        bool any = false;
        for (Sleeper* s : sleepers) {
            // Skipping sleepers already released keeps wakingUp exact, since each one lowers it
            // only once on leaving.
            if (!s->released && (all || s->deadline <= mono)) {
                s->released = true;
                ++wakingUp;
                any = true;
            }
        }
        if (any) changed.notify_all();
    }
    std::size_t asleep() const {
        return std::size_t(
            std::count_if(sleepers.begin(), sleepers.end(), [](const Sleeper* s) { return !s->released; }));
    }
};

ManualClock::ManualClock(QDateTime start) : d(std::make_unique<Impl>()) {
    if (!start.isValid()) start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).toLocalTime();
    d->wallBase = start;
}

ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const {
    std::lock_guard lock(d->mutex);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(d->mono - d->wallBaseMono);
    return d->wallBase.addMSecs(elapsed.count());
}

Clock::TimePoint ManualClock::monotonic() const {
    std::lock_guard lock(d->mutex);
    return d->mono;
}

void ManualClock::setDate(const QDateTime& date) {
    std::lock_guard lock(d->mutex);
    d->wallBase = date;
    d->wallBaseMono = d->mono;
}

void ManualClock::sleepFor(Duration duration) {
    if (duration <= Duration::zero()) return;
    std::unique_lock lock(d->mutex);
    // Lives on this thread's stack while the list points to it, so it must be erased before
    // returning. The deadline counts from the time at this call, so a sleep begun after advance()
    // starts from the later time.
    Impl::Sleeper self{d->mono + duration};
    auto it = d->sleepers.insert(d->sleepers.end(), &self);
    d->changed.notify_all();  // for waitForSleepers
    d->changed.wait(lock, [&] { return self.released; });
    d->sleepers.erase(it);
    --d->wakingUp;
    d->changed.notify_all();
}

// Moves time in steps, stopping at each due timer. With timers due in 2 s and 4 s, advance(5 s)
// stops at 2, 4 and then 5, so each callback sees its own due time. A negative duration counts as
// zero but still fires overdue timers.
void ManualClock::advance(Duration duration) {
    std::unique_lock lock(d->mutex);
    const TimePoint target = d->mono + std::max(duration, Duration::zero());
    for (;;) {
        auto next = d->earliest();
        const bool fire = next != d->timers.end() && next->due <= target;
        // An overdue timer must not turn time back.
        if (fire)
            d->mono = std::max(d->mono, next->due);
        else
            d->mono = target;
        d->releaseDue(false);
        // Waits until the released threads have left sleepFor(), not until they finish what they
        // do next. The wait gives up the mutex, which they need to leave.
        d->changed.wait(lock, [&] { return d->wakingUp == 0; });
        if (!fire) return;
        // Timers may have changed while sleepers woke up; take the earliest again.
        next = d->earliest();
        if (next == d->timers.end() || next->due > d->mono) continue;
        std::shared_ptr<Timer> timer = std::move(next->timer);
        d->timers.erase(next);
        // The callback may arm or disarm timers on this clock, which takes the same non-recursive
        // mutex and would deadlock if it were still held.
        lock.unlock();
        timer->fireFromClock();  // re-arms a repeating timer; may schedule others
        lock.lock();
    }
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(d->mutex);
    return d->asleep();
}

// The timeout runs in real time, as manual time may be standing still. Released sleepers do not
// count, even before they have left.
bool ManualClock::waitForSleepers(std::size_t n, std::chrono::milliseconds realTimeout) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, realTimeout, [&] { return d->asleep() >= n; });
}

std::size_t ManualClock::pendingTimerCount() const {
    std::lock_guard lock(d->mutex);
    return std::size_t(
        std::count_if(d->timers.begin(), d->timers.end(), [](const auto& a) { return a.timer->isValid(); }));
}

// Wakes the threads asleep now, whatever their deadlines, without moving time or waiting for them
// to leave; later sleeps block as usual.
void ManualClock::releaseAll() {
    std::lock_guard lock(d->mutex);
    d->releaseDue(true);
}

void ManualClock::armTimer(const std::shared_ptr<Timer>& timer) {
    const TimePoint due = timer->fireTime();  // before locking: the timer locks too
    std::lock_guard lock(d->mutex);
    // Keeps one entry per timer, so arming again replaces the old due time and queues it behind
    // others due at the same moment.
    d->removeTimer(timer.get());
    d->timers.push_back({due, d->nextOrder++, timer});
}

void ManualClock::disarmTimer(const std::shared_ptr<Timer>& timer) {
    std::lock_guard lock(d->mutex);
    d->removeTimer(timer.get());
}

}  // namespace vb
