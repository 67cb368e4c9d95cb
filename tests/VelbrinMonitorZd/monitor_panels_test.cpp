// The pop window's tab row and the temperature page's fan rows, with fixture
// readings: the cyclic tabs, the minimum speed offered to the sampler (clamped,
// snapped back when refused), the rows following the reading, the bar and the
// switch.
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonMinOutlineView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxFanViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMiniFanSliderCell.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetDataView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetInfoImageCell.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetOutlineView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxPopButtonContentView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxProcessViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxTemperatureViewController.h"

#include "Common/QxClickTextFiled.h"
#include "QxController/QxScoreView.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QtNumeric>
#include <array>
#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// --- tabs ---------------------------------------------------------------------------------

struct TabRecorder : QxPopButtonContentViewDelegate {
    std::vector<int> states;
    // Reads the state back from the view instead of noting the click, so the recorded list is
    // right only if the view has changed its state before it tells the delegate.
    void popButtonStateChanged(QxPopButtonContentView* view) override { states.push_back(view->state()); }
};

TEST(PopTabs, ShowTheOtherThreePagesInCyclicOrderAndAClickShowsItsPage) {
    vb::test::ensureGuiApp();
    QxPopButtonContentView tabs;
    // Entry i lists the pages offered while page i is current, that is i+1, i+2 and i+3 modulo 4.
    // For state 2 this gives 3, 0, 1.
    const QList<QList<int>> shown{{1, 2, 3}, {2, 3, 0}, {3, 0, 1}, {0, 1, 2}};
    for (int state = 0; state < 4; ++state) {
        tabs.setState(state);
        EXPECT_EQ(tabs.shownStates(), shown[state]) << state;
    }
    TabRecorder delegate;
    tabs.setDelegate(&delegate);
    // The delegate is already set here, yet the expected record starts with 2 and not 0:
    // setState() changes the page without telling the delegate, and only popButtonClick() reports.
    tabs.setState(0);
    // Starting from page 0, no page in this order follows itself. That matters because the current
    // page has no place among the shown tabs and so no button to click.
    for (int page : {2, 3, 1, 0}) {
        QxPopButtonItem* item = tabs.itemForState(page);
        ASSERT_NE(item, nullptr) << page;
        tabs.popButtonClick(item);
        EXPECT_EQ(tabs.state(), page);
        EXPECT_FALSE(tabs.shownStates().contains(page));
    }
    EXPECT_EQ(delegate.states, (std::vector<int>{2, 3, 1, 0}));
}

// --- fans ---------------------------------------------------------------------------------

QVariantMap fan(const QVariant& id, double speed, double min = 1200, double max = 6000, double userMin = 2000) {
    // The defaults give a valid range of 1200 to 6000 and a chosen minimum of 2000; the clamping
    // and bar figures further down are worked out from these.
    QVariantMap f{{"fanSpeed", speed}, {"fanMinValidSpeed", min}, {"fanMaxValidSpeed", max}, {"fanMinSpeed", userMin}};
    // An invalid QVariant leaves the key out altogether instead of storing an empty id. That is
    // how a test gets a fan without a name.
    if (id.isValid()) f.insert("fanId", id);
    return f;
}

// The same map serves both ways in: handed straight to refreshTempDataOnMainThread(), or posted
// under the "object" key of a notification.
QVariantMap reading(bool on, const QVariantList& fans) { return {{"fanSwitch", on}, {"fanArray", fans}}; }

// Made before any widget of a fixture.
struct GuiApp {
    GuiApp() { vb::test::ensureGuiApp(); }
};

class FanPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands in for the sampler. The index is the row's position in fanViews(), not the fan's
        // id, so the tests can tell which row spoke.
        page.setFanMinSpeed = [this](float speed, int index) { sent.push_back({speed, index}); };
        page.fanControlSwitch = [this](bool on) { switches.push_back(on); };
    }
    // Types into a row's field and ends editing.
    void type(QxFanViewController* row, const QString& text) {
        // Setting the text alone offers nothing; returnClick() is the step that reads the field,
        // clamps the number and passes it on.
        row->clickTextField()->setStringValue(text);
        row->returnClick();
    }
    // Must stay the first member. Members are built in declaration order and before SetUp() runs,
    // so the application object has to come from here for the page to have one.
    GuiApp app;
    QxTemperatureViewController page;
    std::vector<std::pair<float, int>> sent;
    std::vector<bool> switches;
};

TEST_F(FanPanelTest, TypedMinimumsAreClampedSentAndKept) {
    page.refreshTempDataOnMainThread(reading(true, {fan("Left", 2400), fan("Right", 2500)}));
    ASSERT_EQ(page.fanViews().size(), 2);
    QxFanViewController* right = page.fanViews()[1];
    // What is sent and what is shown are kept apart because they differ at the top of the range: a
    // minimum of 6000 stays 6000 in the row but goes out as 5998.
    struct Case {
        const char* typed;
        float sent;
        const char* shown;
    };
    // The limits are 1200 and 6000. 99999 is cut to 6000, 100 is raised to 1200, text that is no
    // number also ends at 1200, and 3000 passes through unchanged.
    for (const Case c : {Case{"6000", 5998, "6000"}, Case{"99999", 5998, "6000"}, Case{"abc", 1200, "1200"},
                         Case{"3000", 3000, "3000"}, Case{"100", 1200, "1200"}}) {
        sent.clear();
        type(right, QString::fromLatin1(c.typed));
        // Exactly one call for each entry, even for 99999, where the row already holds 6000 from
        // the case before. Typing the same minimum again is still sent.
        ASSERT_EQ(sent.size(), 1u) << c.typed;
        EXPECT_EQ(sent[0].first, c.sent) << c.typed;
        EXPECT_EQ(sent[0].second, 1) << c.typed;
        EXPECT_EQ(right->clickTextField()->stringValue(), QString::fromLatin1(c.shown)) << c.typed;
        // The row keeps the shown number, not the sent one. After 6000 is typed, miniSpeed() is
        // 6000 although 5998 was passed on.
        EXPECT_EQ(right->miniSpeed(), QString::fromLatin1(c.shown).toDouble()) << c.typed;
        EXPECT_EQ(right->slider()->value(), QString::fromLatin1(c.shown).toInt()) << c.typed;
    }
}

TEST_F(FanPanelTest, ARefusedMinimumSnapsBackAndTheFieldFollowsTheKnob) {
    // Returning false is the refusal. The row must then drop the offered number and put its last
    // accepted minimum back into the field and the slider.
    struct Refuser : QxFanViewControllerDelegate {
        bool minValueChanged(QxFanViewController*, double) override { return false; }
    } refuser;
    // A row on its own, without the page, so that the local delegate alone decides on each offer.
    QxFanViewController row;
    row.setSysMinSpeed(1000);
    row.setSysMaxSpeed(5000);
    row.setMiniSpeed(2000);
    // Set after the limits and the minimum, so that the 2000 the row has to return to is in place
    // before anything can be refused.
    row.setDelegate(&refuser);
    row.clickTextField()->setStringValue(QStringLiteral("3500"));
    row.returnClick();
    EXPECT_EQ(row.clickTextField()->stringValue(), QStringLiteral("2000"));
    EXPECT_EQ(row.slider()->value(), 2000);
    EXPECT_EQ(row.miniSpeed(), 2000);

    // The knob drawn at a new place: the field shows the slider's value.
    row.slider()->setValue(4200);
    // Called by hand, because the row is never shown and nothing paints it. Drawing the knob is
    // what copies the slider's value into the field; no offer is made at this point.
    row.slider()->drawKnob();
    EXPECT_EQ(row.clickTextField()->stringValue(), QStringLiteral("4200"));
    // Released there: offered, refused, back again.
    row.sliderClick();
    EXPECT_EQ(row.clickTextField()->stringValue(), QStringLiteral("2000"));
    EXPECT_EQ(row.slider()->value(), 2000);
}

TEST_F(FanPanelTest, RowsFollowTheReadingAndShowTheBarWithControlOff) {
    // The second fan has no id and turns faster than its maximum of 6000, which prepares both the
    // fallback name and the full bar.
    page.refreshTempDataOnMainThread(reading(true, {fan("Left", 2400), fan(QVariant(), 7000)}));
    ASSERT_EQ(page.fanViews().size(), 2);
    // Kept across the next reading on purpose: with the same number of fans the row objects are
    // reused and only their contents change, so the checks through this pointer see the new state.
    QxFanViewController* second = page.fanViews()[1];
    EXPECT_EQ(second->fanName(), QStringLiteral("NONAME"));
    EXPECT_EQ(second->realSpeedLabel()->text(), QStringLiteral("NONAME:7000"));
    // Stacked from the top of the scroll view's content.
    const QRectF content = page.desktopView()->frame();
    // Rows are 50 points high and y counts upward from the bottom, so the first row starts 50
    // below the content's height and the second 100 below it.
    EXPECT_EQ(page.fanViews()[0]->view()->frame().y(), content.height() - 50);
    EXPECT_EQ(second->view()->frame().y(), content.height() - 100);
    // Control on: slider, caption and field; no bar.
    EXPECT_FALSE(second->slider()->isHidden());
    EXPECT_FALSE(second->clickTextField()->isHidden());
    EXPECT_TRUE(second->progressView()->isHidden());
    EXPECT_TRUE(page.switchButton()->isHidden());

    // Control off: name, speed and the bar only; a speed above the maximum fills it.
    page.refreshTempDataOnMainThread(reading(false, {fan("Left", 2400), fan("Right", 7000)}));
    EXPECT_TRUE(second->slider()->isHidden());
    EXPECT_TRUE(second->minSpeedLabel()->isHidden());
    EXPECT_TRUE(second->clickTextField()->isHidden());
    EXPECT_FALSE(second->progressView()->isHidden());
    // The bare fraction would be (7000 - 1200) / (6000 - 1200), about 1.21, so the bar has to be
    // capped at 1.
    EXPECT_EQ(second->progressView()->progress(), 1.0);
    // (2400 - 1200) / (6000 - 1200) = 0.25: the bar measures the speed within the valid range, not
    // from zero.
    EXPECT_NEAR(page.fanViews()[0]->progressView()->progress(), 0.25, 1e-6);
    EXPECT_FALSE(page.switchButton()->isHidden());
    EXPECT_EQ(page.scrollView()->geometry(), QRect(0, 0, 240, 160)) << "the bottom strip holds the switch";

    // An empty list changes no row; one fan fewer removes the last row.
    page.refreshTempDataOnMainThread(reading(false, {}));
    EXPECT_EQ(page.fanViews().size(), 2);
    // This takes away the row that second points to, so the pointer must not be used from here on.
    // The row has to leave the desktop view as well as fanViews().
    page.refreshTempDataOnMainThread(reading(false, {fan("Left", 2400)}));
    ASSERT_EQ(page.fanViews().size(), 1);
    EXPECT_EQ(page.desktopView()->subviews().size(), 1);

    // Limits without room, and values that are no number, draw an empty bar.
    page.refreshTempDataOnMainThread(reading(false, {fan("Left", qQNaN(), 3000, 3000)}));
    // With both limits at 3000 the range is 0 wide and the fraction would divide by zero; the
    // speed is NaN on top of that. The bar then stays at 0 and the label shows 0.
    EXPECT_EQ(page.fanViews()[0]->progressView()->progress(), 0.0);
    EXPECT_EQ(page.fanViews()[0]->realSpeedLabel()->text(), QStringLiteral("Left:0"));

    page.view()->show();
    // The click below goes through the native window, which exists and takes input only once it is
    // shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.view()));
    // Sent to the window, not to the button, so the usual hit testing has to find the switch. Its
    // centre is therefore first mapped into the page's coordinates.
    QTest::mouseClick(page.view()->windowHandle(), Qt::LeftButton, {},
                      page.switchButton()->mapTo(page.view(), page.switchButton()->rect().center()));
    // The last reading had control off, so the click asks for on. A single entry also shows that
    // readings which flip the switch state do not call fanControlSwitch themselves.
    EXPECT_EQ(switches, (std::vector<bool>{true}));
}

TEST_F(FanPanelTest, AReadingPostedOnAnotherThreadIsShownOnTheMainThread) {
    std::thread poster([] {
        vb::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("kTempInfoNotifiaction"), nullptr,
            {{"object", reading(true, {fan("Left", 2400), fan("Right", 2500)})}});
    });
    // Joining first makes sure the post has returned. The main thread has run no events since, so
    // rows at this point would mean that the page was changed from the posting thread.
    poster.join();
    EXPECT_TRUE(page.fanViews().isEmpty());
    // The wait runs the main thread's queue, where the update is pending. Its result is not
    // needed, as the next line checks the same condition.
    vb::dispatch::waitUntil([&] { return page.fanViews().size() == 2; }, std::chrono::seconds(5));
    EXPECT_EQ(page.fanViews().size(), 2);
}

// --- the network graph ---------------------------------------------------------------------

TEST(NetGraph, StartsWithOneZeroSampleHoldsSixtyAndThenScrolls) {
    vb::test::ensureGuiApp();
    QxNetDataView graph({0, 0, 240, 80});
    EXPECT_EQ(graph.netDataCount(), 1);
    EXPECT_EQ(graph.sampleAt(0).downSpeedValue, 0);
    // 240 points shared by 60 slots make 4 points a column.
    EXPECT_EQ(graph.netDataBlockWidth(), 4);
    // These 59 samples and the zero sample from the start fill the 60 slots exactly, so nothing
    // has been overwritten yet and the oldest is still in slot 0.
    for (int i = 1; i <= 59; ++i) graph.addNetData({float(i), 0});
    EXPECT_EQ(graph.netDataCount(), 60);
    EXPECT_EQ(graph.startIndex(), 0);
    // Full: the oldest goes, the newest takes its slot, the count stays.
    graph.addNetData({100, 0});
    graph.addNetData({101, 0});
    EXPECT_EQ(graph.netDataCount(), 60);
    // The sample 100 replaced slot 0 and 101 replaced slot 1. The oldest one left is therefore in
    // slot 2, and the newest sits just before it in the ring.
    EXPECT_EQ(graph.startIndex(), 2);
    EXPECT_EQ(graph.currentIndex(), 1);
    EXPECT_EQ(graph.sampleAt(1).downSpeedValue, 101);
    // The newest column stands at the right edge, the oldest at the left.
    EXPECT_EQ(graph.columnRect(1, false).x(), 236);
    // Slot 2 is 59 columns older than slot 1, so it stands at 236 - 59 * 4 = 0.
    EXPECT_EQ(graph.columnRect(2, false).x(), 0);
}

TEST(NetGraph, HeightsFollowTheBandTable) {
    vb::test::ensureGuiApp();
    QxNetDataView graph({0, 0, 240, 100});  // a band is 10 points
    // Up to 250 B/s draws nothing, while 251 already gives about 0.61 points. 50000 gives 20 +
    // 6.51, where the fraction is taken from the whole speed and not from the part above 25600.
    // From 10485760 on the height stays at 90, so the top band remains free.
    const struct {
        double bytesPerSecond;
        double height;
    } cases[] = {
        {0, 0},         {250, 0},           {251, 251.0 / 4096 * 10},
        {4096, 10},     {25600, 20},        {50000, 20 + 50000.0 / 76800 * 10},
        {10485760, 90}, {20 * 1048576, 90},
    };
    for (const auto& c : cases) {
        // Samples hold kilobytes per second while the table is in bytes, hence the division by
        // 1024.
        const float kb = float(c.bytesPerSecond / 1024);
        // A sample is written as download first, upload second, and the flag picks the side: true
        // measures the upload, false the download. The other side is 0, so a mix-up would give
        // height 0.
        EXPECT_NEAR(graph.getDrawRectHeight({0, kb}, true), c.height, 1e-3) << c.bytesPerSecond;
        EXPECT_NEAR(graph.getDrawRectHeight({kb, 0}, false), c.height, 1e-3) << c.bytesPerSecond;
    }
    // The download is NaN and the upload negative. Each must come out as height 0, since either
    // would otherwise put a senseless point into the drawn area.
    const QxNetSample odd{float(qQNaN()), -4.0f};
    EXPECT_EQ(graph.getDrawRectHeight(odd, true), 0);
    EXPECT_EQ(graph.getDrawRectHeight(odd, false), 0);
}

TEST(NetGraph, TheAreaIsAStaircaseAlongTheColumnTops) {
    vb::test::ensureGuiApp();
    QxNetDataView graph({0, 0, 60, 100});  // one point a column, 10 points a band
    graph.addNetData({4, 0});              // 4096 B/s: 10
    graph.addNetData({25, 0});             // 25600 B/s: 20
    const QPainterPath path = graph.areaPath(false);
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) points << QPointF(path.elementAt(i));
    // The three samples, 0, 4 and 25 KB/s, take the last three one-point columns, from 57 to 60.
    // Each column contributes its two top corners, at heights 0, 10 and 20, and the outline then
    // drops to the base line and returns to its start.
    const QList<QPointF> expected{{57, 0}, {58, 0}, {58, 10}, {59, 10}, {59, 20}, {60, 20}, {60, 0}, {57, 0}};
    EXPECT_EQ(points, expected);
}

// --- the network page --------------------------------------------------------------------

QxFWConnectionItemRef group(const QString& name, float up, float down, qint64 stoppedAt = 0) {
    // The path is derived from the name, so groups with different names never share one. Speeds
    // are in KB/s, as the cell texts below show.
    auto item = QxFWConnectionItem::initWithDict({{"processName", name},
                                                  {"processPath", "/Applications/" + name + ".app"},
                                                  {"upSpeed", double(up)},
                                                  {"downSpeed", double(down)}});
    // A zero leaves the stop date unset; the busy groups are made this way.
    if (stoppedAt) item->setStopDate(QDateTime::fromSecsSinceEpoch(stoppedAt));
    return item;
}

QStringList rowNames(const QxNetViewController& net) {
    QStringList out;
    // Goes through the prepared cells, so it gives what the list shows in its order, while
    // logsArray() also holds the groups that are not shown.
    for (int row = 0; row < net.shownRowCount(); ++row) out << net.preparedCell(row)->stringValue();
    return out;
}

class NetPanelTest : public ::testing::Test {
protected:
    // Comes before net for the same reason as in FanPanelTest: the page is a widget owner built
    // before any SetUp() could run.
    GuiApp app;
    QxNetViewController net{false};
};

TEST_F(NetPanelTest, TheFiveBusiestGroupsThenTheLatestStoppedAndIdleRowsGrey) {
    // Handed over out of order on purpose. By upload plus download they rank as Browser 500, Mail
    // 40, Updater 20, Chat 5 and Music 2, which adds up to 567.
    net.requstLogsItemWithData({group("Idle old", 0, 0, 1000), group("Mail", 10, 30), group("Idle new", 0, 0, 5000),
                                group("Browser", 100, 400), group("Chat", 5, 0), group("Music", 1, 1),
                                group("Updater", 0, 20)});
    EXPECT_EQ(net.logsArray().size(), 7);
    EXPECT_EQ(rowNames(net), (QStringList{"Browser", "Mail", "Updater", "Chat", "Music"}));
    EXPECT_FLOAT_EQ(net.totalSpeed(), 567);
    // Behind the five busy groups the idle ones follow by stop date, latest first: 5000 comes
    // before 1000, although it was given later.
    EXPECT_EQ(net.logsArray()[5]->processName(), QStringLiteral("Idle new"));

    auto busiest = net.preparedCell(0);
    EXPECT_EQ(busiest->detailTitle1(), QStringLiteral("100KB/s"));
    EXPECT_EQ(busiest->detailTitle2(), QStringLiteral("400KB/s"));
    // A row's bar is its share of all traffic: 500 of 567, about 0.88.
    EXPECT_FLOAT_EQ(busiest->currentUsage(), 500.0f / 567);
    EXPECT_EQ(busiest->fontColor(), QColor(Qt::black));
    EXPECT_EQ(busiest->iconAlpha(), 1.0);

    // Replaces the whole list rather than adding to it, so the idle group is now in row 0.
    net.requstLogsItemWithData({group("Idle", 0, 0, 1000)});
    auto idle = net.preparedCell(0);
    EXPECT_EQ(idle->fontColor(), QColor(Qt::gray));
    EXPECT_EQ(idle->iconAlpha(), 0.6);
    // The total speed is 0 here as well, so the share must be set to 0 and not worked out as 0 /
    // 0.
    EXPECT_EQ(idle->currentUsage(), 0.0f);
}

TEST_F(NetPanelTest, TheSwitchOnViewComesWithTheFirewallOffAndStaysWhenTheStartFails) {
    std::vector<bool> told;
    // Captured by reference in startFWListen, so the test can let the first attempt fail and the
    // second succeed without replacing the callback.
    bool starts = false;
    net.startFWListen = [&] { return starts; };
    net.fireWallSwitchTell = [&](bool on) { told.push_back(on); };
    net.showFireWallView();
    net.requstLogsItemWithData({group("Mail", 10, 30)});

    // Posted from the test's own thread and checked without any wait: the page has to react before
    // the call returns.
    vb::NotificationCenter::defaultCenter().postNotificationName("FWListenSwitchNotification", nullptr,
                                                                 {{"object", false}});
    EXPECT_TRUE(net.isShowingCloseView());
    EXPECT_TRUE(net.logsArray().isEmpty());
    // The model is emptied too, not just the list behind it, so no old row can appear when the
    // page is switched on again.
    EXPECT_EQ(net.processOutlineView()->model()->rowCount(), 0);

    net.turnOnFireWall();
    EXPECT_TRUE(net.isShowingCloseView());
    starts = true;
    net.turnOnFireWall();
    EXPECT_FALSE(net.isShowingCloseView());
    // The notice and the two attempts make three steps but only two reports, one false and then
    // one true.
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

// The switch notice's mode: a firewall that only observes says so over the
// graph (why as the tip); filtering or off, nothing.
TEST_F(NetPanelTest, AFirewallThatOnlyObservesSaysSo) {
    auto post = [](const QVariantMap& info) {
        vb::NotificationCenter::defaultCenter().postNotificationName("FWListenSwitchNotification", nullptr, info);
    };
    EXPECT_FALSE(net.isShowingObservingOnly());
    post({{"object", true}, {"mode", "observing only"}, {"reason", "not root"}});
    // Observing still counts as switched on, so the page keeps its list and only adds the note
    // over the graph.
    EXPECT_FALSE(net.isShowingCloseView());
    EXPECT_TRUE(net.isShowingObservingOnly());
    EXPECT_EQ(net.modeField()->toolTip(), "not root");
    post({{"object", true}, {"mode", "on"}});
    EXPECT_FALSE(net.isShowingObservingOnly());
    // Brings the note back, so that the off notice which follows has something to remove.
    post({{"object", true}, {"mode", "observing only"}, {"reason", "no iptables"}});
    post({{"object", false}, {"mode", "off"}});
    EXPECT_FALSE(net.isShowingObservingOnly());
    EXPECT_TRUE(net.isShowingCloseView());
}

TEST_F(NetPanelTest, ReadingsAddOneColumnEach) {
    for (int i = 0; i < 3; ++i)
        vb::NotificationCenter::defaultCenter().postNotificationName(
            "kNetWorkInfoNotifiaction", nullptr, {{"object", QVariantMap{{"DownSpeed", 12.5}, {"UpSpeed", 3}}}});
    // Three readings on top of the zero sample from the start make 4 columns. The wait lets queued
    // updates run, and the next line repeats the check with a readable failure.
    vb::dispatch::waitUntil([&] { return net.netDataView()->netDataCount() == 4; }, std::chrono::seconds(5));
    EXPECT_EQ(net.netDataView()->netDataCount(), 4);
    // Index 3 is the newest sample. 12.5 has an exact binary form, so comparing the floats
    // directly is sound.
    EXPECT_EQ(net.netDataView()->sampleAt(3).downSpeedValue, 12.5f);
}

TEST_F(NetPanelTest, TheTipOnlyForLongNamesBesideTheRowInsideTheVisibleWidth) {
    // Fixes the visible screen at 800 points wide for this test, so the expected positions do not
    // depend on the machine's display.
    vb::ui::screen::ScopedFacts facts({{0, 0, 800, 578}, 22});
    QxNetOutlineView& list = *net.processOutlineView();
    const QString shortName = QStringLiteral("Mail");
    // Starting text only: the loop below lengthens it until it measures more than 120 points, so
    // the test holds whatever font is in use.
    QString longName = QStringLiteral("A program with a rather long name");
    while (list.nameWidth(longName) <= 120) longName += QStringLiteral(" indeed");
    EXPECT_TRUE(list.tipFrame(shortName, {100, 300, 240, 200}, 26).isNull());
    const QRectF tip = list.tipFrame(longName, {100, 300, 240, 200}, 26);
    // The tip starts 50 points to the right of the window's x: 100 + 50.
    EXPECT_EQ(tip.x(), 150);
    EXPECT_EQ(tip.width(), list.nameWidth(longName) + 10);
    // The 26 passed in is turned round against the list's height and added to the window's y; the
    // tip's own height and 25 more points are then taken off.
    EXPECT_EQ(tip.y(), 300 + (list.height() - 26) - QxNetOutlineView::kTipHeight - 25);
    // Near the right edge: kept 10 points inside the visible width.
    const QRectF kept = list.tipFrame(longName, {700, 300, 240, 200}, 26);
    // Unshifted, the tip would start at 750 and, being more than 130 wide, end beyond 880. It is
    // moved left until it ends at 800 - 10.
    EXPECT_EQ(kept.right(), 790);
}

// --- the process lists ---------------------------------------------------------------------

// One reading cycle as the compact monitor delivers it.
struct Cycle {
    // The totals are chosen for easy shares: 0.5 of 2.0 and 2000 of 8000 both make a row usage of
    // 0.25.
    float totalCpu = 2.0f;
    std::uint64_t totalMemory = 8000;
    QList<std::tuple<QString, float, int>> cpu;             // path, share, pid
    QList<std::tuple<QString, std::uint64_t, int>> memory;  // path, bytes, pid
    // Keeps the order a list relies on: begin with the totals, then the records, then end. Both
    // kinds of record go to either list, and the list itself picks those of its kind.
    void deliver(QxProcessViewController& list) const {
        list.progressInfoBeginAdd(totalCpu, totalMemory);
        for (const auto& [path, share, pid] : cpu) list.progressInfoTopCpu(path, share, pid);
        for (const auto& [path, bytes, pid] : memory) list.progressInfoTopMemory(path, bytes, pid);
        list.progressInfoEndAdd();
    }
};

QStringList names(const QxProcessViewController& list) {
    QStringList out;
    for (const auto& r : list.processArray()) out << QStringLiteral("%1:%2").arg(r->pName).arg(r->pid);
    return out;
}

class ProcessPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The bundle names differ from the executables' names, "Notes Pad" against "notespad", so
        // a check can tell which of the two a list is showing.
        const std::array<std::array<const char*, 4>, 2> bundles{
            {{"/Applications/Notes Pad.app", "org.example.notes", "notespad", "Notes Pad"},
             {"/Applications/Helper.app", "org.example.helper", "helper", "Helper"}}};
        for (const auto& [path, id, executable, name] : bundles) {
            vb::test::AppBundleSpec spec;
            spec.identifier = QString::fromLatin1(id);
            spec.executable = QString::fromLatin1(executable);
            spec.extraInfo = {{"CFBundleName", QString::fromLatin1(name)}};
            root.appBundle(QString::fromLatin1(path), spec);
        }
    }
    vb::test::FixtureRoot root;
};

TEST_F(ProcessPanelTest, EachListTakesItsOwnRecordsAndCarriesNamesOverByPid) {
    QxProcessViewController cpu(QxProcessViewController::Processor, false), ram(QxProcessViewController::Memory, false);
    Cycle cycle;
    cycle.cpu = {{"/usr/bin/worker", 0.5f, 10}, {"/Applications/Notes Pad.app/Contents/MacOS/notespad", 0.25f, 11}};
    cycle.memory = {{"/usr/bin/db", 2000, 20}};
    cycle.deliver(cpu);
    cycle.deliver(ram);
    EXPECT_EQ(names(cpu), (QStringList{"worker:10", "notespad:11"}));
    EXPECT_EQ(names(ram), (QStringList{"db:20"}));
    // A first sighting: the executable's name, no icon.
    EXPECT_TRUE(cpu.processArray()[1]->iconImage.isNull());

    // The next cycle carries the name over by pid: the bundle's name and icon now.
    cycle.deliver(cpu);
    // Refers to a record of the current cycle, so it is read only before the next deliver() makes
    // new records.
    const auto& notes = *cpu.processArray()[1];
    EXPECT_EQ(notes.pName, QStringLiteral("Notes Pad"));
    EXPECT_FALSE(notes.iconImage.isNull());
    // The path has been cut back from the executable inside Contents/MacOS to the bundle's folder.
    EXPECT_EQ(notes.pExecutePath, QStringLiteral("/Applications/Notes Pad.app"));
    EXPECT_EQ(cpu.processArray()[0]->pName, QStringLiteral("worker"));
    EXPECT_TRUE(cpu.processArray()[0]->iconImage.isNull());

    // Texts and row bars.
    EXPECT_EQ(cpu.detailText(*cpu.processArray()[0]), QStringLiteral("50.0 %"));
    // The text shows the share itself, 50.0 %, while the bar divides it by the cycle's total: 0.5
    // / 2.0.
    EXPECT_FLOAT_EQ(cpu.rowUsage(*cpu.processArray()[0]), 0.25f);
    EXPECT_EQ(ram.detailText(*ram.processArray()[0]), QStringLiteral("2.0 KB"));
    EXPECT_FLOAT_EQ(ram.rowUsage(*ram.processArray()[0]), 0.25f);
    Cycle idle;
    idle.totalCpu = 0;
    idle.cpu = {{"/usr/bin/worker", 0.5f, 10}};
    idle.deliver(cpu);
    // With a total of 0 the bar is set to empty, although the record still carries a share of 0.5.
    EXPECT_EQ(cpu.rowUsage(*cpu.processArray()[0]), 0.0f);

    cpu.reloadUsage(0.426f);
    // 42.6 is cut down and not rounded, which is why the text does not read 43.
    EXPECT_EQ(cpu.processInfoText()->text(), QStringLiteral("42%"));
}

// A list out of sight keeps each cycle's records and makes its rows when it shows.
TEST_F(ProcessPanelTest, AListOutOfSightMakesItsRowsWhenItShows) {
    QxProcessViewController cpu(QxProcessViewController::Processor, false);
    // The same model is watched from before the first show to the end, so the list must refill it
    // rather than swap in another.
    const QAbstractItemModel* rows = cpu.processOutlineView()->model();
    Cycle cycle;
    cycle.cpu = {{"/usr/bin/worker", 0.5f, 10}, {"/usr/bin/editor", 0.25f, 11}};
    cycle.deliver(cpu);
    EXPECT_EQ(names(cpu), (QStringList{"worker:10", "editor:11"}));
    // Only the rows wait. The records are already there, as the line above shows, so
    // processArray() can be used while the list is hidden.
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_TRUE(cpu.rowsWaiting());

    cpu.view()->show();
    // Checked right after show() and without running events: the rows have to be made as part of
    // showing.
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(1, 0).data().toString(), QStringLiteral("editor"));
    EXPECT_FALSE(cpu.rowsWaiting());
    // In sight, each cycle makes its rows at once.
    cycle.cpu.pop_back();
    cycle.deliver(cpu);
    EXPECT_EQ(rows->rowCount(), 1);
    cpu.view()->hide();
}

TEST_F(ProcessPanelTest, BundleTable) {
    struct Case {
        const char* path;
        const char* name;  // carried over from the first cycle
        const char* shown;
        bool icon;
    };
    // The name and icon change only when the path is the bundle's own executable. The tool lies
    // outside any bundle, "other" is inside Helper.app but is not its executable, and My.app was
    // never set up in the fixture.
    for (const Case c : {Case{"/usr/local/bin/tool", "tool", "tool", false},
                         Case{"/Applications/Helper.app/Contents/MacOS/other", "other", "other", false},
                         Case{"/Applications/Helper.app/Contents/MacOS/helper", "helper", "Helper", true},
                         Case{"/Users/tester/My.app/Stuff/run", "run", "run", false}}) {
        QxProcessData record;
        record.pExecutePath = QString::fromLatin1(c.path);
        record.pName = QString::fromLatin1(c.name);
        // Works on a lone record and changes it in place, so no list or reading cycle is needed.
        QxProcessViewController::updateProcessIcon(record);
        EXPECT_EQ(record.pName, QString::fromLatin1(c.shown)) << c.path;
        EXPECT_EQ(!record.iconImage.isNull(), c.icon) << c.path;
    }
}

TEST_F(ProcessPanelTest, EndingAProgramAfterTheSheet) {
    QxProcessViewController cpu(QxProcessViewController::Processor, false);
    std::vector<int> ended;
    // What each pid runs now, as against what the list recorded: 10 still matches, 12 has become
    // another program, and 13 has no entry.
    QHash<int, QString> running{{10, "/usr/bin/worker"}, {12, "/usr/bin/other"}};
    // Replaces the real ending, so the made-up pids never reach a process of this machine.
    cpu.killProcessByID = [&](int pid) {
        ended.push_back(pid);
        return true;
    };
    cpu.executableOfPid = [&](int pid) { return running.value(pid); };
    Cycle three;
    three.cpu = {{"/usr/bin/worker", 0.5f, 10}, {"/usr/bin/editor", 0.2f, 12}, {"/usr/bin/gone", 0.1f, 13}};
    three.deliver(cpu);

    // No row under the pointer: nothing.
    cpu.killProcessButton()->setTag(-1);
    cpu.killProcess(cpu.killProcessButton());
    EXPECT_FALSE(cpu.popWnd());
    ASSERT_NE(cpu.alertKillWnd(), nullptr) << "made with the panel";
    // The sheet is built together with the panel and only shown on demand, so its being there says
    // nothing; visibility is what counts.
    EXPECT_FALSE(cpu.alertKillWnd()->isWindowVisible());

    // The first row: the sheet names it; cancelling ends nothing.
    cpu.killProcessButton()->setTag(0);
    cpu.killProcess(cpu.killProcessButton());
    EXPECT_TRUE(cpu.popWnd());
    EXPECT_EQ(cpu.killPid(), 10);
    EXPECT_TRUE(cpu.killProcessTextField()->text().contains(QStringLiteral("“worker”")));
    // Closing the sheet is the cancel path. The tag stays at 0, so the next killProcess() means
    // the same row again.
    cpu.closeKillWnd();
    EXPECT_FALSE(cpu.popWnd());
    EXPECT_TRUE(ended.empty());

    // Confirmed: ended, its row gone at once.
    cpu.killProcess(cpu.killProcessButton());
    cpu.sureKillProcess();
    EXPECT_EQ(ended, (std::vector<int>{10}));
    // No new cycle was delivered, so the panel itself has taken the row out after the ending.
    EXPECT_EQ(names(cpu), (QStringList{"editor:12", "gone:13"}));

    // A pid that now names another program, or none, is left alone with its row.
    for (int row : {0, 1}) {
        // With the worker's row gone, rows 0 and 1 are the pids 12 and 13. The list recorded
        // /usr/bin/editor for 12, but /usr/bin/other runs there now, so the confirmation must end
        // nothing.
        cpu.killProcessButton()->setTag(row);
        cpu.killProcess(cpu.killProcessButton());
        cpu.sureKillProcess();
    }
    EXPECT_EQ(ended, (std::vector<int>{10}));
    EXPECT_EQ(names(cpu), (QStringList{"editor:12", "gone:13"}));
}

// --- pictures ----------------------------------------------------------------------------

// Saves the widget's picture (2x) under the shots folder and lists its file.
void savePicture(QWidget* widget, const QString& name, QStringList& files) {
    const QString dir = vb::test::picturesFolder(QStringLiteral("panels"));
    // A failed assertion in a helper leaves only the helper. The test goes on with its other
    // pictures, and this file is not added to the list.
    ASSERT_FALSE(dir.isEmpty());
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    ASSERT_TRUE(vb::ui::renderWidget(widget, 2.0).save(file)) << file.toStdString();
    files << file;
}

TEST_F(ProcessPanelTest, Pictures) {
    vb::ui::look::install();
    QStringList files;
    QxProcessViewController cpu(QxProcessViewController::Processor, false), ram(QxProcessViewController::Memory, false);
    Cycle cycle;
    cycle.cpu = {{"/Applications/Notes Pad.app/Contents/MacOS/notespad", 0.62f, 11},
                 {"/usr/bin/worker", 0.3f, 10},
                 {"/Applications/Helper.app/Contents/MacOS/helper", 0.05f, 12}};
    cycle.memory = {{"/usr/bin/db", 3200, 20},
                    {"/Applications/Notes Pad.app/Contents/MacOS/notespad", 1800, 11},
                    {"/usr/sbin/daemon", 400, 21}};
    for (int i = 0; i < 2; ++i) {  // the second cycle brings the bundles' names and icons
        cycle.deliver(cpu);
        cycle.deliver(ram);
    }
    cpu.reloadUsage(0.48f);
    ram.reloadUsage(0.67f);
    cpu.view()->show();  // as in the pop window: a list out of sight has no rows yet
    ram.view()->show();
    savePicture(cpu.view(), QStringLiteral("monitor-process-cpu"), files);
    savePicture(ram.view(), QStringLiteral("monitor-process-ram"), files);
    // Row 0 is the program with the bundle name, so the picture of the sheet shows "Notes Pad" and
    // not the executable.
    cpu.killProcessButton()->setTag(0);
    cpu.killProcess(cpu.killProcessButton());
    ASSERT_TRUE(cpu.alertKillWnd());
    savePicture(cpu.alertKillWnd(), QStringLiteral("monitor-process-sheet"), files);
    cpu.closeKillWnd();
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/process")));
}

TEST(PopPanelPictures, TabsAndTheTemperaturePage) {
    vb::test::ensureGuiApp();
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder(QStringLiteral("panels"));
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    auto save = [&](QWidget* widget, const QString& name) {
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(vb::ui::renderWidget(widget, 2.0).save(file)) << file.toStdString();
        files << file;
    };

    auto clock = std::make_shared<vb::ManualClock>();
    // Stays in force until the test ends, so the later pictures are also made on the manual clock
    // and not on real time.
    vb::ScopedClock use{clock};
    for (int state : {0, 2}) {
        // A new view for each state, so no picture depends on a move from the state before it.
        QxPopButtonContentView tabs({0, 0, 40, 110});
        tabs.setState(state);
        clock->advanceSeconds(1);  // the buttons at their places
        save(&tabs, QStringLiteral("monitor-poptabs-%1").arg(state));
    }
    const QVariantList two{fan("Left side", 2400), fan("Right side", 5200, 1200, 6000, 3000)};
    const std::pair<const char*, QVariantMap> pages[] = {
        {"on", reading(true, two)}, {"off", reading(false, two)}, {"nofans", reading(false, {})}};
    for (const auto& [name, r] : pages) {
        QxTemperatureViewController page;
        page.refreshTempDataOnMainThread(r);
        // Fills the field from the row's kept minimum without returnClick(), so the picture has
        // its number and nothing is offered on.
        for (auto* row : page.fanViews()) row->clickTextField()->setStringValue(QString::number(row->miniSpeed()));
        save(page.view(), QStringLiteral("monitor-temperature-%1").arg(QString::fromLatin1(name)));
    }
    // The graph empty, partly filled and full, from a fixture ring.
    const std::pair<const char*, int> graphs[] = {{"empty", 0}, {"partial", 20}, {"full", 75}};
    // With the zero sample included these graphs get 1, 21 and 76 samples. The last is more than
    // the 60 slots hold, so the full picture is drawn from a ring that has already wrapped.
    for (const auto& [name, count] : graphs) {
        QxNetDataView graph({0, 0, 240, 80});
        graph.setBackgroundColor(Qt::white);
        // Fixed waves instead of random numbers, so each run draws the same columns: downloads
        // between 100 and 1500 KB/s, uploads between 2 and 14.
        for (int i = 0; i < count; ++i)
            graph.addNetData({float(40 + 35 * std::sin(i / 4.0)) * 20, float(8 + 6 * std::cos(i / 3.0))});
        save(&graph, QStringLiteral("monitor-netgraph-%1").arg(QString::fromLatin1(name)));
    }
    // The network page: five rows with an idle one, and the switch-on view.
    {
        QxNetViewController net(false);
        net.showFireWallView();
        // Six groups for five rows. Of the two idle ones, "Idle" stopped later and takes the last
        // row, while "Hidden" must not appear in the picture.
        QList<QxFWConnectionItemRef> groups{group("Browser", 100, 400), group("Mail", 10, 30),
                                            group("Updater", 0, 20),    group("Chat", 5, 0),
                                            group("Idle", 0, 0, 5000),  group("Hidden", 0, 0, 1000)};
        net.requstLogsItemWithData(groups);
        for (int i = 0; i < 12; ++i) net.netDataView()->addNetData({float(30 + 25 * std::sin(i / 2.0)), 4});
        save(net.view(), QStringLiteral("monitor-network-rows"));
        // The tip of a name wider than the row's title.
        net.requstLogsItemWithData({group("Background Synchronisation Agent", 40, 90), group("Mail", 10, 30)});
        QxNetOutlineView& list = *net.processOutlineView();
        // Passes the centre of the first row in place of a real pointer move. That row is the
        // long-named group, as 130 KB/s puts it ahead of Mail.
        list.mouseMovedTo(list.visualRect(list.model()->index(0, 0)).center());
        ASSERT_TRUE(list.tipsWindow()->isVisible());
        save(list.tipsWindow(), QStringLiteral("monitor-network-tip"));
        // The firewall only observes.
        vb::NotificationCenter::defaultCenter().postNotificationName(
            "FWListenSwitchNotification", nullptr,
            {{"object", true}, {"mode", "observing only"}, {"reason", "not root"}});
        // The rows set before the notice are still there, so the picture shows the note together
        // with a filled list.
        save(net.view(), QStringLiteral("monitor-network-observing"));
    }
    {
        QxNetViewController net(false);
        // Called directly on a fresh page, so this picture needs no notice and carries nothing
        // over from the page above.
        net.showCloseView();
        save(net.view(), QStringLiteral("monitor-network-closed"));
    }
    // Compared once at the end, so a picture that differs does not keep the ones after it from
    // being written.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/panels")));
}

}  // namespace
