// The main application's side of the monitor's firewall: display rows and
// lines, the facade as the monitor's remote delegate, and allow/deny turned
// into rule edits, against a scripted monitor (server and rule manager as
// local distributed objects that record what they are sent).

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>

#include "QxSecurity/Firewall/QxFWDisplayItems.h"
#include "QxSecurity/QxSecurity.h"
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "tests/QxSecurity/firewall_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// Feeds scripted monitor messages to the application's firewall facade and checks three results:
// the rows it posts, the rule table it keeps and the calls it makes to the rule manager. A test
// usually fills monitor.table, builds the facade with start(), which registers and receives that
// table at once, then pushes connection groups or calls the remote delegate directly. Posted row
// lists collect in snapshots through the fixture's observer, while edits are read back from the
// scripted manager's call list. The table therefore has to be set before start(), and rows have to
// be fetched again after an edit, because the facade rebuilds them.
const QString kMailApp = QStringLiteral("/Applications/Mail.app");
const QString kMailExe = QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail");
const QString kCurl = QStringLiteral("/usr/bin/curl");

using namespace vb::test::firewall;

// Member order matters here. The defaults take their file path from root while being constructed,
// and the observer token comes from center, so root and center must be declared before their
// users. Facades are locals of the tests and so are destroyed before the monitor, defaults and
// center they were built with.
class FirewallFacadeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        // Rules and conditions travel to and from the monitor as archives, so the class is
        // registered once, before the suite's first test.
        QxFilterItem::registerArchiveClass();
    }

    void SetUp() override {
        // Groups name the bundle while rules are keyed by the executable inside it. The bundle is
        // put in the fixture root so that the two can be matched.
        root.appBundle(kMailApp);
        // Observing starts before a test builds its facade. The rows posted during registration
        // would otherwise be missed, and snapshots[0] would not be the registration's list.
        posts = center.observe(QString::fromLatin1(kQxSecurityFWChanged), nullptr, [this](const vb::Notification& n) {
            snapshots.append(n.userInfo.value(QString::fromLatin1(kQxSecurityFWDataKey)).value<QxFWDataItemList>());
        });
    }

    std::unique_ptr<QxSecurity> start() { return std::make_unique<QxSecurity>(monitor.link(), defaults, center); }

    static QStringList names(const QxFWDataItemList& rows) {
        QStringList out;
        for (const auto& r : rows) out.append(r->name());
        return out;
    }

    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.test.fwfacade"),
                              root.host(QStringLiteral("~/Library/Preferences/fwfacade.plist"))};
    vb::NotificationCenter center;
    vb::ObserverToken posts;
    QList<QxFWDataItemList> snapshots;
    ScriptedMonitor monitor;
};

TEST(FirewallDisplayItems, LinesMatchConditionsByAddressProtocolAndPort) {
    vb::test::ensureApp();
    auto g = QxFWConnectionItem::initWithDict(group(kCurl, QStringLiteral("curl"),
                                                    {{1, QStringLiteral("example.org"), true, 443, 6},
                                                     {2, QStringLiteral("10.0.0.2"), false, 53, 17, false, 0.9f}}));
    ASSERT_NE(g, nullptr);
    auto byHost = condition(QxConditionItem::kServerDomain, QStringLiteral("example.org"), 443, 6, 1);
    auto byIp = condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.2"), 53, 17, 2);
    // Differs from byIp in the port, 54 instead of 53, with the same address and protocol, so a
    // match that ignored ports would show up.
    auto otherPort = condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.2"), 54, 17, 3);
    auto noAddress = condition(QxConditionItem::kServerDomain, QString(), 0, 0, 4);

    QxFWDataItem row;
    row.setFwConnectionItem(g);
    row.setFilterItem(rule(kCurl, {byIp, otherPort, noAddress}));
    EXPECT_EQ(row.disableType(), QxFWDataItem::kDisableSome);
    const auto lines = row.infoItems();
    ASSERT_EQ(lines.size(), 4);
    QHash<QString, QxFWInfoItemRef> byAddress;
    // The connection lines come first, but their order between themselves is not part of the
    // check, so they are looked up by address.
    for (int i = 0; i < 2; ++i) byAddress.insert(lines[i]->address(), lines[i]);
    ASSERT_TRUE(byAddress.contains(QStringLiteral("example.org")));
    EXPECT_EQ(byAddress[QStringLiteral("example.org")]->condition(), nullptr);
    EXPECT_EQ(byAddress[QStringLiteral("example.org")]->stateType(), QxFWInfoItem::kStateActive);
    EXPECT_EQ(byAddress[QStringLiteral("10.0.0.2")]->condition(), byIp) << "matched through remoteIp";
    EXPECT_EQ(byAddress[QStringLiteral("10.0.0.2")]->stateType(), QxFWInfoItem::kStateClosed);
    EXPECT_EQ(byAddress[QStringLiteral("10.0.0.2")]->upSpeed(), 0u) << "0.9 bytes per second shows as 0";
    EXPECT_EQ(lines[2]->condition(), otherPort) << "another port matches nothing";
    EXPECT_EQ(lines[2]->logItem(), nullptr);
    EXPECT_EQ(lines[3]->address(), QStringLiteral(""));
    EXPECT_EQ(lines[3]->stateType(), QxFWInfoItem::kStateClosed);
    EXPECT_EQ(row.stateType(), QxFWInfoItem::kStateActive) << "the open line without a condition";
    EXPECT_EQ(row.upSpeed(), 2u);
    EXPECT_EQ(row.downSpeed(), 0u);

    // A second row over the same connection item with another rule shows that matching belongs to
    // the row and leaves the shared group usable.
    QxFWDataItem hostRow;
    hostRow.setFwConnectionItem(g);
    hostRow.setFilterItem(rule(kCurl, {byHost}));
    // The condition joins the example.org line and none is left over, so the count stays at the
    // two connections.
    EXPECT_EQ(hostRow.infoItems().size(), 2) << "a host condition matches through remoteHost";
    EXPECT_EQ(hostRow.stateType(), QxFWInfoItem::kStateInactive) << "the open line is blocked";

    // disableType and stateType of rows without lines or with an any-address condition.
    struct Case {
        QList<QxConditionItemRef> conditions;
        bool hasRule;
        // Raw enum values, expected as 0 with no conditions, 1 with an address condition and 2
        // once an any-address condition is in the rule.
        int64_t disable;
        int64_t state;
        qsizetype lines;
    };
    // The last two cases differ by the any-address condition alone. With byIp by itself the row
    // has one line; adding the any-address condition raises both disable and state to 2 and takes
    // that line away, since the whole application is blocked.
    const QList<Case> cases{{{}, false, 0, 1, 0},
                            {{}, true, 0, 1, 0},
                            {{byIp}, true, 1, 1, 1},
                            {{byIp, condition(QxConditionItem::kServerAny, {}, 0, 0)}, true, 2, 2, 0}};
    for (const auto& c : cases) {
        QxFWDataItem ruleOnly;
        // Without a rule the row keeps a null filter item, which has to give the same answers as a
        // rule with no conditions.
        if (c.hasRule) ruleOnly.setFilterItem(rule(kCurl, c.conditions));
        EXPECT_EQ(ruleOnly.disableType(), c.disable);
        EXPECT_EQ(ruleOnly.stateType(), c.state);
        EXPECT_EQ(ruleOnly.infoItems().size(), c.lines);
        EXPECT_EQ(ruleOnly.upFlow() + ruleOnly.downFlow() + ruleOnly.upSpeed(), 0u);
    }
}

TEST_F(FirewallFacadeTest, RowsComeFromGroupsThenRulesAndGroupsMergeByPathAndName) {
    // Two of the four rules are for curl and differ in selfPath. They must stay separate entries,
    // which is why the table is expected to hold four.
    monitor.table = {rule(kMailExe, {condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.9"), 80, 6)}),
                     rule(kCurl, {}, QStringLiteral("/usr/bin/helper")), rule(kCurl, {}),
                     rule(QStringLiteral("/opt/orphan"), {})};
    auto facade = start();
    EXPECT_EQ(monitor.registrations, 1);
    ASSERT_EQ(snapshots.size(), 1) << "operation 4 on registration rebuilt the rows";
    EXPECT_EQ(facade->ruleItemDict().size(), 4);

    monitor.sendGroups({group(kMailApp, QStringLiteral("Mail"), {{1, QStringLiteral("10.0.0.9"), false, 80, 6}}),
                        group(kCurl, QStringLiteral("curl"), {}, QStringLiteral("/usr/bin/helper")),
                        group(kCurl, QStringLiteral("curl"), {}, QStringLiteral(""))});
    QxFWDataItemList rows = facade->fwDataItemArray();
    // Three groups each find their rule, and the orphan rule has no group, so 3 + 1 rows result.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->filterItem(), facade->ruleItemDict().value(kMailExe)) << "keyed by the bundle's executable";
    EXPECT_EQ(rows[0]->stateType(), QxFWInfoItem::kStateInactive) << "its one line is blocked";
    EXPECT_EQ(rows[1]->filterItem()->key(), kCurl + QStringLiteral(",/usr/bin/helper")) << "exe,selfPath";
    EXPECT_EQ(rows[2]->filterItem(), facade->ruleItemDict().value(kCurl)) << "an empty selfPath is none";
    EXPECT_EQ(rows[3]->fwConnectionItem(), nullptr);
    EXPECT_EQ(rows[3]->filterItem()->key(), QStringLiteral("/opt/orphan")) << "rule-only rows come last";
    EXPECT_EQ(rows[3]->name(), QStringLiteral("orphan")) << "display names are derived again on arrival";
    // Keeps the list posted for this batch, so that its contents can be compared again after later
    // batches have replaced the Mail row.
    const QxFWDataItemList first = snapshots.last();

    // Same path and name: replaced (moves to the end); another name stays.
    monitor.sendGroups(
        {group(kMailApp, QStringLiteral("Mail"), {}), group(kMailApp, QStringLiteral("Mail Helper"), {})});
    // The old Mail row leaves the front and its replacement goes behind the two curl rows. Mail
    // Helper shares the path but not the name, so it is added as a fourth connection row, and the
    // orphan rule still closes the list.
    EXPECT_EQ(names(facade->fwDataItemArray()),
              (QStringList{QStringLiteral("curl"), QStringLiteral("curl"), QStringLiteral("Mail"),
                           QStringLiteral("Mail Helper"), rows[3]->name()}));
    monitor.sendGroups({});
    // One post came from registration and one from each of the three batches, which also makes
    // snapshots[1] the list of the first batch.
    EXPECT_EQ(snapshots.size(), 4) << "an empty batch still posts";
    EXPECT_EQ(snapshots[1].size(), 4) << "a posted list is never changed afterwards";
    EXPECT_EQ(first[0]->name(), QStringLiteral("Mail"));

    // Operation 4 with what is no table of rules keeps the table, and the rows
    // are rebuilt and posted as after any operation that unarchived.
    const auto rulesBefore = facade->ruleItemDict().keys();
    // Two wrong shapes: a list where a map is expected, and a map whose value is not a rule.
    for (const QVariant& notATable : {QVariant(QVariantList{QStringLiteral("x")}),
                                      QVariant(QVariantMap{{QStringLiteral("k"), QStringLiteral("no rule")}})}) {
        const int posted = snapshots.size();
        // This data unarchives properly and merely holds the wrong content, so a post is expected.
        // Bytes that cannot be unarchived at all cause no post, as the next test checks.
        EXPECT_TRUE(monitor.delegate->call(QStringLiteral("fireWallRuleDataDidChange:oper:"),
                                           {vb::archivedData(notATable), 4}));
        EXPECT_EQ(snapshots.size(), posted + 1);
        EXPECT_EQ(facade->ruleItemDict().keys(), rulesBefore);
    }

    // Operation 4 replaces the table; an empty one leaves connection rows only.
    monitor.table = {};
    monitor.sendTable();
    EXPECT_TRUE(facade->ruleItemDict().isEmpty());
    // The row of the orphan rule goes with the table, leaving the two curl rows, Mail and Mail
    // Helper.
    EXPECT_EQ(facade->fwDataItemArray().size(), 4);
}

TEST_F(FirewallFacadeTest, UnreadableBatchesAndRuleDataChangeNothing) {
    auto facade = start();
    monitor.sendGroups({group(kCurl, QStringLiteral("curl"), {})});
    // Taken after a good batch, so the checks below compare against a facade that already has a
    // row to lose.
    const int before = snapshots.size();
    QVariantMap bad = group(kMailApp, QStringLiteral("Mail"), {});
    // A log entry of a few stray bytes makes this one group unreadable.
    bad.insert(QStringLiteral("tcpLog"), QVariantList{QByteArray("short")});
    // The readable Mail group comes first in the same batch. It must not appear either, because a
    // batch is applied whole or not at all.
    monitor.sendGroups({group(kMailApp, QStringLiteral("Mail"), {}), bad});
    EXPECT_TRUE(monitor.delegate->call(QStringLiteral("fireWallRuleDataDidChange:oper:"), {QByteArray("junk"), 4}))
        << "nothing thrown back to the monitor";
    EXPECT_TRUE(monitor.delegate->call(QStringLiteral("requstLogsItemWithData:"), {QVariant()}));
    EXPECT_EQ(snapshots.size(), before);
    EXPECT_EQ(names(facade->fwDataItemArray()), QStringList{QStringLiteral("curl")});
}

// The same call both allows and denies: changeNetConnection takes the direction from the current
// state of the line, or of the row when the line is null. The steps build on one another, so their
// order and the condition counts depend on each earlier edit.
TEST_F(FirewallFacadeTest, AllowAndDenyMakeTheManagerCallsAndTheLocalChange) {
    auto single = condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.9"), 80, 6, 3);
    monitor.table = {rule(kMailExe, {single})};
    auto facade = start();
    monitor.sendGroups(
        {group(kMailApp, QStringLiteral("Mail"),
               {{1, QStringLiteral("10.0.0.9"), false, 80, 6}, {2, QStringLiteral("a.example"), true, 443, 6}})});
    // Reads the row anew on each use, since an edit replaces the rows and one held from before
    // would still show the old rule.
    auto mailRow = [&] { return facade->fwDataItemArray().value(0); };
    // Returns null when no line has the address. To changeNetConnection a null line means the
    // whole application, so a wrong address here would turn a single-line edit into a different
    // one; the selector checks after each step would reveal it.
    auto lineTo = [&](const QString& address) {
        for (const auto& l : mailRow()->infoItems())
            if (l->address() == address) return l;
        return QxFWInfoItemRef();
    };
    // A reference, so that calls recorded by later steps are visible through it.
    auto& calls = monitor.manager->calls;

    // A line without a condition: deny that connection.
    ASSERT_TRUE(facade->changeNetConnection(mailRow(), lineTo(QStringLiteral("a.example"))));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, QStringLiteral("addNewCondition:condition:"));
    auto sent =
        vb::unarchiveObject<QxConditionItem>(calls[0].second.value(1).toByteArray(), QxFilterItem::archiveClasses());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->serverType(), QxConditionItem::kServerDomain);
    EXPECT_EQ(sent->address(), QStringLiteral("a.example"));
    EXPECT_EQ(sent->port(), 443);
    // Conditions from createConditionItem start out as kConnectAllow, so a denial has to carry the
    // changed type by the time it is archived.
    EXPECT_EQ(sent->connectType(), QxConditionItem::kConnectDeny);
    // The index comes from the scripted manager. Counting on locally from the existing condition's
    // 3 would have given 4.
    EXPECT_EQ(sent->index(), 8);
    EXPECT_EQ(facade->ruleItemDict().value(kMailExe)->filterCondition().size(), 2);
    EXPECT_EQ(lineTo(QStringLiteral("a.example"))->stateType(), QxFWInfoItem::kStateClosed);

    // A line with a condition: allow it; the condition goes as an archive, the key as text.
    ASSERT_TRUE(facade->changeNetConnection(mailRow(), lineTo(QStringLiteral("10.0.0.9"))));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].first, QStringLiteral("removeConditionItem:fliterKey:"));
    EXPECT_EQ(calls[1].second.value(1), QVariant(kMailExe));
    // Index 3 is the one given to the condition at the top of the test, which shows that the
    // existing condition is sent and not a newly made one.
    EXPECT_EQ(
        vb::unarchiveObject<QxConditionItem>(calls[1].second.value(0).toByteArray(), QxFilterItem::archiveClasses())
            ->index(),
        3);
    // The denial of a.example is what remains.
    EXPECT_EQ(facade->ruleItemDict().value(kMailExe)->filterCondition().size(), 1);

    // The whole application: deny adds an any-address condition to the same rule...
    ASSERT_TRUE(facade->changeNetConnection(mailRow(), nullptr));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[2].first, QStringLiteral("addNewCondition:condition:"));
    sent = vb::unarchiveObject<QxConditionItem>(calls[2].second.value(1).toByteArray(), QxFilterItem::archiveClasses());
    EXPECT_EQ(sent->serverType(), QxConditionItem::kServerAny);
    // Port and protocol are zero although the application has connections on ports 80 and 443, so
    // the condition is not narrowed to one of them.
    EXPECT_EQ(sent->port(), 0);
    EXPECT_EQ(sent->protocl(), 0);
    EXPECT_EQ(mailRow()->disableType(), QxFWDataItem::kDisableAll);
    // The a.example denial stays beside the any-address condition, 1 + 1.
    EXPECT_EQ(facade->ruleItemDict().value(kMailExe)->filterCondition().size(), 2);

    // ...and allow removes the whole rule.
    ASSERT_TRUE(facade->changeNetConnection(mailRow(), nullptr));
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[3].first, QStringLiteral("removeFilterRule:"));
    // Allowing the whole application drops the separate a.example denial as well, because the rule
    // goes as a unit.
    EXPECT_FALSE(facade->ruleItemDict().contains(kMailExe));
    // The row itself survives, as its connection group is still known.
    EXPECT_EQ(mailRow()->filterItem(), nullptr);
}

TEST_F(FirewallFacadeTest, WholeApplicationDenyOnARowWithoutLinesUsesARecordlessCondition) {
    monitor.table = {rule(QStringLiteral("/opt/tool"), {})};
    auto facade = start();
    // This row comes from the rule table alone, so there is no connection record to build a
    // condition from. It is held across the edit for the last check.
    const QxFWDataItemRef row = facade->fwDataItemArray().value(0);
    ASSERT_TRUE(row && row->infoItems().isEmpty());
    ASSERT_TRUE(facade->changeNetConnection(row, nullptr));
    ASSERT_EQ(monitor.manager->calls.size(), 1);
    auto sent = vb::unarchiveObject<QxConditionItem>(monitor.manager->calls[0].second.value(1).toByteArray(),
                                                     QxFilterItem::archiveClasses());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->serverType(), QxConditionItem::kServerAny);
    EXPECT_EQ(sent->port() + sent->protocl() + sent->domains(), 0);
    EXPECT_EQ(facade->fwDataItemArray().value(0)->stateType(), QxFWInfoItem::kStateClosed);
    // The facade edits a copy of the rule. Observers may still hold rows from an earlier post, and
    // changing the shared rule would alter those behind their backs.
    EXPECT_TRUE(row->filterItem()->filterCondition().isEmpty()) << "the posted row's rule is not changed";
}

// Each way an edit can fail is tried in turn: a refused call, a refused index and a lost link. The
// local table must not run ahead of the monitor in any of them.
TEST_F(FirewallFacadeTest, AFailedEditLeavesTheTableAndFetchesItAgain) {
    monitor.table = {rule(kMailExe, {condition(QxConditionItem::kServerIp, QStringLiteral("10.0.0.9"), 80, 6)})};
    auto facade = start();
    monitor.sendGroups({group(kMailApp, QStringLiteral("Mail"), {{1, QStringLiteral("10.0.0.9"), false, 80, 6}})});
    const QxFWDataItemRef row = facade->fwDataItemArray().value(0);
    // Looks the rule up on each call, because a fetched table brings new rule objects. The rule
    // must be present, as the lookup result is dereferenced unchecked.
    auto conditions = [&] { return facade->ruleItemDict().value(kMailExe)->filterCondition(); };

    const auto before = facade->ruleItemDict();

    monitor.manager->refuse = true;
    // With the registration unanswered no new table arrives, so the next checks see what the
    // failed edit itself did to the local one.
    monitor.answersRegistration = false;
    EXPECT_FALSE(facade->changeNetConnection(row, row->infoItems().value(0)));
    EXPECT_EQ(facade->ruleItemDict(), before) << "the same rule objects, untouched";
    EXPECT_EQ(conditions().size(), 1);
    // One registration from start() and one from the failed edit.
    EXPECT_EQ(monitor.registrations, 2) << "the whole table asked for again";
    // Now the answer does arrive, and the same failure ends with a freshly fetched table in place
    // of the old objects.
    monitor.answersRegistration = true;
    EXPECT_FALSE(facade->changeNetConnection(row, row->infoItems().value(0)));
    ASSERT_EQ(conditions().size(), 1) << "the condition the monitor kept is still there";
    EXPECT_EQ(conditions()[0]->address(), QStringLiteral("10.0.0.9"));
    EXPECT_NE(facade->fwDataItemArray().value(0)->filterItem(), row->filterItem()) << "rows of the fetched table";

    monitor.manager->refuse = false;
    monitor.manager->refuseIndex = true;
    EXPECT_FALSE(facade->changeNetConnection(row, nullptr));
    // The two refused edits above left no entry either, so the list being empty covers the whole
    // test up to here.
    EXPECT_TRUE(monitor.manager->calls.isEmpty()) << "no condition without an index";
    // Callers have to expect null here; a condition without an index from the monitor is not made.
    EXPECT_EQ(facade->createConditionItem(nullptr, kMailExe), nullptr);

    monitor.manager->refuseIndex = false;
    monitor.reachable = false;
    EXPECT_FALSE(facade->changeNetConnection(row, nullptr));
    EXPECT_EQ(monitor.backgroundRegistrations, 1) << "a lost link registers again in the background";
    EXPECT_EQ(facade->fwDataItemArray().value(0)->filterItem()->filterCondition().size(), 1);
}

TEST_F(FirewallFacadeTest, ConditionsFromRecords) {
    auto facade = start();
    struct Case {
        QxFWTcpLogRef log;
        // Raw server type: 1 for a host name, 3 for an IP address and 0 for the any-address
        // condition made without a record.
        int32_t kind;
        QString address;
        int protocol;
    };
    auto log = [](const QString& host, const QString& ip, int protocol) {
        auto l = std::make_shared<QxFWTcpLog>();
        l->remoteHost = host;
        l->remoteIp = ip;
        l->protocol = protocol;
        l->remotePort = 25;
        l->domain = 2;
        l->pidLayer = 1;
        return l;
    };
    // The first record has both a host name and an IP, and the name wins. Protocols 6, 17 and 1
    // are kept, while 58 becomes 0. The null record gives an empty address with port and protocol
    // 0.
    const QList<Case> cases{{log(QStringLiteral("mx.example"), QStringLiteral("10.1.1.1"), 6), 1, "mx.example", 6},
                            {log({}, QStringLiteral("10.1.1.1"), 17), 3, "10.1.1.1", 17},
                            {log({}, QStringLiteral("10.1.1.1"), 1), 3, "10.1.1.1", 1},
                            {log({}, QStringLiteral("10.1.1.1"), 58), 3, "10.1.1.1", 0},
                            {nullptr, 0, {}, 0}};
    for (const auto& c : cases) {
        const auto made = facade->createConditionItem(c.log, kMailExe);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->serverType(), c.kind);
        EXPECT_EQ(made->address(), c.address);
        EXPECT_EQ(made->protocl(), c.protocol);
        EXPECT_EQ(made->port(), c.log ? 25 : 0);
        EXPECT_EQ(made->index(), 8);
        // A new condition allows by default; turning it into a denial is a separate step.
        EXPECT_EQ(made->connectType(), QxConditionItem::kConnectAllow);
        EXPECT_TRUE(made->isOn());
        EXPECT_FALSE(made->untilQuit());
    }

    // The process's own path goes with the condition only when it is not the executable.
    auto own = log({}, QStringLiteral("10.1.1.1"), 6);
    // A live process is needed because its path is looked up from the pid, and the test's own
    // process is sure to exist.
    own->pid = ::getpid();
    const QString running = QxPathUtils::convertPathByPid(::getpid());
    ASSERT_FALSE(running.isEmpty());
    // Executable and process path are equal here, so storing the path again would add nothing.
    EXPECT_TRUE(facade->createConditionItem(own, running)->selfPath().isEmpty());
    EXPECT_EQ(facade->createConditionItem(own, kMailExe)->selfPath(), running);
    EXPECT_EQ(facade->createConditionItem(own, kMailExe)->pidLayer(), 1);
}

TEST_F(FirewallFacadeTest, GroupsNotReportedForTenMinutesAreDropped) {
    auto clock = std::make_shared<vb::ManualClock>();
    // Installed before the facade is built, so that the times it records come from the manual
    // clock from the start.
    vb::ScopedClock installed(clock);
    auto facade = start();
    monitor.sendGroups({group(kCurl, QStringLiteral("curl"), {}), group(kMailApp, QStringLiteral("Mail"), {})});
    clock->advance(std::chrono::minutes(9));
    // Reports Mail again at minute 9, which renews its time; curl stays at minute 0.
    monitor.sendGroups({group(kMailApp, QStringLiteral("Mail"), {})});
    clock->advance(std::chrono::minutes(1));
    // At minute 10 curl is exactly ten minutes old and goes, so the limit itself counts as
    // expired, while Mail is one minute old and stays. The batch is empty, which shows that old
    // groups are dropped even when nothing new is reported.
    monitor.sendGroups({});
    EXPECT_EQ(names(facade->fwDataItemArray()), QStringList{QStringLiteral("Mail")});
    EXPECT_EQ(names(snapshots[1]), (QStringList{QStringLiteral("curl"), QStringLiteral("Mail")}));
}

TEST_F(FirewallFacadeTest, RegistersAgainAfterEveryRegistrationEnd) {
    monitor.reachable = false;
    auto facade = start();
    EXPECT_EQ(monitor.registrations, 0);
    // With the monitor out of reach the constructor still succeeds and leaves the registration to
    // a background attempt.
    EXPECT_EQ(monitor.backgroundRegistrations, 1);

    const QString didEnd = QString::fromLatin1(kRegisterNetClientDidEnd);
    const QString outcome = QString::fromLatin1(QxNotificationObjectKey);
    monitor.reachable = true;
    // The outcome travels in the notification's user info, and the facade has to read it before it
    // registers.
    center.postNotificationName(didEnd, nullptr, {{outcome, false}});
    EXPECT_EQ(monitor.registrations, 0) << "a registration that failed";
    center.postNotificationName(didEnd, nullptr, {{outcome, true}});
    EXPECT_EQ(monitor.registrations, 1);
    center.postNotificationName(didEnd, nullptr, {{outcome, true}});
    EXPECT_EQ(monitor.registrations, 2) << "also when the first registration had worked";

    // The monitor's switch.
    vb::ObserverToken watch = center.observe(QString::fromLatin1(kSecurityFileMonKextLoadNotify), nullptr,
                                             [&](const vb::Notification& n) { EXPECT_EQ(n.object, facade.get()); });
    ASSERT_TRUE(monitor.delegate->call(QStringLiteral("fireWallSwitch:"), {true}));
    // A switch message from the monitor is also written to the user defaults, where the static
    // getter reads it.
    EXPECT_TRUE(QxSecurity::fileMonKextLoad(defaults));
}

TEST_F(FirewallFacadeTest, TheSwitchIsStoredAndAnnouncedOnlyWhenTheMonitorTookIt) {
    int announced = 0;
    // The static function posts with the class object as sender, whereas a facade announces the
    // monitor's switch with itself, so this observer filters on the class object.
    vb::ObserverToken watch = center.observe(QString::fromLatin1(kSecurityFileMonKextLoadNotify),
                                             QxSecurity::classObject(), [&](const vb::Notification&) { ++announced; });
    struct Case {
        bool on;
        bool taken;
        bool stored;
        // A running total over the cases, not a count for each one.
        int announced;
    };
    // Traced in order: on is taken, so true is stored and announced; off is refused, so the stored
    // true and the count of 1 stay; off is taken, so false is stored and the count reaches 2.
    for (const Case& c : {Case{true, true, true, 1}, Case{false, false, true, 1}, Case{false, true, false, 2}}) {
        // The callable plays the monitor, and its answer is both returned and used to decide
        // whether anything is stored.
        const bool answer = QxSecurity::startFileMonKext(c.on, defaults, center, [&](bool) { return c.taken; });
        EXPECT_EQ(answer, c.taken);
        EXPECT_EQ(QxSecurity::fileMonKextLoad(defaults), c.stored);
        EXPECT_EQ(announced, c.announced);
    }
}

}  // namespace

// What the monitor says of the firewall reaches the facade's state and one
// notice a change: observing only with its reason, a failed start, the switch.
TEST_F(FirewallFacadeTest, TheMonitorsModeAndFailuresAreKeptAndAnnounced) {
    auto facade = start();
    int notices = 0;
    vb::ObserverToken watch =
        center.observe(QString::fromLatin1(kQxSecurityFWModeChanged), nullptr, [&](const vb::Notification& n) {
            EXPECT_EQ(n.object, facade.get());
            ++notices;
        });
    // ASSERT_TRUE leaves just this lambda on failure, so the test goes on to the checks that
    // follow; the selector in the message tells which call failed.
    auto say = [&](const char* selector, const QVariantList& args) {
        ASSERT_TRUE(monitor.delegate->call(QString::fromLatin1(selector), args)) << selector;
    };
    const QString longText(2000, u'x');
    // One message from the monitor and the full state expected after it. The notices field is the
    // total so far, so a step that repeats the previous total must not have announced anything.
    struct Step {
        const char* selector;
        QVariantList args;
        const char* mode;
        QString reason;
        QString error;
        int notices;
    };
    // A repeated or unknown mode changes nothing, so the total stays at 2. Switching off clears
    // the reason. A failure's text outlives a further "off" (still 4) and is cleared by "on" (7).
    // Blank text is replaced by "unknown error", long text is cut to kReasonLimit, and a reason
    // sent along with "on" is dropped.
    const Step steps[] = {
        {"fireWallSwitch:", {true}, "on", {}, {}, 1},
        {"fireWallMode:reason:", {"observing only", "not root"}, "observing only", "not root", {}, 2},
        {"fireWallMode:reason:", {"observing only", "not root"}, "observing only", "not root", {}, 2},
        {"fireWallMode:reason:", {"sideways", "?"}, "observing only", "not root", {}, 2},
        {"fireWallSwitch:", {false}, "off", {}, {}, 3},
        {"fireWallSwitchFailed:", {"the kernel host did not start"}, "off", {}, "the kernel host did not start", 4},
        {"fireWallSwitch:", {false}, "off", {}, "the kernel host did not start", 4},
        {"fireWallSwitchFailed:", {"  "}, "off", {}, "unknown error", 5},
        {"fireWallSwitchFailed:", {longText}, "off", {}, longText.left(QxSecurity::kReasonLimit), 6},
        {"fireWallSwitch:", {true}, "on", {}, {}, 7},
        {"fireWallMode:reason:", {"on", "ignored while filtering"}, "on", {}, {}, 7},
    };
    for (const Step& s : steps) {
        // The argument is cut to 40 characters so that the 2000-character text does not fill the
        // failure output.
        SCOPED_TRACE(s.selector + (" " + s.args.value(0).toString().left(40).toStdString()));
        say(s.selector, s.args);
        EXPECT_EQ(facade->fireWallMode(), QString::fromLatin1(s.mode));
        EXPECT_EQ(facade->fireWallModeReason(), s.reason);
        EXPECT_EQ(facade->fireWallSwitchError(), s.error);
        EXPECT_EQ(notices, s.notices);
    }
    say("fireWallSwitchFailed:", {"no queue"});
    facade->clearFireWallSwitchError();
    EXPECT_TRUE(facade->fireWallSwitchError().isEmpty()) << "dismissed";
    // The steps ended at 7; the new failure and its dismissal each add one.
    EXPECT_EQ(notices, 9);
}
