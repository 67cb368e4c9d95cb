// Timers and sleeps driven by a manual clock (no real waiting), plus the real
// clock's timers on the application loop.
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
namespace dispatch = vb::dispatch;
using vb::ManualClock;
using vb::Timer;

namespace {

// Each fixture test installs its own ManualClock as the current clock, creates timers or sleepers
// against it, and then moves time with advance(), which runs the callbacks that fall due on the
// way. Results are compared with the clock's starting point, so they are exact and do not depend
// on machine speed. Tests with sleeping workers must see the worker asleep before they advance,
// because a sleep counts from the clock time at which it begins. The last two tests use no
// fixture: one swaps clocks in and out, the other runs millisecond timers on the real clock and
// turns the main loop through waitUntil.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }

    // Seconds of clock time since the test began.
    double elapsed() const { return std::chrono::duration<double>(clock->monotonic() - start).count(); }

    // Member order matters here: the clock must exist before the ScopedClock installs it, and the
    // two start values are read from it afterwards. Destruction runs in reverse, so the previous
    // clock is back before this reference is dropped.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    vb::ScopedClock use{clock};
    const vb::Clock::TimePoint start = clock->monotonic();
    const QDateTime startDate = clock->now();
};

struct Fire {
    QString name;
    double at;
    // Times are compared as exact doubles, which works because the expected moments are whole
    // seconds.
    bool operator==(const Fire&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Fire& f) { return os << f.name.toStdString() << "@" << f.at; }

TEST_F(ManualClockTest, TimersFireAtTheirTimesInOrder) {
    std::vector<Fire> fires;
    auto record = [&](const QString& name) { return [&, name] { fires.push_back({name, elapsed()}); }; };
    // Handles are dropped on purpose: a scheduled timer lives until it is done.
    Timer::repeating(3s, record("R"));
    Timer::singleShot(5s, record("A"));
    Timer::singleShot(5s, record("B"));  // same moment: scheduling order
    // C runs with the clock standing at 2 s, so D, scheduled 2 s later from inside it, is due at 4
    // s and not 2 s after the end of the advance.
    Timer::singleShot(2s, [&] {
        fires.push_back({"C", elapsed()});
        Timer::singleShot(2s, record("D"));  // scheduled from a callback, due within this advance
    });
    EXPECT_EQ(clock->pendingTimerCount(), 4u);

    // One millisecond short of R's first repeat, so C alone has run. The next advance brings the
    // total to exactly 10 s, which takes in R at 3, 6 and 9 but not at 12.
    clock->advance(2999ms);
    EXPECT_EQ(fires, (std::vector<Fire>{{"C", 2}}));
    clock->advance(7001ms);
    EXPECT_EQ(fires, (std::vector<Fire>{{"C", 2}, {"R", 3}, {"D", 4}, {"A", 5}, {"B", 5}, {"R", 6}, {"R", 9}}));
    EXPECT_EQ(elapsed(), 10);
    EXPECT_EQ(clock->now(), startDate.addSecs(10));
    EXPECT_EQ(clock->pendingTimerCount(), 1u);  // the repeating one
}

TEST_F(ManualClockTest, FireDateFollowsTheClockAndTheRepeats) {
    auto timer = Timer::repeating(1800s, [] {});
    EXPECT_EQ(timer->fireDate(), startDate.addSecs(1800));
    clock->advance(1000s);
    EXPECT_EQ(timer->fireDate(), startDate.addSecs(1800));
    // 1000 + 800 s reaches the first due time exactly; the timer fires and its date moves on by
    // one interval, to 3600 s.
    clock->advance(800s);
    EXPECT_EQ(timer->fireDate(), startDate.addSecs(3600));
    // The new delay counts from the clock's present time, 1800 s, which gives 1810 and replaces
    // the 3600 already planned.
    timer->setFireIn(10s);
    EXPECT_EQ(timer->fireDate(), startDate.addSecs(1810));
    timer->invalidate();
    EXPECT_FALSE(timer->fireDate().isValid());
}

TEST_F(ManualClockTest, InvalidatedTimersNeverFire) {
    int before = 0, own = 0, gone = 0, manual = 0;
    auto early = Timer::singleShot(5s, [&] { ++before; });
    early->invalidate();
    // Fires at 1 s and 2 s, then ends itself; the remaining 198 s of the advance must leave own at
    // 2.
    Timer::schedule(1s, true, [&](Timer& t) {
        if (++own == 2) t.invalidate();  // from its own callback
    });
    {
        QObject context;
        Timer::repeating(
            1s, [&] { ++gone; }, &context);
    }  // the context's end invalidates its timers
    auto oneShot = Timer::singleShot(100s, [&] { ++manual; });
    // The callback runs at once, without any advance. The later 200 s pass the original due time
    // of 100 s, and manual staying at 1 shows that it does not run a second time.
    oneShot->fire();  // fired by hand: done for good
    EXPECT_FALSE(oneShot->isValid());

    clock->advance(200s);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(own, 2);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(manual, 1);
    EXPECT_FALSE(early->isValid());
    EXPECT_EQ(clock->pendingTimerCount(), 0u);
}

// With an interval of zero, the next due time would never move past the present and advance()
// could not finish. The raised interval of 100 us gives 1 ms / 100 us = 10 fires, the one due
// exactly at the end included.
TEST_F(ManualClockTest, ATinyRepeatingIntervalIsRaisedInsteadOfSpinning) {
    int fires = 0;
    auto timer = Timer::repeating(0s, [&] { ++fires; });
    EXPECT_EQ(timer->interval(), 100us);
    clock->advance(1ms);
    EXPECT_EQ(fires, 10);
    timer->invalidate();
}

TEST_F(ManualClockTest, AsyncMainAfterWaitsForTheClock) {
    bool ran = false;
    dispatch::asyncMainAfter(30s, [&] { ran = true; });
    clock->advance(29s);
    EXPECT_FALSE(ran);
    clock->advance(1s);
    EXPECT_TRUE(ran);
}

TEST_F(ManualClockTest, ASleepingWorkerIsReleasedByAdvance) {
    std::mutex mutex;
    std::vector<QDateTime> woke;
    std::atomic<bool> stop{false};
    auto worker = dispatch::startThread("reading-loop", [&] {
        while (!stop) {
            vb::sleepFor(4s);
            std::lock_guard lock(mutex);
            woke.push_back(vb::now());
        }
    });
    auto wokeCount = [&] {
        std::lock_guard lock(mutex);
        return woke.size();
    };
    // Without this wait the advance could come before the worker's sleep begins, and the wake
    // dates would shift by the time missed.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(3s);
    EXPECT_EQ(clock->sleeperCount(), 1u);
    EXPECT_EQ(wokeCount(), 0u);

    clock->advance(1s);
    ASSERT_TRUE(clock->waitForSleepers(1));  // through one turn and asleep again
    EXPECT_EQ(wokeCount(), 1u);

    clock->advance(4s);
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Set while the worker is in its third sleep: it wakes at 12 s, records that date, and then
    // sees the flag. Setting it after the advance could let the worker begin a fourth sleep that
    // nothing ends.
    stop = true;
    clock->advance(4s);
    ASSERT_TRUE(worker.joinFor(10s));
    // The worker has been joined, so the vector is read without the mutex.
    EXPECT_EQ(woke, (std::vector<QDateTime>{startDate.addSecs(4), startDate.addSecs(8), startDate.addSecs(12)}));
}

TEST_F(ManualClockTest, SleepsWithNoLengthReturnAndReleaseAllWakesEveryone) {
    // These two run on the test's own thread, where nobody else would advance the clock; a real
    // sleep here would hang the test.
    vb::sleepFor(0s);
    vb::sleepFor(-1s);
    std::atomic<int> awake{0};
    auto a = dispatch::startThread("long-a", [&] {
        vb::sleepFor(24h);
        ++awake;
    });
    auto b = dispatch::startThread("long-b", [&] {
        vb::sleepFor(48h);
        ++awake;
    });
    ASSERT_TRUE(clock->waitForSleepers(2));
    // Wakes both sleepers although neither 24 h nor 48 h has passed, and leaves the clock where it
    // was, as the elapsed time of 0 below confirms.
    clock->releaseAll();
    ASSERT_TRUE(a.joinFor(10s));
    ASSERT_TRUE(b.joinFor(10s));
    EXPECT_EQ(awake, 2);
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(ManualClockTest, TimerOfAnotherThreadFiresOnThatThread) {
    QThread other;
    other.start();
    QObject context;
    context.moveToThread(&other);
    std::atomic<QThread*> firedOn{nullptr};
    Timer::singleShot(
        5s, [&] { firedOn = QThread::currentThread(); }, &context);
    // The callback is handed to the other thread's event loop, so it may still be on its way when
    // advance() returns; hence the wait on an atomic.
    clock->advance(5s);
    EXPECT_TRUE(dispatch::waitUntil([&] { return firedOn.load() != nullptr; }, 10s));
    EXPECT_EQ(firedOn.load(), &other);
    // The thread has to be finished before the QThread object goes out of scope, as Qt does not
    // allow destroying one that still runs.
    other.quit();
    other.wait();
}

TEST_F(ManualClockTest, SetDateMovesOnlyTheWallDate) {
    int fires = 0;
    auto timer = Timer::singleShot(10s, [&] { ++fires; });
    const QDateTime later = startDate.addDays(400);
    // Timers count on monotonic time, so a jump of 400 days does not make a 10 s timer due. The
    // advance that follows moves both times, and the date continues from the new one.
    clock->setDate(later);
    EXPECT_EQ(clock->now(), later);
    EXPECT_EQ(fires, 0);
    clock->advance(10s);
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(clock->now(), later.addSecs(10));
}

TEST(ClockInstallation, ScopedClockRestoresThePreviousClock) {
    const auto real = vb::realClock();
    EXPECT_EQ(vb::currentClock(), real);
    {
        auto manual = std::make_shared<ManualClock>(QDateTime(QDate(2020, 5, 1), QTime(12, 0), QTimeZone::utc()));
        vb::ScopedClock use(manual);
        EXPECT_EQ(vb::currentClock(), manual);
        EXPECT_EQ(vb::now(), QDateTime(QDate(2020, 5, 1), QTime(12, 0), QTimeZone::utc()));
    }
    EXPECT_EQ(vb::currentClock(), real);
    // A null clock is accepted and leaves the real clock as the current one.
    vb::setClock(nullptr);
    EXPECT_EQ(vb::currentClock(), real);
}

// The real clock's back end: Qt timers on the main loop (a few ms of real time).
TEST(RealClockTimers, OneShotAndRepeatingFireOnTheMainLoop) {
    vb::test::ensureApp();
    bool once = false;
    int repeats = 0;
    bool onMain = true;
    Timer::singleShot(1ms, [&] { once = true; });
    Timer::schedule(1ms, true, [&](Timer& t) {
        // The flag can only go from true to false, so a single callback off the main thread is
        // remembered.
        onMain = onMain && dispatch::isMainThread();
        if (++repeats == 3) t.invalidate();
    });
    ASSERT_TRUE(dispatch::waitUntil([&] { return once && repeats == 3; }, 10s));
    // A condition that stays false turns this into a plain 10 ms run of the loop, time enough for
    // a 1 ms timer to fire again if invalidating it had not worked.
    dispatch::waitUntil([] { return false; }, 10ms);
    EXPECT_EQ(repeats, 3);
    EXPECT_TRUE(onMain);
}

}  // namespace
