// The firewall on the host's real sockets: the packet source holds the first
// packet of each new flow until the filter has decided, so a denied connect
// fails at once, an asked one waits for the answer or the time-out, UDP flows
// are decided, DNS answers feed the cache, and closed sockets keep their
// final byte counts. The kernel host installs and removes its chains, also
// after a host was killed, and falls back to observing.
//
// Everything runs in a private network namespace that this program makes
// before any test starts (as root only; the machine's own traffic is never
// held); without root every test is skipped, saying why.

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/nfqueue.h"
#include "platform/kernel/senders.h"
#include "platform/kernel/sockdiag.h"
#include "tests/QxNetMonDrv/dns_packets.h"
#include "tests/support/sender_run.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Made before main, while the process has one thread: every thread and child
// of this program lives in it.
const std::string g_namespaceProblem = [] {
    // The text is the reason for skipping, and an empty one means the namespace is ready. SetUp of
    // both fixtures tests it. The root check comes first, so a run without root leaves before it
    // has changed anything.
    if (::geteuid() != 0) return std::string("holding packets needs root and a private network namespace");
    if (::unshare(CLONE_NEWNET) != 0) return std::string("no private network namespace: ") + std::strerror(errno);
    // The socket is only a handle for the two interface requests below. A new network namespace
    // starts with its loopback down, and until it is up no connect to a 127.x address in these
    // tests could succeed.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first and written back with IFF_UP added, so the others stay as they
    // were. The chain stops at its first failure: without a socket no ioctl is tried, and without
    // the old flags nothing is written.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    return up ? std::string() : std::string("the namespace's loopback does not come up");
}();

// The resolved path of the running test program. Rules match on a program's path, so a rule with
// this path applies to the connections that the test process makes itself, which is what addRule
// does by default.
std::string ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Copies of the sending program, each a program of its own to the rules;
// removed with the object.
struct Senders {
    // The process id in the folder's name keeps two runs of this program at the same time from
    // sharing, and at the end deleting, each other's copies.
    Senders() : folder(std::filesystem::temp_directory_path() / ("vb-senders-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
    }
    ~Senders() { std::filesystem::remove_all(folder); }
    std::string copy(const std::string& name) const {
        const auto path = folder / name;
        // copy_file carries the permission bits over, so the copy can be run. An existing file of
        // the same name is replaced, which lets a test ask for the same name twice.
        std::filesystem::copy_file(NETMON_SENDER, path, std::filesystem::copy_options::overwrite_existing);
        return path.string();
    }
    std::filesystem::path folder;
};

// A rule of the program at `path`.
qx_rule_user ruleFor(const std::string& path, uint32_t index, bool allow, uint32_t protocol = 0,
                     const char* host = nullptr) {
    // Starts from an initialised record and sets only what the caller asked for. With a null host
    // the address fields stay as qx_rule_init left them, so the rule is not tied to a name; a
    // protocol of 0 stands for any.
    qx_rule_user rule;
    qx_rule_init(&rule);
    rule.rule.index = index;
    rule.rule.allow = allow ? 1 : 0;
    rule.rule.protocol = protocol;
    rule.rule.self_type = QX_RULE_SELF_PATH;
    rule.rule.self_path = qx_rule_add_text(&rule, path.c_str(), QX_RULE_PATH_MAX);
    if (host) {
        rule.rule.addr_type = QX_RULE_ADDR_HOST;
        rule.rule.addr_domain = qx_rule_add_text(&rule, host, QX_RULE_HOST_MAX);
    }
    return rule;
}

// Takes the port in host order and stores it in network order. Ports read back from the kernel or
// from a log are compared in network order elsewhere in the tests, so the two forms must not be
// mixed.
sockaddr_in address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A listening TCP socket on an address of the namespace; its port.
struct Listener {
    explicit Listener(const char* ip) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the system choose a free one, and getsockname below reads back which it was.
        // The kernel completes connections into the backlog by itself, so most tests connect to a
        // Listener without ever calling accept.
        sockaddr_in a = address(ip, 0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 64);
        socklen_t size = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

// connect() to ip:port: 0 or the errno value, and how long it took.
struct Outcome {
    int error = 0;
    std::chrono::milliseconds took{0};
};
// With `from`, the connection's own address (a peer that is not the
// machine's loopback address, which the firewall lets pass).
Outcome connectTo(const char* ip, uint16_t port, int* keep = nullptr, const char* from = nullptr) {
    // The socket blocks, so connect returns only once the first packet has been decided and
    // answered. That makes the measured time the time the firewall held the connection, plus the
    // little that loopback needs.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        const sockaddr_in own = address(from, 0);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own);
    }
    const sockaddr_in a = address(ip, port);
    const auto start = std::chrono::steady_clock::now();
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // Values in a braced list are evaluated from left to right, so errno is read before the clock
    // and the duration arithmetic could change it.
    Outcome outcome{result == 0 ? 0 : errno,
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
    // Ownership passes to the caller only for a connection that succeeded. After a failure *keep
    // is left as it was and the descriptor is closed here, so callers start theirs at -1.
    if (keep && result == 0)
        *keep = fd;
    else
        ::close(fd);
    return outcome;
}

// A connection to `listener`: this end (`fd`, its address), the accepted end.
void connectPair(const Listener& listener, int* fd, int* peer, sockaddr_in* local) {
    // ASSERT macros return from the function they stand in, so this one returns void and hands its
    // results out through pointers. A failure here does not end the calling test by itself;
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE for that.
    ASSERT_EQ(connectTo("127.0.0.2", listener.port, fd).error, 0);
    *peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(*peer, 0);
    socklen_t size = sizeof *local;
    ::getsockname(*fd, reinterpret_cast<sockaddr*>(local), &size);
}

class PacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp before anything has been started, but TearDown still runs.
        // It makes the same test first, so it does not stop what never began.
        if (!g_namespaceProblem.empty()) GTEST_SKIP() << g_namespaceProblem;
        ASSERT_EQ(QxFireWallDrv_start(), 0);
        sockets.start(50ms);
        ASSERT_EQ(sockets.startDestroyNotices(), 0);
        ASSERT_EQ(sockets.startFlowCounts(), 0);
        // As the kernel host: the senders as the kernel records them, where
        // it can; the owners of the sockets under /proc otherwise.
        if (recordSenders() && records.start(&notRecorded))
            sockets.setSenders(&records);
        else if (!recordSenders())
            notRecorded = "this case finds senders through /proc";
        std::string why;
        // As the kernel host: only a question makes a decision wait.
        packets.setDecisionsMayWait([] { return g_rule_active.load() != 0 && g_silent_mode.load() == 0; });
        // Both callbacks are set while the source is stopped. A test that wants another one, such
        // as the one with the gate, stops the source, sets it and starts again.
        packets.setUnknownProgramPasses([] { return rule_unknown_program_passes() != 0; });
        ASSERT_TRUE(packets.start(&why)) << why;
        // Filtering goes on last, when the source is already running, so every test starts with
        // packets being held and decided.
        rule_set_active(1);
    }
    void TearDown() override {
        if (!g_namespaceProblem.empty()) return;
        // The reverse of SetUp: filtering off, then the packet source, then the sockets it was
        // built on. The source refers to the socket host, so it has to stop first. Only after that
        // can the chains be expected to be gone.
        rule_set_active(0);
        packets.stop();
        sockets.stop();
        EXPECT_FALSE(kern::PacketChains::present()) << "the chains go with the source";
        // The unload reports success as 1, unlike the start, which reports it as 0.
        EXPECT_EQ(QxFireWallDrv_unload(), 1);
    }

    // A rule for this program: `allow`, the protocol (0 any), a host name
    // (null: any address).
    void addRule(uint32_t index, bool allow, uint32_t protocol = 0, const char* host = nullptr,
                 const std::string& program = ownExecutable()) {
        // Inserts the rule and clears the flag that marks logs as already decided by the rules, so
        // that existing sockets meet the new rule too. Both steps belong together; a test that
        // removes rules by hand clears the flag itself.
        const qx_rule_user rule = ruleFor(program, index, allow, protocol, host);
        ASSERT_EQ(rule_database_insert(&rule, sizeof rule), 0);
        unset_tcplogs_rule_flag();
    }

    // Two copies of the sender in `senders`: "allowed" with a rule that
    // allows it, "denied" with one that denies it; their paths.
    std::pair<std::string, std::string> allowedAndDenied(const Senders& senders) {
        // The rules take the indexes 1 and 2, so a test that uses this helper needs other indexes
        // for rules of its own.
        const std::string allowed = senders.copy("allowed"), denied = senders.copy("denied");
        addRule(1, true, 0, nullptr, allowed);
        addRule(2, false, 0, nullptr, denied);
        return {allowed, denied};
    }

    // SetUp asks this rather than the constructor, because an override in a derived fixture takes
    // effect only once the whole object exists.
    virtual bool recordSenders() const { return true; }

    // The order of these members matters, since they are destroyed from the last to the first. The
    // packet source goes before the socket host it refers to, and the socket host before the
    // records it may have been given by setSenders.
    kern::SenderRecords records;
    std::string notRecorded;  // why the senders are not recorded ("" when they are)
    kern::SockDiagHost sockets;
    kern::ScopedSocketHost installed{&sockets};
    kern::NfQueueSource packets{sockets};
};

// The same, with the senders recorded by the kernel and without (the
// owners of the sockets under /proc).
class SendersTest : public PacketsTest, public ::testing::WithParamInterface<bool> {
protected:
    bool recordSenders() const override { return GetParam(); }
    void SetUp() override {
        PacketsTest::SetUp();
        // The base SetUp may already have skipped, and that only returned from the base, so it is
        // tested again here. The parameter is tested too, because in the /proc case notRecorded
        // also holds a text although nothing went wrong.
        if (GetParam() && !IsSkipped() && !notRecorded.empty()) GTEST_SKIP() << "senders not recorded: " << notRecorded;
    }
};

// Each TEST_P of SendersTest runs twice, under the names Recorded (true) and FromProc (false). A
// failure in one of them alone points at the way the sender was found, not at the rules.
INSTANTIATE_TEST_SUITE_P(Records, SendersTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& test) {
    return test.param ? "Recorded" : "FromProc";
});

TEST_F(PacketsTest, ADeniedConnectFailsAtOnceAndAnAllowedOneGoesThrough) {
    Listener listener("127.0.0.2");
    EXPECT_EQ(connectTo("127.0.0.2", listener.port).error, 0) << "no rule: the default lets it pass";

    addRule(1, false);
    const Outcome denied = connectTo("127.0.0.2", listener.port);
    EXPECT_EQ(denied.error, ECONNREFUSED);
    // The limit tells a refusal from a silent drop. A connect whose first packet was only dropped
    // would still be waiting, as TCP sends that packet again after about a second.
    EXPECT_LT(denied.took, 1000ms);

    // The deny rule goes before the allow rule comes in, so the last connect shows rule 2 at work
    // and not which of two matching rules wins.
    rule_database_remove(1);
    unset_tcplogs_rule_flag();
    addRule(2, true);
    EXPECT_EQ(connectTo("127.0.0.2", listener.port).error, 0);
}

TEST_F(PacketsTest, AnAskedConnectWaitsForTheAnswerOrTheTimeOut) {
    Listener listener("127.0.0.2");
    // With silent mode off a connection that no rule covers becomes a question. The pass-default
    // of 0 and the time-out of 2 seconds matter only for the second connect, which nobody answers.
    rule_set_silentmode(0);
    rule_set_passdefault(0);
    rule_set_timeout(2);

    // The connect blocks until it is decided, so it runs on a thread of its own while this one
    // plays the part of whoever answers.
    auto answered = std::async(std::launch::async, [&] { return connectTo("127.0.0.2", listener.port); });
    qx_tcp_log question{};
    ASSERT_TRUE(waitUntil([&] { return rule_pool_read_one(&question) == 0; }, 5s, "the question"));
    EXPECT_EQ(answered.wait_for(0ms), std::future_status::timeout) << "the connect is held";
    // The record that was read goes back as the answer with only its flags changed. What else it
    // carries names the held socket, so it must not be built anew.
    question.flags = QXFW_ASK_ALLOW;
    ASSERT_EQ(rule_set_socket_allow(&question), 0);
    EXPECT_EQ(answered.get().error, 0) << "allowed by the answer";

    // Nobody answers: the pass-default (refuse) after the time-out.
    const Outcome timedOut = connectTo("127.0.0.2", listener.port);
    EXPECT_EQ(timedOut.error, ECONNREFUSED);
    // The lower bound lies 100 ms under the 2 seconds set above, to allow for the grain of the
    // timers. The upper one leaves room for a slow machine and still shows that the wait ends by
    // itself.
    EXPECT_GE(timedOut.took, 1900ms);
    EXPECT_LT(timedOut.took, 5000ms);
}

TEST_F(PacketsTest, UdpFlowsAreDecided) {
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = address("127.0.0.2", 0);
    ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
    // Two seconds, used for the server and for each client. Without a limit a datagram that never
    // came would hang the test instead of failing it.
    timeval wait{2, 0};
    ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // A connected socket hears the refusal (the ICMP answer) at its next call.
    auto sendFrom = [&](const char* text) {
        const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::send(client, text, std::strlen(text), 0);
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        // An unrefused datagram gets no answer from this server, so the call would end with a
        // time-out after 2 seconds. ECONNREFUSED therefore means that the flow was refused; it
        // cannot come from an unused port, as the server is bound to it.
        const ssize_t got = ::recv(client, &byte, 1, 0);
        const int error = got < 0 ? errno : 0;
        ::close(client);
        return error;
    };
    addRule(1, false, QX_PROTO_UDP);
    EXPECT_EQ(sendFrom("denied"), ECONNREFUSED);
    rule_database_remove_all();
    unset_tcplogs_rule_flag();
    const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(client, "allowed", 7, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    // The seven bytes arrive without a terminator. The zeroed buffer supplies it, so the
    // comparison as a string below works.
    char buffer[16] = {};
    EXPECT_EQ(::recv(server, buffer, sizeof buffer, 0), 7);
    EXPECT_STREQ(buffer, "allowed");
    ::close(client);
    ::close(server);
}

TEST_F(PacketsTest, ADeniedProgramThatSendsOneDatagramAndEndsAtOnceHasNoneDelivered) {
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at = address("127.0.0.2", 0);
    ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string port = std::to_string(ntohs(at.sin_port));
    Senders senders;
    const std::string program = senders.copy("datagram-sender");
    // Runs the program the given number of times, one after the other, and counts what arrived.
    // The pause gives datagrams still held after their sender has ended time to be decided.
    // Reading until the socket is empty also lets the next call count from zero.
    auto delivered = [&](int times) {
        for (int i = 0; i < times; ++i)
            EXPECT_EQ(finish(startSender(program, {"datagram", "127.0.0.2", port}), 5s), "") << "send " << i;
        std::this_thread::sleep_for(500ms);
        int got = 0;
        char byte;
        while (::recv(server, &byte, 1, 0) == 1) ++got;
        return got;
    };
    // Shows that the path from sender to server works, so the zero below comes from the rule. The
    // denied case then runs 50 times, because what it looks for depends on the moment at which the
    // process ends.
    EXPECT_EQ(delivered(5), 5) << "no rule refuses anybody: a program not known passes";
    addRule(1, false, 0, nullptr, program);
    EXPECT_EQ(delivered(50), 0);
    ::close(server);
}

// A UDP socket of the namespace that never blocks a read; its port.
struct Receiver {
    Receiver() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at = address("127.0.0.2", 0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t size = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        port = std::to_string(ntohs(at.sin_port));
    }
    ~Receiver() { ::close(fd); }
    // The datagrams that arrived since the last count.
    int count() const {
        // Reading takes the datagrams out of the socket, so each call reports only new ones. A
        // caller that waits for a total has to add the results up.
        int got = 0;
        char byte;
        while (::recv(fd, &byte, 1, 0) == 1) ++got;
        return got;
    }
    int fd = -1;
    std::string port;
};

TEST_P(SendersTest, AProgramRunInAnAllowedOnesProcessIsDecidedAsItselfFromItsFirstConnect) {
    Listener listener("127.0.0.2");
    const std::string port = std::to_string(listener.port);
    Senders senders;
    const std::string allowed = senders.copy("allowed"), denied = senders.copy("denied");
    addRule(1, true, 0, nullptr, allowed);
    addRule(2, false, 0, nullptr, denied);
    // The process keeps its pid across the exec, so a decision remembered for the pid would let
    // the second program inherit the first one's permission. Three rounds give such a mix-up more
    // than one chance to show.
    for (int round = 0; round < 3; ++round) {
        // The allowed program connects once, then its process runs the
        // denied one, which connects every 100 ms for a second.
        const std::string said = finish(startSender(allowed, {"connect-exec", "127.0.0.2", port, denied, "probe",
                                                              "127.0.0.2", port, "100", "1000"}),
                                        20s);
        const Outcomes outcomes = outcomesOf(said);
        ASSERT_NE(outcomes.passed, -1) << "the allowed program's connect passes and the denied one runs: " << said;
        EXPECT_EQ(outcomes.passed, 0) << "round " << round;
        // A probe every 100 ms for 1000 ms makes about ten connects. Five are enough here, so a
        // slow machine does not fail the test, while a probe that hardly ran still does.
        EXPECT_GE(outcomes.refused, 5) << "round " << round;
    }
}

TEST_P(SendersTest, ASocketLeftToAChildIsDecidedAsTheChildsNotAsTheProgramThatTookTheEndedPid) {
    // Two receivers on two ports keep the datagram of the denied program apart from the one its
    // child sends later, so a failure says which of them got through.
    const Receiver first, later;
    Senders senders;
    const std::string denied = senders.copy("denied"), unlisted = senders.copy("unlisted");
    addRule(1, false, 0, nullptr, denied);
    // The denied program sends once, leaves its socket to a child and ends;
    // the child sends again when a byte arrives on the pipe (or ends when
    // it closes).
    int input[2];
    // Both ends close on exec. The copy that dup2 makes on standard input does not, so the sender
    // keeps just that one, and its child sees the end of the pipe once this process closes the
    // writing end.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::execl(denied.c_str(), denied.c_str(), "keep-udp", "127.0.0.2", first.port.c_str(), later.port.c_str(),
                nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    const int signal = input[1];
    // Besides waiting for the end, waitpid reaps the process. Until then the pid stays taken by
    // the ended process and could not be given to another one below.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(maker, nullptr, WNOHANG) == maker; }, 5s, "the maker's end"));
    // A program of no rule takes the ended pid.
    pid_t wanted = maker;
    // clone3's arguments, as far as they are used here.
    struct {
        // The kernel reads this block by position, so the order and the 64-bit width of the fields
        // are fixed. Fields that are not set stay zero: no sharing flags and no separate stack,
        // which makes the call behave like fork.
        uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid, setTidSize;
    } arguments{};
    arguments.exitSignal = SIGCHLD;
    // Points at an array of one pid, the one just freed, and asks for the new process to get
    // exactly that. The call fails when something else has taken it in the meantime, and the test
    // is then skipped below.
    arguments.setTid = reinterpret_cast<uint64_t>(&wanted);
    arguments.setTidSize = 1;
    const pid_t taker = pid_t(::syscall(SYS_clone3, &arguments, sizeof arguments));
    if (taker == 0) {
        ::execl(unlisted.c_str(), unlisted.c_str(), "wait", "10000", nullptr);
        ::_exit(127);
    }
    if (taker < 0) {
        ::close(signal);
        GTEST_SKIP() << "the ended pid could not be taken again: " << std::strerror(errno);
    }
    // Between the clone and the exec the new process still runs this test program. Waiting until
    // its exe link names the unlisted copy makes sure that another program really holds the pid
    // when the child sends.
    const auto ran = [&] {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(taker) + "/exe", error).string() == unlisted;
    };
    EXPECT_TRUE(waitUntil(ran, 5s, "the unlisted program on the pid"));
    // One byte on the pipe wakes the child that kept the socket, and it sends to the second port.
    EXPECT_EQ(::write(signal, "g", 1), 1);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(first.count(), 0) << "the denied program's own datagram";
    EXPECT_EQ(later.count(), 0) << "its child's datagram, sent after another program took the pid";
    ::close(signal);
    ::kill(taker, SIGKILL);
    ::waitpid(taker, nullptr, 0);
}

TEST_F(PacketsTest, ADeniedProgramsSocketIsRefusedToItsChildWhileItsParentRunsAnotherProgram) {
    if (!notRecorded.empty()) GTEST_SKIP() << "senders not recorded: " << notRecorded;
    Listener listener("127.0.0.2");
    const Receiver receiver;
    Senders senders;
    const std::string denied = senders.copy("denied"), unlisted = senders.copy("unlisted");
    addRule(1, false, 0, nullptr, denied);
    // The denied program makes a socket and runs a program of no rule,
    // which keeps it; meanwhile its child connects or sends with it.
    for (int round = 0; round < 4; ++round) {
        // The times are chosen to overlap. The parent becomes the unlisted program at once and
        // ends after 700 ms; the child uses the socket after 300 ms. So at the connect or send the
        // socket is held by the denied program's child and by a process that runs a program
        // without a rule.
        const Outcomes tcp =
            outcomesOf(finish(startSender(denied, {"fork-exec", "tcp", "127.0.0.2", std::to_string(listener.port),
                                                   unlisted, "wait", "700"}),
                              10s));
        EXPECT_EQ(tcp.passed, 0) << "round " << round;
        EXPECT_EQ(tcp.refused, 1) << "round " << round;
        // The UDP form prints no outcome, so its output is ignored and the receiver's count after
        // the loop decides.
        finish(startSender(denied, {"fork-exec", "udp", "127.0.0.2", receiver.port, unlisted, "wait", "700"}), 10s);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(receiver.count(), 0) << "datagrams of the denied program's child";
}

TEST_F(PacketsTest, AnAllowedProgramThatSendsOneDatagramAndEndsAtOnceHasEachDelivered) {
    if (!notRecorded.empty()) GTEST_SKIP() << "senders not recorded: " << notRecorded;
    const Receiver receiver;
    Senders senders;
    const auto [allowed, denied] = allowedAndDenied(senders);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(finish(startSender(allowed, {"datagram", "127.0.0.2", receiver.port}), 5s), "") << "send " << i;
    // The lambda keeps its own running total, since each count empties the receiver. If 12
    // datagrams are there at the first look and 8 at a later one, the total reaches 20 and the
    // wait ends.
    EXPECT_TRUE(waitUntil([&, got = 0]() mutable { return (got += receiver.count()) == 20; }, 3s,
                          "20 datagrams while a deny rule for another program exists"));
}

// A started sender's first line without its end, or "" by the deadline.
std::string lineSaid(const Started& started, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{started.output, POLLIN, 0};
        char byte;
        // Reads one byte at a time so that nothing after the line's end is taken; later output
        // stays in the pipe for finish. A passed deadline, a failed poll and a sender that ended
        // without a full line all give the empty string.
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0 || ::read(started.output, &byte, 1) != 1)
            return {};
        line += byte;
    }
    line.pop_back();
    return line;
}

// A started sender's first line, "port <n>": the port, or "" by the
// deadline.
std::string portSaid(const Started& started, std::chrono::milliseconds limit) {
    const std::string line = lineSaid(started, limit);
    // rfind with position 0 matches only at the start, so it tests for the prefix: "port 40123"
    // gives "40123", and any other line gives an empty string.
    return line.rfind("port ", 0) == 0 ? line.substr(5) : std::string();
}

TEST_F(PacketsTest, DatagramsOfADeniedProgramHeldWhileAnAllowedOneTakesTheirPortsAreRefused) {
    if (!notRecorded.empty()) GTEST_SKIP() << "senders not recorded: " << notRecorded;
    const Receiver receiver;
    Senders senders;
    const auto [allowed, denied] = allowedAndDenied(senders);
    // While the gate is shut the source reads no further: what the programs
    // send stays held in the kernel's queue, as under a flood.
    std::mutex gateLock;
    std::condition_variable gateMoved;
    bool shut = true;
    auto openGate = [&] {
        std::lock_guard guard(gateLock);
        shut = false;
        gateMoved.notify_all();
    };
    // Opens the gate on every way out, also when an ASSERT returns early. Otherwise the source
    // would still be waiting in the callback when TearDown stops it. The pointer is never used as
    // one; it only has to be non-null for the deleter to run.
    const std::unique_ptr<void, std::function<void(void*)>> opened(&gateLock, [&](void*) { openGate(); });
    packets.stop();
    // Called by the source before it decides, so blocking in here holds the source itself. Once
    // the gate is open it returns false, and decisions no longer wait for an answer.
    packets.setDecisionsMayWait([&] {
        std::unique_lock guard(gateLock);
        gateMoved.wait(guard, [&] { return !shut; });
        return false;
    });
    std::string why;
    ASSERT_TRUE(packets.start(&why)) << why;
    // The denied program sends from 64 sockets and closes them; the allowed
    // one takes their ports at once and sends to the same peer.
    const std::string ports = finish(startSender(denied, {"send-close", "127.0.0.2", receiver.port, "64"}), 10s);
    ASSERT_EQ(ports.rfind("ports ", 0), 0u) << ports;
    std::vector<std::string> arguments = {"bind-send", "127.0.0.2", receiver.port};
    // Skips the six characters of "ports " and passes each number on as an argument: "ports 40001
    // 40002" becomes "40001" and "40002" at the end of the command.
    std::istringstream words(ports.substr(6));
    for (std::string port; words >> port;) arguments.push_back(port);
    const Started taker = startSender(allowed, arguments);
    // The sender prints this line after its last datagram, so once it is here both programs'
    // datagrams have been sent. Only then may the gate open; opened earlier, the denied ones could
    // be decided before their ports changed hands.
    const std::string bound = lineSaid(taker, 10s);
    openGate();
    finish(taker, 10s);
    // With no port taken over, the two programs would never have shared one, and the count below
    // would prove nothing.
    EXPECT_NE(bound, "bound 0") << "the allowed program took none of the ports";
    int deniedArrived = 0;
    char byte;
    while (::recv(receiver.fd, &byte, 1, 0) == 1) deniedArrived += byte == 'd';
    EXPECT_EQ(deniedArrived, 0) << "datagrams of the denied program, decided as the allowed one's";
}

TEST_P(SendersTest, ADeniedProgramsListenerRefusesAnAllowedProgramsConnect) {
    Senders senders;
    const std::string denied = senders.copy("denied");
    addRule(1, true);  // this program
    // The first pass has no rule for the listener and must succeed, so the refusal in the second
    // can only come from rule 2. The rule stays in place after it is added, which is why the
    // denied case comes last.
    for (const bool deny : {false, true}) {
        if (deny) addRule(2, false, 0, nullptr, denied);
        const Started listener = startSender(denied, {"listen", "tcp", "127.0.0.2", "3000"});
        const std::string port = portSaid(listener, 5s);
        ASSERT_FALSE(port.empty());
        EXPECT_EQ(connectTo("127.0.0.2", uint16_t(std::stoi(port)), nullptr, "127.0.0.3").error,
                  deny ? ECONNREFUSED : 0)
            << (deny ? "the listener's program is denied" : "no rule for the listener's program");
        ::kill(listener.pid, SIGTERM);
        finish(listener, 5s);
    }
}

TEST_P(SendersTest, ADeniedProgramsUdpSocketDoesNotAnswerAFlowThatBeganInbound) {
    Senders senders;
    const std::string denied = senders.copy("denied");
    addRule(1, true);  // this program
    for (const bool deny : {false, true}) {
        if (deny) addRule(2, false, 0, nullptr, denied);
        const Started echo = startSender(denied, {"listen", "udp", "127.0.0.2", "3000"});
        const std::string port = portSaid(echo, 5s);
        ASSERT_FALSE(port.empty());
        // This program sends first (from an address that is not the
        // loopback's own, whose peers the firewall lets pass); the denied
        // one would answer.
        const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in own = address("127.0.0.3", 0);
        ::bind(client, reinterpret_cast<const sockaddr*>(&own), sizeof own);
        const sockaddr_in to = address("127.0.0.2", uint16_t(std::stoi(port)));
        ::sendto(client, "ping", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        timeval wait{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[8];
        // The echo returns the same bytes, so 4 is the whole "ping". When the answer is refused
        // nothing comes, and recv gives -1 after the one-second limit.
        EXPECT_EQ(::recv(client, buffer, sizeof buffer, 0), deny ? -1 : 4)
            << (deny ? "the answering program is denied" : "no rule for the answering program");
        ::close(client);
        ::kill(echo.pid, SIGTERM);
        finish(echo, 5s);
    }
}

TEST_F(PacketsTest, SocketsPastTheFullLogsAreDecidedByTheirOwnPrograms) {
    // A child holds 6,000 bound sockets until its pipe closes.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        // One descriptor for each of the 6,000 sockets, and room for the ones the child inherited.
        const rlimit files{7000, 7000};
        ::setrlimit(RLIMIT_NOFILE, &files);
        for (int i = 0; i < 6000; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = address("127.0.0.3", 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(1);
        }
        (void)!::write(ready[1], "r", 1);
        char byte;
        (void)!::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    // The parent has closed its own copy of the writing end, so a child that fails and exits makes
    // this read return 0 instead of waiting for ever.
    const bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Closing the pipe ends the child's blocking read, the child exits, and its sockets go with
    // it. It has to run before any ASSERT that could return, or the child would outlive the test;
    // that is why the checks below call it first and assert afterwards.
    auto release = [&] {
        ::close(hold[1]);
        ::waitpid(holder, nullptr, 0);
    };
    if (!holding) release();
    ASSERT_TRUE(holding) << "the 6,000 sockets could not be made";
    if (!waitUntil([] { return qx_tcplog_held() == uint32_t(QX_TCPLOG_LIMIT); }, 30s, "the logs full")) release();
    // The rest of the test means something only with every log taken: the sockets made from here
    // on find no free one.
    ASSERT_EQ(qx_tcplog_held(), uint32_t(QX_TCPLOG_LIMIT));

    Listener listener("127.0.0.2");
    Senders senders;
    const std::string denied = senders.copy("denied");
    addRule(1, false, 0, nullptr, denied);
    // This program has no rule and passes, while the sender below is denied and refused. Checking
    // both shows that sockets without a log are neither all let through nor all refused.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(connectTo("127.0.0.2", listener.port).error, 0) << "connect " << i;
    const Outcomes refused =
        outcomesOf(finish(startSender(denied, {"burst", "127.0.0.2", std::to_string(listener.port), "5", "100"}), 30s));
    EXPECT_EQ(refused.passed, 0);
    EXPECT_EQ(refused.refused, 5);
    release();
}

// An address of the namespace's loopback (the kernel's own layout of an
// IPv6 interface address request): 0, or the errno value.
int addLoopbackAddress(const char* text) {
    struct {
        in6_addr address;
        uint32_t prefixLength;
        int index;
    } request{};
    ::inet_pton(AF_INET6, text, &request.address);
    // A prefix of 128 bits covers this one address and nothing around it.
    request.prefixLength = 128;
    request.index = int(::if_nametoindex("lo"));
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // An address that is already there counts as success, so the call can be repeated within the
    // same namespace.
    const int error = ::ioctl(fd, SIOCSIFADDR, &request) == 0 || errno == EEXIST ? 0 : errno;
    ::close(fd);
    return error;
}

TEST_F(PacketsTest, ProgramsWhosePacketsCarryARoutingHeaderAreDecidedByTheirOwnRules) {
    // The namespace takes packets with a segment route, so that what the
    // firewall lets through arrives.
    for (const char* setting : {"all", "lo"}) {
        std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + setting + "/seg6_enabled") << "1\n";
    }
    ASSERT_EQ(addLoopbackAddress("fd00::2"), 0);
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "fd00::2", &at.sin6_addr);
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int server = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A new address may be tentative for a moment.
    ASSERT_TRUE(waitUntil([&] { return ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0; }, 10s,
                          "the new address to be usable"));
    ASSERT_EQ(::listen(listener, 64), 0);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Both sockets were bound with port 0, so the ports the system chose are read back here as
    // text for the sender's command line.
    auto portOf = [](int fd) {
        sockaddr_in6 bound{};
        socklen_t size = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
        return std::to_string(ntohs(bound.sin6_port));
    };
    auto received = [&] {
        std::this_thread::sleep_for(300ms);
        int got = 0;
        char byte;
        while (::recv(server, &byte, 1, 0) == 1) ++got;
        return got;
    };
    Senders senders;
    const std::string allowed = senders.copy("routed-allowed"), denied = senders.copy("routed-denied");
    addRule(1, false, 0, nullptr, denied);

    // The allowed program's packets are read past the header, so the deny
    // rule for the other program does not refuse them as unknown.
    EXPECT_EQ(outcomesOf(finish(startSender(allowed, {"routed", "tcp", "fd00::2", portOf(listener), "3"}), 20s)).passed,
              3);
    // The sender counts a datagram as passed once it has been sent, so this line shows only that
    // all three left. Whether they were delivered is what received() tells.
    EXPECT_EQ(finish(startSender(allowed, {"routed", "udp", "fd00::2", portOf(server), "3"}), 20s),
              "passed 3 refused 0 pending 0\n");
    EXPECT_EQ(received(), 3);
    const Outcomes tcp =
        outcomesOf(finish(startSender(denied, {"routed", "tcp", "fd00::2", portOf(listener), "3"}), 20s));
    EXPECT_EQ(tcp.passed, 0);
    EXPECT_EQ(tcp.refused, 3);
    finish(startSender(denied, {"routed", "udp", "fd00::2", portOf(server), "3"}), 20s);
    EXPECT_EQ(received(), 0) << "datagrams of the denied program delivered";
    ::close(listener);
    ::close(server);
}

TEST_F(PacketsTest, EveryDatagramOfAUdpFlowIsCountedBothWays) {
    // An unconnected client and a server, both sockets of this process; the
    // client closes right after the last answer.
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = address("127.0.0.2", 0);
    ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
    const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Binding the client gives it a known address and port before it sends, and its log is found
    // by that port afterwards.
    sockaddr_in from = address("127.0.0.3", 0);
    ::bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from);
    size = sizeof from;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&from), &size);
    timeval wait{2, 0};
    ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string out(100, 'o'), in(40, 'i');
    char buffer[200];
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(::sendto(client, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at), 100);
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        ASSERT_EQ(::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize), 100)
            << "datagram " << i;
        // Only the first three datagrams are answered, so the two directions differ: 5 times 100
        // bytes is 500 one way, 3 times 40 is 120 the other. Counts that were swapped would be
        // noticed.
        if (i < 3) {
            ASSERT_EQ(::sendto(server, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&sender), senderSize), 40);
            ASSERT_EQ(::recv(client, buffer, sizeof buffer, 0), 40);
        }
    }
    ::close(client);

    // The client: 500 out, 120 in; the server the other way round.
    auto counts = [&](const sockaddr_in& end, uint64_t* sent, uint64_t* received) {
        // Static because 5,000 records are a lot for the stack. Later reads overwrite it, so the
        // loop copies out what it needs.
        static qx_tcp_log logs[5000];
        const std::size_t n = read_tcplogs(logs, 5000);
        for (std::size_t i = 0; i < n; ++i) {
            const qx_tcp_log& log = logs[i];
            if (log.protocol == QX_PROTO_UDP && log.local.in4.family == QX_AF_INET &&
                log.local.in4.port == end.sin_port) {
                *sent = log.bytes_out;
                *received = log.bytes_in;
            }
        }
    };
    uint64_t clientOut = 0, clientIn = 0, serverOut = 0, serverIn = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            counts(from, &clientOut, &clientIn);
            counts(at, &serverOut, &serverIn);
            // The counts must match exactly. A flow counted only by its first packet would stay at
            // 100 and never get here, and the wait would then fail with the four numbers it saw
            // last.
            return clientOut == 500 && clientIn == 120 && serverIn == 500 && serverOut == 120;
        },
        5s, "every datagram counted"))
        << "client " << clientOut << " out, " << clientIn << " in; server " << serverOut << " out, " << serverIn
        << " in";
    ::close(server);
}

TEST_F(PacketsTest, AShortConnectionKeepsItsFinalByteCounts) {
    Listener listener("127.0.0.2");
    int fd = -1, peer = -1;
    sockaddr_in local{};
    ASSERT_NO_FATAL_FAILURE(connectPair(listener, &fd, &peer, &local));
    const std::string out(1000, 'o'), in(500, 'i');
    ASSERT_EQ(::send(fd, out.data(), out.size(), 0), 1000);
    ASSERT_EQ(::send(peer, in.data(), in.size(), 0), 500);
    char buffer[2000];
    std::size_t got = 0;
    // TCP is a byte stream and may deliver the 500 bytes in pieces, so the loop adds up until all
    // are there. Both ends are closed only after that, with nothing left unread.
    while (got < 500) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    ::close(fd);
    ::close(peer);

    // Far shorter than a scan's period would need.
    auto logged = [&](qx_tcp_log* found) {
        static qx_tcp_log logs[5000];
        const std::size_t n = read_tcplogs(logs, 5000);
        for (std::size_t i = 0; i < n; ++i) {
            const qx_tcp_log& log = logs[i];
            // The byte counts are part of the match, so a log that has the right port but not yet
            // its final numbers is passed over and the wait goes on.
            if (log.local.in4.family == QX_AF_INET && log.local.in4.port == local.sin_port && log.bytes_out == 1000 &&
                log.bytes_in == 500) {
                *found = log;
                return true;
            }
        }
        return false;
    };
    qx_tcp_log log{};
    ASSERT_TRUE(waitUntil([&] { return logged(&log); }, 5s, "the closed connection's log with 1000 out, 500 in"));
    EXPECT_EQ(log.pid, ::getpid());
}

TEST_F(PacketsTest, AnAnswerIsLoggedAsItsPayloadAloneOnceTheConnectionHasEnded) {
    // The server answers and closes first; the client reads to the end and
    // closes. The peer's FIN is no byte received.
    for (const std::size_t answer : {std::size_t(1000), std::size_t(0)}) {
        SCOPED_TRACE(answer);
        Listener listener("127.0.0.2");
        int fd = -1, peer = -1;
        sockaddr_in local{};
        ASSERT_NO_FATAL_FAILURE(connectPair(listener, &fd, &peer, &local));
        const std::string text(answer, 'a');
        ASSERT_EQ(::send(peer, text.data(), text.size(), 0), ssize_t(answer));
        ::close(peer);
        char buffer[2000];
        std::size_t got = 0;
        // The server has closed its end, so recv returns 0 after the last byte and the loop ends
        // there. For the empty answer it ends at the first call.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got += std::size_t(n);
        EXPECT_EQ(got, answer);
        ::close(fd);
        qx_tcp_log log{};
        ASSERT_TRUE(waitUntil(
            [&] {
                static qx_tcp_log logs[5000];
                const std::size_t n = read_tcplogs(logs, 5000);
                for (std::size_t i = 0; i < n; ++i)
                    if (logs[i].local.in4.family == QX_AF_INET && logs[i].local.in4.port == local.sin_port &&
                        logs[i].pid == ::getpid() && !logs[i].active) {
                        log = logs[i];
                        return true;
                    }
                return false;
            },
            5s, "the ended connection's log"));
        // The copy is needed because the test macro takes its arguments by reference, and a
        // reference cannot be bound to a packed field.
        const uint64_t received = log.bytes_in;  // a packed field
        EXPECT_EQ(received, answer);
    }
}

TEST_F(PacketsTest, ConnectionsOfProcessesTakingTurnsAreEachCreditedToTheirOwn) {
    // A child made before this process's connection makes its own at the
    // same descriptor number while this one's is still open.
    Listener listener("127.0.0.2");
    std::vector<std::pair<uint16_t, pid_t>> made;  // local port, maker
    // Returns the connection's own port in network order, as the logs hold it, or 0 when the
    // connect failed. The descriptor stays open and goes to the caller, since the connections of
    // one turn have to overlap.
    auto connectTold = [&](int* kept) {
        *kept = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = address("127.0.0.2", listener.port);
        if (::connect(*kept, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return uint16_t(0);
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(*kept, reinterpret_cast<sockaddr*>(&local), &size);
        return local.sin_port;
    };
    for (int turn = 0; turn < 3; ++turn) {
        int go[2], report[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        // The child is made before this process opens its socket, so both have the same free
        // descriptor numbers. It then waits on the pipe until this process has connected.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            ::close(report[0]);
            char byte;
            (void)!::read(go[0], &byte, 1);
            ::close(go[0]);
            int kept = -1;
            const uint16_t port = connectTold(&kept);
            (void)!::write(report[1], &port, sizeof port);
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(report[1]);
        int own = -1;
        const uint16_t ownPort = connectTold(&own);
        (void)!::write(go[1], "g", 1);
        ::close(go[1]);
        uint16_t childPort = 0;
        // Waiting for the child's port also means that its connection has been made while this
        // process still holds its own open. Only afterwards is the child reaped and the own socket
        // closed.
        EXPECT_EQ(::read(report[0], &childPort, sizeof childPort), ssize_t(sizeof childPort));
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        ::close(own);
        ASSERT_NE(ownPort, 0) << "turn " << turn;
        ASSERT_NE(childPort, 0) << "turn " << turn;
        made.emplace_back(ownPort, ::getpid());
        made.emplace_back(childPort, child);
    }
    std::map<uint16_t, pid_t> credited;
    ASSERT_TRUE(waitUntil(
        [&] {
            static qx_tcp_log logs[5000];
            const std::size_t n = read_tcplogs(logs, 5000);
            for (std::size_t i = 0; i < n; ++i)
                if (logs[i].local.in4.family == QX_AF_INET) credited[logs[i].local.in4.port] = logs[i].pid;
            // Every port made has to appear before the makers are compared. The map is filled
            // again on each try, so a later read replaces the pid that an earlier one gave for the
            // same port.
            return std::all_of(made.begin(), made.end(), [&](const auto& m) { return credited.count(m.first) > 0; });
        },
        5s, "a log of every connection"));
    for (const auto& [port, maker] : made) EXPECT_EQ(credited[port], maker) << "port " << ntohs(port);
    // The children have ended: what they ran is still known.
    for (const auto& [port, maker] : made) {
        char path[QX_EXE_PATH_MAX] = {};
        ASSERT_EQ(qx_exe_path_of(maker, path, sizeof path), 0) << "pid " << maker;
        EXPECT_EQ(path, ownExecutable());
    }
}

TEST_F(PacketsTest, DnsAnswersFeedTheCacheAndHostNameRulesThenDecide) {
    // A stub resolver of the namespace.
    const int resolver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The resolver sits at the DNS port on a loopback address of the private namespace, so it does
    // not meet a resolver of the machine itself.
    sockaddr_in at = address("127.0.0.53", 53);
    ASSERT_EQ(::bind(resolver, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    std::thread answering([&] {
        char query[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        if (::recvfrom(resolver, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size) <= 0) return;
        const auto answer = DnsPacket("service.example.test").a("127.0.0.9").bytes();
        ::sendto(resolver, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    });
    const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto query = DnsPacket("service.example.test", 0x01, 0x00).bytes();
    ::sendto(client, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    char answer[512];
    timeval wait{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_GT(::recv(client, answer, sizeof answer, 0), 0) << "the answer passes unchanged";
    answering.join();
    ::close(client);
    ::close(resolver);
    in_addr named{};
    ::inet_pton(AF_INET, "127.0.0.9", &named);
    // The client can have its answer before the cache has been filled, so the test waits for the
    // entry. Without the wait the rule below could be asked about an address that has no name yet.
    ASSERT_TRUE(waitUntil([&] { return check_ip4_match_domain(named.s_addr, "service.example.test") == 1; }, 5s,
                          "the answer in the cache"));

    Listener listener("127.0.0.9");
    // Taken before the rule exists, this shows that the address can be reached, so the refusal
    // that follows is the rule's work.
    EXPECT_EQ(connectTo("127.0.0.9", listener.port).error, 0);
    addRule(1, false, 0, "*.example.test");
    EXPECT_EQ(connectTo("127.0.0.9", listener.port).error, ECONNREFUSED) << "the host-name rule decides";
}

TEST_F(PacketsTest, AQueueAlreadyBoundCannotBeBoundAgain) {
    // The fixture's own source already holds the queue, so this start has to fail. The failed
    // attempt must also leave the chains alone, because they belong to the running source.
    kern::NfQueueSource second(sockets);
    std::string why;
    EXPECT_FALSE(second.start(&why));
    EXPECT_NE(why.find("queue"), std::string::npos) << why;
    EXPECT_TRUE(kern::PacketChains::present()) << "the first source's chains stay";
}

// --- the kernel host ------------------------------------------------------------------

class KernelHostChains : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_namespaceProblem.empty()) GTEST_SKIP() << g_namespaceProblem;
        // Each run gets a root folder of its own, passed to the host through the environment
        // variable that popen's child inherits. The host's state file and device are then looked
        // for below it.
        root = std::filesystem::temp_directory_path() / ("vb-chains-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        ::setenv("VELBRIN_ROOT", root.c_str(), 1);
        ::unsetenv("VELBRIN_KERNELHOST_OBSERVE");
    }
    void TearDown() override {
        if (!g_namespaceProblem.empty()) return;
        // A killed host cannot take its chains away, so they are removed here by hand. Otherwise
        // one test's chains would still stand when the next one begins.
        for (const pid_t pid : started) ::kill(pid, SIGKILL);
        kern::PacketChains().remove();
        std::filesystem::remove_all(root);
    }

    // Starts a host in the background: its pid (0 when it did not start).
    pid_t startHost() {
        // With --detach the command prints the pid of the host it leaves running and then ends, so
        // reading one number and closing the pipe does not wait for the host itself.
        const std::string command = std::string(KERNELHOST_PROGRAM) + " --detach";
        FILE* output = ::popen(command.c_str(), "r");
        int pid = 0;
        if (output) {
            if (std::fscanf(output, "%d", &pid) != 1) pid = 0;
            ::pclose(output);
        }
        if (pid > 0) started.push_back(pid);
        return pid;
    }
    std::string state() const {
        std::ifstream file(root / "dev/qxfwdev.state");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Ended: no such process, or one that only waits to be reaped (the
    // host's parent is whoever adopts orphans, which may take its time).
    bool gone(pid_t pid) const {
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone counts as
        // gone here; a process that exists is looked at more closely below.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        // The program's name stands in parentheses and may contain some itself, so the last one is
        // taken. The state follows after one space: in "812 (a) b) Z 1" that is Z, two characters
        // on, a process that has ended but is not yet reaped.
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }

    std::filesystem::path root;
    std::vector<pid_t> started;
};

TEST_F(KernelHostChains, ChainsGoAtTheStopAndAKilledHostsChainsAtTheNextStart) {
    const pid_t first = startHost();
    ASSERT_GT(first, 0);
    EXPECT_NE(state().find("mode=filtering"), std::string::npos) << state();
    EXPECT_TRUE(kern::PacketChains::present());
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return gone(first); }, 5s, "the killed host's end"));
    EXPECT_TRUE(kern::PacketChains::present()) << "left behind by the killed host";
    Listener listener("127.0.0.2");
    // The chains are still there without a reader for their queue, and the connect must succeed
    // all the same. A host that dies must not cut the machine off from its network.
    EXPECT_EQ(connectTo("127.0.0.2", listener.port).error, 0) << "fail open: nobody listens, packets pass";

    // The second host finds the chains of the first and has to reach the filtering state in spite
    // of them. Stopped by SIGTERM, it then leaves neither chains nor state file behind.
    const pid_t second = startHost();
    ASSERT_GT(second, 0);
    EXPECT_NE(state().find("mode=filtering"), std::string::npos);
    ::kill(second, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return gone(second); }, 10s, "the host's end"));
    EXPECT_FALSE(kern::PacketChains::present()) << "removed at the stop";
    EXPECT_FALSE(std::filesystem::exists(root / "dev/qxfwdev.state"));
}

TEST_F(KernelHostChains, BurstsAndAFloodLetNothingDeniedThroughAndTheHostStillEnds) {
    // A server that takes every connection and lets it go.
    Listener listener("127.0.0.2");
    ::listen(listener.fd, 4096);
    std::atomic<bool> serving{true};
    std::thread taking([&] {
        while (serving.load()) {
            // Polling for 50 ms at a time lets the thread notice within that time that serving has
            // become false; in a blocking accept it would wait for a connection that never comes,
            // and the join at the end would hang.
            pollfd p{listener.fd, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1)
                if (const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) ::close(fd);
        }
    });
    Senders senders;
    const std::string burst = senders.copy("burst"), probe = senders.copy("probe");
    const std::string port = std::to_string(listener.port);

    const pid_t host = startHost();
    ASSERT_GT(host, 0);
    ASSERT_NE(state().find("mode=filtering"), std::string::npos) << state();
    kern::DeviceFile device;
    ASSERT_EQ(device.open((root / "dev/qxfwdev").string()), 0);
    int on = 1;
    // Silent mode with a pass-default of 1 means that programs without a rule pass and nobody is
    // asked. So the first burst is allowed, and the probe is denied by its rule alone.
    ASSERT_EQ(device.ioctl(QXFW_DEV_SET_SILENT, &on), 0);
    ASSERT_EQ(device.ioctl(QXFW_DEV_SET_PASSDEFAULT, &on), 0);
    ASSERT_EQ(device.ioctl(QXFW_DEV_SET_ACTIVE, &on), 0);
    qx_rule_user denyProbe = ruleFor(probe, 1, false);
    ASSERT_EQ(device.ioctl(QXFW_DEV_INSERT_RULE, &denyProbe), 0);

    // The probe runs beside both bursts, one connect every 100 ms. Its limit of two minutes is
    // only a backstop, as it is stopped by SIGTERM once the second burst is over.
    const Started probing = startSender(probe, {"probe", "127.0.0.2", port, "100", "120000"});
    const Outcomes first = outcomesOf(finish(startSender(burst, {"burst", "127.0.0.2", port, "5000", "1000"}), 60s));
    EXPECT_EQ(first.passed, 5000) << "allowed by the default";
    qx_rule_user denyBurst = ruleFor(burst, 2, false);
    ASSERT_EQ(device.ioctl(QXFW_DEV_INSERT_RULE, &denyBurst), 0);
    const Outcomes second = outcomesOf(finish(startSender(burst, {"burst", "127.0.0.2", port, "5000", "1000"}), 60s));
    EXPECT_EQ(second.passed, 0) << "denied connections that passed";
    // Under such a load a connect may still be unanswered when the sender gives up, so refused and
    // pending are added together. What matters is that the sum is the full 5,000 and none passed.
    EXPECT_EQ(second.refused + second.pending, 5000);
    ::kill(probing.pid, SIGTERM);
    const Outcomes probed = outcomesOf(finish(probing, 10s));
    EXPECT_EQ(probed.passed, 0) << "the probe is refused throughout";
    EXPECT_GT(probed.refused, 10);

    // A flood of new UDP flows from a denied program, none delivered.
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at = address("127.0.0.2", 0);
    ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string flood = senders.copy("flood");
    qx_rule_user denyFlood = ruleFor(flood, 3, false);
    ASSERT_EQ(device.ioctl(QXFW_DEV_INSERT_RULE, &denyFlood), 0);
    // The 3,000 here are datagrams that left their sockets; sending succeeds even for a denied
    // program. The single read after the pause checks that none of them arrived.
    EXPECT_EQ(outcomesOf(finish(startSender(flood, {"flood", "127.0.0.2", std::to_string(ntohs(at.sin_port)), "3000",
                                                    "1000", "d"}),
                                60s))
                  .passed,
              3000);
    std::this_thread::sleep_for(300ms);
    char byte;
    EXPECT_EQ(::recv(server, &byte, 1, 0), -1) << "a denied datagram arrived";
    ::close(server);

    // The device closed (which lets the host go), the host ends: a host stuck
    // behind a full queue never did. How long its end takes is the burst
    // benchmark's figure (bench/), not this test's.
    ASSERT_EQ(device.close(), 0);
    ::kill(host, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return gone(host); }, 10s, "the host's end"));
    EXPECT_FALSE(kern::PacketChains::present());
    serving.store(false);
    taking.join();
}

TEST_F(KernelHostChains, AHostThatCannotBindTheQueueObservesOnly) {
    kern::SockDiagHost sockets;
    kern::NfQueueSource taken(sockets);
    std::string why;
    // This process takes the queue first, so the host started next cannot bind it. The host must
    // then keep running, report that it only observes and give a reason in its state file.
    ASSERT_TRUE(taken.start(&why)) << why;
    const pid_t host = startHost();
    ASSERT_GT(host, 0);
    EXPECT_NE(state().find("mode=observing"), std::string::npos) << state();
    EXPECT_NE(state().find("reason="), std::string::npos);
    ::kill(host, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return gone(host); }, 10s, "the host's end"));
    taken.stop();
}

}  // namespace
}  // namespace vb::test
