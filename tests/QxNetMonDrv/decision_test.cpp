// The firewall's decisions: the operating modes, the cached decision, local
// peers, the deny and allow lists, questions to the firewall service with
// their answers, time-outs and the switch-off, and the question pool's ring.
#include "netmon_fixture.h"

#include <atomic>
#include <cerrno>

namespace vb::test {
namespace {

// Neither a loopback nor an unspecified address, so the pass for local peers does not decide these
// connections.
constexpr const char* kRemote = "93.184.216.34:443";

// The next question as the device's reader gets it: from the pool, sleeping
// on the reader's channel in between.
qx_tcp_log nextQuestion() {
    qx_tcp_log q{};
    // At most 400 sleeps of 50 ms, about 20 seconds. A missing question is then recorded as a
    // failure and a zeroed log returned, so the caller goes on and can still join its threads.
    for (int i = 0; i < 400; ++i) {
        if (rule_pool_read_one(&q) == 0) return q;
        kern::msleep(&g_request_channel, nullptr, "test", std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no question came";
    return q;
}

void waitForQuestions(int count) {
    for (int i = 0; i < 2000 && rule_pool_count() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The count has to match exactly, so extra questions fail as well. ASSERT leaves only this
    // helper, and the calling test carries on.
    ASSERT_EQ(rule_pool_count(), count);
}

using Decisions = NetMonTest;

TEST_F(Decisions, OffLetsEverythingPassAndLeavesTheBits) {
    ASSERT_EQ(Rule(1, false).insert(), 0);  // deny everything
    rule_set_active(0);
    SimSocket& s = tcp();
    EXPECT_EQ(s.connect(addr(kRemote)), 0);
    // Passing while switched off stores no verdict: the log still says RETEST. That is why the
    // send after switching on is decided afresh and meets the deny rule.
    EXPECT_EQ(logOf(s).flags, QX_TCPLOG_RETEST);
    rule_set_active(1);
    EXPECT_EQ(s.send(std::vector<uint8_t>(10)), ECANCELED);
    EXPECT_EQ(logOf(s).flags, QXFW_ASK_DENY);
}

TEST_F(Decisions, ADecidedSocketKeepsItsVerdictUntilTheRulesChange) {
    SimSocket& s = tcp();
    ASSERT_EQ(s.connect(addr(kRemote)), 0);  // no rule: the pass-default
    EXPECT_EQ(logOf(s).flags, QXFW_ASK_ALLOW);
    // A rule added behind the lists' back leaves the cached decision alone...
    ASSERT_EQ(rule_database_insert(&Rule(1, false).record(), sizeof(qx_rule_user)), 0);
    EXPECT_EQ(s.send(std::vector<uint8_t>(5)), 0);
    // ...until the sockets are told to decide again.
    unset_tcplogs_rule_flag();
    EXPECT_EQ(s.send(std::vector<uint8_t>(5)), ECANCELED);
    EXPECT_EQ(logOf(s).flags, QXFW_ASK_DENY);
    // The first send of 5 bytes counts and the refused one does not; otherwise this would be 10.
    EXPECT_EQ(uint64_t{logOf(s).bytes_out}, 5u);
}

TEST_F(Decisions, LocalPeersAlwaysPass) {
    // A rule without conditions matches everything, so a connection that passes below does so only
    // because its peer is local.
    ASSERT_EQ(Rule(1, false).insert(), 0);
    struct Case {
        bool v6;
        const char* remote;
        int expected;
    } cases[] = {
        {false, "127.0.0.1:80", 0},
        {false, "0.0.0.0:80", 0},
        {false, "127.0.0.2:80", ECANCELED},  // only the one loopback address
        {true, "[::1]:80", 0},
        {true, "[::]:80", 0},
        {true, "[::2]:80", ECANCELED},
    };
    for (const Case& c : cases) {
        SimSocket& s = c.v6 ? tcp6() : tcp();
        EXPECT_EQ(s.connect(addr(c.remote)), c.expected) << c.remote;
    }
}

TEST_F(Decisions, DenyRulesComeBeforeAllowRules) {
    ASSERT_EQ(Rule(1, true).selfPid(kMail).insert(), 0);
    ASSERT_EQ(Rule(2, false).port(443).insert(), 0);
    // Port 443 matches both rules and the deny wins, though the allow rule has the lower index.
    // Port 80 matches only the allow rule.
    EXPECT_EQ(tcp().connect(addr(kRemote)), ECANCELED);
    EXPECT_EQ(tcp().connect(addr("93.184.216.34:80")), 0);
    EXPECT_EQ(rule_database_allow_count(), 1u);
    EXPECT_EQ(rule_database_deny_count(), 1u);
}

TEST_F(Decisions, AnUpdateMovesARuleToTheListOfItsVerdict) {
    ASSERT_EQ(Rule(7, true).port(443).insert(), 0);
    // With the pass-default at refuse, the first connect passes only through rule 7. After the
    // update it is the two counts that show the move, since an unmatched connect would be refused
    // too.
    rule_set_passdefault(0);
    EXPECT_EQ(tcp().connect(addr(kRemote)), 0);
    const Rule deny = Rule(7, false).port(443);
    ASSERT_EQ(rule_database_update(&deny.record(), sizeof(qx_rule_user)), 0);
    EXPECT_EQ(rule_database_allow_count(), 0u);
    EXPECT_EQ(rule_database_deny_count(), 1u);
    EXPECT_EQ(tcp().connect(addr(kRemote)), ECANCELED);
    ASSERT_EQ(rule_database_remove(7), 0);
    EXPECT_EQ(rule_database_deny_count(), 0u);
}

TEST_F(Decisions, RefusedRuleChangesLeaveTheListsAsTheyWere) {
    ASSERT_EQ(Rule(1, true).insert(), 0);
    EXPECT_EQ(Rule(1, false).insert(), -1) << "an index either list holds";
    EXPECT_EQ(rule_database_update(&Rule(2, true).record(), sizeof(qx_rule_user)), -1) << "unknown index";
    EXPECT_EQ(rule_database_remove(2), -1);

    Rule badOffset(3, true);
    badOffset.selfPath("/bin/bash");
    qx_rule_user bad = badOffset.record();
    // An offset equal to the length points at the first byte after the used part, the smallest
    // value that has to be refused. Each bad record starts again from the good one, so only one
    // field is wrong at a time.
    bad.rule.self_path = bad.rule.length;  // past the used part
    EXPECT_EQ(rule_database_insert(&bad, sizeof bad), -1);
    bad = badOffset.record();
    bad.rule.length = QX_RULE_USER_SIZE + 1;
    EXPECT_EQ(rule_database_insert(&bad, sizeof bad), -1);
    EXPECT_EQ(rule_database_insert(&badOffset.record(), QX_RULE_FIXED_SIZE), -1) << "cut short";

    tag.failNext(1);
    EXPECT_EQ(Rule(4, false).insert(), -1) << "out of memory";
    // The update would turn rule 1 into a deny rule. When its allocation fails the old rule has to
    // survive, which the counts of 1 and 0 below confirm.
    tag.failNext(1);
    EXPECT_EQ(rule_database_update(&Rule(1, false).record(), sizeof(qx_rule_user)), -1);

    EXPECT_EQ(rule_database_allow_count(), 1u);
    EXPECT_EQ(rule_database_deny_count(), 0u);
    EXPECT_EQ(rule_database_destroy(), -1) << "rules remain";
    // The database can be destroyed only once it is empty, so the rules have to be removed first.
    rule_database_remove_all();
    EXPECT_EQ(rule_database_allow_count() + rule_database_deny_count(), 0u);
}

TEST_F(Decisions, SilentModeGivesThePassDefaultAtOnce) {
    // Silent mode is not set here: it is what the fixture starts with, and the tests that want
    // questions switch it off.
    rule_set_passdefault(0);
    SimSocket& s = tcp();
    EXPECT_EQ(s.connect(addr(kRemote)), ECANCELED);
    EXPECT_EQ(logOf(s).flags, QXFW_ASK_DENY);
    EXPECT_EQ(rule_pool_count(), 0) << "no question in silent mode";
    rule_set_passdefault(1);
    EXPECT_EQ(tcp().connect(addr(kRemote)), 0);
}

TEST_F(Decisions, AnAnswerDecidesAWaitingSocket) {
    rule_set_silentmode(0);
    for (const uint32_t answer : {QXFW_ASK_ALLOW, QXFW_ASK_DENY}) {
        // Each answer gets a new socket, because a decided one would keep its verdict and ask
        // nothing.
        SimSocket& s = tcp(kCurl);
        // Starts at -1, which is neither 0 nor ECANCELED, so a connect that never returned a
        // result cannot look like either outcome.
        std::atomic<int> result{-1};
        std::thread connecting([&] { result = s.connect(addr(kRemote)); });
        qx_tcp_log q = nextQuestion();
        EXPECT_EQ(uint64_t{q.socket}, s.id());
        EXPECT_EQ(q.pid, kCurl);
        EXPECT_EQ(q.ppids[0], kShell);
        EXPECT_EQ(q.flags, QX_TCPLOG_PENDING);
        // The answer is the question's own record with the pending flag replaced by a verdict; its
        // socket id leads back to the waiting connect.
        q.flags = answer;
        EXPECT_EQ(rule_set_socket_allow(&q), 0);
        connecting.join();
        EXPECT_EQ(result, answer == QXFW_ASK_ALLOW ? 0 : ECANCELED);
        EXPECT_EQ(logOf(s).flags, answer);
    }
    qx_tcp_log gone{};
    gone.socket = 12345;
    EXPECT_EQ(rule_set_socket_allow(&gone), -1) << "a socket that has gone";
}

TEST_F(Decisions, NobodyAnsweringEndsInThePassDefault) {
    rule_set_silentmode(0);
    rule_set_passdefault(0);
    rule_set_timeout(1);
    rule_set_timeout(0);  // ignored
    EXPECT_EQ(g_request_timeout.load(), 1);
    SimSocket& s = tcp();
    EXPECT_EQ(s.connect(addr(kRemote)), ECANCELED);
    EXPECT_EQ(logOf(s).flags, QXFW_ASK_DENY);
    // Refused without asking again until a rule changes.
    EXPECT_EQ(s.send(std::vector<uint8_t>(1)), ECANCELED);
    // The timed-out question is still in the pool, as nobody read it. A count of 1 therefore means
    // that the second send added none.
    EXPECT_EQ(rule_pool_count(), 1);
    ASSERT_EQ(Rule(1, true).selfPid(kMail).insert(), 0);
    EXPECT_EQ(s.send(std::vector<uint8_t>(1)), 0);
}

TEST_F(Decisions, WhileAQuestionIsPendingStreamsAreRefusedAndDatagramsPass) {
    rule_set_silentmode(0);
    SimSocket& stream = tcp();
    SimSocket& datagram = udp();
    std::atomic<int> streamResult{-1};
    std::atomic<int> datagramResult{-1};
    std::thread first([&] { streamResult = stream.connect(addr(kRemote)); });
    // Both questions have to be in the pool before this thread sends, so that each socket really
    // has a callback waiting when a second one arrives.
    waitForQuestions(1);
    const SockAddr to = addr("8.8.4.4:5000");
    std::thread second([&] { datagramResult = datagram.send(std::vector<uint8_t>(8), &to); });
    waitForQuestions(2);
    EXPECT_EQ(stream.send(std::vector<uint8_t>(4)), ECANCELED);
    EXPECT_EQ(datagram.send(std::vector<uint8_t>(4)), 0);
    for (int i = 0; i < 2; ++i) {
        qx_tcp_log q = nextQuestion();
        q.flags = QXFW_ASK_ALLOW;
        rule_set_socket_allow(&q);
    }
    first.join();
    second.join();
    EXPECT_EQ(streamResult, 0);
    EXPECT_EQ(datagramResult, 0);
}

TEST_F(Decisions, ADatagramIsNotPassedWhileAnotherDecisionOfItsSocketIsOnlyUnderWay) {
    // The socket's callbacks may run on two threads at once: one deciding
    // (no question asked) is no reason to pass the other's datagram.
    ASSERT_EQ(Rule(1, false).selfPid(kCurl).insert(), 0);
    SimSocket& datagram = udp(kCurl);
    const SockAddr to = addr("8.8.4.4:5000");
    EXPECT_EQ(datagram.send(std::vector<uint8_t>(8), &to), ECANCELED);
    const qx_tcp_log log = logOf(datagram);
    // Puts the decided log back to pending by hand, without a question in the pool. The flag alone
    // must not let the datagram through; the deny rule still refuses it.
    ASSERT_EQ(set_tcplog_rule_flag(log.index, log.socket, QX_TCPLOG_PENDING), 0);
    EXPECT_EQ(datagram.send(std::vector<uint8_t>(4)), ECANCELED);
}

TEST_F(Decisions, ANewRuleSettlesThePendingQuestionsItMatches) {
    rule_set_silentmode(0);
    SimSocket& mail = tcp(kMail);
    SimSocket& curl = tcp(kCurl);
    std::atomic<int> mailResult{-1};
    std::thread waiting([&] { mailResult = mail.connect(addr(kRemote)); });
    waitForQuestions(1);
    std::atomic<int> curlResult{-1};
    std::thread other([&] { curlResult = curl.connect(addr(kRemote)); });
    waitForQuestions(2);
    // The path is written in another case than the program's own and still has to match, so the
    // comparison ignores case.
    ASSERT_EQ(Rule(1, false).selfPath("/APPLICATIONS/Mail.app/Contents/MacOS/Mail").insert(), 0);
    waiting.join();
    EXPECT_EQ(mailResult, ECANCELED);
    // The settled question is skipped; curl's is still to be answered.
    qx_tcp_log q = nextQuestion();
    EXPECT_EQ(uint64_t{q.socket}, curl.id());
    // Two questions went in and one came out: mail's was dropped when the new rule settled it, so
    // the pool is now empty.
    EXPECT_EQ(rule_pool_read_one(&q), -1);
    q.flags = QXFW_ASK_ALLOW;
    rule_set_socket_allow(&q);
    other.join();
    EXPECT_EQ(curlResult, 0);
}

TEST_F(Decisions, SwitchingOffReleasesEveryWaitingSocketAsAllowed) {
    rule_set_silentmode(0);
    rule_set_passdefault(0);
    constexpr int kWaiting = 5;
    std::vector<SimSocket*> waiting;
    for (int i = 0; i < kWaiting; ++i) waiting.push_back(&tcp());
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (SimSocket* s : waiting)
        threads.emplace_back([&, s] {
            if (s->connect(addr(kRemote)) == 0) ++allowed;
        });
    // All five have to be waiting before the switch-off; a socket that connected later would
    // simply pass and leave no verdict in its log.
    waitForQuestions(kWaiting);
    rule_set_active(0);
    for (auto& t : threads) t.join();
    EXPECT_EQ(allowed, kWaiting) << "a time-out would have refused them";
    EXPECT_EQ(rule_pool_count(), 0);
    // A released socket has an allow verdict stored, unlike one that connects while filtering is
    // already off, whose log stays at RETEST.
    for (SimSocket* s : waiting) EXPECT_EQ(logOf(*s).flags, QXFW_ASK_ALLOW);
}

TEST(QuestionPool, TheFiftyFirstQuestionOverwritesTheOldest) {
    // This test runs without the fixture, so it sets up the pool and destroys it itself.
    ASSERT_EQ(rule_pool_init(), 0);
    // Indexes 1 to 51 go into 50 places, so the last one takes the place of index 1. Reading then
    // starts at 2, the oldest left, and ends with 51.
    for (uint64_t i = 1; i <= QX_REQUEST_POOL_SIZE + 1; ++i) {
        qx_tcp_log q{};
        q.index = i;
        q.flags = QX_TCPLOG_PENDING;
        rule_pool_insert(&q);
    }
    EXPECT_EQ(rule_pool_count(), QX_REQUEST_POOL_SIZE);
    qx_tcp_log q{};
    ASSERT_EQ(rule_pool_read_one(&q), 0);
    EXPECT_EQ(uint64_t{q.index}, 2u);
    uint64_t last = 0;
    while (rule_pool_read_one(&q) == 0) last = q.index;
    EXPECT_EQ(last, uint64_t(QX_REQUEST_POOL_SIZE + 1));
    rule_pool_destroy();
}

}  // namespace
}  // namespace vb::test
