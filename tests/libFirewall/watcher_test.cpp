#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "libFirewall/QxWatcher.h"
#include "platform/dispatch/clock.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

// A child that waits until it is killed.
pid_t spawnChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) ::pause();
    }
    return pid;
}

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A process that is not our child: a grandchild whose parent has ended. It runs
// until `release` is closed.
struct Orphan {
    pid_t pid = -1;
    int release = -1;
};

Orphan spawnOrphan() {
    int hold[2], report[2];
    if (::pipe(hold) != 0 || ::pipe(report) != 0) return {};
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::close(hold[1]);
            char c;
            while (::read(hold[0], &c, 1) > 0) {}
            ::_exit(0);
        }
        (void)!::write(report[1], &grandchild, sizeof grandchild);
        ::_exit(0);
    }
    ::close(hold[0]);
    ::close(report[1]);
    ::waitpid(middle, nullptr, 0);
    Orphan o;
    if (::read(report[0], &o.pid, sizeof o.pid) != sizeof o.pid) o.pid = -1;
    ::close(report[0]);
    o.release = hold[1];
    return o;
}

// Runs wait_process_exit on a thread; the answer, or nothing when it has not
// come within the guard (a hang must fail the test, not stall it).
class Waiter {
public:
    // The wait starts once `go` is set (at once without one).
    explicit Waiter(const std::atomic<bool>* go = nullptr) : future_(promise_.get_future()) {
        std::thread([p = std::move(promise_), go]() mutable {
            if (go) {
                EXPECT_TRUE(vb::test::waitUntil([go] { return go->load(); }, 20s, "the test to start the wait"));
            }
            p.set_value(wait_process_exit());
        }).detach();
    }
    std::optional<int32_t> result(std::chrono::seconds guard = 10s) {
        if (future_.wait_for(guard) != std::future_status::ready) return std::nullopt;
        return future_.get();
    }
    bool stillWaiting(std::chrono::milliseconds real) { return future_.wait_for(real) == std::future_status::timeout; }

private:
    std::promise<int32_t> promise_;
    std::future<int32_t> future_;
};

// Ends a watched process and answers what the next wait reports.
std::optional<int32_t> reportOfKilling(pid_t pid) {
    Waiter waiter;
    ::kill(pid, SIGKILL);
    return waiter.result();
}

// Watching a twice replaces the first watch: each exit is reported once, and the
// wait after a's report answers b, not a again.
TEST(ProcessExitWatch, ReportsEachChildsExitOnce) {
    const pid_t a = spawnChild(), b = spawnChild();
    ASSERT_EQ(insert_wait_pid(a), 0);
    ASSERT_EQ(insert_wait_pid(a), 0);
    ASSERT_EQ(insert_wait_pid(b), 0);
    EXPECT_EQ(reportOfKilling(a), a);
    EXPECT_EQ(reportOfKilling(b), b);
    killAndReap(a);
    killAndReap(b);
}

TEST(ProcessExitWatch, ReportsAProcessThatIsNotAChild) {
    const Orphan orphan = spawnOrphan();
    ASSERT_GT(orphan.pid, 0);
    ASSERT_NE(::waitpid(orphan.pid, nullptr, WNOHANG), orphan.pid);  // not ours to reap
    ASSERT_EQ(insert_wait_pid(orphan.pid), 0);
    Waiter waiter;
    EXPECT_TRUE(waiter.stillWaiting(50ms));  // alive: nothing to report
    ::close(orphan.release);                 // lets it end
    EXPECT_EQ(waiter.result(), orphan.pid);
}

TEST(ProcessExitWatch, AMissingProcessAnswersMinusOneAndChangesNothing) {
    const pid_t gone = spawnChild();
    killAndReap(gone);
    EXPECT_EQ(insert_wait_pid(gone), -1);
    EXPECT_EQ(insert_wait_pid(0), -1);
    EXPECT_EQ(insert_wait_pid(-1), -1);

    const pid_t live = spawnChild();
    ASSERT_EQ(insert_wait_pid(live), 0);
    EXPECT_EQ(reportOfKilling(live), live);
    killAndReap(live);
}

// Without a queue every wait fails: the waiter sleeps 3 s and tries again, and
// picks up the queue once a registration has made it. Run in a fresh process so
// that no earlier test has made the queue.
TEST(ProcessExitWatchDeathTest, RetriesEveryThreeSecondsUntilThereIsAQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto clock = std::make_shared<vb::ManualClock>();
            vb::ScopedClock use(clock);
            // Everything the waiter does before its first sleep runs once here,
            // while descriptors are plenty: sanitizer checks need some on first use.
            std::thread warm([] { vb::sleepFor(1ms); });
            clock->waitForSleepers(1);
            clock->advance(1ms);
            warm.join();
            std::atomic<bool> go{false};
            Waiter waiter(&go);

            // Use up every descriptor below a low limit so that no queue can be
            // made, until the waiter has failed once and gone to sleep.
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            rlimit low = limit;
            low.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &low);
            std::vector<int> filler;
            for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
            const bool refused = insert_wait_pid(::getpid()) == -1 && insert_wait_pid(::getpid()) == -1;
            go = true;
            const bool slept = clock->waitForSleepers(1);
            for (int fd : filler) ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &limit);

            clock->advance(2900ms);
            const bool stillAsleep = clock->sleeperCount() == 1;
            const pid_t child = spawnChild();
            const bool registered = insert_wait_pid(child) == 0;
            ::kill(child, SIGKILL);
            clock->advance(100ms);  // 3 s since the failed wait
            const bool reported = waiter.result() == child;
            ::_exit(refused && slept && stillAsleep && registered && reported ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
