// The facade against the monitor's own firewall server and rule manager in
// this process: registration, the rule table it sends, and allow/deny landing
// in the monitor's rules.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QxMonitor/QxMonitor/FireWall/QxFWKextManager.h"
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "QxSecurity/QxSecurity.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

const QString kMailApp = QStringLiteral("/Applications/Mail.app");
const QString kMailExe = QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail");

// Fields not named here, such as the byte counts, stay zero through the braces.
QByteArray record(uint64_t index, const QString& ip, int port) {
    QxFWNetData d{};
    d.index = index;
    d.setText(ip);
    d.port = port;
    d.domain = 2;
    d.protocol = 6;
    d.display = 1;
    return d.toData();
}

TEST(FirewallFacadeWithMonitor, EditsLandInTheMonitorsRules) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    root.appBundle(kMailApp);
    QTemporaryDir dir;
    // The monitor's objects share this centre and the facade gets another one below, so a
    // notification posted on one side cannot reach the other. The two sides meet only in serve and
    // in calls to the delegate.
    vb::NotificationCenter monitorCenter;
    QxFirewallManager rules(std::make_unique<QxFirewallDao>(dir.filePath(QStringLiteral("fwData.sql"))), monitorCenter);
    QxFWKextManager kernel(rules, monitorCenter);
    QxFWNetServer server(rules, kernel, monitorCenter);

    auto mail = QxFilterItem::initWithPath(kMailExe, {});
    auto blocked = std::make_shared<QxConditionItem>();
    blocked->setServerType(QxConditionItem::kServerIp);
    blocked->setAddress(QStringLiteral("10.0.0.9"));
    blocked->setPort(80);
    blocked->setProtocl(6);
    blocked->setConnectType(QxConditionItem::kConnectDeny);
    blocked->setIsOn(true);
    // The highest index in use. The condition added later is expected to get 4 + 1 = 5.
    blocked->setIndex(4);
    mail->addCondition(blocked);
    // Stored before the facade exists, so that the rule is already part of the table sent on
    // registration.
    rules.addFilterRule(mail);

    // The monitor's server object as the network client reaches it.
    auto serve = [&](const QString& selector, const QVariantList& args) -> vb::CallResult {
        if (selector == QLatin1String("registerFireWallDelegate:")) {
            // The delegate has to be set first, because the table and the firewall state sent by
            // the next two calls go to it.
            server.setServerDelegate(vb::distantObjectFrom(args.value(0)));
            server.loadFireWallRuleData();
            server.tellFireWallState();
            return {};
        }
        if (selector == QLatin1String("fireWallManagerDelegate"))
            return {vb::objectValue(server.shareFireWallManagerDelegate()), {}, {}};
        return vb::CallResult::failure(vb::CallError::NoSuchMethod, selector);
    };
    vb::NotificationCenter center;
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.test.fwmonitor"),
                              root.host(QStringLiteral("~/Library/Preferences/fwmonitor.plist")));
    // Starting from true makes the later check for false meaningful: the value can only have
    // changed because the monitor's state arrived.
    defaults.setBool(true, QxKey::kSecurityFileMonKextLoad);  // as the last run left it
    // Constructing the facade is enough to register; the checks below find the table without a
    // further call.
    QxSecurity facade({serve, [] { return true; }, [] {}}, defaults, center);
    ASSERT_EQ(facade.ruleItemDict().keys(), QStringList{kMailExe}) << "the table came on registration";
    EXPECT_FALSE(QxSecurity::fileMonKextLoad(defaults)) << "and that the firewall does not run";
    EXPECT_EQ(facade.fireWallMode(), QString::fromLatin1(kQxFirewallModeOff));

    // The group names the bundle, while the rule is stored under the executable inside it. The row
    // must still find its rule, which is why the fixture holds a real bundle.
    ASSERT_TRUE(server.serverDelegate()->call(
        QStringLiteral("requstLogsItemWithData:"),
        {QVariant(QVariantList{QVariantMap{
            {QStringLiteral("processPath"), kMailApp},
            {QStringLiteral("processName"), QStringLiteral("Mail")},
            {QStringLiteral("tcpLog"),
             QVariantList{record(1, QStringLiteral("10.0.0.9"), 80), record(2, QStringLiteral("10.0.0.7"), 25)}}}})}));
    // value(0) gives a null reference when there is no row, so the next check fails cleanly
    // instead of reading past the list.
    QxFWDataItemRef row = facade.fwDataItemArray().value(0);
    ASSERT_TRUE(row && row->filterItem());
    ASSERT_EQ(row->disableType(), 1);
    ASSERT_EQ(row->infoItems().size(), 2);
    QxFWInfoItemRef open;
    for (const auto& line : row->infoItems())
        if (!line->condition()) open = line;
    ASSERT_NE(open, nullptr);

    // The line has no condition yet, so the change adds one.
    ASSERT_TRUE(facade.changeNetConnection(row, open));
    // Reads the monitor's rules afresh at each call. A missing rule and a rule without conditions
    // both give an empty list, which is why the end of the test also asks whether the key is
    // there.
    auto monitorConditions = [&] {
        QStringList out;
        const auto all = rules.getAllFilterItem();
        if (all.contains(kMailExe))
            for (const auto& c : all.value(kMailExe)->filterCondition()) out.append(c->address());
        return out;
    };
    EXPECT_EQ(monitorConditions(), (QStringList{QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.7")}));
    EXPECT_EQ(facade.ruleItemDict().value(kMailExe)->filterCondition().last()->index(), 5) << "after the highest";

    // The row is fetched again so that the next step works on the facade's state after the edit.
    row = facade.fwDataItemArray().value(0);
    QxFWInfoItemRef first;
    // Both lines carry a condition by now, so the address has to tell them apart.
    for (const auto& line : row->infoItems())
        if (line->address() == QLatin1String("10.0.0.9")) first = line;
    ASSERT_TRUE(first && first->condition());
    // This time the line has a condition, and the same call takes it away; only the one added
    // above remains.
    ASSERT_TRUE(facade.changeNetConnection(row, first));
    EXPECT_EQ(monitorConditions(), QStringList{QStringLiteral("10.0.0.7")});

    // Without a line the change is for the whole program. The state between the two calls is not
    // checked, only that no rule is left after the second.
    ASSERT_TRUE(facade.changeNetConnection(facade.fwDataItemArray().value(0), nullptr));
    ASSERT_TRUE(facade.changeNetConnection(facade.fwDataItemArray().value(0), nullptr));
    EXPECT_TRUE(monitorConditions().isEmpty()) << "the whole rule went";
    EXPECT_FALSE(rules.getAllFilterItem().contains(kMailExe));
    EXPECT_TRUE(facade.ruleItemDict().isEmpty());
    // The facade is declared after the server and so destroyed before it. Clearing the delegate
    // keeps the server from holding on to an object whose facade is gone.
    server.setServerDelegate(nullptr);
}

}  // namespace
