// The firewall page and its detail view over the real security facade and a
// scripted monitor (rows from the groups and rules it sends, edits recorded by
// its rule manager), a scripted firewall switch and a manual clock for the
// slides; the dimmed ground's clicks; the speed texts; pictures against
// tests/references/security/firewall.
#include <gtest/gtest.h>

#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/QxController/QxFirewall/QxFWOutlineView.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFirewallViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/event.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "tests/QxSecurity/firewall_fixture.h"
#include "tests/VelbrinTarvonZd/security_logs_fixture.h"
#include "tests/support/printers.h"

namespace {

using namespace vb::test::firewall;
using Page = QxFirewallViewController;
using Info = QxFWInfoViewController;

// Mail is an application bundle, which SetUp creates on the fixture's disk. The other three are
// plain command paths that SetUp does not create.
const QString kMail = QStringLiteral("/Applications/Mail.app");
const QString kCurl = QStringLiteral("/usr/bin/curl");
const QString kWget = QStringLiteral("/usr/bin/wget");
const QString kSsh = QStringLiteral("/usr/bin/ssh");
const char* const kUp = kAscendingSortIndicator;
const char* const kDown = kDescendingSortIndicator;

// A group with its own bytes sent.
QVariantMap sending(const QString& path, const QString& name, quint64 sent, const QList<Record>& records) {
    // The bytes sent are set on the group itself and are independent of its connection records, so
    // a test can change a row's total without touching its lines.
    QVariantMap g = group(path, name, records);
    g.insert(QStringLiteral("totalOut"), sent);
    return g;
}

// The facade is built in SetUp but the page only when a test calls makePage(), so that a test can
// store settings first and check that the page reads them while it is set up.
class FirewallPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
        QxFilterItem::registerArchiveClass();
    }

    void SetUp() override {
        root.appBundle(kMail);
        // The observer is registered before the facade exists, so a count posted during the
        // facade's start would be recorded as well. The number travels in the notification's user
        // info under "object".
        counts = center.observe(QLatin1String(kSecurityHomeTrojanNotify), nullptr, [this](const vb::Notification& n) {
            blockedCounts.append(n.userInfo.value(QStringLiteral("object")).toInt());
        });
        // Rules: curl has one blocked connection (inactive, no traffic), wget
        // is blocked as a whole (closed).
        monitor.table = {rule(kCurl, {condition(QxConditionItem::kServerIp, "10.0.0.9", 80, 6, 1)}),
                         rule(kWget, {condition(QxConditionItem::kServerAny, {}, 0, 0, 2)})};
        facade = std::make_unique<QxSecurity>(monitor.link(), defaults, center);
    }

    void TearDown() override {
        // The order matters: the window shows the page's view, and the page works with a bare
        // pointer to the facade, so each goes before the thing it depends on.
        window.reset();
        page.reset();
        facade.reset();
    }

    void makePage() {
        QxFirewallServices services;
        services.facade = facade.get();
        services.center = &center;
        // The page gets a function and not a value, so each call reads the flag as it is then.
        // Tests can change firewallOn behind the page's back.
        services.firewallOn = [this] { return firewallOn; };
        // Each request is recorded first, also one that is refused. A refusal returns false,
        // leaves the flag alone and posts nothing, so the page has to put its switch right by
        // itself.
        services.switchFirewall = [this](bool on) {
            asked.append(on);
            if (!switchTakes) return false;
            firewallOn = on;
            // The flag is changed before the notification goes out, so a listener that asks
            // firewallOn() gets the new state. The page may receive this while it is still inside
            // its own call to the switch.
            center.postNotificationName(QLatin1String(kSecurityFileMonKextLoadNotify));
            return true;
        };
        page = std::make_unique<Page>(defaults, services);
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 600, 440));
        window->setContentView(page->view());
        window->orderFront();
    }
    // Mail and ssh active (ssh sends more), curl inactive, wget closed.
    void sendRows() {
        // Mail's four records cover the cases of the detail view: TCP, UDP, ICMP and an unlisted
        // protocol, and one line with port 0. The last two numbers of a record are its port and
        // protocol. curl and wget are not sent here; their rows come from the rules set in SetUp.
        monitor.sendGroups({sending(kMail, "Mail", 500,
                                    {{1, "10.0.0.1", false, 443, 6},
                                     {2, "10.0.0.2", false, 0, 17},
                                     {3, "10.0.0.3", false, 53, 1},
                                     {4, "10.0.0.4", false, 5, 58}}),
                            sending(kSsh, "ssh", 3000, {{5, "10.0.0.5", false, 22, 6}})});
    }
    QStringList shown() const {
        QStringList out;
        for (const auto& row : page->fwDataArray()) out << row->name();
        return out;
    }
    QString indicators() const {
        QString out;
        // One character stands for each column: '-' for no arrow, '^' for ascending, 'v' for
        // descending. "--v----" means that the third of the seven columns sorts descending, and a
        // second arrow left behind would show as well.
        for (int c = 0; c < Page::ColumnCount; ++c) {
            const QString i = page->sortHeader().indicator(c);
            out += i.isEmpty() ? u'-' : i == QLatin1String(kUp) ? u'^' : u'v';
        }
        return out;
    }
    void clickFilter(vb::cells::Button* button, int state) {
        // The state is set before the handler is called, as the handler reads the new state from
        // the button.
        button->setState(state);
        page->statusFilterClick(button);
    }
    void selectRow(int row) {
        page->listView()->selectionModel()->select(page->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int selectedRow() const {
        const QModelIndexList rows = page->listView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Opens the detail of a shown row and lets the slide end.
    void openDetail(int row) {
        // The button's tag tells the page which shown row was clicked. It is an index into the
        // filtered and sorted rows, so it is valid just for the list as it stands now.
        page->listView()->infoButton()->setTag(row);
        page->infoClick(page->listView()->infoButton());
        // Time moves only when the test moves it. The extra tenth of a second takes the clock
        // clearly past the end of the slide.
        clock->advanceSeconds(Page::kSlideSeconds + 0.1);
    }
    QString text(const char* key, int n) const { return qxFillFormat(qxSecText(key), QString::number(n)); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>(QDateTime::currentDateTimeUtc());
    // The manual clock is declared ahead of the facade, the page and the window, so it is in place
    // before they are made and is taken away after they are gone.
    vb::ScopedClock scoped{clock};
    vb::test::FixtureRoot root;
    // The settings file lies under the fixture's root, so stored filters neither come from nor
    // reach the settings of whoever runs the tests.
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.tarvon"),
                              root.host(QStringLiteral("~/Library/Preferences/com.velbrin.tarvon.plist"))};
    vb::NotificationCenter center;
    ScriptedMonitor monitor;
    std::unique_ptr<QxSecurity> facade;
    std::unique_ptr<Page> page;
    std::unique_ptr<vb::ui::Window> window;
    vb::ObserverToken counts;
    QList<int> blockedCounts;
    QList<bool> asked;
    bool firewallOn = true;
    bool switchTakes = true;
};

// The rows carry bytes per second; the speed text takes KB/s.
TEST(FirewallSpeedText, RowsInBytesPerSecondShowAsTheMonitorsSpeedText) {
    // The input is bytes per second and is divided by 1024 for the call: 1572864 becomes 1536
    // KB/s, shown as 1.5MB/s. The last row is 2^31 KB/s and shows 2097GB, not 2048, so one of the
    // two steps up from KB goes by 1000. NaN and negative speeds show as zero.
    const struct {
        float speed;
        const char* text;
    } cases[] = {{0, "0.0KB/s"},
                 {1023, "1.0KB/s"},
                 {1024, "1.0KB/s"},
                 {1572864, "1.5MB/s"},
                 {std::nanf(""), "0.0KB/s"},
                 {-5, "0.0KB/s"},
                 {float(1024.0 * 1024 * 1024 * 2048), "2097GB/s"}};
    for (const auto& c : cases) EXPECT_EQ(getSpeedByesStr(c.speed / 1024), QString::fromLatin1(c.text)) << c.speed;
}

TEST_F(FirewallPageTest, TheListStaysEmptyUntilTheFirstRowsAndCountsEveryRowWhateverTheFilter) {
    // The stored value says what to hide, while the buttons say what to show. With the active and
    // closed bits set, those two buttons must come up off and the remaining one on.
    defaults.setInteger(Page::HideActive | Page::HideClosed, QLatin1String(kQxFirewallFilterCondition));
    makePage();
    EXPECT_TRUE(page->fwDataArray().isEmpty());
    EXPECT_EQ(page->totalActiveField()->text(), "") << "set-up does not refresh";
    EXPECT_EQ(page->filterButtonActivity()->state(), 0);
    EXPECT_EQ(page->filterButtonLimit()->state(), 1);
    EXPECT_EQ(page->filterButtonClosed()->state(), 0);

    sendRows();
    EXPECT_EQ(shown(), QStringList{"curl"});
    // The totals are counted over the rows before the filter: Mail and ssh are active though
    // neither is shown, and the 3500 bytes further down are their 500 and 3000.
    EXPECT_EQ(page->totalActiveField()->text(), text("Security-firewall-1", 2));
    EXPECT_EQ(page->totalInactiveField()->text(), text("Security-firewall-2", 1));
    EXPECT_EQ(page->totalDisableField()->text(), text("Security-firewall-3", 1));
    EXPECT_TRUE(page->totalUpField()->text().endsWith(stringFromFileSize(3500)));
    EXPECT_EQ(blockedCounts.constLast(), 1);

    // Every button off: nothing shows, the totals still count every row.
    clickFilter(page->filterButtonLimit(), 0);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(page->totalActiveField()->text(), text("Security-firewall-1", 2));
    // All three hide bits are set: 1 + 2 + 4.
    EXPECT_EQ(defaults.integerForKey(QLatin1String(kQxFirewallFilterCondition)), 7);
    // Each step turns one more button on and so clears one bit: 7 loses 4 for closed and becomes
    // 3, then 1 for active, leaving 2, then the last. The steps build on each other and cannot be
    // reordered without new numbers.
    const struct {
        vb::cells::Button* button;
        int stored;
        QStringList rows;
    } steps[] = {{page->filterButtonClosed(), 3, {"wget"}},
                 {page->filterButtonActivity(), 2, {"wget", "ssh", "Mail"}},
                 {page->filterButtonLimit(), 0, {"wget", "ssh", "curl", "Mail"}}};
    for (const auto& s : steps) {
        clickFilter(s.button, 1);
        EXPECT_EQ(defaults.integerForKey(QLatin1String(kQxFirewallFilterCondition)), s.stored);
        EXPECT_EQ(shown(), s.rows);
    }
}

TEST_F(FirewallPageTest, NameDescendingAtStartAndEachHeaderSortsItsValue) {
    makePage();
    sendRows();
    // The comparison is case-sensitive: capital M sorts below the small letters, so Mail is last
    // in descending order. Ignoring case would put it before curl.
    EXPECT_EQ(shown(), (QStringList{"wget", "ssh", "curl", "Mail"}));
    EXPECT_EQ(indicators(), "v------");
    // The clicks add up. The first flips the name column the page starts with; a column not yet in
    // use starts ascending, and a second click on it turns it round. curl and wget have both sent
    // nothing, so they keep their order in both directions.
    const struct {
        int column;
        QStringList rows;
        const char* indicators;
    } steps[] = {
        {Page::NameColumn, {"Mail", "curl", "ssh", "wget"}, "^------"},
        {Page::UpTotalColumn, {"curl", "wget", "Mail", "ssh"}, "--^----"},
        {Page::UpTotalColumn, {"ssh", "Mail", "curl", "wget"}, "--v----"},
        // Equal values keep the facade's order (Mail, ssh, curl, wget).
        {Page::StatusColumn, {"Mail", "ssh", "curl", "wget"}, "-^-----"},
        {Page::ControlColumn, {"Mail", "ssh", "curl", "wget"}, "------^"},
        {Page::ControlColumn, {"wget", "curl", "Mail", "ssh"}, "------v"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.column);
        page->outlineViewDidClickTableColumn(s.column);
        EXPECT_EQ(shown(), s.rows);
        EXPECT_EQ(indicators(), s.indicators);
    }
    // Equal values compare equal.
    EXPECT_EQ(qxFwCompareNumbers(0, 0, true), 0);
    // The last argument is the direction. With false the sign is turned round, so the larger
    // number and the later text come first.
    EXPECT_EQ(qxFwCompareNumbers(2, 1, false), -1);
    EXPECT_EQ(qxFwCompareTexts("a", "b", false), 1);
}

TEST_F(FirewallPageTest, TheSelectionAndAnOpenDetailFollowTheirRowByName) {
    makePage();
    sendRows();
    selectRow(1);  // ssh
    // A second program, also named "ssh" but with another path, joins the list. The selection is
    // found again by name, which is ambiguous now.
    monitor.sendGroups({sending(kMail, "Mail", 500, {{1, "10.0.0.1", false, 443, 6}}),
                        sending(kSsh, "ssh", 3000, {{5, "10.0.0.5", false, 22, 6}}),
                        sending("/usr/bin/ssh2", "ssh", 10, {{6, "10.0.0.6", false, 22, 6}})});
    EXPECT_EQ(shown(), (QStringList{"wget", "ssh", "ssh", "curl", "Mail"}));
    EXPECT_EQ(selectedRow(), 1) << "the first row of the name";

    // The detail of Mail keeps following Mail's new row, also filtered out.
    openDetail(4);
    ASSERT_EQ(page->infoController()->infoItem()->name(), "Mail");
    clickFilter(page->filterButtonActivity(), 0);
    // Mail is active and active rows are hidden, so the detail has to find its row among all the
    // rows and not among the shown ones. Otherwise it would stop at the old 500 bytes.
    monitor.sendGroups({sending(kMail, "Mail", 900, {{1, "10.0.0.1", false, 443, 6}, {7, "10.0.0.7", false, 80, 6}})});
    EXPECT_FALSE(shown().contains("Mail"));
    EXPECT_EQ(page->infoController()->infoItem()->upFlow(), 900u);
    EXPECT_EQ(page->infoController()->itemArray().size(), 2);
}

TEST_F(FirewallPageTest, BlockingGoesThroughTheFacadeAndAnErrorChangesNothing) {
    makePage();
    sendRows();
    // An index of -1 means that no row was hit and must not reach the monitor.
    page->controlClick(-1);
    EXPECT_TRUE(monitor.manager->calls.isEmpty());
    // wget, blocked as a whole: allowing removes its rule.
    page->controlClick(0);
    ASSERT_EQ(monitor.manager->calls.size(), 1);
    EXPECT_EQ(monitor.manager->calls.at(0).first, "removeFilterRule:");

    // ssh, open: denying it as a whole reaches the monitor's rules.
    page->controlClick(0);
    // Index 0 is now ssh: wget had neither traffic nor, after the last click, a rule, so its row
    // has gone and the next one moved up.
    ASSERT_EQ(monitor.manager->calls.size(), 2);
    EXPECT_EQ(monitor.manager->calls.at(1).first, "addNewCondition:condition:");
    EXPECT_EQ(page->fwDataArray().value(0)->name(), "ssh");
    EXPECT_EQ(page->fwDataArray().value(0)->disableType(), QxFWDataItem::kDisableAll);

    // A refusal: the page changes nothing itself; the facade fetches the
    // monitor's whole table again and the rows follow it (wget is back).
    monitor.manager->refuse = true;
    // The count of registrations is noted because fetching the table again shows up as exactly one
    // more.
    const int registrations = monitor.registrations;
    page->controlClick(0);
    // The scripted manager adds nothing to its calls for a refused edit, so the number stays at 2.
    EXPECT_EQ(monitor.manager->calls.size(), 2);
    EXPECT_EQ(monitor.registrations, registrations + 1);
    EXPECT_EQ(shown(), (QStringList{"wget", "ssh", "curl", "Mail"}));
}

TEST_F(FirewallPageTest, TheSwitchFlipsBackWhenRefusedAndOffEmptiesTheListAndSlidesTheDetailOut) {
    makePage();
    EXPECT_TRUE(page->globalSwitch()->isOn());
    sendRows();
    // A refused switch-off: the switch shows on again, the rows stay.
    switchTakes = false;
    // The handler is called with the switch still in its old position: it reads on and asks for
    // off, which is the single false recorded below.
    page->globalSwitch()->setOn(true);
    page->swithChange(page->globalSwitch());
    EXPECT_EQ(asked, QList<bool>{false});
    EXPECT_TRUE(page->globalSwitch()->isOn());
    EXPECT_EQ(shown().size(), 4);

    openDetail(0);
    ASSERT_EQ(page->infoController()->view()->superview(), page->view());
    // The switch belongs to the page under the detail, so it is hidden while the detail is open
    // and has to come back when the detail leaves.
    EXPECT_TRUE(page->globalSwitch()->isHidden());
    // Earlier counts are dropped, so the last value checked below must come from the switching off
    // itself.
    blockedCounts.clear();
    switchTakes = true;
    page->globalSwitch()->setOn(true);
    page->swithChange(page->globalSwitch());
    EXPECT_FALSE(page->globalSwitch()->isOn());
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(page->totalActiveField()->text(), text("Security-firewall-1", 0));
    ASSERT_FALSE(blockedCounts.isEmpty());
    EXPECT_EQ(blockedCounts.constLast(), 0);
    EXPECT_TRUE(page->isAnimating()) << "the detail slides out";
    clock->advanceSeconds(Page::kSlideSeconds + 0.1);
    // The detail and the dimmed ground leave the page when the slide ends, not when it starts;
    // until then both are needed for the animation.
    EXPECT_EQ(page->infoController()->view()->superview(), nullptr);
    EXPECT_EQ(page->animationBGView()->superview(), nullptr);
    EXPECT_FALSE(page->globalSwitch()->isHidden());
    EXPECT_NE(page->infoController()->infoItem(), nullptr) << "the detail keeps its row";
}

TEST_F(FirewallPageTest, TheDetailSlidesInAndOutAndIgnoresClicksWhileItMoves) {
    makePage();
    sendRows();
    page->listView()->infoButton()->setTag(-1);
    page->infoClick(page->listView()->infoButton());
    // The detail's controller is made the first time a detail is opened, so a click without a row
    // leaves it null.
    EXPECT_EQ(page->infoController(), nullptr);

    page->listView()->infoButton()->setTag(3);
    page->infoClick(page->listView()->infoButton());
    ASSERT_NE(page->infoController(), nullptr);
    EXPECT_EQ(page->infoController()->infoItem()->name(), "Mail");
    EXPECT_TRUE(page->isAnimating());
    // Had this click been accepted, the detail would be on its way out. The frame checked after
    // the clock moves shows that it has arrived instead.
    page->bgClick(nullptr);  // ignored while sliding
    clock->advanceSeconds(Page::kSlideSeconds + 0.1);
    EXPECT_FALSE(page->isAnimating());
    EXPECT_EQ(page->infoController()->view()->frame(), page->view()->bounds());
    EXPECT_EQ(page->animationBGView()->superview(), page->view());

    // A line's block image reaches the facade with the row and the line.
    page->infoController()->controlClick(-1);
    EXPECT_TRUE(monitor.manager->calls.isEmpty());
    // Index 0 is a line of the detail and not a row of the page. Blocking it adds a condition for
    // that connection.
    page->infoController()->controlClick(0);
    ASSERT_EQ(monitor.manager->calls.size(), 1);
    EXPECT_EQ(monitor.manager->calls.at(0).first, "addNewCondition:condition:");

    page->infoController()->closeButton()->performAction();
    EXPECT_TRUE(page->isAnimating());
    clock->advanceSeconds(Page::kSlideSeconds + 0.1);
    EXPECT_EQ(page->infoController()->view()->superview(), nullptr);
    // Closing by the button lets go of the row, unlike the slide-out caused by switching the
    // firewall off, which keeps it.
    EXPECT_EQ(page->infoController()->infoItem(), nullptr);
}

TEST_F(FirewallPageTest, TheDetailListsLinesWithAddressProtocolAndCounters) {
    makePage();
    sendRows();
    openDetail(3);  // Mail
    Info* info = page->infoController();
    // The texts are read through the model, as the view gets them, so both the order and the
    // formatting are checked.
    auto column = [info](int c) {
        QStringList out;
        for (int r = 0; r < info->model()->rowCount(); ++r) out << info->model()->index(r, c).data().toString();
        return out;
    };
    // Address descending at start; ":port" only above port 0.
    EXPECT_EQ(column(Info::NameColumn), (QStringList{"10.0.0.4:5", "10.0.0.3:53", "10.0.0.2", "10.0.0.1:443"}));
    EXPECT_EQ(column(Info::ProtocolColumn), (QStringList{"Unknown", "ICMP", "UDP", "TCP"}));
    EXPECT_EQ(info->sortHeader().indicator(Info::NameColumn), kDown);
    EXPECT_EQ(info->totalActiveField()->text(), text("Security-firewall-4", 4));
    EXPECT_EQ(info->totalDisableField()->text(), text("Security-firewall-6", 0));
    EXPECT_EQ(info->nameField()->text(), "Mail");

    // The selected line stays selected by address, protocol and port.
    info->listView()->selectionModel()->select(info->model()->index(1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    info->outlineViewDidClickTableColumn(Info::NameColumn);
    EXPECT_EQ(column(Info::NameColumn), (QStringList{"10.0.0.1:443", "10.0.0.2", "10.0.0.3:53", "10.0.0.4:5"}));
    EXPECT_EQ(info->listView()->selectionModel()->selectedRows().value(0).row(), 2);
    info->outlineViewDidClickTableColumn(Info::ProtocolColumn);
    EXPECT_EQ(column(Info::ProtocolColumn), (QStringList{"ICMP", "TCP", "UDP", "Unknown"}));

    // A wholly blocked application: no lines, counters 0, its totals kept.
    QxFWDataItemRef wget;
    for (const auto& row : page->fwDataArray())
        if (row->name() == "wget") wget = row;
    ASSERT_NE(wget, nullptr);
    // The item is set on the detail directly, without a click on the page. The checks follow
    // refresh(), which rebuilds the lines and counters from the new item.
    info->setInfoItem(wget);
    info->refresh();
    EXPECT_TRUE(info->itemArray().isEmpty());
    // The counter is for single blocked lines. A program blocked as a whole has no lines, so it
    // stays at 0 even though everything is blocked.
    EXPECT_EQ(info->totalDisableField()->text(), text("Security-firewall-6", 0));
    EXPECT_EQ(info->totalUpField()->text(), stringFromFileSize(wget->upFlow()));

    // The texts by protocol number.
    const std::pair<int, const char*> protocols[] = {
        {1, "ICMP"}, {6, "TCP"}, {17, "UDP"}, {58, "Unknown"}, {0, "Unknown"}};
    for (const auto& [number, name] : protocols) EXPECT_EQ(Info::protocolText(number), name) << number;
}

TEST_F(FirewallPageTest, TheDimmedGroundCountsAClickOnlyInItsLeftStripAndNotAfterADrag) {
    makePage();
    // The recorder takes the place of the page as delegate, so the clicks can be counted without
    // starting a slide.
    struct Recorder : QxFirewallBGViewDelegate {
        int clicks = 0;
        void bgClick(QObject*) override { ++clicks; }
    } recorder;
    QxFirewallBGView ground(QRectF(0, 0, 600, 440));
    ground.setDelegate(&recorder);
    window->contentView()->addSubview(&ground);
    auto at = [&](vb::ui::EventType type, qreal x) {
        // Events carry window coordinates while the test thinks in the ground's own, so the point
        // is converted first. The x values below are distances from the ground's left edge.
        vb::ui::Event e(type, window.get(), ground.convertPointToView(QPointF(x, 100), nullptr));
        if (type == vb::ui::LeftMouseDown) ground.mouseDown(e);
        if (type == vb::ui::LeftMouseDragged) ground.mouseDragged(e);
        if (type == vb::ui::LeftMouseUp) ground.mouseUp(e);
    };
    using namespace vb::ui;
    at(LeftMouseDown, 20);
    at(LeftMouseUp, 20);
    EXPECT_EQ(recorder.clicks, 1);
    at(LeftMouseDown, 60);
    at(LeftMouseUp, 60);
    // Press and release both lie in the strip here, yet the drag between them cancels the click.
    at(LeftMouseDown, 20);
    at(LeftMouseDragged, 30);
    at(LeftMouseUp, 30);
    // The pointer leaves the strip between press and release without a drag event. Where the press
    // began is not enough; the release has to be inside too.
    at(LeftMouseDown, 49);
    at(LeftMouseUp, 51);
    EXPECT_EQ(recorder.clicks, 1);
    EXPECT_FALSE(ground.isClick());
    // The ground lives on the stack of this test, so it is taken out of the window's view before
    // it is destroyed.
    ground.removeFromSuperview();
}

// What the monitor tells the facade: observing only (the switch's title and
// a notice with the reason, the list below it), a switch-on that failed (the
// notice says why until the switch is moved again or the firewall comes on).
TEST_F(FirewallPageTest, ObservingOnlyAndAFailedSwitchOnAreSaidOnThePage) {
    makePage();
    sendRows();
    // The monitor's messages are sent by selector name, as the monitor does it. A failed ASSERT
    // inside the lambda ends the lambda and not the test, so the selector is printed to show which
    // message was not taken.
    auto say = [&](const char* selector, const QVariantList& args) {
        ASSERT_TRUE(monitor.delegate->call(QString::fromLatin1(selector), args)) << selector;
    };
    // The list's top without a notice is kept to check later that hiding the notice gives the
    // whole space back.
    const int top = page->listView()->geometry().top();
    EXPECT_TRUE(page->noticeField()->isHidden());
    EXPECT_EQ(page->switchTitleField()->text(), qxSecText("Security-fw-switch"));

    say("fireWallSwitch:", {true});
    say("fireWallMode:reason:", {"observing only", "not root"});
    EXPECT_EQ(page->switchTitleField()->text(), qxSecText("Security-fw-switch-observing"));
    ASSERT_FALSE(page->noticeField()->isHidden());
    EXPECT_EQ(page->noticeField()->text(), qxFillFormat(qxSecText("Security-fw-notice-observing-why"), "not root"));
    EXPECT_GE(page->listView()->geometry().top(), page->noticeField()->geometry().bottom()) << "the list moves down";
    // The bottom stays where it was: the list gets shorter and is not pushed out of the page.
    EXPECT_EQ(page->listView()->geometry().bottom(), page->view()->bounds().toRect().bottom());
    say("fireWallMode:reason:", {"on", ""});
    EXPECT_TRUE(page->noticeField()->isHidden()) << "filtering: nothing to say";
    EXPECT_EQ(page->switchTitleField()->text(), qxSecText("Security-fw-switch"));
    EXPECT_EQ(page->listView()->geometry().top(), top);

    // The monitor's start fails: the switch is off and the page says why.
    firewallOn = false;
    say("fireWallSwitch:", {false});
    say("fireWallSwitchFailed:", {"the kernel host did not start"});
    EXPECT_FALSE(page->globalSwitch()->isOn());
    ASSERT_FALSE(page->noticeField()->isHidden());
    EXPECT_EQ(page->noticeField()->text(),
              qxFillFormat(qxSecText("Security-fw-notice-failed"), "the kernel host did not start"));
    // The title speaks of observing just while the firewall is on in that mode. A failed start is
    // told by the notice alone.
    EXPECT_EQ(page->switchTitleField()->text(), qxSecText("Security-fw-switch"));
    // Moving the switch again is a new try.
    switchTakes = false;
    page->globalSwitch()->setOn(false);
    page->swithChange(page->globalSwitch());
    EXPECT_TRUE(page->noticeField()->isHidden());
    // A failure, then the firewall comes on observing.
    say("fireWallSwitchFailed:", {"no queue"});
    EXPECT_FALSE(page->noticeField()->isHidden());
    // This time the firewall does come on, and the reason for observing replaces the text about
    // the failure in the same field.
    firewallOn = true;
    say("fireWallSwitch:", {true});
    say("fireWallMode:reason:", {"observing only", "no iptables"});
    EXPECT_EQ(page->noticeField()->text(), qxFillFormat(qxSecText("Security-fw-notice-observing-why"), "no iptables"));
}

TEST_F(FirewallPageTest, PicturesOfThePageAndTheDetailMatchTheirReferences) {
    makePage();
    sendRows();
    // The pictures are collected and compared together at the end, so one that differs does not
    // keep the later ones from being written.
    QStringList files{writeSecurityShot(window.get(), "firewall-page")};
    clickFilter(page->filterButtonClosed(), 0);
    files << writeSecurityShot(window.get(), "firewall-filtered");
    // With wget hidden the rows are ssh, curl, Mail. Names sort descending, so Mail is last
    // whatever the filter lets through above it.
    openDetail(page->fwDataArray().size() - 1);  // Mail
    files << writeSecurityShot(window.get(), "firewall-detail");
    page->bgClick(nullptr);
    // The detail has to be fully out before the next picture, or it would cover the notice that
    // picture is meant to show.
    clock->advanceSeconds(Page::kSlideSeconds + 0.1);
    // Observing only, then a switch-on that failed.
    ASSERT_TRUE(monitor.delegate->call(QStringLiteral("fireWallMode:reason:"), {"observing only", "not root"}));
    files << writeSecurityShot(window.get(), "firewall-observing");
    firewallOn = false;
    ASSERT_TRUE(monitor.delegate->call(QStringLiteral("fireWallSwitch:"), {false}));
    ASSERT_TRUE(monitor.delegate->call(QStringLiteral("fireWallSwitchFailed:"), {"the kernel host did not start"}));
    files << writeSecurityShot(window.get(), "firewall-failed");
    EXPECT_TRUE(vb::test::matchReferences(files, "security/firewall"));
}

}  // namespace
