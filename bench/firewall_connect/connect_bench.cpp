// What the firewall adds to making a connection: connect() to a listener in
// a private network namespace (made by this program before anything else, as
// root), with the firewall's packet source holding each new connection until
// the rules decide, against the same without it. The firewall runs with
// 1,000 rules of each mix (rules of other programs, rules that all name this
// program with address ranges that do not hold the listener, host-name
// rules none of which names it); none matches, so every connection is
// decided by walking the whole lists. Measured: the median, 90th and 99th
// percentile of connect(), and sequential new connections per second. The
// five take turns in five rounds, so that a change of the machine's load
// falls on all of them; "off" is the socket scans without the queue, "off,
// senders recorded" the same with the kernel programs that record who makes,
// connects and sends on each socket (what the recording adds per socket).
// As in the kernel host, the firewall runs with those records where they
// can be loaded; each connection's SYN is held twice, as it leaves and as it
// reaches the listener.
//
// With --opensnitch <opensnitchd>, the same workload also runs through
// OpenSnitch's daemon, started in the same private namespace (iptables
// firewall, /proc process lookups, allow by default, 1,000 rules of other
// programs), so that both are measured on the same machine in the same run.
//
//   sudo bench_fw_connect [--opensnitch /usr/bin/opensnitchd]
//
// Goal: the firewall adds no more than 100 us to the median connect() and no
// more than OpenSnitch does.

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/nfqueue.h"
#include "platform/kernel/senders.h"
#include "platform/kernel/sockdiag.h"
#include "tests/support/private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnects = 3000;
constexpr auto kSustained = std::chrono::milliseconds(2000);
// The configurations take turns, so that each sees the same load of the
// machine.
constexpr int kRounds = 5;
constexpr int kRules = 1000;

sockaddr_in listenerAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    return a;
}

struct Figures {
    double median = 0, p90 = 0, p99 = 0, perSecond = 0;
    int failed = 0;
};

// The connect() times and sustained connections of one configuration,
// gathered over the rounds.
struct Samples {
    std::vector<double> times;
    int made = 0;
    double seconds = 0;
    int failed = 0;

    Figures figures() {
        Figures f;
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            f.median = times[times.size() / 2];
            f.p90 = times[times.size() * 9 / 10];
            f.p99 = times[times.size() * 99 / 100];
        }
        f.perSecond = seconds > 0 ? made / seconds : 0;
        f.failed = failed;
        return f;
    }
};

void measure(uint16_t port, Samples* samples) {
    const sockaddr_in to = listenerAddress(port);
    auto once = [&](double* took) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto start = Clock::now();
        const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (took) *took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        // No TIME_WAIT on this side: the ports last the whole run.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        return result == 0;
    };
    for (int i = 0; i < 100; ++i) once(nullptr);  // warm
    for (int i = 0; i < kConnects / kRounds; ++i) {
        double took = 0;
        if (!once(&took)) ++samples->failed;
        samples->times.push_back(took);
    }
    const auto begin = Clock::now();
    const auto end = begin + kSustained / kRounds;
    while (Clock::now() < end) samples->made += once(nullptr) ? 1 : 0;
    samples->seconds += std::chrono::duration<double>(Clock::now() - begin).count();
}

// With what it adds to the median and the 99th percentile of `off`.
void print(const char* what, const Figures& f, const Figures& off) {
    std::printf("%-52s median %7.1f us (+%6.1f)  p90 %7.1f us  p99 %7.1f us (+%7.1f)  %8.0f conn/s%s\n", what, f.median,
                f.median - off.median, f.p90, f.p99, f.p99 - off.p99, f.perSecond, f.failed ? "  (some failed!)" : "");
}

void insertRules(int mix, const std::string& self) {
    for (int i = 0; i < kRules; ++i) {
        qx_rule_user r;
        qx_rule_init(&r);
        r.rule.index = uint32_t(i + 1);
        r.rule.allow = i % 2;  // half allow, half deny
        const std::string app = "/usr/lib/app" + std::to_string(i) + "/bin/app" + std::to_string(i);
        const std::string host = "*.site" + std::to_string(i) + ".example";
        if (mix == 0) {
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r, app.c_str(), QX_RULE_PATH_MAX);
        } else if (mix == 1) {
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r, self.c_str(), QX_RULE_PATH_MAX);
            r.rule.addr_type = QX_RULE_ADDR_RANGE;
            r.rule.ip_start = htonl(0x0a000000u | uint32_t(i) << 8);
            r.rule.ip_end = htonl(0x0a0000ffu | uint32_t(i) << 8);
        } else {
            r.rule.addr_type = QX_RULE_ADDR_HOST;
            r.rule.addr_domain = qx_rule_add_text(&r, host.c_str(), QX_RULE_HOST_MAX);
        }
        rule_database_insert(&r, sizeof r);
    }
}

// A cached answer naming the listener's address, so host-name rules have a
// name to compare.
void nameTheListener() {
    std::vector<uint8_t> p = {0,   1,   0x81, 0x80, 0, 1,   0,   1,   0,   0, 0, 0,   6, 'l', 'o',
                              'c', 'a', 'l',  's',  4, 't', 'e', 's', 't', 0, 0, 1,   0, 1,   0xc0,
                              12,  0,   1,    0,    1, 0,   0,   0,   60,  0, 4, 127, 0, 0,   2};
    resloveUDPPacketIp4(p.data(), p.size());
}

// OpenSnitch's daemon in this namespace, with 1,000 rules of other programs.
pid_t startOpenSnitch(const std::string& program, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "rules");
    for (int i = 0; i < kRules; ++i) {
        std::ofstream rule(folder / "rules" / ("app" + std::to_string(i) + ".json"));
        rule
            << R"({"created":"2026-12-15T12:00:00Z","updated":"2026-12-15T12:00:00Z","name":"app)" << i
            << R"(","enabled":true,"precedence":false,"action":")" << (i % 2 ? "allow" : "deny")
            << R"(","duration":"always","operator":{"type":"simple","operand":"process.path","sensitive":false,"data":"/usr/lib/app)"
            << i << "/bin/app" << i << R"(","list":[]}})";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string rules = (folder / "rules").string();
        const std::string log = (folder / "opensnitchd.log").string();
        const std::string socket = "unix://" + (folder / "ui.sock").string();
        ::execl(program.c_str(), program.c_str(), "-rules-path", rules.c_str(), "-process-monitor-method", "proc",
                "-ui-socket", socket.c_str(), "-log-file", log.c_str(), "-queue-num", "0", "-no-live-reload",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    std::string openSnitch;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--opensnitch") == 0) openSnitch = argv[i + 1];
    std::string why;
    if (!vb::bench::privateNetwork(&why)) {
        std::fprintf(stderr, "bench_fw_connect: %s\n", why.c_str());
        return 1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = listenerAddress(0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 4096);
    socklen_t size = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    const uint16_t port = ntohs(at.sin_port);
    std::thread([listener] {
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            ::close(fd);
        }
    }).detach();

    const char* names[] = {"firewall off", "firewall on, 1,000 rules of other programs",
                           "firewall on, 1,000 rules naming this program", "firewall on, 1,000 host-name rules",
                           "firewall off, senders recorded"};
    Samples samples[5];
    std::string notRecorded;
    {
        vb::kern::SenderRecords records;
        vb::kern::SockDiagHost sockets;
        vb::kern::ScopedSocketHost installed(&sockets);
        if (QxFireWallDrv_start() != 0) {
            std::fprintf(stderr, "bench_fw_connect: the extension did not start\n");
            return 1;
        }
        // As the kernel host.
        sockets.start(std::chrono::milliseconds(500));
        sockets.startDestroyNotices();
        vb::kern::NfQueueSource packets(sockets);
        // As the kernel host: only a question makes a decision wait.
        packets.setDecisionsMayWait([] { return g_rule_active.load() != 0 && g_silent_mode.load() == 0; });
        rule_set_active(1);
        nameTheListener();
        for (int round = 0; round < kRounds; ++round) {
            measure(port, &samples[0]);
            if (records.start(&notRecorded)) {
                sockets.setSenders(&records);
                measure(port, &samples[4]);
            }
            if (!packets.start(&why)) {
                std::fprintf(stderr, "bench_fw_connect: %s\n", why.c_str());
                return 1;
            }
            for (int mix = 0; mix < 3; ++mix) {
                insertRules(mix, self);
                measure(port, &samples[mix + 1]);
                rule_database_remove_all();
            }
            packets.stop();
            sockets.setSenders(nullptr);
            records.stop();
        }
        rule_set_active(0);
        sockets.stop();
        QxFireWallDrv_stop();
    }
    const Figures off = samples[0].figures();
    std::ifstream loadAverage("/proc/loadavg");
    std::string load1, load5, load15;
    loadAverage >> load1 >> load5 >> load15;
    std::printf("load average %s %s %s\n", load1.c_str(), load5.c_str(), load15.c_str());
    for (int i = 0; i < 4; ++i) print(names[i], samples[i].figures(), off);
    if (notRecorded.empty())
        print(names[4], samples[4].figures(), off);
    else
        std::printf("senders not recorded: %s\n", notRecorded.c_str());

    if (!openSnitch.empty()) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("vb-opensnitch-" + std::to_string(::getpid()));
        const pid_t daemon = startOpenSnitch(openSnitch, folder);
        // Ready once its queue rule is in place.
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ready = std::system("iptables -t mangle -S OUTPUT 2>/dev/null | grep -q NFQUEUE") == 0;
        }
        if (ready) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            Samples theirs;
            for (int round = 0; round < kRounds; ++round) measure(port, &theirs);
            print("OpenSnitch, 1,000 rules of other programs", theirs.figures(), off);
        } else {
            std::fprintf(stderr, "bench_fw_connect: OpenSnitch did not install its queue (log in %s)\n",
                         folder.c_str());
        }
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
    }
    ::shutdown(listener, SHUT_RDWR);
    return 0;
}
