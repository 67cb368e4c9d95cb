// The trojan section (the download monitor's switch against a scripted
// monitor, the count line of the download log, the logs page over the trojan
// page) and the security home (its counters, its three views and the
// navigation its controls ask for), over real log stores on a fixture root and
// the security facade of a scripted firewall monitor; pictures against
// tests/references/security/section.
#include <gtest/gtest.h>

#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"
#include "platform/defaults/keys.h"
#include "tests/QxSecurity/firewall_fixture.h"
#include "tests/VelbrinTarvonZd/security_logs_fixture.h"
#include "tests/support/printers.h"

namespace {

using namespace vb::test::firewall;

// The main window as the security home sees it: the entries it is asked to select.
struct Navigation : QxPageHost {
    // Just the two security entries append here and the other overrides stay silent, so a test can
    // compare the whole list with the requests it expects, in their order.
    QStringList asked;
    void setCurrentSelectedItem(int) override {}
    void setAnimationItem(int, bool) override {}
    void changeToCleaner() override {}
    void changeToSecurity() override {}
    void setFileMonStat(bool) override {}
    void changeToSecurityTrojan() override { asked << "trojan"; }
    void changeToSecurityFirewall() override { asked << "firewall"; }
};

// The section, its defaults and the logs controller come from the base fixture. What is added here
// records the two sides the section talks to: the requests to the download monitor in asked, and
// the posts on the center in switchPosts and counted.
class SecuritySectionTest : public SecurityLogsFixture {
protected:
    void SetUp() override {
        SecurityLogsFixture::SetUp();
        // Observing with neither a name nor a sender lets one callback sort the posts by n.name.
        // It is registered before the section gets the center, so the count posted while the view
        // loads is caught as well.
        posted = center.observe(QString(), nullptr, [this](const vb::Notification& n) {
            if (n.name == "OnlineDownScanChangeNotify") ++switchPosts;
            // A post without the count key is left out, because an absent value would convert to 0
            // and look like a real count of zero.
            if (n.name == "ReloadIntrodutNotify" && n.userInfo.contains("DetectedFileCount"))
                counted << n.userInfo.value("DetectedFileCount").toULongLong();
        });
        section->setNotificationCenter(&center);
        // Records the request, then answers for the monitor: switching off is accepted whatever
        // takes says, switching on is accepted while takes is true. With on true and takes false
        // the answer is false, a refusal.
        section->setFileMonServer([this](bool on) {
            asked << on;
            return !on || takes;
        });
    }
    QString onText() const { return section->fileMonOnText()->text(); }

    vb::NotificationCenter center;
    vb::ObserverToken posted;
    QList<bool> asked;
    bool takes = true;
    int switchPosts = 0;
    QList<quint64> counted;
};

TEST_F(SecuritySectionTest, AtLoadTheStoredSwitchDecidesWhetherTheMonitorIsAsked) {
    // First start: the registered YES asks the monitor to switch on.
    section->view();
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_TRUE(section->fileMonSwitchIsOn());
    EXPECT_EQ(onText(), text("Security-1-3-1"));
    EXPECT_EQ(switchPosts, 0);
}

TEST_F(SecuritySectionTest, AStoredNoAtLoadAsksNothingAndShowsOff) {
    defaults.setBool(false, QxKey::FileMonStart);
    section->view();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(section->fileMonSwitchIsOn());
    EXPECT_EQ(onText(), text("Security-1-3-2"));
}

TEST_F(SecuritySectionTest, SwitchingFromOutsideTakesTheNegationAndARefusalStaysOff) {
    defaults.setBool(false, QxKey::FileMonStart);
    section->view();
    // The steps build on one another, starting from off. Passing false asks for on and is
    // accepted; passing true then asks for off; passing false again asks for on, is refused, and
    // the switch, the stored setting and the text stay at off.
    const struct {
        bool stat;
        bool takes;
        bool on;
        QString text;
    } steps[] = {{false, true, true, text("Security-1-3-1")},
                 {true, true, false, text("Security-1-3-2")},
                 {false, false, false, text("Security-1-3-2")}};
    int posts = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.stat);
        takes = s.takes;
        asked.clear();
        section->setFileMonStat(s.stat);
        EXPECT_EQ(asked, QList<bool>{s.stat == false});
        EXPECT_EQ(section->fileMonSwitchIsOn(), s.on);
        EXPECT_EQ(defaults.boolForKey(QxKey::FileMonStart), s.on);
        EXPECT_EQ(onText(), s.text);
        // One post for each step, the refused one included: the total is 3 after the last step
        // although the switch changed just twice.
        EXPECT_EQ(switchPosts, ++posts);
    }
}

TEST_F(SecuritySectionTest, TheCountLineColoursTheCountAndFollowsTheDownloadLog) {
    section->view();
    ASSERT_FALSE(counted.isEmpty());
    EXPECT_EQ(counted.constLast(), 5u);
    QLabel* line = section->fileMonDetailText();
    EXPECT_EQ(line->text(), qxColouredCountText(qxFillFormat(text("Security-1-4"), "5"), 5));
    EXPECT_TRUE(line->text().contains("<span style=\"color: #4b89d0;\">5</span>"));
    EXPECT_GT(section->viewFileMonLogsButton()->frame().x(), line->x() + 15);

    // The log cleared from the logs page: "0", coloured, and 0 posted.
    section->viewFileMonLogs(nullptr);
    // The page was opened on the download log, so that is the log cleared. The line and the posted
    // count follow without the section's view being loaded again.
    logs->clearLogsButton()->performAction();
    EXPECT_EQ(counted.constLast(), 0u);
    EXPECT_TRUE(line->text().contains("<span style=\"color: #4b89d0;\">0</span>"));
    // A text without the count's digits shows without colour.
    EXPECT_EQ(qxColouredCountText("none <b>", 3), "none &lt;b&gt;");
}

TEST_F(SecuritySectionTest, TheLogsPageLiesOverTheTrojanPageUntilAScanIsAsked) {
    section->view();
    section->viewFileMonLogs(section->viewFileMonLogsButton());
    EXPECT_EQ(logs->view()->superview(), section->contentView());
    // The trojan page is hidden rather than taken out of the content view, so closing the logs has
    // to show it again as well as remove the logs view.
    EXPECT_TRUE(section->trojanController()->view()->isHidden());
    EXPECT_EQ(logs->logsDisplay(), QxLogsController::FileMonLogs);

    section->startQuickScan();
    EXPECT_EQ(logs->view()->superview(), nullptr);
    EXPECT_FALSE(section->trojanController()->view()->isHidden());
    EXPECT_EQ(section->lastRequest(), QxSecuityViewController::Request::QuickScan);
    section->trojanController()->stopAction(nullptr);
}

// Adds a home with a trojan section of its own, apart from the base fixture's section; the two
// share defaults, center and the logs facade. The firewall side gets a second scripted monitor.
class SecurityHomeTest : public SecuritySectionTest {
protected:
    void SetUp() override {
        SecuritySectionTest::SetUp();
        QxFilterItem::registerArchiveClass();
        // The home is expected to start at zero, while the fixture's download log gives 5
        // elsewhere in these tests, so the log is emptied before the home is built.
        facade->removeAllFileMonLogs();
        firewall = std::make_unique<QxSecurity>(monitor2.link(), defaults, center);
        QxFirewallServices services;
        services.facade = firewall.get();
        services.center = &center;
        services.firewallOn = [this] { return firewallOn; };
        // The state is changed before the post, so an observer that answers the post by calling
        // firewallOn reads the new value.
        services.switchFirewall = [this](bool on) {
            firewallOn = on;
            center.postNotificationName(QLatin1String(kSecurityFileMonKextLoadNotify));
            return true;
        };
        home = std::make_unique<QxSecuityHomeViewController>(nullptr, defaults, services);
        home->setHost(&navigation);
        QxSecuityViewController* trojans = home->trojanVC();
        trojans->setLogsFacade(facade.get());
        // Accepts each request and records nothing, so asked stays out of the home tests. It is
        // set before the view is loaded, because loading a trojan section asks its server when the
        // stored switch is on.
        trojans->setFileMonServer([](bool) { return true; });
        home->view();
    }
    // The home goes first because its services hold a plain pointer to the firewall; the base
    // fixture's parts, which both use, go last.
    void TearDown() override {
        home.reset();
        firewall.reset();
        SecuritySectionTest::TearDown();
    }
    QString record(const char* key, int n) const {
        return qxColouredCountText(qxFillFormat(text(key), QString::number(n)), n);
    }

    ScriptedMonitor monitor2;
    std::unique_ptr<QxSecurity> firewall;
    std::unique_ptr<QxSecuityHomeViewController> home;
    Navigation navigation;
    bool firewallOn = true;
};

TEST_F(SecurityHomeTest, TheCountersStartAtZeroAndFollowTheirPosts) {
    using Home = QxSecuityHomeViewController;
    EXPECT_EQ(home->shown(), Home::Shown::Home);
    EXPECT_EQ(home->trojanStatField()->text(), record("Security-trojan-record", 0));
    EXPECT_EQ(home->firewallStatField()->text(), record("Security-firewall-record", 0));

    center.postNotificationName("ReloadIntrodutNotify", nullptr, {{"DetectedFileCount", 3}});
    EXPECT_EQ(home->trojanStatField()->text(), record("Security-trojan-record", 3));
    // The same count again builds nothing; a post without the count changes nothing.
    home->trojanStatField()->setText("kept");
    // The label text was replaced by hand, so a rebuild would show by overwriting it. The stored
    // count is still 3, which is why this post leaves the label alone.
    center.postNotificationName("ReloadIntrodutNotify", nullptr, {{"DetectedFileCount", 3}});
    center.postNotificationName("ReloadIntrodutNotify");
    EXPECT_EQ(home->trojanStatField()->text(), "kept");
    EXPECT_EQ(home->trojanCount(), 3);
    center.postNotificationName("ReloadIntrodutNotify", nullptr, {{"DetectedFileCount", 0}});
    EXPECT_EQ(home->trojanStatField()->text(), record("Security-trojan-record", 0));

    // The firewall page's count of blocked applications; switching off sets 0.
    monitor2.table = {rule("/usr/bin/wget", {condition(QxConditionItem::kServerAny, {}, 0, 0, 2)})};
    monitor2.sendTable();
    EXPECT_EQ(home->firewallCount(), 1);
    EXPECT_EQ(home->firewallStatField()->text(), record("Security-firewall-record", 1));
    home->firewallVC()->globalSwitch()->setOn(true);
    home->firewallVC()->swithChange(home->firewallVC()->globalSwitch());
    EXPECT_EQ(home->firewallCount(), 0);
    EXPECT_EQ(home->firewallStatField()->text(), record("Security-firewall-record", 0));
}

TEST_F(SecurityHomeTest, TheViewsSwitchWithTheirHeaderAndControlsAskTheNavigation) {
    using Home = QxSecuityHomeViewController;
    home->showTrojan(nullptr);
    EXPECT_EQ(home->shown(), Home::Shown::Trojan);
    EXPECT_EQ(home->trojanVC()->view()->superview(), home->documentView());
    EXPECT_EQ(home->homeView()->superview(), nullptr);
    EXPECT_EQ(home->titleField()->text(), vb::localString("Security-trojan", kApp));
    EXPECT_TRUE(navigation.asked.isEmpty());
    // A home control while the trojan view shows still asks for the entry.
    home->trojanButton()->performAction();
    EXPECT_EQ(navigation.asked, QStringList{"trojan"});
    home->firewallButton()->performAction();
    EXPECT_EQ(navigation.asked, (QStringList{"trojan", "firewall"}));
    EXPECT_EQ(home->firewallVC()->view()->superview(), home->documentView());
    EXPECT_EQ(home->trojanVC()->view()->superview(), nullptr);
    EXPECT_EQ(home->titleField()->text(), vb::localString("Security-firewall", kApp));

    // The logs request from the main window shows the trojan view with the logs.
    home->viewFileMonLogs(nullptr);
    EXPECT_EQ(home->shown(), Home::Shown::Trojan);
    EXPECT_TRUE(home->trojanVC()->logsShown());
    home->showHome(nullptr);
    EXPECT_FALSE(home->trojanVC()->logsShown());
    EXPECT_EQ(home->homeView()->superview(), home->documentView());
    // Still the two requests of the buttons: neither viewFileMonLogs nor showHome asks the host
    // for an entry.
    EXPECT_EQ(navigation.asked.size(), 2);
}

TEST_F(SecurityHomeTest, PicturesOfTheHomeAndTheTrojanSectionMatchTheirReferences) {
    window->setContentView(home->view());
    center.postNotificationName("ReloadIntrodutNotify", nullptr, {{"DetectedFileCount", 12}});
    QStringList files{writeSecurityShot(window.get(), "security-home")};
    home->showTrojan(nullptr);
    files << writeSecurityShot(window.get(), "trojan-section-on");
    // The argument is negated: true asks for off, which gives the second picture of the section
    // its state.
    home->setFileMonStat(true);
    files << writeSecurityShot(window.get(), "trojan-section-off");
    EXPECT_TRUE(vb::test::matchReferences(files, "security/section"));
}

}  // namespace
