// Whether a rule matches a socket's log: the process and its ancestors (by pid
// and by executable path, with and without inheritance), family, protocol,
// ports, IPv4 and IPv6 ranges, the local network and host names.
#include "netmon_fixture.h"

#include <algorithm>
#include <functional>

namespace vb::test {
namespace {

// The three form one chain, 702 under 701 under 700 under 1. The ancestor lists in logFor and the
// parents given to addProcess in SetUp must both describe it, so change them together.
constexpr pid_t kApp = 700;
constexpr pid_t kTool = 701;   // started by the app
constexpr pid_t kChild = 702;  // started by the tool

// Whether the rule matches the log, asked of the rule alone and of the rule
// database holding it (whose walk passes over rules by their process
// conditions and ports first).
int matchBothWays(const qx_tcp_log& log, const Rule& rule) {
    // The database must be empty on entry, or an older rule could decide instead of this one. It
    // is emptied again before returning, so calls in a row do not affect each other.
    const int alone = rule_socket_match_rule(&log, rule.rule());
    EXPECT_EQ(rule_database_insert(&rule.record(), sizeof(qx_rule_user)), 0);
    const int listed = rule_database_verdict(&log);
    rule_database_remove_all();
    // The verdict has three values: 1 for a matching allow rule, 0 for a matching deny rule, -1
    // when nothing matches. A deny rule that matches therefore gives alone 1 but listed 0, and
    // callers compare the returned match, not the verdict.
    EXPECT_EQ(listed, alone ? (rule.rule()->allow ? 1 : 0) : -1) << "the database disagrees";
    return alone;
}

// The log of a socket of `pid` (one of the processes above, or one of the
// fixture's) to `remote`, with its ancestors as the filter records them.
qx_tcp_log logFor(pid_t pid, const char* remote, int protocol = QX_PROTO_TCP) {
    // Everything not set below stays zero, including the ppids entries after the last ancestor.
    qx_tcp_log log{};
    log.pid = pid;
    // Nearest parent first: kChild gets 701, 700, 1. A pid outside the chain is taken to be
    // started by the fixture's shell.
    const std::vector<pid_t> ancestors = pid == kChild  ? std::vector<pid_t>{kTool, kApp, 1}
                                         : pid == kTool ? std::vector<pid_t>{kApp, 1}
                                         : pid == kApp  ? std::vector<pid_t>{1}
                                                        : std::vector<pid_t>{NetMonTest::kShell, 1};
    std::copy(ancestors.begin(), ancestors.end(), log.ppids);
    const SockAddr a = addr(remote);
    // Only the bytes that the address's own family uses are copied, so an IPv4 remote leaves the
    // rest of the field zero.
    std::memcpy(log.remote.bytes, a.bytes, a.length());
    log.domain = a.family();
    log.protocol = protocol;
    log.type = protocol == QX_PROTO_TCP ? 1 : 2;
    return log;
}

// Adds the app, tool and child to the fixture's processes, so that rules on a path have an
// executable to compare for each pid in the chain.
class Matching : public NetMonTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so the three processes are added to the state it prepares.
        NetMonTest::SetUp();
        kernel.addProcess(kApp, 1, "/Applications/App.app/Contents/MacOS/App");
        kernel.addProcess(kTool, kApp, "/usr/bin/tool");
        kernel.addProcess(kChild, kTool, "/usr/bin/child");
    }
};

// Self conditions reach descendants only with inheritance on, while parent conditions name an
// exact layer. For kChild, layer 0 is 702 itself, layer 1 is 701 and layer 2 is 700, so the app's
// path matches at layer 2 and fails at layer 1. Layer 11 lies past its three ancestors and matches
// nothing. A process without a path fails every path condition tried on it here.
TEST_F(Matching, ProcessConditions) {
    const char* app = "/Applications/App.app/Contents/MacOS/App";
    struct Case {
        const char* what;
        Rule rule;
        pid_t pid;
        bool inherit;
        bool expected;
    } cases[] = {
        {"own pid", Rule(1, true).selfPid(kTool), kTool, true, true},
        {"other pid", Rule(1, true).selfPid(kApp + 50), kTool, true, false},
        {"child inherits a pid rule", Rule(1, true).selfPid(kApp), kChild, true, true},
        {"child without inheritance", Rule(1, true).selfPid(kApp), kChild, false, false},
        {"own path, other case", Rule(1, true).selfPath("/usr/BIN/Tool"), kTool, false, true},
        {"child inherits a path rule", Rule(1, true).selfPath(app), kChild, true, true},
        {"path rule without inheritance", Rule(1, true).selfPath(app), kChild, false, false},
        {"path not found matches nothing", Rule(1, true).selfPath(""), NetMonTest::kNoPath, true, false},
        {"parent layer 0 is the process", Rule(1, true).parentPid(0, kChild), kChild, true, true},
        {"parent layer 1", Rule(1, true).parentPid(1, kTool), kChild, true, true},
        {"parent layer 2", Rule(1, true).parentPid(2, kApp), kChild, true, true},
        {"parent layer 2 is not the parent", Rule(1, true).parentPid(2, kTool), kChild, true, false},
        {"parent path at layer 2", Rule(1, true).parentPath(2, app), kChild, true, true},
        {"parent path at layer 1", Rule(1, true).parentPath(1, app), kChild, true, false},
        {"layer beyond the ancestors", Rule(1, true).parentPath(11, app), kChild, true, false},
        {"parent path of a process without one", Rule(1, true).parentPath(0, "/bin/bash"), NetMonTest::kNoPath, true,
         false},
    };
    for (const Case& c : cases) {
        // The setting is global to the matcher, so it is set for every case rather than left from
        // the one before.
        rule_set_child_inherit(c.inherit ? 1 : 0);
        // Any remote would do, since no rule in this table has a connection condition.
        const qx_tcp_log log = logFor(c.pid, "93.184.216.34:443");
        EXPECT_EQ(matchBothWays(log, c.rule), c.expected ? 1 : 0) << c.what;
    }
}

TEST_F(Matching, ConnectionConditions) {
    struct Case {
        const char* what;
        Rule rule;
        const char* remote;
        int protocol;
        bool expected;
    } cases[] = {
        {"family", Rule(1, true).domain(QX_AF_INET6), "[2001:db8::1]:80", QX_PROTO_TCP, true},
        {"other family", Rule(1, true).domain(QX_AF_INET6), "10.0.0.1:80", QX_PROTO_TCP, false},
        {"protocol", Rule(1, true).protocol(QX_PROTO_UDP), "10.0.0.1:53", QX_PROTO_UDP, true},
        {"other protocol", Rule(1, true).protocol(QX_PROTO_UDP), "10.0.0.1:53", QX_PROTO_TCP, false},
        {"one port", Rule(1, true).port(443), "10.0.0.1:443", QX_PROTO_TCP, true},
        {"one port, not the next", Rule(1, true).port(443), "10.0.0.1:444", QX_PROTO_TCP, false},
        {"port range, low end", Rule(1, true).port(8000, 8080), "10.0.0.1:8000", QX_PROTO_TCP, true},
        {"port range, high end", Rule(1, true).port(8000, 8080), "10.0.0.1:8080", QX_PROTO_TCP, true},
        {"port range, beyond", Rule(1, true).port(8000, 8080), "10.0.0.1:8081", QX_PROTO_TCP, false},
        {"one IPv4 address", Rule(1, true).range4("10.1.2.3"), "10.1.2.3:80", QX_PROTO_TCP, true},
        {"one IPv4 address, not the next", Rule(1, true).range4("10.1.2.3"), "10.1.2.4:80", QX_PROTO_TCP, false},
        {"IPv4 range", Rule(1, true).range4("10.1.0.0", "10.1.255.255"), "10.1.200.3:80", QX_PROTO_TCP, true},
        {"IPv4 range, end", Rule(1, true).range4("10.1.0.0", "10.1.255.255"), "10.1.255.255:80", QX_PROTO_TCP, true},
        {"IPv4 range, below", Rule(1, true).range4("10.1.0.0", "10.1.255.255"), "10.0.255.255:80", QX_PROTO_TCP, false},
        {"IPv4 range given backwards", Rule(1, true).range4("10.1.255.255", "10.1.0.0"), "10.1.3.3:80", QX_PROTO_TCP,
         false},
        {"IPv6 range, beyond", Rule(1, true).range6("2001:db8::", "2001:db8::ffff"), "[2001:db8::1:2]:80", QX_PROTO_TCP,
         false},
        {"IPv6 range, inside", Rule(1, true).range6("2001:db8::", "2001:db8::ffff"), "[2001:db8::ff]:80", QX_PROTO_TCP,
         true},
        {"one IPv6 address", Rule(1, true).range6("2001:db8::5"), "[2001:db8::5]:80", QX_PROTO_TCP, true},
        {"one IPv6 address, not the next", Rule(1, true).range6("2001:db8::5"), "[2001:db8::6]:80", QX_PROTO_TCP,
         false},
        {"local 10/8", Rule(1, true).localNetwork(), "10.9.9.9:80", QX_PROTO_TCP, true},
        {"local 172.16/12", Rule(1, true).localNetwork(), "172.31.0.1:80", QX_PROTO_TCP, true},
        {"not local 172.32", Rule(1, true).localNetwork(), "172.32.0.1:80", QX_PROTO_TCP, false},
        {"local 192.168/16", Rule(1, true).localNetwork(), "192.168.7.7:80", QX_PROTO_TCP, true},
        {"not local, public", Rule(1, true).localNetwork(), "8.8.8.8:80", QX_PROTO_TCP, false},
        {"local link fe80::/10", Rule(1, true).localNetwork(), "[fe80::1]:80", QX_PROTO_TCP, true},
        {"local site multicast ff05::", Rule(1, true).localNetwork(), "[ff05::2]:80", QX_PROTO_TCP, true},
        {"link multicast ff02:: is not", Rule(1, true).localNetwork(), "[ff02::2]:80", QX_PROTO_TCP, false},
        {"not local, global IPv6", Rule(1, true).localNetwork(), "[2001:db8::1]:80", QX_PROTO_TCP, false},
        {"every condition", Rule(1, true).selfPid(kTool).protocol(QX_PROTO_TCP).port(443).range4("10.0.0.1"),
         "10.0.0.1:443", QX_PROTO_TCP, true},
    };
    for (const Case& c : cases) {
        // The process is the tool throughout; the last case alone also names its pid, to show that
        // all conditions of a rule must hold together.
        const qx_tcp_log log = logFor(kTool, c.remote, c.protocol);
        EXPECT_EQ(matchBothWays(log, c.rule), c.expected ? 1 : 0) << c.what;
    }
}

// A DNS answer for `name` with the given A and AAAA addresses.
std::vector<uint8_t> answer(const char* name, std::vector<const char*> addresses) {
    // The 12-byte DNS header: an id, the flags of a successful response, one question, and the
    // number of answers in the low byte of its field, so at most 255 addresses fit.
    std::vector<uint8_t> p = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, uint8_t(addresses.size()), 0, 0, 0, 0};
    // Writes the name as length-prefixed labels: mail.example.com becomes 4 mail, 7 example, 3
    // com. The step skips the dot after a label, and after the last label it lands on the
    // terminator, which ends the loop. A label must stay within the 63 bytes DNS allows, as larger
    // length bytes have another meaning.
    for (const char* label = name; *label;) {
        const char* dot = std::strchr(label, '.');
        const size_t n = dot ? size_t(dot - label) : std::strlen(label);
        p.push_back(uint8_t(n));
        p.insert(p.end(), label, label + n);
        label += n + (dot ? 1 : 0);
    }
    // The first zero is the empty label that ends the name; type A and class IN follow. The
    // question asks for A even when AAAA records are among the answers.
    p.insert(p.end(), {0, 0, 1, 0, 1});
    for (const char* a : addresses) {
        uint8_t bytes[16];
        // A colon occurs only in the IPv6 literals, so it selects the record type and the data
        // length below.
        const bool v6 = std::strchr(a, ':') != nullptr;
        inet_pton(v6 ? AF_INET6 : AF_INET, a, bytes);
        // The record's name is a compression pointer to offset 12, where the question's name
        // starts right after the header. Then come type 28 (AAAA) or 1 (A), class IN, a lifetime
        // of 60 seconds and the data length, which must equal the bytes appended next.
        p.insert(p.end(), {0xc0, 12, 0, uint8_t(v6 ? 28 : 1), 0, 1, 0, 0, 0, 60, 0, uint8_t(v6 ? 16 : 4)});
        p.insert(p.end(), bytes, bytes + (v6 ? 16 : 4));
    }
    return p;
}

// The answers are fed to the cache first, because a host rule compares its pattern with the names
// cached for the remote address. With the dot, *.example.com needs a whole label before the
// suffix; without it, *example.com also takes badexample.com.
TEST_F(Matching, HostNamesMatchTheAddressesOfCachedAnswers) {
    for (const auto& p : {answer("mail.example.com", {"192.0.2.10", "2001:db8::10"}),
                          answer("example.com", {"192.0.2.20"}), answer("badexample.com", {"192.0.2.30"})})
        resloveUDPPacketIp4(p.data(), p.size());
    struct Case {
        const char* pattern;
        const char* remote;
        bool expected;
    } cases[] = {
        {"mail.example.com", "192.0.2.10:443", true},
        {"MAIL.Example.COM", "192.0.2.10:443", true},
        {"mail.example.com", "192.0.2.20:443", false},
        {"mail.example.com", "[2001:db8::10]:443", true},  // IPv6 through AAAA answers
        {"mail.example.com", "[2001:db8::11]:443", false},
        {"*.example.com", "192.0.2.10:443", true},
        {"*example.com", "192.0.2.30:443", true},   // any name ending with the suffix
        {"*example.com", "192.0.2.20:443", false},  // but not the suffix itself
        {"*.example.com", "192.0.2.20:443", false},
        {"other.org", "192.0.2.10:443", false},
    };
    for (const Case& c : cases) {
        // These are deny rules, so a match shows as verdict 0 inside matchBothWays and still
        // returns 1 here.
        const Rule rule = Rule(1, false).host(c.pattern);
        const qx_tcp_log log = logFor(kTool, c.remote);
        EXPECT_EQ(matchBothWays(log, rule), c.expected ? 1 : 0) << c.pattern << " " << c.remote;
    }

    // An address that many answers list (a shared host): the oldest name still
    // counts.
    for (int i = 0; i < 12; ++i) {
        // Twelve different names, shared0 to shared11, all given the same address.
        const auto p = answer(("shared" + std::to_string(i) + ".example.net").c_str(), {"192.0.2.99"});
        resloveUDPPacketIp4(p.data(), p.size());
    }
    const qx_tcp_log shared = logFor(kTool, "192.0.2.99:443");
    // The oldest and the newest name must both match. shared12 was never answered, so its failure
    // shows that a crowded address does not simply match every name.
    EXPECT_EQ(matchBothWays(shared, Rule(1, false).host("shared0.example.net")), 1);
    EXPECT_EQ(matchBothWays(shared, Rule(1, false).host("shared11.example.net")), 1);
    EXPECT_EQ(matchBothWays(shared, Rule(1, false).host("shared12.example.net")), 0);
}

TEST_F(Matching, ZeroAddressesFirstInAnAnswerHideNoneOfTheOthers) {
    // Whoever answers for a blocked name lists a zero address first: the
    // host's real addresses after it still fall under the name's rules.
    const auto p = answer("blocked.example", {"0.0.0.0", "::", "192.0.2.44", "0.0.0.0", "2001:db8::44"});
    resloveUDPPacketIp4(p.data(), p.size());
    const Rule deny = Rule(1, false).host("blocked.example");
    EXPECT_EQ(matchBothWays(logFor(kTool, "192.0.2.44:443"), deny), 1);
    EXPECT_EQ(matchBothWays(logFor(kTool, "[2001:db8::44]:443"), deny), 1);
    // The zero addresses were in the answer too, yet they must not be tied to the name, or the
    // rule would catch connections unrelated to the host.
    EXPECT_EQ(matchBothWays(logFor(kTool, "0.0.0.0:443"), deny), 0) << "a zero address names no host";
    EXPECT_EQ(matchBothWays(logFor(kTool, "[::]:443"), deny), 0);
}

}  // namespace
}  // namespace vb::test

namespace vb::test {
namespace {

// Rules that name the same program (in any case) share the comparison of its
// path within a decision; their other conditions still decide each, also
// after rules of that path were removed and others added.
TEST_F(Matching, RulesOfOneProgramAreDecidedByTheirOtherConditions) {
    // The two spellings differ from each other and from the path registered for the app, so every
    // path match in this test depends on ignoring case.
    const qx_tcp_log log = logFor(kApp, "10.0.7.9:443");
    const char* upper = "/APPLICATIONS/App.app/Contents/MacOS/App";
    const char* lower = "/applications/app.app/contents/macos/app";
    for (uint32_t i = 0; i < 50; ++i) {
        const std::string start = "10.0." + std::to_string(i + 10) + ".0";
        ASSERT_EQ(
            rule_database_insert(
                &Rule(i + 1, false).selfPath(i % 2 ? upper : lower).range4(start.c_str(), "10.0.255.255").record(),
                sizeof(qx_rule_user)),
            0);
    }
    EXPECT_EQ(rule_database_verdict(&log), -1) << "no range holds 10.0.7.9";
    // The first rule of this path whose range holds the address. It must decide even though fifty
    // rules with the same path have just failed.
    ASSERT_EQ(rule_database_insert(&Rule(100, true).selfPath(upper).range4("10.0.7.0", "10.0.7.255").record(),
                                   sizeof(qx_rule_user)),
              0);
    EXPECT_EQ(rule_database_verdict(&log), 1);
    ASSERT_EQ(rule_database_insert(&Rule(101, false).selfPath("/usr/bin/tool").record(), sizeof(qx_rule_user)), 0);
    EXPECT_EQ(rule_database_verdict(&log), 1) << "another program's rule";
    // The tool is a child of the app, so rule 100 could also reach it by inheritance. Rule 101
    // denies, and a matching deny rule wins either way.
    const qx_tcp_log tool = logFor(kTool, "10.0.7.9:443");
    EXPECT_EQ(rule_database_verdict(&tool), 0) << "the tool's own rule";
    for (uint32_t i = 1; i <= 50; ++i) rule_database_remove(i);
    // Rule 100 is still present and still allows this log, so the 0 below can only come from rule
    // 102. If its path were compared wrongly after the removals, the verdict would stay 1.
    ASSERT_EQ(rule_database_insert(&Rule(102, false).selfPath(lower).port(443).record(), sizeof(qx_rule_user)), 0);
    EXPECT_EQ(rule_database_verdict(&log), 0) << "a new rule of the same path, after others went";
    rule_database_remove_all();
}

}  // namespace
}  // namespace vb::test

namespace vb::test {
namespace {

// The lists find host-name rules by the name or suffix of the remote
// address's cached names instead of comparing each: every verdict must be the
// one the rules give when each is matched alone (a deny rule that matches
// wins, else an allow rule), whatever else the lists hold.
TEST_F(Matching, TheListsDecideAsTheirRulesDoOneByOne) {
    // One address for each name, so that a case below picks a cached name by its remote address.
    // The mixed case in cdn.SHOP.example tests the cached side of the comparison, as
    // API.tracker.test does the rule side.
    for (const auto& p : {answer("www.shop.example", {"192.0.2.1"}), answer("shop.example", {"192.0.2.2"}),
                          answer("cdn.SHOP.example", {"192.0.2.3"}), answer("myshop.example", {"192.0.2.4"}),
                          answer("api.tracker.test", {"192.0.2.5"}), answer("other.org", {"192.0.2.6"}),
                          answer("v6.shop.example", {"2001:db8::7"})})
        resloveUDPPacketIp4(p.data(), p.size());
    // More names for one address than a decision keeps: each host rule then
    // asks the cache itself.
    for (int i = 0; i < 12; ++i) {
        const auto p = answer(("n" + std::to_string(i) + ".crowd.test").c_str(), {"192.0.2.9"});
        resloveUDPPacketIp4(p.data(), p.size());
    }

    const char* app = "/Applications/App.app/Contents/MacOS/App";
    std::vector<Rule> rules = {
        Rule(1, false).host("www.shop.example").port(443),
        Rule(2, true).host("*.shop.example"),
        Rule(3, false).host("*shop.example").selfPath("/usr/bin/tool"),
        Rule(4, true).host("shop.example"),
        Rule(5, false).host("API.tracker.test"),
        Rule(6, true).host("*.tracker.test").port(8000, 8080),
        Rule(7, false).range4("192.0.2.6"),
        Rule(8, true).selfPid(kApp),
        Rule(9, false).host("n3.crowd.test"),
        Rule(10, true).host("*.crowd.test").selfPath(app),
        Rule(11, false).port(25),
        Rule(12, true).host("*.example"),
    };
    // Rules of other names, of many lengths, that share the table with them.
    for (uint32_t i = 0; i < 300; ++i) {
        // None of these matches a cached name. For i = 1 the name is *.xfill1.test; for i = 3 it
        // is h3.shop.example.fill, which contains a cached name but does not end with it.
        const std::string name = i % 3 ? "*." + std::string(i % 7, 'x') + "fill" + std::to_string(i) + ".test"
                                       : "h" + std::to_string(i) + ".shop.example.fill";
        // Indexes run from 100 to 399, with the odd ones allowing and the even ones denying; the
        // removal further down relies on this.
        rules.push_back(Rule(100 + i, i % 2).host(name.c_str()));
    }
    for (const Rule& r : rules) ASSERT_EQ(rule_database_insert(&r.record(), sizeof(qx_rule_user)), 0);

    struct Case {
        const char* what;
        pid_t pid;
        const char* remote;
        bool inherit;
        int expected;
    };
    // The rules are captured by reference, so the second call sees the changed vector. Vector and
    // database must hold the same rules whenever this runs, or the two verdicts cannot be
    // compared.
    const auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            rule_set_child_inherit(c.inherit ? 1 : 0);
            const qx_tcp_log log = logFor(c.pid, c.remote);
            int alone = -1;
            // Deny rules are tried first, and the outer loop ends once one has matched, so an
            // allow rule counts only when no deny rule does. With no match at all, alone stays -1,
            // as the database answers.
            for (int allow = 0; allow <= 1 && alone < 0; ++allow)
                for (const Rule& r : rules)
                    if (int(r.rule()->allow) == allow && rule_socket_match_rule(&log, r.rule())) alone = allow;
            // The rules one by one are held to the same expected value, so a failure here points
            // at matching itself, and a failure of the next line alone points at the lists.
            EXPECT_EQ(alone, c.expected) << c.what << " (each rule alone)";
            EXPECT_EQ(rule_database_verdict(&log), c.expected) << c.what;
        }
    };
    check({
        {"a whole name and its port", kTool, "192.0.2.1:443", true, 0},
        {"a whole name, another port: the subdomains' rule", kCurl, "192.0.2.1:80", true, 1},
        {"a whole name", kCurl, "192.0.2.2:80", true, 1},
        {"\"*name\" ends a longer label, for its program", kTool, "192.0.2.4:80", true, 0},
        {"the program's rule reaches its child", kChild, "192.0.2.4:80", true, 0},
        {"not without inheritance", kChild, "192.0.2.4:80", false, 1},
        {"a cached name in another case", kCurl, "192.0.2.3:80", true, 1},
        {"a suffix in another case", kTool, "192.0.2.3:80", true, 0},
        {"a rule's name in another case", kCurl, "192.0.2.5:8080", true, 0},
        {"an address rule", kCurl, "192.0.2.6:80", true, 0},
        {"many names of one address", kCurl, "192.0.2.9:80", true, 0},
        {"a port rule, no names", kCurl, "192.0.2.10:25", true, 0},
        {"no rule", kCurl, "192.0.2.11:80", true, -1},
        {"an IPv6 address's name", kCurl, "[2001:db8::7]:443", true, 1},
        {"a pid rule", kApp, "198.51.100.1:80", true, 1},
    });

    // Removed and changed rules leave the table as if the lists were made anew.
    ASSERT_EQ(rule_database_remove(1), 0);
    // Mirrors the removal of rule 1 and moves rule 4 to position 2, where the update below is
    // mirrored.
    rules.erase(rules.begin());
    Rule denyShop = Rule(4, false).host("SHOP.example");
    // The update finds its rule by index 4 and turns it from allow to deny, with the name in
    // another case.
    ASSERT_EQ(rule_database_update(&denyShop.record(), sizeof(qx_rule_user)), 0);
    rules[2] = denyShop;
    // Removes the 150 even indexes from 100 to 398. The erase below applies the same test to the
    // vector; its lower bound of 100 spares the even rules among the first twelve.
    for (uint32_t i = 0; i < 300; i += 2) ASSERT_EQ(rule_database_remove(100 + i), 0);
    rules.erase(std::remove_if(rules.begin(), rules.end(),
                               [](const Rule& r) { return r.rule()->index >= 100 && r.rule()->index % 2 == 0; }),
                rules.end());
    check({
        {"the whole name's rule is gone", kCurl, "192.0.2.1:443", true, 1},
        {"the name's rule now denies", kCurl, "192.0.2.2:80", true, 0},
        {"the suffix rules stay", kTool, "192.0.2.4:80", true, 0},
        {"many names of one address", kCurl, "192.0.2.9:80", true, 0},
    });
    rule_database_remove_all();
    // The name of this address is still cached, so -1 shows that emptying the lists also removed
    // the host rules found through it.
    const qx_tcp_log none = logFor(kTool, "192.0.2.1:443");
    EXPECT_EQ(rule_database_verdict(&none), -1);
}

}  // namespace
}  // namespace vb::test
