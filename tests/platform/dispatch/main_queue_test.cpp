// Hand-off to the main thread: order, synchronous calls from workers while the
// main thread waits, inline calls on main, and the application's own loop.
#include "platform/dispatch/dispatch.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace dispatch = vb::dispatch;

namespace {

// The tests post closures to the main queue from the main thread and from workers, then let the
// main thread take them, either in waitUntil, which runs queued work while it checks its
// condition, or in a real QEventLoop. Test state that is touched only by those closures and by the
// main thread needs no lock; what a worker touches directly is atomic. Since closures capture
// locals by reference, a test has to see its posted work done before it returns. Time limits on
// the waits turn a lost wake or a deadlock into a failure.
class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }
};

TEST_F(MainQueueTest, AsyncMainRunsInPostingOrderOnTheMainThread) {
    std::vector<int> ran;
    std::atomic<bool> offMain{false};
    for (int i = 0; i < 3; ++i) dispatch::asyncMain([&, i] { ran.push_back(i); });
    // A worker's posts keep their order too, behind the ones already queued.
    auto worker = dispatch::startThread("poster", [&] {
        for (int i = 3; i < 200; ++i)
            dispatch::asyncMain([&, i] {
                if (!dispatch::isMainThread()) offMain = true;
                ran.push_back(i);
            });
    });
    // Once the worker has ended, all 200 tasks have been posted, and the wait below has only to
    // run what is left of them.
    ASSERT_TRUE(worker.joinFor(10s));
    ASSERT_TRUE(dispatch::waitUntil([&] { return ran.size() == 200; }, 10s));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ran[i], i);
    EXPECT_FALSE(offMain);
}

TEST_F(MainQueueTest, SyncMainFromWorkersWhileMainWaitsDoesNotDeadlock) {
    constexpr int kWorkers = 4, kCalls = 25;
    std::atomic<int> finished{0};
    std::atomic<int> wrongThread{0};
    int onMainCount = 0;  // touched only on main
    std::vector<dispatch::Thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(dispatch::startThread(QString("sync-%1").arg(w), [&] {
            for (int c = 0; c < kCalls; ++c) {
                const int seen = dispatch::syncMain([&] {
                    if (!dispatch::isMainThread()) ++wrongThread;
                    // The count is also the return value, so a worker can tell that a result came
                    // back: the first call yields 1, and anything lower is counted as an error.
                    return ++onMainCount;
                });
                if (seen < 1) ++wrongThread;
            }
            ++finished;
        }));
    }
    // The guard turns a regression into a failure rather than a hung run.
    ASSERT_TRUE(dispatch::waitUntil([&] { return finished == kWorkers; }, 20s));
    for (auto& w : workers) EXPECT_TRUE(w.joinFor(5s));
    // 4 workers with 25 calls each make 100; a plain int suffices because the increments happen on
    // the main thread.
    EXPECT_EQ(onMainCount, kWorkers * kCalls);
    EXPECT_EQ(wrongThread, 0);
}

TEST_F(MainQueueTest, SyncMainOnMainRunsInlineAheadOfQueuedWork) {
    std::vector<QString> ran;
    dispatch::asyncMain([&] { ran.push_back("queued"); });
    const QString value = dispatch::syncMain([&] {
        ran.push_back("inline");
        return QString("answer");
    });
    EXPECT_EQ(value, "answer");
    EXPECT_EQ(ran, std::vector<QString>{"inline"});
    // Runs the overtaken task, which also has to happen before the vector it refers to goes out of
    // scope.
    ASSERT_TRUE(dispatch::waitUntil([&] { return ran.size() == 2; }, 10s));
}

TEST_F(MainQueueTest, SyncMainCarriesAnExceptionBackToTheWorker) {
    std::atomic<bool> caught{false};
    auto worker = dispatch::startThread("thrower", [&] {
        try {
            dispatch::syncMain([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    // Waiting for the thread's end through waitUntil keeps the main queue served, which the
    // worker's syncMain needs in order to throw and return.
    ASSERT_TRUE(dispatch::waitUntil([&] { return worker.isFinished(); }, 10s));
    EXPECT_TRUE(caught);
}

TEST_F(MainQueueTest, WaitUntilIsNotStarvedByWorkThatRequeuesItself) {
    bool stop = false, stopped = false;
    int turns = 0;
    std::function<void()> again = [&] {
        ++turns;
        // The run that sees stop does not post again, so no task referring to these locals is left
        // in the queue when the test returns.
        if (stop)
            stopped = true;
        else
            dispatch::asyncMain(again);
    };
    dispatch::asyncMain(again);
    // The queue is never empty while the task reposts itself, so waitUntil must check its
    // condition between turns and not wait for the queue to drain.
    EXPECT_TRUE(dispatch::waitUntil([&] { return turns >= 5; }, 10s));
    stop = true;
    ASSERT_TRUE(dispatch::waitUntil([&] { return stopped; }, 10s));
}

TEST_F(MainQueueTest, WaitUntilReportsATimeout) {
    EXPECT_FALSE(dispatch::waitUntil([] { return false; }, 20ms));
}

TEST_F(MainQueueTest, TheApplicationLoopRunsMainQueueWork) {
    QEventLoop loop;
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(10000);
    // The quit is itself main-queue work, so it runs inside exec() even if the worker posts before
    // the loop has started. If the post did not wake the loop, the guard would end it after 10 s.
    auto worker = dispatch::startThread("wake-main", [&] { dispatch::asyncMain([&] { loop.quit(); }); });
    loop.exec();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(worker.joinFor(5s));
}

// Runs the application's own loop (not waitUntil, which takes the main queue's
// work itself) until done() or `limit`.
bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer poll, guard;
    // The 5 ms poll checks done() on the main thread and keeps the loop turning even when nothing
    // else wakes it.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    guard.setSingleShot(true);
    guard.start(int(limit.count()));
    loop.exec();
    // Asked once more after the loop, so the result reflects the state at the end, whichever timer
    // stopped it.
    return done();
}

TEST_F(MainQueueTest, AHeldWakeBringsTheMainLoopOnceTheHoldEndsAndSyncMainIsNeverHeld) {
    std::atomic<int> ran{0};
    std::atomic<bool> queued{false}, checked{false}, synced{false};
    auto worker = dispatch::startThread("holder", [&] {
        {
            // This hold covers the three posts and lasts until the main thread has set checked, or
            // 10 s at most, so the worker also ends if the test gives up early.
            dispatch::MainWakeHold hold;
            for (int i = 0; i < 3; ++i) dispatch::asyncMain([&] { ++ran; });
            queued = true;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!checked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        }
        // Within a hold, a synchronous call still wakes the main thread (and
        // the held work before it runs in the same turn).
        dispatch::MainWakeHold hold;
        dispatch::asyncMain([&] { ++ran; });
        // The fourth increment is queued ahead of this closure, so ran must already be 3 + 1 = 4
        // when it runs; synced stays false if the order is broken.
        dispatch::syncMain([&] { synced = ran.load() == 4; });
    });
    ASSERT_TRUE(turnLoopUntil([&] { return queued.load(); }, 10s));
    // The loop turns (its timers fire) but the held work waits.
    EXPECT_FALSE(turnLoopUntil([&] { return ran.load() > 0; }, 200ms));
    // Lets the worker leave the first hold, whose end must bring the main loop to the three
    // waiting tasks.
    checked = true;
    // At least 3, not exactly 3: the worker goes straight on to its second hold, and the fourth
    // task may have run before the poll looks.
    EXPECT_TRUE(turnLoopUntil([&] { return ran.load() >= 3; }, 10s));
    EXPECT_TRUE(turnLoopUntil([&] { return synced.load(); }, 10s));
    EXPECT_TRUE(worker.joinFor(5s));
}

}  // namespace
