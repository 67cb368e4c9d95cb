// The socket filter on the simulated kernel: which sockets it attaches to,
// what their logs hold, how long a log outlives its socket, the limit of 5000
// logs, the addresses it keeps, and the DNS answers it hands to the cache.
#include "netmon_fixture.h"

#include "dns_packets.h"
#include "tests/support/wait.h"

#include <cerrno>

namespace vb::test {
namespace {

using SocketFilter = NetMonTest;

// Each test opens simulated sockets through the fixture, drives connect, send, receive, close or
// notify on them, and compares the returned code with the records read back. Reading changes
// state: a closed socket's record is handed out once and then released, so the number and order of
// reads matter. Rules in the database turn a call's 0 into ECANCELED, and DNS payloads are checked
// by asking the cache whether an address matches a name. The last test needs a second thread,
// because a connect can sleep inside the filter while its question is pending.
TEST_F(SocketFilter, LogsWhoMadeASocketAndWhatItDid) {
    SimSocket& s = tcp(kCurl);
    ASSERT_TRUE(s.attached());
    EXPECT_EQ(s.connect(addr("93.184.216.34:443")), 0);
    EXPECT_EQ(s.send(std::vector<uint8_t>(100)), 0);
    EXPECT_EQ(s.receive(std::vector<uint8_t>(1500)), 0);
    const qx_tcp_log log = logOf(s);
    EXPECT_EQ(uint64_t{log.socket}, s.id());
    EXPECT_EQ(log.active, 1u);
    EXPECT_EQ(log.connected, 1u);
    EXPECT_EQ(log.state, QX_TCPLOG_OUTGOING);
    EXPECT_EQ(log.pid, kCurl);
    // The parents are stored nearest first and the chain ends with a zero: shell, then launchd,
    // then 0.
    EXPECT_EQ(log.ppids[0], kShell);
    EXPECT_EQ(log.ppids[1], kLaunchd);
    EXPECT_EQ(log.ppids[2], 0);
    EXPECT_EQ(log.uid, 501);
    EXPECT_EQ(log.domain, QX_AF_INET);
    EXPECT_EQ(log.protocol, QX_PROTO_TCP);
    EXPECT_EQ(log.type, 1);
    EXPECT_EQ(uint64_t{log.bytes_out}, 100u);
    EXPECT_EQ(uint64_t{log.bytes_in}, 1500u);
    EXPECT_NE(log.create_time, 0u);
    EXPECT_NE(log.connect_time, 0u);
    EXPECT_EQ(log.close_time, 0u);
    qx_endpoint remote{}, local{};
    ASSERT_EQ(qx_sockaddr_read(&log.remote, &remote), 1);
    EXPECT_EQ(remote.port, 443);
    ASSERT_EQ(qx_sockaddr_read(&log.local, &local), 1);
    EXPECT_EQ(local.family, uint32_t(QX_AF_INET));
    EXPECT_EQ(qx_tcp_log_check(&log), 0);

    // A listening socket becomes incoming only through an accepted peer, so bind, listen and
    // accept all have to succeed before the state is read.
    SimSocket& server = tcp6(kMail);
    ASSERT_EQ(server.bind(addr("[::]:25")), 0);
    ASSERT_EQ(server.listen(), 0);
    ASSERT_EQ(server.acceptFrom(addr("[2001:db8::9]:40000")), 0);
    EXPECT_EQ(logOf(server).state, QX_TCPLOG_INCOMING);
    // The event marks the connection as ended while the socket stays open, so its record can still
    // be read and now has a close time.
    s.notify(kern::SocketEvent::Disconnected);
    EXPECT_EQ(logOf(s).connected, 0u);
    EXPECT_NE(logOf(s).close_time, 0u);
}

TEST_F(SocketFilter, LeavesTheKernelsOwnSocketsAlone) {
    SimSocket& s = tcp(0);
    EXPECT_FALSE(s.attached());
    // Connecting still works: a socket the filter did not attach to is neither refused nor
    // recorded.
    EXPECT_EQ(s.connect(addr("93.184.216.34:443")), 0);
    EXPECT_TRUE(readLogs().empty());
}

TEST_F(SocketFilter, HandsOutADetachedSocketsLogExactlyOnceMore) {
    SimSocket& kept = tcp();
    SimSocket& closed = udp();
    // Closing detaches the socket but keeps its record until a read has delivered it. The first
    // read below therefore returns two records and the second only one.
    closed.close();
    EXPECT_FALSE(closed.attached());
    std::vector<qx_tcp_log> logs = readLogs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(uint64_t{logs[0].socket}, kept.id());  // oldest first
    EXPECT_EQ(uint64_t{logs[1].socket}, closed.id());
    EXPECT_EQ(logs[1].active, 0u);
    logs = readLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(uint64_t{logs[0].socket}, kept.id());
    // The argument caps how many records a read returns. Asking for 0 gives none and leaves the
    // active socket's record in place, as the next read shows.
    EXPECT_EQ(readLogs(0).size(), 0u);
    EXPECT_EQ(readLogs(1).size(), 1u);
    EXPECT_EQ(qx_tcplog_held(), 1u);
}

TEST_F(SocketFilter, HoldsAtMost5000LogsAndDecidesTheSocketsPastThemUnlogged) {
    for (int i = 0; i < QX_TCPLOG_LIMIT; ++i) ASSERT_TRUE(udp().attached()) << i;
    ASSERT_EQ(Rule(1, false).selfPid(kCurl).insert(), 0);
    // Both sockets are opened when all 5000 records are taken. They still go through rule
    // decisions, so the rule for kCurl refuses the first one, while the second belongs to kHelper
    // and passes.
    SimSocket& denied = tcp(kCurl);
    SimSocket& allowed = udp(kHelper);
    ASSERT_TRUE(denied.attached()) << "filtered past the limit";
    EXPECT_EQ(denied.connect(addr("93.184.216.34:443")), ECANCELED) << "decided by its own program";
    const SockAddr resolver = addr("10.0.0.1:53");
    EXPECT_EQ(allowed.send(std::vector<uint8_t>(1), &resolver), 0);
    // The request has room for 5010 records, so getting 5000 shows the limit of the store and not
    // of the read.
    EXPECT_EQ(readLogs(QX_TCPLOG_LIMIT + 10).size(), size_t(QX_TCPLOG_LIMIT)) << "but not logged";
    // A rule change reaches it too.
    ASSERT_EQ(rule_database_remove(1), 0);
    // The same socket was refused a moment ago. Its next send passes once the rule is gone and
    // this call is made, so a decision held without a log is renewed as well.
    unset_tcplogs_rule_flag();
    EXPECT_EQ(denied.send(std::vector<uint8_t>(1)), 0);
    denied.close();

    // Detached listed sockets make room for the next one, which is logged.
    for (int i = 0; i < 10; ++i) sockets[size_t(i)]->close();
    // Closing alone frees nothing, so the count is still 5000. Attaching the next socket drops the
    // ten detached records, which the read above had already listed, and adds one: 5000 - 10 + 1 =
    // 4991.
    EXPECT_EQ(qx_tcplog_held(), uint32_t(QX_TCPLOG_LIMIT));
    SimSocket& next = udp();
    EXPECT_TRUE(next.attached());
    EXPECT_EQ(qx_tcplog_held(), uint32_t(QX_TCPLOG_LIMIT - 10 + 1));
    EXPECT_EQ(qx_tcplog_attached(), uint32_t(QX_TCPLOG_LIMIT - 10 + 1));
    const std::vector<qx_tcp_log> logs = readLogs(QX_TCPLOG_LIMIT + 10);
    EXPECT_EQ(logs.size(), size_t(QX_TCPLOG_LIMIT - 10 + 1));
    // Records come oldest first, so the socket opened last is at the back.
    EXPECT_EQ(uint64_t{logs.back().socket}, next.id());
}

TEST_F(SocketFilter, OutOfMemoryLeavesASocketUnfiltered) {
    // The next allocation fails, which must cost the socket only its filtering: it opens
    // unattached and no half-made record shows up in the list.
    tag.failNext(1);
    SimSocket& s = tcp();
    EXPECT_FALSE(s.attached());
    EXPECT_TRUE(readLogs().empty());
}

TEST_F(SocketFilter, KeepsTheFirstRemoteAndDecidesEachAddressedDatagramAgain) {
    SimSocket& s = udp();
    const SockAddr first = addr("198.51.100.1:5000");
    const SockAddr second = addr("203.0.113.2:5000");
    ASSERT_EQ(s.receive(std::vector<uint8_t>(10), &first), 0);
    ASSERT_EQ(s.receive(std::vector<uint8_t>(10), &second), 0);
    qx_endpoint remote{};
    const qx_tcp_log log = logOf(s);
    ASSERT_EQ(qx_sockaddr_read(&log.remote, &remote), 1);
    EXPECT_EQ(remote.address[0], 198);

    // A rule that the cached decision has not seen yet: a datagram without an
    // address keeps the decision, an addressed one is decided again.
    ASSERT_EQ(rule_database_insert(&Rule(1, false).range4("198.51.100.1").record(), sizeof(qx_rule_user)), 0);
    EXPECT_EQ(s.receive(std::vector<uint8_t>(10)), 0);
    EXPECT_EQ(s.receive(std::vector<uint8_t>(10), &second), ECANCELED);
    EXPECT_EQ(s.send(std::vector<uint8_t>(10)), ECANCELED);
    // Three datagrams of 10 bytes were accepted. The refused fourth is not counted, or this would
    // be 40.
    EXPECT_EQ(uint64_t{logOf(s).bytes_in}, 30u);
}

TEST_F(SocketFilter, MatchesIpv4MappedAddressesAsIpv4) {
    ASSERT_EQ(Rule(1, false).range4("10.1.2.3").insert(), 0);
    // Both ways of embedding an IPv4 address in an IPv6 one must meet the IPv4 rule. The record is
    // rewritten too: its domain and remote are IPv4, and the last octet is the 3 of 10.1.2.3.
    for (const char* remote : {"[::ffff:10.1.2.3]:80", "[::10.1.2.3]:80"}) {
        SimSocket& s = tcp6();
        EXPECT_EQ(s.connect(addr(remote)), ECANCELED) << remote;
        const qx_tcp_log log = logOf(s);
        EXPECT_EQ(log.domain, QX_AF_INET);
        qx_endpoint e{};
        ASSERT_EQ(qx_sockaddr_read(&log.remote, &e), 1);
        EXPECT_EQ(e.family, uint32_t(QX_AF_INET));
        EXPECT_EQ(e.port, 80);
        EXPECT_EQ(e.address[3], 3);
    }
    SimSocket& plain = tcp6();  // ::1 stays IPv6 (and a local peer)
    EXPECT_EQ(plain.connect(addr("[::1]:80")), 0);
    EXPECT_EQ(logOf(plain).domain, QX_AF_INET6);
}

TEST_F(SocketFilter, CountsIcmpOnlyFromTheRemoteItKept) {
    SimSocket& ping = open(kern::kAfInet, kern::kSockDgram, kern::kProtoIcmp);
    const SockAddr target = addr("192.0.2.50:0");
    const SockAddr router = addr("192.0.2.1:0");
    ASSERT_EQ(ping.send(std::vector<uint8_t>(64), &target), 0);
    ASSERT_EQ(ping.receive(std::vector<uint8_t>(64), &target), 0);
    // The router's 56 bytes are let through, but the socket kept the target as its remote. The
    // incoming count therefore stays 64 and does not become 120.
    ASSERT_EQ(ping.receive(std::vector<uint8_t>(56), &router), 0);
    EXPECT_EQ(uint64_t{logOf(ping).bytes_in}, 64u);
    EXPECT_EQ(uint64_t{logOf(ping).bytes_out}, 64u);
}

TEST_F(SocketFilter, HandsDnsAnswersFromPort53OfUdpSocketsToTheCache) {
    const auto answerFor = [](const char* name) { return DnsPacket(name).a("192.0.2.80").bytes(); };
    // The cases vary one condition at a time: address family, a peer given as IPv4 on an IPv6
    // socket, source port, and protocol. Each has its own name, so an answer cached by one case
    // cannot satisfy another.
    struct Case {
        const char* name;
        int domain;
        int type;
        int protocol;
        const char* from;
        bool cached;
    } cases[] = {
        {"v4.example", kern::kAfInet, kern::kSockDgram, kern::kProtoUdp, "192.0.2.53:53", true},
        {"v6.example", kern::kAfInet6, kern::kSockDgram, kern::kProtoUdp, "[2001:db8::53]:53", true},
        {"mapped.example", kern::kAfInet6, kern::kSockDgram, kern::kProtoUdp, "192.0.2.53:53", true},
        {"mdns.example", kern::kAfInet, kern::kSockDgram, kern::kProtoUdp, "192.0.2.53:5353", false},
        {"tcp.example", kern::kAfInet, kern::kSockStream, kern::kProtoTcp, "192.0.2.53:53", false},
    };
    for (const Case& c : cases) {
        SimSocket& s = open(c.domain, c.type, c.protocol);
        const SockAddr from = addr(c.from);
        ASSERT_EQ(s.receive(answerFor(c.name), &from), 0) << c.name;
        const std::string pattern = c.name;
        EXPECT_EQ(check_ip4_match_domain(htonl(0xc0000250), pattern.c_str()), c.cached ? 1 : 0) << c.name;
    }
    // Also when the socket was decided long before.
    SimSocket& resolver = udp();
    const SockAddr server = addr("192.0.2.53:53");
    // This send settles the socket's decision first, so the answer that follows arrives on the
    // already decided path.
    ASSERT_EQ(resolver.send(std::vector<uint8_t>(30), &server), 0);
    ASSERT_EQ(resolver.receive(answerFor("later.example")), 0);  // no sender: not an answer it can place
    EXPECT_EQ(check_ip4_match_domain(htonl(0xc0000250), "later.example"), 0);
    ASSERT_EQ(resolver.receive(answerFor("later.example"), &server), 0);
    EXPECT_EQ(check_ip4_match_domain(htonl(0xc0000250), "later.example"), 1);
}

TEST_F(SocketFilter, UnregisteringWaitsForSocketsInACallback) {
    rule_set_silentmode(0);
    SimSocket& s = tcp();
    std::thread waiting([&] { s.connect(addr("93.184.216.34:443")); });
    // Unregistering before the question is queued could find no sleeper, so the test waits until
    // the thread is known to be inside the filter.
    EXPECT_TRUE(vb::test::waitUntil([] { return rule_pool_count() > 0; }, std::chrono::seconds(20),
                                    "the connection's question"));
    ASSERT_EQ(rule_pool_count(), 1);
    EXPECT_EQ(qx_unregister_filter(), -1) << "a socket still sleeps in the filter";
    EXPECT_EQ(tcp().attached(), false) << "no new sockets while going";
    rule_set_active(0);  // releases the sleeper
    waiting.join();
    // The join comes first because the filter can only go once the connect has returned. The
    // second attempt then succeeds and leaves no filter registered and no memory block held.
    EXPECT_EQ(qx_unregister_filter(), 0);
    EXPECT_EQ(kernel.filters(), 0);
    EXPECT_EQ(tag.blocks(), 0u);
    EXPECT_EQ(qx_register_filter(), 0) << "and again";
}

}  // namespace
}  // namespace vb::test
