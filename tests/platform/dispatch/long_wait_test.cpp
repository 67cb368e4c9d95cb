// Waits that may hang say so: a thread or a condition that takes longer than
// the deadline is logged once the deadline passes, and again when it ends; a
// quick one is not logged at all.
#include "platform/dispatch/long_wait.h"
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(LongWaitTest, AThreadPastTheDeadlineIsLoggedAndStillJoined) {
    struct Case {
        std::chrono::milliseconds lasts, deadline;
        bool logged;
    };
    for (const Case c : {Case{0ms, 10s, false}, Case{300ms, 50ms, true}}) {
        vb::LogCapture log;
        std::atomic<bool> ended = false;
        vb::dispatch::Thread thread = vb::dispatch::startThread("slow end", [&] {
            std::this_thread::sleep_for(c.lasts);
            ended = true;
        });
        vb::dispatch::joinLogged(thread, "the slow thread", c.deadline);
        EXPECT_TRUE(ended) << "the wait goes on past the deadline";
        EXPECT_EQ(log.contains(QString("still waiting for the slow thread after %1 ms").arg(c.deadline.count())),
                  c.logged);
        EXPECT_EQ(log.contains("the slow thread ended after"), c.logged);
    }
}

TEST(LongWaitTest, AConditionPastTheDeadlineIsLoggedAndStillWaitedFor) {
    vb::LogCapture log;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(300ms);
        const std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        vb::dispatch::waitLogged(
            changed, lock, [&] { return done; }, "the setter", 50ms);
        EXPECT_TRUE(done);
    }
    setter.join();
    EXPECT_TRUE(log.contains("still waiting for the setter after 50 ms"));
    EXPECT_TRUE(log.contains("the setter ended after"));
}

}  // namespace
