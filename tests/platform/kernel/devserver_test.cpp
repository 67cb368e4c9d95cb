// The device server's threads: a connection that ended leaves no thread
// behind, and the requests of one connection run at most
// kDevMaxRequestsInFlight at a time, the rest waiting their turn.
#include "platform/kernel/devserver.h"
#include "platform/kernel/chardev.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace vb::kern {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kHoldCode = kIocVoid | (uint32_t('t') << 8) | 1;

// A device whose ioctls wait until released, counting how many wait at once.
class HoldingDevice : public CharDevice {
public:
    int open(const DevCaller&) override { return 0; }
    int close(const DevCaller&) override {
        release();
        return 0;
    }
    int read(const DevCaller&, void*, std::size_t, std::size_t* transferred) override {
        *transferred = 0;
        return 0;
    }
    int write(const DevCaller&, const void*, std::size_t) override { return 0; }
    int ioctl(const DevCaller&, uint32_t, void*) override {
        std::unique_lock guard(lock);
        ++running;
        ++started;
        highest = std::max(highest, running);
        changed.notify_all();
        changed.wait(guard, [&] { return released || permits > 0; });
        if (!released) --permits;
        --running;
        return 0;
    }
    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    // Lets one waiting request end.
    void allowOne() {
        std::lock_guard guard(lock);
        ++permits;
        changed.notify_all();
    }
    int runningNow() {
        std::lock_guard guard(lock);
        return running;
    }
    int startedNow() {
        std::lock_guard guard(lock);
        return started;
    }

    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int started = 0;
    int highest = 0;
    int permits = 0;
    bool released = false;
};

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class DeviceServerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("vb-devserver-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        name = "vbholddev" + std::to_string(::getpid());
        ASSERT_EQ(devfsAdd(name, &device), 0);
        path = (folder / "holddev").string();
        ASSERT_EQ(server.serve(name, path), 0);
    }
    void TearDown() override {
        device.release();
        server.stop();
        devfsRemove(name, [] { return true; });
        std::filesystem::remove_all(folder);
    }

    HoldingDevice device;
    DeviceServer server{::geteuid()};
    std::filesystem::path folder;
    std::string name;
    std::string path;
};

TEST_F(DeviceServerThreads, EndedConnectionsLeaveNoThreadBehind) {
    device.release();
    // One round first, so that lazily made threads of the process count in
    // the baseline.
    {
        DeviceFile file;
        ASSERT_EQ(file.open(path), 0);
    }
    const int before = threadCount();
    for (int i = 0; i < 60; ++i) {
        DeviceFile file;
        ASSERT_EQ(file.open(path), 0);
        ASSERT_EQ(file.ioctl(kHoldCode, nullptr), 0);
        ASSERT_EQ(file.close(), 0);
    }
    // The last connection's thread is joined by the next accept; a few may
    // still be on their way out.
    EXPECT_TRUE(test::waitUntil([&] { return threadCount() <= before + 3; }, 5s, "the ended connections' threads"))
        << threadCount() << " threads, " << before << " before";
}

TEST_F(DeviceServerThreads, RequestsOfOneConnectionAreBoundedAndAllAnswered) {
    DeviceFile file;
    ASSERT_EQ(file.open(path), 0);
    constexpr int kRequests = kDevMaxRequestsInFlight * 3;
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    // Also when the test stops early: the held callers are let go and joined.
    struct JoinCallers {
        HoldingDevice& device;
        std::vector<std::thread>& callers;
        ~JoinCallers() {
            device.release();
            for (auto& caller : callers) caller.join();
        }
    } joinCallers{device, callers};
    for (int i = 0; i < kRequests; ++i)
        callers.emplace_back([&] {
            if (file.ioctl(kHoldCode, nullptr) == 0) answered.fetch_add(1);
        });
    ASSERT_TRUE(test::waitUntil([&] { return device.runningNow() == kDevMaxRequestsInFlight; }, 5s,
                                "the first requests to run"));
    // Each request that ends lets exactly the next waiting one run: a server
    // without a bound would have run the waiting ones beside the held ones
    // (the highest count tells).
    for (int next = kDevMaxRequestsInFlight + 1; next <= kRequests; ++next) {
        device.allowOne();
        ASSERT_TRUE(test::waitUntil([&] { return device.startedNow() >= next; }, 5s, "the next waiting request to run"))
            << "request " << next;
        EXPECT_EQ(device.runningNow(), kDevMaxRequestsInFlight) << "request " << next;
    }
    device.release();
    for (auto& caller : callers) caller.join();
    callers.clear();
    EXPECT_EQ(answered.load(), kRequests) << "the waiting requests run once others end";
    EXPECT_EQ(device.highest, kDevMaxRequestsInFlight);
}

}  // namespace
}  // namespace vb::kern
