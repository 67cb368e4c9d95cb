// The kernel interface: sleeping and waking on channels (no wakeup lost, real
// sleeps), tagged memory, the host's process facts, socket addresses, and the
// simulated socket layer's registration and detaching rules.
#include "platform/kernel/kern.h"
#include "platform/kernel/senders.h"
#include "platform/kernel/senders_records.h"
#include "platform/kernel/simulator.h"
#include "platform/kernel/socket_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace vb::kern {
namespace {

using namespace std::chrono_literals;

// Reads the CPU time charged to the calling thread alone, so it has to run on the thread being
// measured. A blocked thread is charged next to nothing, which is how a difference of two readings
// tells a real sleep from a busy loop.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(SleepAndWakeup, AWakeupAfterTheLastCheckIsNotLost) {
    Mutex mutex("test");
    // The race lies between the sleeper's check of ready and its sleep, and one round may not hit
    // it, so the test repeats. The sleeper holds the mutex from the check into msleep; if msleep
    // let go of it before the sleeper was on the channel, the wakeup could fall in that gap.
    for (int round = 0; round < 200; ++round) {
        bool ready = false;
        std::atomic<int> timedOut{0};
        std::thread sleeper([&] {
            mutex.lock();
            // A lost wakeup cannot hang the test: msleep returns EWOULDBLOCK after 20 seconds, the
            // timeout is counted, and the next check sees ready as true and ends the loop.
            while (!ready)
                if (msleep(&ready, &mutex, "test", std::chrono::seconds(20)) == EWOULDBLOCK) ++timedOut;
            mutex.unlock();
        });
        mutex.lock();
        ready = true;
        mutex.unlock();
        wakeup(&ready);
        // The sleeper must be gone before the round ends, because ready and timedOut live on this
        // stack frame and the address of ready is the channel.
        sleeper.join();
        ASSERT_EQ(timedOut, 0) << "round " << round;
    }
}

TEST(SleepAndWakeup, SleepsAreRealSleepsThatEndByTimeOrTheirOwnChannel) {
    int channel = 0;
    int other = 0;
    std::atomic<int> result{-1};
    // A plain variable is enough: the sleeper writes it before it ends and this thread reads it
    // only after join.
    std::chrono::nanoseconds cpu{};
    std::thread sleeper([&] {
        const auto before = threadCpuTime();
        result = msleep(&channel, nullptr, "test", std::chrono::milliseconds(300));
        cpu = threadCpuTime() - before;
    });
    // The wakeup of the other channel proves something only while the sleeper is already waiting,
    // hence the wait for it to show up in sleepers().
    EXPECT_TRUE(vb::test::waitUntil([&] { return sleepers(&channel) > 0; }, 5s, "the timed sleeper"));
    wakeup(&other);  // another channel wakes nobody here
    sleeper.join();
    EXPECT_EQ(result, EWOULDBLOCK);
    // A loop polling for the whole 300 ms would use close to 300 ms of CPU, so half of that
    // separates the two cases with room for a slow machine.
    EXPECT_LT(cpu, std::chrono::milliseconds(150)) << "the sleeper spun";

    const auto before = threadCpuTime();
    const auto start = std::chrono::steady_clock::now();
    pause(std::chrono::milliseconds(200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_LT(threadCpuTime() - before, std::chrono::milliseconds(100)) << "the pause spun";

    // A timeout of zero means no time limit, not an immediate return: this sleeper stays on the
    // channel until wakeup, and the result 0 tells that apart from EWOULDBLOCK.
    std::thread woken([&] { result = msleep(&channel, nullptr, "test", std::chrono::nanoseconds::zero()); });
    EXPECT_TRUE(vb::test::waitUntil([&] { return sleepers(&channel) > 0; }, 5s, "the untimed sleeper"));
    wakeup(&channel);
    woken.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sleepers(&channel), 0);
}

TEST(TaggedMemory, CountsZeroFilledBlocksAndCanFail) {
    MemTag tag("test.memory");
    auto* block = static_cast<unsigned char*>(tag.alloc(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(tag.blocks(), 1u);
    EXPECT_EQ(tag.bytes(), 64u);
    // The next two allocations return null and the third succeeds. The refused ones must not be
    // counted, or the totals at the end would not come back to zero after freeing 8 and 64 bytes.
    tag.failNext(2);
    EXPECT_EQ(tag.alloc(8), nullptr);
    EXPECT_EQ(tag.alloc(8), nullptr);
    void* third = tag.alloc(8);
    EXPECT_NE(third, nullptr);
    tag.free(third, 8);
    tag.free(block, 64);
    EXPECT_EQ(tag.blocks(), 0u);
    EXPECT_EQ(tag.bytes(), 0u);
}

TEST(HostProcessFacts, AnswerFromProc) {
    const HostProcesses host;
    EXPECT_TRUE(host.exists(getpid()));
    EXPECT_EQ(host.parent(getpid()), getppid());
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // With the variable set, paths are given relative to that root, so a value inherited from the
    // environment would break the comparison with exe.
    unsetenv("VELBRIN_ROOT");
    EXPECT_EQ(host.executablePath(getpid(), 4096), exe);
    // The limit has to be greater than the number of characters: a path of exactly that length is
    // refused, and the answer is empty rather than cut short.
    EXPECT_EQ(host.executablePath(getpid(), exe.size()), "") << "too long for the limit";
    // Inside the system root, the path of that system.
    const std::filesystem::path folder = std::filesystem::path(exe).parent_path();
    // The root is set two levels above the executable: for /build/tests/kernel_test it is /build,
    // and the answer becomes /tests/kernel_test.
    setenv("VELBRIN_ROOT", folder.parent_path().c_str(), 1);
    EXPECT_EQ(host.executablePath(getpid(), 4096),
              "/" + (folder.filename() / std::filesystem::path(exe).filename()).string());
    unsetenv("VELBRIN_ROOT");

    // Far above 4194304, the highest limit Linux allows for pids, so no process can have this one.
    const pid_t none = 0x3ffffff0;
    EXPECT_FALSE(host.exists(none));
    EXPECT_EQ(host.parent(none), -1);
    EXPECT_EQ(host.executablePath(none, 4096), "");
    EXPECT_FALSE(host.exists(0));
}

TEST(HostProcessFacts, AParentHoldsUntilItEndsAndAnEndedProcessHasNoExecutable) {
    const HostProcesses host;
    unsetenv("VELBRIN_ROOT");
    // A child that makes a grandchild, says its pid and ends when told; the
    // grandchild ends when its pipe closes.
    int report[2], stopChild[2], stopGrandchild[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(stopChild, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(stopGrandchild, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const pid_t grandchild = fork();
        char byte;
        if (grandchild == 0) {
            // A read on a pipe ends only when every copy of its write end is closed. Fork copied
            // both write ends here: keeping stopChild's would leave the child waiting after the
            // test closes its own, and keeping stopGrandchild's would make this process wait on
            // itself.
            close(stopChild[1]);
            close(stopGrandchild[1]);
            (void)!read(stopGrandchild[0], &byte, 1);
            _exit(0);
        }
        (void)!write(report[1], &grandchild, sizeof grandchild);
        close(stopChild[1]);
        (void)!read(stopChild[0], &byte, 1);
        // _exit skips the exit handlers and the flushing of buffers copied from the test process,
        // which would otherwise run a second time.
        _exit(0);
    }
    // With this copy left open, the read below could wait for ever if both forked processes died
    // before reporting the pid.
    close(report[1]);
    close(stopChild[0]);
    close(stopGrandchild[0]);
    pid_t grandchild = 0;
    ASSERT_EQ(read(report[0], &grandchild, sizeof grandchild), ssize_t(sizeof grandchild));
    close(report[0]);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // As a socket's ancestors are looked up: the process, then its parent.
    EXPECT_EQ(host.parent(grandchild), child);
    EXPECT_EQ(host.parent(child), getpid());
    EXPECT_EQ(host.executablePath(grandchild, 4096), exe);

    // The child's end is heard at once, well before the two seconds a path
    // is kept: the grandchild has another parent.
    close(stopChild[1]);
    // Waiting here also reaps the child, so it does not linger as a zombie.
    ASSERT_TRUE(vb::test::waitUntil([&] { return waitpid(child, nullptr, WNOHANG) == child; }, std::chrono::seconds(5),
                                    "the child's end"));
    // Which process adopts the orphan depends on the system (init or a subreaper), so the test
    // asks only that it is no longer the child.
    EXPECT_TRUE(vb::test::waitUntil([&] { return host.parent(grandchild) != child; }, std::chrono::milliseconds(1500),
                                    "the grandchild's new parent"));
    // Ended: its parent stays as last read, but its pid names no executable
    // (another process may take it).
    close(stopGrandchild[1]);
    // The grandchild is not this process's child, so waitpid cannot be used on it. Either its
    // /proc entry is gone or it is a zombie whose exe link cannot be read; the error_code
    // overloads keep a change between the two calls from throwing.
    EXPECT_TRUE(vb::test::waitUntil(
        [&] {
            std::error_code error;
            return !std::filesystem::exists("/proc/" + std::to_string(grandchild) + "/exe", error) ||
                   std::filesystem::read_symlink("/proc/" + std::to_string(grandchild) + "/exe", error).empty();
        },
        std::chrono::seconds(5), "the grandchild's end"));
    EXPECT_EQ(host.executablePath(grandchild, 4096), "");
    // This pid was looked up while it lived, so its parent is still known, unlike a pid that never
    // existed, which gives -1.
    EXPECT_NE(host.parent(grandchild), -1);
}

TEST(HostProcessFacts, AProgramThatAProcessRunsIsSeenAtOnce) {
    const HostProcesses host;
    unsetenv("VELBRIN_ROOT");
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // The exe link in /proc names the resolved file, while /bin or sleep itself may be a symbolic
    // link.
    const std::string other = std::filesystem::canonical("/bin/sleep").string();
    // A child that runs another program when told; the end of its copy of
    // `ran` (close-on-exec) says that it has.
    int go[2], ran[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ran, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        close(ran[0]);
        char byte;
        // Without the byte, as when the test ends early and its end of the pipe closes, the child
        // exits instead of running the program. The argument 5 bounds its life in seconds if the
        // kill below is never reached.
        if (read(go[0], &byte, 1) == 1) execl(other.c_str(), other.c_str(), "5", nullptr);
        _exit(0);
    }
    close(go[0]);
    // The read of ran below waits for the end of the pipe, which would never come while this
    // process held a write end too.
    close(ran[1]);
    // Asking before the exec matters: it gives the host an answer it could wrongly repeat for the
    // same pid afterwards.
    EXPECT_EQ(host.executablePath(child, 4096), exe);
    EXPECT_EQ(write(go[1], "x", 1), 1);
    char byte;
    EXPECT_EQ(read(ran[0], &byte, 1), 0);
    EXPECT_EQ(host.executablePath(child, 4096), other) << "the same pid and start time, another program";
    close(go[1]);
    close(ran[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(SenderRecords, AnExecutablesRecordReadsAsItsPathOrNone) {
    // Names from the file up, as the kernel programs leave them.
    auto record = [](std::vector<std::string> names, unsigned complete = 1, unsigned depth = 0) {
        vb_exe_path path{};
        path.depth = depth ? depth : unsigned(names.size());
        path.complete = complete;
        for (std::size_t i = 0; i < names.size(); ++i)
            std::memcpy(path.names[i], names[i].data(), std::min<std::size_t>(names[i].size(), VB_SENDERS_NAME));
        return recordedPath(&path, sizeof path);
    };
    EXPECT_EQ(record({"sleep", "bin", "usr"}), "/usr/bin/sleep");
    EXPECT_EQ(record({"\xff\xfe", "tmp"}), "/tmp/\xff\xfe") << "a file name's bytes as they are";
    EXPECT_EQ(record({"tool", "deep"}, 0), "") << "a walk that did not reach the root";
    EXPECT_EQ(record({"x"}, 1, VB_SENDERS_DEPTH + 1), "") << "more names than the room";
    EXPECT_EQ(record({"a/b", "tmp"}), "") << "a name no file has";
    EXPECT_EQ(record({"tool", "", "usr"}), "");
    EXPECT_EQ(record({std::string(VB_SENDERS_NAME, 'n'), "tmp"}), "") << "an unterminated name";
    const char shortRecord[8] = {};
    EXPECT_EQ(recordedPath(shortRecord, sizeof shortRecord), "");
}

TEST(SocketAddresses, ParseInTheMacForm) {
    const SockAddr v4 = SockAddr::parse("10.1.2.3:443");
    EXPECT_EQ(v4.length(), 16);
    EXPECT_EQ(v4.family(), kAfInet);
    EXPECT_EQ(v4.port(), 443);
    // The port is in network order at bytes 2 and 3, so 443 (0x01bb) starts with 0x01. An IPv4
    // address follows at bytes 4 to 7; an IPv6 one comes after the flow information, at bytes 8 to
    // 23.
    EXPECT_EQ(v4.bytes[2], 0x01);
    EXPECT_EQ(v4.bytes[7], 3);
    const SockAddr v6 = SockAddr::parse("[2001:db8::1]:53");
    EXPECT_EQ(v6.length(), 28);
    EXPECT_EQ(v6.family(), kAfInet6);
    EXPECT_EQ(v6.port(), 53);
    EXPECT_EQ(v6.bytes[8], 0x20);
    EXPECT_EQ(v6.bytes[23], 1);
    // A length of 0 is how parse reports failure. The cases are a missing port, a port over 65535,
    // an unclosed bracket, a host name, IPv4 in brackets and an empty host.
    for (const char* bad : {"10.1.2.3", "10.1.2.3:70000", "[::1:53", "host:80", "[10.1.2.3]:1", ":80"})
        EXPECT_EQ(SockAddr::parse(bad).length(), 0) << bad;
}

// A filter that records its calls and can hold a connect until released.
class RecordingFilter : public SocketFilter {
public:
    // Atomic because callbacks run on the thread that uses the socket, while the test reads and
    // sets these from its own.
    std::atomic<int> attached{0}, detached{0}, told{0};
    std::atomic<bool> holdConnects{false};
    std::atomic<bool> inConnect{false};

    void unregistered(uint32_t) override { ++told; }
    int attach(void** cookie, Socket&, const SocketContext& context) override {
        *cookie = this;
        if (context.pid == 0) return ENXIO;
        ++attached;
        return 0;
    }
    void detach(void*, Socket&) override { ++detached; }
    void notify(void*, Socket&, SocketEvent) override {}
    int dataIn(void*, Socket&, const SockAddr*, const Packet&) override { return 0; }
    int dataOut(void*, Socket&, const SockAddr*, const Packet&) override { return EPERM; }
    int connectIn(void*, Socket&, const SockAddr&) override { return 0; }
    int connectOut(void*, Socket&, const SockAddr&) override {
        inConnect = true;
        EXPECT_TRUE(vb::test::waitUntil([&] { return !holdConnects; }, 20s, "the test to let the connect go"));
        return 0;
    }
    int bind(void*, Socket&, const SockAddr&) override { return 0; }
    int setOption(void*, Socket&) override { return 0; }
    int getOption(void*, Socket&) override { return 0; }
    int listen(void*, Socket&) override { return 0; }
};

TEST(SimulatedKernel, RegistersKnownKindsAndDetachesWhenCallbacksHaveReturned) {
    SimulatedKernel kernel;
    RecordingFilter filter;
    const FilterDescriptor d{7, "test", true, &filter};
    EXPECT_EQ(socketHost().registerFilter(d, kAfInet, kSockStream, kProtoUdp), ENOENT);
    EXPECT_EQ(socketHost().registerFilter(d, kAfInet, kSockRdm, kProtoTcp), ENOENT);
    EXPECT_EQ(socketHost().registerFilter(FilterDescriptor{7, "test", true, nullptr}, kAfInet, 1, 6), EINVAL);
    ASSERT_EQ(socketHost().registerFilter(d, kAfInet, kSockStream, kProtoTcp), 0);
    // The handle 7 is already in use, and asking for another address family does not make it free.
    EXPECT_EQ(socketHost().registerFilter(d, kAfInet6, kSockStream, kProtoTcp), EEXIST);
    EXPECT_EQ(socketHost().unregisterFilter(8), ENOENT);

    // Process 0 makes attach return ENXIO, and the socket is still created, only without the
    // filter.
    auto kernels = kernel.socket(kAfInet, kSockStream, kProtoTcp, {0, 0});
    EXPECT_FALSE(kernels->attached());
    auto other = kernel.socket(kAfInet, kSockDgram, kProtoUdp, {100, 501});
    EXPECT_FALSE(other->attached()) << "a kind the filter did not register";
    auto s = kernel.socket(kAfInet, kSockStream, kProtoTcp, {100, 501});
    ASSERT_TRUE(s->attached());
    EXPECT_EQ(s->send(std::vector<uint8_t>(1)), EPERM) << "a refusal is the operation's error";

    filter.holdConnects = true;
    std::thread connecting([&] { s->connect(SockAddr::parse("10.0.0.1:80")); });
    EXPECT_TRUE(vb::test::waitUntil([&] { return filter.inConnect.load(); }, 5s, "the connect callback"));
    // Unregistering returns at once although connectOut is still running on the other thread. The
    // detach and the final unregistered call are put off until that callback returns, and until
    // then the filter still counts as present.
    EXPECT_EQ(socketHost().unregisterFilter(7), 0);
    EXPECT_EQ(filter.detached, 0) << "detached while its callback runs";
    EXPECT_EQ(filter.told, 0);
    EXPECT_EQ(kernel.filters(), 1);
    filter.holdConnects = false;
    connecting.join();
    EXPECT_EQ(filter.detached, 1);
    EXPECT_EQ(filter.told, 1);
    EXPECT_EQ(kernel.filters(), 0);
    EXPECT_FALSE(s->attached());
    EXPECT_EQ(s->send(std::vector<uint8_t>(1)), 0) << "no filter any more";
}

// The inner scope matters: the simulated table answers processes() only while the kernel object
// lives, and its destruction brings the host's table back.
TEST(SimulatedKernel, InstallsItsProcessTable) {
    {
        SimulatedKernel kernel;
        kernel.addProcess(50, 1, "/usr/bin/tool");
        EXPECT_TRUE(processes().exists(50));
        EXPECT_EQ(processes().parent(50), 1);
        EXPECT_EQ(processes().executablePath(50, 1024), "/usr/bin/tool");
        EXPECT_EQ(processes().executablePath(50, 13), "") << "too long";
        kernel.removeProcess(50);
        EXPECT_FALSE(processes().exists(50));
    }
    EXPECT_TRUE(processes().exists(getpid())) << "the host's again";
}

}  // namespace
}  // namespace vb::kern
