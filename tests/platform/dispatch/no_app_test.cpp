// Without a QCoreApplication, the main thread is the process's initial thread
// and main-queue work runs while it waits in waitUntil.
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <atomic>

using namespace std::chrono_literals;
namespace dispatch = vb::dispatch;

// With no application object there is no Qt event loop to run main-queue work, so the test's own
// thread does it, first in waitUntil for a worker's synchronous calls and then in processEvents
// for a post of its own.
TEST(DispatchWithoutApplication, MainIsTheInitialThreadAndSyncMainIsServedByWaitUntil) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(dispatch::isMainThread());

    std::atomic<bool> workerOnMain{true};
    std::atomic<int> served{0};
    std::atomic<bool> finished{false};
    auto worker = dispatch::startThread("no-app", [&] {
        workerOnMain = dispatch::isMainThread();
        // A call served on the main thread adds 1 and any other adds 100, so a sum of 10 proves
        // both the number of calls and their thread.
        for (int i = 0; i < 10; ++i) served += dispatch::syncMain([] { return dispatch::isMainThread() ? 1 : 100; });
        finished = true;
    });
    ASSERT_TRUE(dispatch::waitUntil([&] { return finished.load(); }, 20s));
    EXPECT_TRUE(worker.joinFor(5s));
    EXPECT_FALSE(workerOnMain);
    EXPECT_EQ(served, 10);

    int ran = 0;
    dispatch::asyncMain([&] { ++ran; });
    // Posting from the main thread still queues the work instead of running it inline.
    EXPECT_EQ(ran, 0);
    dispatch::processEvents();
    EXPECT_EQ(ran, 1);
}
