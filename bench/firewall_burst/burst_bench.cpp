// The firewall under a burst, end to end: the kernel host itself (filtering,
// in a private network namespace made by this program, as root) with a
// listener that takes every connection and a UDP server that counts what
// arrives. One program makes <connects> connects in one second while
// allowed; then a rule denies it, and it makes <connects> more while a second,
// allowed program does the same and a third, denied program tries one
// connect every 100 ms throughout (three programs at once). Then an allowed
// and a denied program each send <datagrams> datagrams at once, each from a
// new socket (a UDP flood of new flows). Measured: what passed and was
// refused of each (the goals: no denied connection or datagram passing, no
// allowed connect refused), the largest depth of the netfilter queue and
// what it dropped, when the queue was empty again after the second burst,
// and how long the host takes to end on SIGTERM afterwards (goal: at most
// 2 s, its chains gone). The load average is printed with the figures; the
// machine may be shared.
//
//   sudo bench_fw_burst [--rounds <n>] [--connects <n>] [--datagrams <n>]

#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/nfqueue.h"
#include "tests/support/private_network.h"
#include "tests/support/sender_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using vb::test::finish;
using vb::test::Outcomes;
using vb::test::outcomesOf;
using vb::test::startSender;

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The queue's depth and drops (/proc/net/netfilter/nfnetlink_queue), sampled
// every 2 ms on a thread of its own.
struct QueueWatch {
    std::atomic<bool> running{true};
    std::atomic<int> deepest{0};
    std::atomic<long> dropped{0};
    std::atomic<long long> lastHeldAt{0};  // microseconds since `start`
    Clock::time_point start = Clock::now();
    std::thread thread;

    void begin() {
        thread = std::thread([this] {
            while (running.load()) {
                std::ifstream file("/proc/net/netfilter/nfnetlink_queue");
                std::string line;
                while (std::getline(file, line)) {
                    std::istringstream fields(line);
                    long number = 0, portId = 0, total = 0, mode = 0, range = 0, queueDropped = 0, userDropped = 0;
                    fields >> number >> portId >> total >> mode >> range >> queueDropped >> userDropped;
                    if (number != vb::kern::NfQueueSource::kDefaultQueue) continue;
                    deepest.store(std::max<int>(deepest.load(), int(total)));
                    dropped.store(queueDropped + userDropped);
                    if (total > 0)
                        lastHeldAt.store(
                            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void end() {
        running.store(false);
        thread.join();
    }
};

qx_rule_user denyRule(const std::string& path, uint32_t index) {
    qx_rule_user rule;
    qx_rule_init(&rule);
    rule.rule.index = index;
    rule.rule.allow = 0;
    rule.rule.self_type = QX_RULE_SELF_PATH;
    rule.rule.self_path = qx_rule_add_text(&rule, path.c_str(), QX_RULE_PATH_MAX);
    return rule;
}

bool chainsPresent() { return vb::kern::PacketChains::present(); }

// The datagrams a UDP server received, by their byte, counted on a thread of
// its own until stopped.
struct DatagramCount {
    int fd = -1;
    std::atomic<bool> running{true};
    std::atomic<long> allowed{0}, denied{0};
    std::thread thread;

    uint16_t begin() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        const int size = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        const timeval wake{0, 100 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        socklen_t length = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        thread = std::thread([this] {
            char byte = 0;
            while (running.load())
                if (::recv(fd, &byte, 1, 0) == 1) ++(byte == 'd' ? denied : allowed);
        });
        return ntohs(at.sin_port);
    }
    void end() {
        running.store(false);
        thread.join();
        ::close(fd);
    }
};

struct Sizes {
    int connects = 5000;
    int datagrams = 5000;
};

// One round: 0 when it ran (whatever its figures), 1 when it could not.
int round(const fs::path& folder, uint16_t port, const Sizes& sizes) {
    const std::string burst = (folder / "burst").string(), probe = (folder / "probe").string(),
                      allowed = (folder / "allowed").string(), flood = (folder / "flood").string(),
                      deniedFlood = (folder / "denied-flood").string();
    const fs::path root = folder / "root";
    fs::create_directories(root);
    const std::string device = (root / "dev/qxfwdev").string();
    ::setenv("VELBRIN_ROOT", root.c_str(), 1);
    // The host's messages (among them where its end's time went) stay in the
    // round's folder; the name is made before the fork.
    const std::string hostLog = (folder / "host.log").string();
    const pid_t host = ::fork();
    if (host == 0) {
        const int log = ::open(hostLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(log, STDERR_FILENO);
        ::execl(KERNELHOST_PROGRAM, KERNELHOST_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Filtering once it says so (its chains are in place).
    auto filtering = [&] {
        std::ifstream state(device + ".state");
        std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
        return text.find("mode=filtering") != std::string::npos;
    };
    for (int i = 0; i < 400 && !filtering(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    vb::kern::DeviceFile file;
    if (filtering()) file.open(device);
    int on = 1;
    qx_rule_user denyProbe = denyRule(probe, 1), denyBurst = denyRule(burst, 2), denyFlood = denyRule(deniedFlood, 3);
    if (!file.isOpen() || file.ioctl(QXFW_DEV_SET_SILENT, &on) != 0 || file.ioctl(QXFW_DEV_SET_PASSDEFAULT, &on) != 0 ||
        file.ioctl(QXFW_DEV_SET_ACTIVE, &on) != 0 || file.ioctl(QXFW_DEV_INSERT_RULE, &denyProbe) != 0 ||
        file.ioctl(QXFW_DEV_INSERT_RULE, &denyFlood) != 0) {
        std::fprintf(stderr, "bench_fw_burst: the kernel host did not start filtering\n");
        ::kill(host, SIGKILL);
        ::waitpid(host, nullptr, 0);
        return 1;
    }
    const std::string address = "127.0.0.2", portText = std::to_string(port);
    const vb::test::Started prober = startSender(probe, {"probe", address, portText, "100", "120000"});
    QueueWatch queue;
    queue.begin();
    const std::string load = loadAverage();
    const std::vector<std::string> burstArguments = {"burst", address, portText, std::to_string(sizes.connects),
                                                     "1000"};
    const Outcomes first = outcomesOf(finish(startSender(burst, burstArguments), std::chrono::seconds(120)));
    file.ioctl(QXFW_DEV_INSERT_RULE, &denyBurst);
    const auto secondStart = Clock::now();
    const vb::test::Started deniedBurst = startSender(burst, burstArguments);
    const vb::test::Started allowedBurst = startSender(allowed, burstArguments);
    const Outcomes second = outcomesOf(finish(deniedBurst, std::chrono::seconds(120)));
    const Outcomes beside = outcomesOf(finish(allowedBurst, std::chrono::seconds(120)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    queue.end();
    ::kill(prober.pid, SIGTERM);
    const Outcomes probes = outcomesOf(finish(prober, std::chrono::seconds(10)));

    // The flood: both programs at once.
    DatagramCount received;
    const std::string udpPort = std::to_string(received.begin());
    const std::string count = std::to_string(sizes.datagrams);
    const vb::test::Started floodAllowed = startSender(flood, {"flood", address, udpPort, count, "1000", "a"});
    const vb::test::Started floodDenied = startSender(deniedFlood, {"flood", address, udpPort, count, "1000", "d"});
    const Outcomes sentAllowed = outcomesOf(finish(floodAllowed, std::chrono::seconds(120)));
    const Outcomes sentDenied = outcomesOf(finish(floodDenied, std::chrono::seconds(120)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    received.end();

    file.close();
    const auto asked = Clock::now();
    ::kill(host, SIGTERM);
    bool ended = false;
    while (!ended && Clock::now() - asked < std::chrono::seconds(10)) {
        ended = ::waitpid(host, nullptr, WNOHANG) == host;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double endMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    if (!ended) {
        ::kill(host, SIGKILL);
        ::waitpid(host, nullptr, 0);
    }
    const double secondEndMs = std::chrono::duration<double, std::milli>(secondStart - queue.start).count() + 1000;
    const double drainMs = std::max(0.0, queue.lastHeldAt.load() / 1000.0 - secondEndMs);
    std::printf("load average %s\n", load.c_str());
    std::printf("  first burst (allowed):  passed %d, refused %d, pending %d\n", first.passed, first.refused,
                first.pending);
    std::printf("  second burst (denied):  passed %d (goal 0), refused %d, pending %d\n", second.passed, second.refused,
                second.pending);
    std::printf("  beside it (allowed):    passed %d, refused %d (goal 0), pending %d\n", beside.passed, beside.refused,
                beside.pending);
    std::printf("  probe (denied, every 100 ms): passed %d (goal 0), refused %d, pending %d\n", probes.passed,
                probes.refused, probes.pending);
    std::printf("  queue: deepest %d, dropped %ld, empty %.0f ms after the second burst's last connect\n",
                queue.deepest.load(), queue.dropped.load(), drainMs);
    std::printf("  UDP flood: allowed %d sent, %ld arrived; denied %d sent, %ld arrived (goal 0)\n", sentAllowed.passed,
                received.allowed.load(), sentDenied.passed, received.denied.load());
    std::printf("  SIGTERM to the host's end: %.0f ms (goal <= 2000)%s, chains %s\n", endMs, ended ? "" : " (killed)",
                chainsPresent() ? "LEFT BEHIND" : "removed");
    {
        std::ifstream log(hostLog);
        for (std::string line; std::getline(log, line);)
            if (line.find(" ended ") != std::string::npos) std::printf("  %s\n", line.c_str());
    }
    std::fflush(stdout);
    vb::kern::PacketChains().remove();
    fs::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    Sizes sizes;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--connects") == 0) sizes.connects = std::clamp(std::atoi(argv[i + 1]), 1, 20000);
        if (std::strcmp(argv[i], "--datagrams") == 0) sizes.datagrams = std::clamp(std::atoi(argv[i + 1]), 1, 50000);
    }
    std::string why;
    if (!vb::bench::privateNetwork(&why)) {
        std::fprintf(stderr, "bench_fw_burst: %s\n", why.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("vb-burst-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const char* name : {"burst", "probe", "allowed", "flood", "denied-flood"})
        fs::copy_file(NETMON_SENDER, folder / name, fs::copy_options::overwrite_existing);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 4096);
    socklen_t size = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    std::thread([listener] {
        for (int fd; (fd = ::accept(listener, nullptr, nullptr)) >= 0;) ::close(fd);
    }).detach();

    int result = 0;
    for (int i = 0; i < rounds && result == 0; ++i) {
        std::printf("round %d\n", i + 1);
        result = round(folder, ntohs(at.sin_port), sizes);
    }
    ::shutdown(listener, SHUT_RDWR);
    fs::remove_all(folder);
    return result;
}
