// The firewall device link against the network monitor's device, served on
// its socket under a temporary root by the simulated kernel: opening, rules
// made from conditions, questions and answers, the DNS pull and the log read.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <future>

#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/hlpgeneral.h"
#include "libFirewall/QxFirewall/FWTool/QxProcessName.h"
#include "libFirewall/QxFirewall/KextComm/QxFWKextComm.h"
#include "platform/files/host_names.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/simulator.h"
#include "platform/log/log.h"
#include "tests/support/fixture_root.h"

namespace {

using namespace std::chrono_literals;
using vb::kern::SockAddr;

// A standard answer to one A question for `name` with the given addresses.
std::vector<uint8_t> dnsAnswer(const std::string& name, const std::vector<std::string>& addresses) {
    // The header is 12 bytes: an id, flags 0x8180 for a response without error, one question, then
    // the answer count. The count is written in one byte, so a caller can pass at most 255
    // addresses.
    std::vector<uint8_t> bytes = {0xbe, 0xef, 0x81, 0x80, 0, 1, 0, uint8_t(addresses.size()), 0, 0, 0, 0};
    // The name is written as length-prefixed labels, so "host0.example" becomes 5 "host0" 7
    // "example". For the last label the end of the name stands in for the missing dot, and dot + 1
    // then lies past the end, which stops the loop.
    for (size_t at = 0; at < name.size();) {
        size_t dot = name.find('.', at);
        if (dot == std::string::npos) dot = name.size();
        bytes.push_back(uint8_t(dot - at));
        bytes.insert(bytes.end(), name.begin() + long(at), name.begin() + long(dot));
        at = dot + 1;
    }
    // The first zero is the empty root label that ends the name; type 1 (A) and class 1 (IN)
    // follow as two-byte numbers.
    bytes.insert(bytes.end(), {0, 0, 1, 0, 1});
    for (const std::string& address : addresses) {
        // 0xc0 12 is a compression pointer to offset 12, where the question's name starts right
        // after the header, so the name is not repeated. Then come type A, class IN, a lifetime of
        // 60 seconds and a data length of 4, which is the size of raw.
        bytes.insert(bytes.end(), {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4});
        uint8_t raw[4];
        // Addresses must be dotted IPv4 text, because raw is filled by a successful parse and its
        // bytes go straight into the packet.
        inet_pton(AF_INET, address.c_str(), raw);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return bytes;
}

const QString kMailPath = QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail");
constexpr pid_t kMail = 400;

// Runs the link in the same process as the simulated kernel and the driver, so a test can compare
// what the link reports with the driver's own globals and with what a simulated socket's connect
// returns. The device is not served by SetUp; a test that needs it calls serve() before
// initHandle().
class KextCommTest : public ::testing::Test {
protected:
    // The test's own pid is registered because the link opens the device from this process. Mail
    // hangs under launchd, which gives the parent chain 1, 0 that the log test expects. The 20 ms
    // retry delay keeps a failed open short and measurable.
    void SetUp() override {
        kernel.addProcess(1, 0, "/sbin/launchd");
        kernel.addProcess(kMail, 1, kMailPath.toStdString());
        kernel.addProcess(::getpid(), 1, "/Applications/Velbrin.app/Contents/MacOS/VelbrinMonitor");
        ASSERT_EQ(QxFireWallDrv_start(), 0);
        link.setOpenRetryDelay(20ms);
    }
    // The link lets go of the device before the server stops, and the simulated sockets are
    // destroyed while the driver is still loaded. The unload comes last and must answer 1.
    void TearDown() override {
        link.releaseHandle();
        sockets.clear();
        server.stop();
        EXPECT_EQ(QxFireWallDrv_unload(), 1);
    }
    // A failed ASSERT here returns from this helper and not from the test, so the tests go on to
    // assert initHandle() themselves.
    void serve() { ASSERT_EQ(server.serve(QXFW_DEVICE_NAME, link.devicePath().toStdString()), 0); }
    // Opens a socket owned by Mail. The returned reference stays valid when later calls grow the
    // vector, because the vector holds pointers and the sockets themselves do not move.
    vb::kern::SimSocket& socket(int type = vb::kern::kSockStream, int protocol = vb::kern::kProtoTcp) {
        sockets.push_back(kernel.socket(vb::kern::kAfInet, type, protocol, {kMail, 501}));
        return *sockets.back();
    }

    // Members are destroyed in reverse order, so the link goes first and the temporary root last.
    // The root is also in place before the link is constructed.
    vb::test::FixtureRoot root;
    vb::kern::SimulatedKernel kernel;
    vb::kern::DeviceServer server{::getuid()};
    std::vector<std::unique_ptr<vb::kern::SimSocket>> sockets;
    QxFWKextComm link;
};

TEST_F(KextCommTest, OpensAfterThreeTriesOrFails) {
    EXPECT_EQ(link.devicePath(), root.host(QStringLiteral("/dev/qxfwdev")));
    vb::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(link.initHandle()) << "no device served";
    // Three tries with 20 ms after each make at least 60 ms; pausing just between the tries would
    // give about 40.
    EXPECT_GE(clock.elapsed(), 60) << "a pause after each of three tries";
    EXPECT_TRUE(log.contains(QStringLiteral("[err] open device handler fail")));

    serve();
    ASSERT_TRUE(link.initHandle());
    EXPECT_TRUE(link.initHandle()) << "already open";
    EXPECT_EQ(g_user_pid.load(), ::getpid());
    EXPECT_EQ(qx_textvp_known(), 1) << "the process information was sent";
    // One release has to bring the open count to zero although initHandle() was called twice,
    // which shows that the second call took no further handle.
    link.releaseHandle();
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(g_nopen_handles.load(), 0);
}

TEST_F(KextCommTest, ConditionsBecomeRules) {
    link.setDnsName(QStringLiteral("93.184.216.34"), QStringLiteral("example.org"));
    const QString app = kMailPath;
    const QString child = QStringLiteral("/Applications/Mail.app/Contents/Helpers/Fetch");
    // Each condition gets the same ports, protocol, pid and layer, so the loop below can check
    // fixed numbers. The pid and layer are expected in the rule just where the case names a
    // process by pid.
    auto make = [](int32_t kind, const QString& address) {
        auto c = std::make_shared<QxConditionItem>();
        c->setServerType(kind);
        c->setAddress(address);
        c->setPort(443);
        c->setEndPort(445);
        c->setProtocl(6);
        c->setPid(321);
        c->setPidLayer(2);
        return c;
    };
    // An empty parentText, selfText or hostText means that the text is not checked for that case,
    // not that it must be empty.
    struct Case {
        const char* name;
        QxConditionItemRef condition;
        int32_t spec;
        uint32_t parentType, selfType;
        QString parentText, selfText;
        uint32_t addrType;
        QString hostText;
    };
    // An until-quit rule is tied to a running process. With a self path the pid names the parent
    // and the path names the child; without one, as in untilQuit below, the pid names the program
    // itself.
    auto untilQuitChild = make(QxConditionItem::kServerAny, {});
    untilQuitChild->setUntilQuit(true);
    untilQuitChild->setSelfPath(child);
    auto untilQuit = make(QxConditionItem::kServerAny, {});
    untilQuit->setUntilQuit(true);
    // This child rule is not until-quit, so both sides are named by path: the application as
    // parent and the helper as self.
    auto childRule = make(QxConditionItem::kServerHost, QStringLiteral("93.184.216.34"));
    childRule->setSelfPath(child);
    // The type is domain while childRule's is host, yet both must end up as QX_RULE_ADDR_HOST. The
    // deny verdict gives the loop a rule whose allow field has to be 0.
    auto unnamed = make(QxConditionItem::kServerDomain, QStringLiteral("10.9.8.7"));
    unnamed->setConnectType(QxConditionItem::kConnectDeny);
    // The third case passes spec 1, which must yield QX_RULE_SELF_ANY even though the
    // application's path is still handed in. The other cases pass 0 and name a program.
    const Case cases[] = {
        {"until-quit child", untilQuitChild, 0, QX_RULE_PARENT_PID, QX_RULE_SELF_PATH, {}, child, QX_RULE_ADDR_ANY, {}},
        {"until-quit", untilQuit, 0, QX_RULE_PARENT_NONE, QX_RULE_SELF_PID, {}, {}, QX_RULE_ADDR_ANY, {}},
        {"every application",
         make(QxConditionItem::kServerLocal, {}),
         1,
         QX_RULE_PARENT_NONE,
         QX_RULE_SELF_ANY,
         {},
         {},
         QX_RULE_ADDR_LOCAL,
         {}},
        {"child, named host", childRule, 0, QX_RULE_PARENT_PATH, QX_RULE_SELF_PATH, app, child, QX_RULE_ADDR_HOST,
         QStringLiteral("example.org")},
        {"unnamed host",
         unnamed,
         0,
         QX_RULE_PARENT_NONE,
         QX_RULE_SELF_PATH,
         {},
         app,
         QX_RULE_ADDR_HOST,
         QStringLiteral("10.9.8.7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx_rule_user rule;
        // The record is initialised for each case, so no text or type from the case before can
        // satisfy a check.
        QxFWKextComm::init_qx_rule(&rule);
        ASSERT_TRUE(link.convertContionItemToRule(&rule, *c.condition, c.spec, app));
        EXPECT_EQ(qx_rule_check(&rule, sizeof rule), 0) << "texts inside the used length";
        EXPECT_EQ(rule.rule.parent_type, c.parentType);
        EXPECT_EQ(rule.rule.self_type, c.selfType);
        // The parent pid and layer are compared for pid parents alone, since a path or absent
        // parent does not promise anything about these fields.
        if (c.parentType == QX_RULE_PARENT_PID) {
            EXPECT_EQ(rule.rule.parent_pid, 321);
            EXPECT_EQ(rule.rule.parent_layer, 2);
        }
        if (c.selfType == QX_RULE_SELF_PID) {
            EXPECT_EQ(rule.rule.pid, 321);
        }
        if (!c.parentText.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(qx_rule_text(&rule, rule.rule.parent_path)), c.parentText);
        }
        if (!c.selfText.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(qx_rule_text(&rule, rule.rule.self_path)), c.selfText);
        }
        EXPECT_EQ(rule.rule.addr_type, c.addrType);
        if (!c.hostText.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(qx_rule_text(&rule, rule.rule.addr_domain)), c.hostText);
        }
        EXPECT_EQ(rule.rule.port, 443);
        EXPECT_EQ(rule.rule.end_port, 445);
        EXPECT_EQ(rule.rule.protocol, 6u);
        EXPECT_EQ(rule.rule.allow, c.condition->connectType() == QxConditionItem::kConnectAllow ? 1u : 0u);
    }

    // A range keeps its family and bounds; the record ends after its last text.
    auto range = make(QxConditionItem::kServerIp, QStringLiteral("192.168.1.7/24"));
    qx_rule_user rule;
    QxFWKextComm::init_qx_rule(&rule);
    ASSERT_TRUE(link.convertContionItemToRule(&rule, *range, 0, app));
    EXPECT_EQ(rule.rule.addr_type, QX_RULE_ADDR_RANGE);
    EXPECT_EQ(rule.rule.domain, uint32_t(QX_AF_INET));
    EXPECT_EQ(rule.rule.ip_start, inet_addr("192.168.1.0"));
    EXPECT_EQ(rule.rule.ip_end, inet_addr("192.168.1.255"));
    // The self path is the one text in this record: its 42 bytes plus the terminating zero make
    // the length QX_RULE_FIXED_SIZE + 43.
    EXPECT_EQ(rule.rule.length, uint32_t(QX_RULE_FIXED_SIZE + app.toUtf8().size() + 1));

    // A path that does not fit its field is not made into a rule.
    QxFWKextComm::init_qx_rule(&rule);
    EXPECT_FALSE(link.convertContionItemToRule(&rule, *make(0, {}), 0, QString(1100, QLatin1Char('a'))));
}

// Follows one condition, index 7, through add, update, remove and remove-all. The driver's rule
// counts show what arrived, and connects made by Mail show that the rule takes effect.
TEST_F(KextCommTest, RuleChangesReachTheDevice) {
    serve();
    ASSERT_TRUE(link.initHandle());
    auto filter = QxFilterItem::initWithPath(kMailPath, {});
    auto deny = std::make_shared<QxConditionItem>();
    deny->setServerType(QxConditionItem::kServerIp);
    deny->setAddress(QStringLiteral("10.0.0.9"));
    deny->setConnectType(QxConditionItem::kConnectDeny);
    deny->setIndex(7);
    // Filtering is switched on before the first connect, since the connects below are meant to be
    // decided by the rules.
    ASSERT_TRUE(link.setActive(1));

    EXPECT_TRUE(link.updateRule(deny, filter, QxFWKextComm::kRuleAdd));
    EXPECT_EQ(rule_database_deny_count(), 1u);
    EXPECT_EQ(socket().connect(SockAddr::parse("10.0.0.9:443")), ECANCELED) << "Mail is denied";
    {
        vb::LogCapture log;
        EXPECT_FALSE(link.updateRule(deny, filter, QxFWKextComm::kRuleAdd)) << "the device refuses an index it holds";
        EXPECT_TRUE(log.contains(QStringLiteral("[err] the device refused rule 7")));
    }
    EXPECT_EQ(socket().connect(SockAddr::parse("10.0.0.8:443")), 0);

    // The index stays 7 and just the verdict changes, so the update has to move the rule from the
    // deny count to the allow count and not leave it in both.
    deny->setConnectType(QxConditionItem::kConnectAllow);
    EXPECT_TRUE(link.updateRule(deny, filter, QxFWKextComm::kRuleUpdate));
    EXPECT_EQ(rule_database_deny_count(), 0u);
    EXPECT_EQ(rule_database_allow_count(), 1u) << "dropped and taken again";
    EXPECT_EQ(socket().connect(SockAddr::parse("10.0.0.9:443")), 0);

    EXPECT_TRUE(link.updateRule(deny, filter, QxFWKextComm::kRuleRemove));
    EXPECT_EQ(rule_database_allow_count(), 0u);
    EXPECT_FALSE(link.updateRule(deny, filter, QxFWKextComm::kRuleRemove)) << "nothing to remove";
    // The rule is put back so that remove-all has something to clear. That operation concerns no
    // single rule and takes null for both the condition and the filter.
    EXPECT_TRUE(link.updateRule(deny, filter, QxFWKextComm::kRuleAdd));
    EXPECT_TRUE(link.updateRule(nullptr, nullptr, QxFWKextComm::kRuleRemoveAll));
    link.releaseHandle();
    EXPECT_FALSE(link.updateRule(deny, filter, QxFWKextComm::kRuleAdd)) << "no device open";
    EXPECT_EQ(rule_database_allow_count() + rule_database_deny_count(), 0u);
}

// A lone 0xe9 or 0xe8 at the end of a string is not valid UTF-8. A decoder that swaps such bytes
// for a replacement character would turn both paths into the same text, and one program's rule
// would then decide for the other.
TEST_F(KextCommTest, ProgramsWhosePathsDifferInOneByteThatIsNotUtf8AreDecidedByTheirOwnRules) {
    const std::string bytesE9 = "/opt/tools/sync\xe9", bytesE8 = "/opt/tools/sync\xe8";
    kernel.addProcess(601, 1, bytesE9);
    kernel.addProcess(602, 1, bytesE8);
    auto socketOf = [&](pid_t pid) -> vb::kern::SimSocket& {
        sockets.push_back(kernel.socket(vb::kern::kAfInet, vb::kern::kSockStream, vb::kern::kProtoTcp, {pid, 501}));
        return *sockets.back();
    };
    serve();
    ASSERT_TRUE(link.initHandle());
    ASSERT_TRUE(link.setActive(1));
    // Both programs open a socket before their paths are asked for, because the paths come from
    // what the device has on record for each pid.
    socketOf(601);
    socketOf(602);
    // The device record names each program by its own bytes.
    const QString e9 = link.executablePathOf(601), e8 = link.executablePathOf(602);
    EXPECT_NE(e9, e8);
    // Encoding the text again must give back the exact bytes, as the path is also what the rule
    // for the device is made from.
    EXPECT_EQ(vb::encodeHostName(e9).toStdString(), bytesE9);
    EXPECT_EQ(vb::encodeHostName(e8).toStdString(), bytesE8);
    EXPECT_EQ(qxDisplayNameAtPath(e9), QStringLiteral("sync\\xE9")) << "shown escaped";

    // The conditions accept any server, so the program's path is the one thing that can tell the
    // two rules apart.
    auto ruleOf = [](int32_t index, int32_t connectType) {
        auto c = std::make_shared<QxConditionItem>();
        c->setServerType(QxConditionItem::kServerAny);
        c->setConnectType(connectType);
        c->setIndex(index);
        return c;
    };
    // The filters are built from the paths the link reported and not from literals, which covers
    // the way from the device to the text and back.
    auto filterE9 = QxFilterItem::initWithPath(e9, {}), filterE8 = QxFilterItem::initWithPath(e8, {});
    auto ruleE9 = ruleOf(1, QxConditionItem::kConnectDeny), ruleE8 = ruleOf(2, QxConditionItem::kConnectAllow);
    ASSERT_TRUE(link.updateRule(ruleE9, filterE9, QxFWKextComm::kRuleAdd));
    ASSERT_TRUE(link.updateRule(ruleE8, filterE8, QxFWKextComm::kRuleAdd));
    EXPECT_EQ(socketOf(601).connect(SockAddr::parse("10.0.0.9:443")), ECANCELED);
    EXPECT_EQ(socketOf(602).connect(SockAddr::parse("10.0.0.9:443")), 0);
    // The other way round.
    ruleE9->setConnectType(QxConditionItem::kConnectAllow);
    // Swapping the verdicts under the same indexes rules out that the first result came from one
    // rule winning for both programs.
    ruleE8->setConnectType(QxConditionItem::kConnectDeny);
    ASSERT_TRUE(link.updateRule(ruleE9, filterE9, QxFWKextComm::kRuleUpdate));
    ASSERT_TRUE(link.updateRule(ruleE8, filterE8, QxFWKextComm::kRuleUpdate));
    EXPECT_EQ(socketOf(601).connect(SockAddr::parse("10.0.0.9:443")), 0);
    EXPECT_EQ(socketOf(602).connect(SockAddr::parse("10.0.0.9:443")), ECANCELED);
}

TEST_F(KextCommTest, QuestionsAreFetchedAndAnswered) {
    serve();
    ASSERT_TRUE(link.initHandle());
    // With silent mode off, a connect that no rule covers is put to the monitor as a question and
    // waits for the answer.
    ASSERT_TRUE(link.setSilent(0));
    ASSERT_TRUE(link.setActive(1));
    auto& mail = socket();
    // The connect blocks until it is answered, so it runs on its own thread while this one fetches
    // the question and replies.
    auto connecting = std::async(std::launch::async, [&] { return mail.connect(SockAddr::parse("10.0.0.9:443")); });
    const QxFWTcpLogRef question = link.getTcpRequest();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->pid, kMail);
    EXPECT_EQ(question->remoteIp, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(question->remotePort, 443);
    EXPECT_TRUE(link.setTcpRequest(question, false));
    EXPECT_EQ(connecting.get(), ECANCELED) << "the answer decides";
    EXPECT_FALSE(link.setTcpRequest(nullptr, true));

    // Releasing the device ends a wait in progress.
    auto waiting = std::async(std::launch::async, [&] { return link.getTcpRequest(); });
    // Still waiting after 200 ms shows that the reader really is blocked, so the release below has
    // a wait to end. It must then return null within two seconds.
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    link.releaseHandle();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), nullptr);
    EXPECT_EQ(g_rule_active.load(), 0) << "filtering off before the close";
}

TEST_F(KextCommTest, DnsPullFollowsTheIndexAndLogsAreFiltered) {
    serve();
    ASSERT_TRUE(link.initHandle());
    auto& resolver = socket(vb::kern::kSockDgram, vb::kern::kProtoUdp);
    const SockAddr dns = SockAddr::parse("10.0.0.53:53");
    for (int i = 0; i < 11; ++i)
        resolver.receive(dnsAnswer("host" + std::to_string(i) + ".example", {"10.1.0." + std::to_string(i + 1)}), &dns);
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("10.2.0." + std::to_string(i));
    resolver.receive(dnsAnswer("many.example", ten), &dns);

    link.refreshDnsCache();
    // The index counts answers and not addresses: eleven with one address and one with ten make
    // 12, although 21 addresses were learned.
    EXPECT_EQ(link.dnsIndex(), 12u) << "two requests, then nothing new";
    const auto names = link.dnsDictionary();
    EXPECT_EQ(names.value(QStringLiteral("10.1.0.1")), QStringLiteral("host0.example"));
    EXPECT_EQ(names.value(QStringLiteral("10.1.0.11")), QStringLiteral("host10.example"));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(names.value(QStringLiteral("10.2.0.%1").arg(i)), QStringLiteral("many.example"));

    auto& web = socket();
    ASSERT_EQ(web.connect(SockAddr::parse("10.1.0.3:80")), 0);
    const std::vector<uint8_t> request(300, 'g');
    web.send(request);
    const auto logs = link.refreshTcpLogs();
    ASSERT_TRUE(logs.has_value());
    // The log may hold other connections, such as the resolver's, so the entry is looked up by its
    // remote address and not by position.
    QxFWTcpLogRef found;
    for (const auto& log : *logs)
        if (log->remoteIp == QStringLiteral("10.1.0.3")) found = log;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->remoteHost, QStringLiteral("host2.example"));
    EXPECT_EQ(found->bytes_out, 300u);
    EXPECT_EQ(found->ppidArray, (QList<int32_t>{1, 0}));

    link.releaseHandle();
    // An empty optional means that the read failed, which a caller can tell apart from a read that
    // found no entries.
    EXPECT_FALSE(link.refreshTcpLogs().has_value()) << "a failed read";
}

TEST_F(KextCommTest, LogsOfPidZeroAndLoopbackAreLeftOut) {
    // Builds a driver log record by hand, zeroed apart from the pid, the family and the remote
    // end. convertLogs() is given the records directly, so no device is served here.
    auto record = [](int32_t pid, int family, const char* address) {
        qx_tcp_log log{};
        log.pid = pid;
        log.domain = family;
        qx_endpoint remote{};
        remote.family = uint32_t(family);
        remote.port = 443;
        inet_pton(family == QX_AF_INET ? AF_INET : AF_INET6, address, remote.address);
        qx_sockaddr_write(&log.remote, &remote);
        return log;
    };
    const qx_tcp_log records[] = {
        record(0, QX_AF_INET, "10.0.0.1"),   record(400, QX_AF_INET, "127.0.0.1"), record(400, QX_AF_INET6, "::1"),
        record(400, QX_AF_INET6, "fe80::1"), record(400, QX_AF_INET, "127.0.0.2"),
    };
    const auto logs = link.convertLogs(records, std::size(records));
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs[0]->remoteIp, QStringLiteral("fe80::1"));
    EXPECT_EQ(logs[1]->remoteIp, QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(link.convertLogs(records, 0).isEmpty());
}

TEST_F(KextCommTest, HostNameTableIsCappedOldestFirst) {
    // With 500 names above the limit, the entries for i = 0 to 499 have to drop out, beginning
    // with 10.0.0.0.
    const int total = QxFWKextComm::kDnsNamesLimit + 500;
    for (int i = 0; i < total; ++i)
        link.setDnsName(QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255),
                        QStringLiteral("h%1").arg(i));
    // Renaming an old address makes it new again.
    link.setDnsName(QStringLiteral("10.0.1.244"), QStringLiteral("renamed"));
    const auto names = link.dnsDictionary();
    EXPECT_EQ(names.size(), QxFWKextComm::kDnsNamesLimit);
    EXPECT_FALSE(names.contains(QStringLiteral("10.0.0.0"))) << "the oldest went first";
    EXPECT_EQ(names.value(QStringLiteral("10.0.1.244")), QStringLiteral("renamed"));
    EXPECT_TRUE(names.contains(QStringLiteral("10.0.17.87")));
}

}  // namespace
