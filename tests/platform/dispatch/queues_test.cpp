// Global concurrent queues, serial queues and named threads.
#include "platform/dispatch/dispatch.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
namespace dispatch = vb::dispatch;

namespace {

// Two tasks that can only both finish when they run at the same time.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    int met = 0;
    void arrive() {
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        if (cv.wait_for(lock, 10s, [&] { return arrived >= 2; })) ++met;
        cv.notify_all();
    }
    bool bothMet() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 15s, [&] { return met == 2; });
    }
};

class GlobalQueueTest : public ::testing::TestWithParam<dispatch::Priority> {};

TEST_P(GlobalQueueTest, RunsWorkConcurrently) {
    Rendezvous r;
    dispatch::asyncGlobal([&] { r.arrive(); }, GetParam());
    dispatch::asyncGlobal([&] { r.arrive(); }, GetParam());
    EXPECT_TRUE(r.bothMet());
}

INSTANTIATE_TEST_SUITE_P(Priorities, GlobalQueueTest,
                         ::testing::Values(dispatch::Priority::High, dispatch::Priority::Default,
                                           dispatch::Priority::Low, dispatch::Priority::Background));

int niceOfThisThread() { return ::getpriority(PRIO_PROCESS, id_t(gettid())); }
int mainThreadNice() { return ::getpriority(PRIO_PROCESS, id_t(getpid())); }
int niceAbove(int offset) { return std::min(19, mainThreadNice() + offset); }

// The nice values seen by `count` tasks of one queue that all run at the same
// time (so that the queue makes new threads for them, from the caller's thread).
std::vector<int> nicesOfConcurrentWork(dispatch::Priority priority, int count) {
    // Shared with the tasks: the last of them may still be waking up when this
    // returns.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<int> seen;
        int arrived = 0;
    };
    auto state = std::make_shared<State>();
    for (int i = 0; i < count; ++i)
        dispatch::asyncGlobal(
            [state, count] {
                std::unique_lock lock(state->mutex);
                state->seen.push_back(niceOfThisThread());
                ++state->arrived;
                state->cv.notify_all();
                state->cv.wait_for(lock, 10s, [&] { return state->arrived >= count; });
            },
            priority);
    std::unique_lock lock(state->mutex);
    state->cv.wait_for(lock, 15s, [&] { return state->arrived >= count; });
    return state->seen;
}

// Each level and its nice value above the main thread's.
struct Level {
    dispatch::Priority priority;
    int offset;
};
constexpr Level kLevels[] = {{dispatch::Priority::High, 0},
                             {dispatch::Priority::Default, 0},
                             {dispatch::Priority::Low, 5},
                             {dispatch::Priority::Background, 10}};

TEST(GlobalQueue, LowAndBackgroundWorkersRunBelowTheMainThread) {
    for (const Level& c : kLevels) {
        SCOPED_TRACE(int(c.priority));
        EXPECT_EQ(nicesOfConcurrentWork(c.priority, 3), std::vector<int>(3, niceAbove(c.offset)));
    }
}

// Named threads of bulk work start at their level.
TEST(GlobalQueue, NamedThreadsStartAtTheirLevel) {
    for (const Level& c : kLevels) {
        SCOPED_TRACE(int(c.priority));
        int seen = -100;
        dispatch::startThread(
            "leveled", [&] { seen = niceOfThisThread(); }, c.priority)
            .join();
        EXPECT_EQ(seen, niceAbove(c.offset));
    }
}

TEST(GlobalQueue, ThreadsAskedForByLoweredWorkRunAtTheirOwnLevel) {
    // More at once than any queue of this program has threads yet: some are
    // made while the Background work asks for them.
    const int count = QThread::idealThreadCount() * 2 + 4;
    std::promise<std::vector<int>> defaults, lows;
    std::promise<int> named;
    dispatch::asyncGlobal(
        [&] {
            defaults.set_value(nicesOfConcurrentWork(dispatch::Priority::Default, count));
            lows.set_value(nicesOfConcurrentWork(dispatch::Priority::Low, count));
            int seen = -100;
            dispatch::startThread("named", [&] { seen = niceOfThisThread(); }).join();
            named.set_value(seen);
        },
        dispatch::Priority::Background);
    EXPECT_EQ(defaults.get_future().get(), std::vector<int>(std::size_t(count), niceAbove(0)));
    EXPECT_EQ(lows.get_future().get(), std::vector<int>(std::size_t(count), niceAbove(5)));
    EXPECT_EQ(named.get_future().get(), niceAbove(0));
}

TEST(GlobalQueue, LongRunningLoopsDoNotStarveOtherWork) {
    // Loops that never return (as monitor reading loops do) must leave room.
    const int loops = QThread::idealThreadCount() + 2;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Counted by the loops as they end, so that none is still to come when
    // the test is over.
    const auto ended = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < loops; ++i)
        dispatch::asyncGlobal([ended, released] {
            released.wait();
            ++*ended;
        });
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    dispatch::asyncGlobal([ran] { *ran = true; });
    vb::test::ensureApp();
    const bool served = dispatch::waitUntil([&] { return ran->load(); }, 10s);
    release.set_value();
    EXPECT_TRUE(served);
    EXPECT_TRUE(dispatch::waitUntil([&] { return ended->load() == loops; }, 10s)) << "every loop ends";
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsNamedThread) {
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    QString threadName;
    {
        dispatch::SerialQueue queue("com.velbrin.query");
        EXPECT_EQ(queue.name(), "com.velbrin.query");
        EXPECT_FALSE(queue.isCurrent());
        auto producer = dispatch::startThread("producer", [&] {
            for (int i = 0; i < 100; ++i)
                queue.async([&, i] {
                    if (++inside > 1) overlapped = true;
                    order.push_back(i);
                    --inside;
                });
        });
        producer.join();
        queue.sync([&] { threadName = dispatch::currentThreadName(); });
        EXPECT_EQ(order.size(), 100u);  // sync waits behind everything queued before it
        // The destructor still runs what is queued when it is called.
        for (int i = 100; i < 150; ++i) queue.async([&, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 150u);
    for (int i = 0; i < 150; ++i) ASSERT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threadName, "com.velbrin.que");
}

TEST(SerialQueue, SyncFromItsOwnTaskRunsInlineAndExceptionsReachTheCaller) {
    dispatch::SerialQueue queue("nested");
    std::vector<QString> steps;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        steps.push_back("outer");
        queue.sync([&] { steps.push_back("inner"); });
        steps.push_back("after");
    });
    EXPECT_EQ(steps, (std::vector<QString>{"outer", "inner", "after"}));
    EXPECT_THROW(queue.sync([] { throw std::logic_error("x"); }), std::logic_error);
    bool stillRuns = false;
    queue.sync([&] { stillRuns = true; });
    EXPECT_TRUE(stillRuns);
}

TEST(NamedThread, CarriesItsNameForTheSystemCutTo15Bytes) {
    struct Case {
        QString name;
        QString seen;
    };
    const Case cases[] = {
        {"notice", "notice"},
        {"FirewallRequestReader", "FirewallRequest"},
        {QString::fromUtf8("ééééééééé"), QString::fromUtf8("ééééééé")},  // 18 bytes: no half character
    };
    for (const Case& c : cases) {
        QString seen;
        bool current = false;
        std::promise<void> assigned;
        dispatch::Thread thread;
        thread = dispatch::startThread(c.name, [&, ready = assigned.get_future().share()] {
            ready.wait();
            seen = dispatch::currentThreadName();
            current = thread.isCurrent();
        });
        assigned.set_value();
        EXPECT_EQ(thread.name(), c.name);
        ASSERT_TRUE(thread.joinFor(10s));
        EXPECT_TRUE(thread.isFinished());
        EXPECT_EQ(seen, c.seen) << c.name.toStdString();
        EXPECT_TRUE(current);
        EXPECT_FALSE(thread.isCurrent());
    }
}

TEST(NamedThread, JoinForReportsAThreadStillRunning) {
    std::promise<void> release;
    auto thread = dispatch::startThread("busy", [released = release.get_future().share()] { released.wait(); });
    EXPECT_FALSE(thread.joinFor(10ms));
    EXPECT_FALSE(thread.isFinished());
    release.set_value();
    thread.join();
    EXPECT_TRUE(thread.isFinished());
    thread.join();  // a second join is harmless
}

}  // namespace
