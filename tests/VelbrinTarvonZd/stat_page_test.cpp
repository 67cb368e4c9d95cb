// The statistics page and its monitor pages' base: the row of mini views,
// selection by click and by swipe (the battery page passed over without a
// battery), the pointer, the usage actions, a monitor page's request to be
// shown, the base's refresh gate and delegate link, and pictures of the page
// on each monitor page and in a swipe (tests/references/stat/page).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QWheelEvent>
#include <cmath>

#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxStat/QxBatteryMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "VelbrinTarvonZd/QxStat/QxTempMonitorController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

using Page = QxStatViewController::Page;

// Notes the two calls the tests ask about, in the order they come; the other overrides are empty
// because the tests have no use for them.
struct RecordingHost : QxPageHost {
    QStringList calls;
    void setCurrentSelectedItem(int) override {}
    void setAnimationItem(int, bool) override {}
    void changeToCleaner() override {}
    void changeToSecurity() override {}
    void setFileMonStat(bool) override {}
    void reOpenMainWnd() override { calls << "reOpenMainWnd"; }
    void changeToStat() override { calls << "changeToStat"; }
};

// The page's callbacks only count: clientStarts for the one given to the constructor, actions for
// the usage report. Both lambdas hold the fixture's address, and the page is a member, so it never
// outlives the counters.
class StatPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }

    void SetUp() override {
        defaults =
            std::make_unique<vb::UserDefaults>("com.velbrin.tarvon", vb::root::preferencesFile("com.velbrin.tarvon"));
        page = std::make_unique<QxStatViewController>(nullptr, *defaults, nullptr, [this] { ++clientStarts; });
        // Set before loadView, because loading selects the first page and that already counts as
        // one action. Tests therefore start from actions == 1.
        page->setSendUserAction([this] { ++actions; });
        page->loadView();
        // Tests start without a battery whatever the machine has; those that need one switch it on
        // themselves.
        page->batteryMonitor()->setIsExistBattery(false);
    }
    // Deleting a Qt widget deletes its children as well, so the page's view is taken out of the
    // window first; otherwise the page would be left with a view that is already gone.
    void TearDown() override {
        if (window) {
            page->view()->setParent(nullptr);
            delete window;
        }
    }
    // The window takes its size from the page's view, so the view fits without being resized. From
    // here on TearDown has a window to delete.
    void showInWindow() {
        vb::ui::look::install();
        window =
            new vb::ui::Window(QRectF(QPointF(100, 100), page->view()->frame().size()), vb::ui::BorderlessWindowMask);
        window->contentView()->addSubview(page->view());
        window->show();
    }
    // Triggers the button's action directly, so no window and no mouse event are needed.
    void click(int index) { page->miniButton(index)->performAction(); }
    QRectF pointer() const { return page->miniDirectView()->frame(); }
    // The content area shows one monitor page at a time, so its first subview is the page on show;
    // null when the area is empty.
    vb::ui::View* shownView() const {
        const QList<vb::ui::View*> views = page->contentView()->subviews();
        return views.isEmpty() ? nullptr : views.first();
    }
    // A snapshot carries its monitor page as a QObject pointer in its info. The result is null
    // when there is no snapshot or the object is of another class.
    QxStatMonitorViewController* infoPage(const QxSnapshotPtr& shot) const {
        return shot ? qobject_cast<QxStatMonitorViewController*>(shot->info().value<QObject*>()) : nullptr;
    }

    vb::test::FixtureRoot root;
    // Declared before the page, which hands this very object on to its monitor pages, so it is
    // destroyed after them.
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxStatViewController> page;
    // Stays null unless showInWindow is called; TearDown relies on that.
    vb::ui::Window* window = nullptr;
    int actions = 0;
    int clientStarts = 0;
};

TEST_F(StatPageTest, BuildsTheRowInPageOrderAndShowsTheDiskPage) {
    EXPECT_EQ(clientStarts, 1);
    const char* classes[] = {"QxDiskMonitorController", "QxActivityMonitorController", "QxTempMonitorController",
                             "QxNetMonitorController", "QxBatteryMonitorController"};
    const unsigned firstMask = vb::ui::ViewWidthSizable | vb::ui::ViewMaxXMargin | vb::ui::ViewMaxYMargin;
    // The first mini view and the others differ in which margins may stretch, so the loop picks
    // the mask by index. The buttons use the first mask in every mini view.
    const unsigned otherMask =
        vb::ui::ViewMinXMargin | vb::ui::ViewWidthSizable | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin;
    // Sums the widths so far: each mini view must start exactly where the one before it ends.
    double x = 0;
    ASSERT_EQ(page->monitorViewArray().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QxStatMonitorViewController* monitor = page->monitorPage(i);
        EXPECT_STREQ(monitor->metaObject()->className(), classes[i]);
        // Delegate and defaults are compared by address: every monitor page must report to this
        // page and share its one settings object, not a copy.
        EXPECT_EQ(monitor->delegate(), page.get());
        EXPECT_EQ(monitor->defaults(), defaults.get());
        EXPECT_TRUE(monitor->isViewLoaded());
        vb::ui::View* mini = monitor->minView();
        ASSERT_TRUE(mini);
        EXPECT_EQ(mini->superview(), page->bottomView());
        EXPECT_EQ(mini->frame().topLeft(), QPointF(x, 0));
        x += mini->frame().width();
        EXPECT_EQ(mini->autoresizingMask(), i == 0 ? firstMask : otherMask);
        vb::cells::Button* button = page->miniButton(i);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->superview(), mini);
        // The button covers the whole mini view, and its tag is the page index. With no border and
        // no title it leaves the mini view's own drawing to be seen.
        EXPECT_EQ(button->frame(), mini->bounds());
        EXPECT_EQ(button->tag(), i);
        EXPECT_EQ(button->autoresizingMask(), firstMask);
        EXPECT_FALSE(button->buttonCell()->isBordered());
        EXPECT_EQ(button->buttonCell()->buttonType(), vb::cells::ButtonCell::Toggle);
        EXPECT_TRUE(button->title().isEmpty());
    }
    EXPECT_EQ(page->selectedIndex(), Page::DiskPage);
    EXPECT_EQ(shownView(), page->monitorPage(0)->view());
    // The page keeps the size it is laid out for, at the top of the content
    // area and in the middle across, and stays there as the area resizes.
    const QSizeF size = QxStatMonitorViewController::kPageSize;
    // Taken before the resize below, so the second check can work out the new place from the old
    // area.
    const QRectF area = page->contentView()->bounds();
    // The y axis points up: a page at the top has its origin at the area's height less its own.
    EXPECT_EQ(shownView()->frame(),
              QRectF(QPointF((area.width() - size.width()) / 2, area.height() - size.height()), size));
    // 200 more in width moves the page right by 100, half of it; 100 more in height moves it up by
    // the full 100. Its size does not change.
    page->view()->setFrameSize(page->view()->frame().size() + QSizeF(200, 100));
    EXPECT_EQ(shownView()->frame(),
              QRectF(QPointF((area.width() + 200 - size.width()) / 2, area.height() + 100 - size.height()), size));
    // Selecting the disk page while loading is the one action so far; resizing adds none.
    EXPECT_EQ(actions, 1);
}

TEST_F(StatPageTest, ClicksSwitchPagesButNotToThePageOnShowOrAMissingBattery) {
    const QRectF before = pointer();
    // The disk page is already on show, so the click must not count as a new action.
    click(0);
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_EQ(actions, 1);

    click(4);  // no battery
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_EQ(shownView(), page->monitorPage(0)->view());
    // A refused click must leave the pointer alone too, not only the page.
    EXPECT_EQ(pointer(), before);
    EXPECT_EQ(actions, 1);

    click(1);
    EXPECT_EQ(page->selectedIndex(), 1);
    // The former page has to leave the content area; otherwise shownView would still find it
    // first.
    EXPECT_EQ(page->contentView()->subviews().size(), 1);
    EXPECT_EQ(shownView(), page->monitorPage(1)->view());
    EXPECT_EQ(actions, 2);
    const QRectF mini = page->monitorPage(1)->minView()->frame();
    EXPECT_DOUBLE_EQ(pointer().center().x(), mini.center().x());

    page->batteryMonitor()->setIsExistBattery(true);
    click(4);
    EXPECT_EQ(page->selectedIndex(), 4);

    page->showTempView();
    EXPECT_EQ(page->selectedIndex(), Page::TempPage);
    page->showActivityView();
    EXPECT_EQ(page->selectedIndex(), Page::ActivityPage);
    // The 0 is not a page index: page 0 is the disk page, yet this call leads to the temperature
    // page. The activity page is selected just before it, so the change can be seen.
    page->showMonitorView(0, QVariant());
    EXPECT_EQ(page->selectedIndex(), Page::TempPage);
}

TEST_F(StatPageTest, PointerSitsOnWholePointsCentredOnOddWidthMiniViews) {
    for (double width : {117.0, 119.0, 121.0}) {
        // Frames are set by hand to get centres on half points: 233 + 117 / 2 = 291.5.
        SCOPED_TRACE(width);
        vb::ui::View* mini = page->monitorPage(2)->minView();
        mini->setFrame(QRectF(233, 0, width, mini->frame().height()));
        // A click on the page already on show does nothing, so the selection goes away and comes
        // back to make the pointer take its place from the new frame.
        click(3);
        click(2);
        const QRectF p = pointer();
        EXPECT_EQ(p.x(), std::floor(p.x()));
        EXPECT_EQ(p.width(), std::floor(p.width()));
        // With whole x and width the pointer's centre can miss a half-point centre by 0.5, but by
        // no more.
        EXPECT_LE(std::abs(p.center().x() - mini->frame().center().x()), 0.5);
        EXPECT_EQ(p.y(), QxStatViewController::kRowHeight);
    }
}

TEST_F(StatPageTest, SwipeNeighboursWrapAndPassOverAMissingBattery) {
    struct Case {
        bool battery;
        int from;
        bool forward;
        int to;
    };
    // The first two rows pass over the battery page in either direction: without a battery,
    // forward from the network page wraps to the disk page, and back from the disk page lands on
    // the network page. With a battery the wrap goes through it.
    const Case cases[] = {
        {false, Page::NetPage, true, Page::DiskPage},    {false, Page::DiskPage, false, Page::NetPage},
        {true, Page::BatteryPage, true, Page::DiskPage}, {true, Page::DiskPage, false, Page::BatteryPage},
        {true, Page::NetPage, true, Page::BatteryPage},  {false, Page::ActivityPage, false, Page::DiskPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.battery << " " << c.from << (c.forward ? " forward" : " back"));
        // Set before the selection, because the battery page can only be selected while a battery
        // is there.
        page->batteryMonitor()->setIsExistBattery(c.battery);
        page->minViewSelectedTemp(page->monitorPage(c.from));
        ASSERT_EQ(page->selectedIndex(), c.from);
        // Asking for a neighbour only makes a picture of it; the selection and the page on show
        // must stay as they are, which the checks below confirm.
        const QxSnapshotPtr shot = c.forward ? page->nextItem(page->touchView()) : page->preItem(page->touchView());
        ASSERT_TRUE(shot);
        EXPECT_EQ(infoPage(shot), page->monitorPage(c.to));
        EXPECT_EQ(shot->snapshotImage().size(), page->touchView()->frame().size().toSize());
        // The page taken for the picture is not left anywhere.
        EXPECT_EQ(page->monitorPage(c.to)->view()->parentWidget(), nullptr);
        EXPECT_EQ(shownView(), page->monitorPage(c.from)->view());
    }

    const int actionsBefore = actions;
    // The last case left the activity page selected. An empty info names no page, so neither call
    // may change the selection or count an action.
    page->goBack(page->touchView(), QVariant());
    page->goForward(page->touchView(), QVariant());
    EXPECT_EQ(page->selectedIndex(), Page::ActivityPage);
    EXPECT_EQ(actions, actionsBefore);
    // The info of a snapshot comes back here when a swipe ends, so a QObject pointer to a monitor
    // page is enough to select it.
    page->goForward(page->touchView(), QVariant::fromValue<QObject*>(page->monitorPage(Page::TempPage)));
    EXPECT_EQ(page->selectedIndex(), Page::TempPage);
    page->wantsLayer(page->touchView(), true);
    EXPECT_TRUE(page->wantsLayer());
}

TEST_F(StatPageTest, AMonitorPageAskingToBeShownIsSelectedThenTheWindowComesForward) {
    page->monitorPage(Page::NetPage)->selectedCurrentController();  // no host: the selection alone
    EXPECT_EQ(page->selectedIndex(), Page::NetPage);

    RecordingHost host;
    page->setHost(&host);
    page->monitorPage(Page::TempPage)->selectedCurrentController();
    EXPECT_EQ(page->selectedIndex(), Page::TempPage);
    // Comparing whole lists checks the order as well as the calls: the window is reopened before
    // it changes to the statistics page.
    EXPECT_EQ(host.calls, (QStringList{"reOpenMainWnd", "changeToStat"}));
}

// --- the base ----------------------------------------------------------------------------------

struct DeafDelegate : QxStatMonitorViewControllerDelegate {
    int calls = 0;
    // Counts the calls but leaves the question whether it responds at the base's answer, so the
    // test can tell that the question is asked first.
    void statMonitorViewControllerDidSelected(QxStatMonitorViewController*) override { ++calls; }
};
// Differs from DeafDelegate only in saying that it responds, so a call can come only from that
// answer.
struct ListeningDelegate : DeafDelegate {
    bool respondsToStatMonitorViewControllerDidSelected() const override { return true; }
};

TEST(StatMonitorBaseTest, RefreshGateAndDelegateLink) {
    vb::test::ensureGuiApp();
    QxNetMonitorController monitor(nullptr, false);  // no service is asked for the public address
    monitor.loadView();
    vb::ui::View* box = monitor.backgroundBox();
    ASSERT_TRUE(box);
    // First among the subviews means lowest in Qt's stacking, so the box lies behind everything
    // else on the page.
    EXPECT_EQ(monitor.view()->subviews().first(), box);
    EXPECT_EQ(box->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(box->frame(), monitor.view()->bounds());

    // The gate lets the first question through, so a page gets its first values before it is ever
    // seen. After that it needs a view that is shown and also in a window; the steps below take
    // these conditions one at a time.
    monitor.view()->hide();
    EXPECT_TRUE(monitor.checkNeedRefresh()) << "the first question is answered YES even while hidden";
    EXPECT_FALSE(monitor.checkNeedRefresh());
    monitor.view()->show();
    EXPECT_FALSE(monitor.checkNeedRefresh()) << "not in a window";

    auto* window = new vb::ui::Window(QRectF(0, 0, 400, 300), vb::ui::BorderlessWindowMask);
    window->contentView()->addSubview(monitor.view());
    window->show();
    EXPECT_TRUE(monitor.checkNeedRefresh());
    monitor.view()->hide();
    EXPECT_FALSE(monitor.checkNeedRefresh());
    // The monitor keeps its view, so the view leaves the window before the window is deleted with
    // its children.
    monitor.view()->setParent(nullptr);
    delete window;

    monitor.selectedCurrentController();  // no delegate: nothing
    DeafDelegate deaf;
    monitor.setDelegate(&deaf);
    monitor.selectedCurrentController();
    EXPECT_EQ(deaf.calls, 0);
    ListeningDelegate listening;
    monitor.setDelegate(&listening);
    monitor.selectedCurrentController();
    EXPECT_EQ(listening.calls, 1);
}

// The warning settings the preferences page announces (temperatures and fans,
// battery).
TEST(StatMonitorPagesTest, WarningSettingsFollowTheirNotifications) {
    vb::test::ensureGuiApp();
    vb::NotificationCenter center;
    // Neither page has its view loaded here, so both must listen from their construction on.
    QxTempMonitorController temp(center);
    QxBatteryMonitorController battery(center);

    center.postNotificationName("SensorToWarningNotification", nullptr, {{"object", 85}});
    // One switch stands for all the temperature and fan warnings: it sets five flags together, and
    // the same notification with false clears them again further down.
    center.postNotificationName("OpenToWarningeNotification", nullptr, {{"object", true}});
    center.postNotificationName("TempChangedNotification", nullptr, {{"object", false}});
    center.postNotificationName("BatteryToWarningNotification", nullptr, {{"object", 15}});
    EXPECT_EQ(temp.warningThreshold(), 85);
    EXPECT_TRUE(temp.cpuWarning() && temp.batteryWarning() && temp.graphicsWarning() && temp.diskWarning() &&
                temp.warning());
    EXPECT_FALSE(temp.celsius());
    // The setting comes as a percentage and is kept as a fraction: 15 becomes 0.15.
    EXPECT_DOUBLE_EQ(battery.warningLevel(), 0.15);

    center.postNotificationName("OpenToWarningeNotification", nullptr, {{"object", false}});
    EXPECT_FALSE(temp.cpuWarning() || temp.batteryWarning() || temp.graphicsWarning() || temp.diskWarning() ||
                 temp.warning());
}

// --- pictures -----------------------------------------------------------------------------------

TEST_F(StatPageTest, PicturesOfEachPageAndOfASwipeMatchTheirReferences) {
    auto clock = std::make_shared<vb::ManualClock>();
    // Puts the manual clock in place until the end of the test, so the swipe moves only when the
    // test advances the time.
    vb::ScopedClock useClock(clock);
    page->batteryMonitor()->setIsExistBattery(true);
    showInWindow();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // An ASSERT inside a lambda leaves only the lambda: a picture that could not be saved is
    // missing from the list, and the test goes on.
    const auto shoot = [&](const QString& name) {
        const QString file = dir + "/stat-" + name + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file)) << file.toStdString();
        files << file;
    };
    const char* names[] = {"disks", "activity", "temperatures", "network", "battery"};
    // Runs backwards because the disk page is already on show and clicking it first would change
    // nothing. This way each click switches pages, and the loop ends on the disk page, where the
    // swipe below starts.
    for (int i = 4; i >= 0; --i) {
        click(i);
        shoot(QString::fromLatin1(names[i]));
    }

    // Two fingers move left over the content area: the disk page slides away
    // towards the activity page.
    vb::ui::TouchPad pad(page->touchView());
    // Positions are fractions of the pad. The returned identities must be used again in move and
    // end, so that the same two fingers are followed.
    const QList<QVariant> fingers = pad.begin({{0.6, 0.35}, {0.6, 0.65}});
    // Offers the scroll to the page on show and then to each parent, up to the window, until one
    // accepts it.
    for (QWidget* w = shownView(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(4, 0), QPoint(120, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted()) break;
    }
    // Together the fingers go from 0.6 to 0.3 of the pad's width, with 50 ms between steps so that
    // the movement also has a speed.
    for (double x : {0.5, 0.3}) {
        clock->advanceSeconds(0.05);
        pad.move({{fingers[0], {x, 0.35}}, {fingers[1], {x, 0.65}}});
    }
    // Without a swipe under way the next picture would show a page at rest, so the test stops
    // here.
    ASSERT_TRUE(page->touchView()->isMoving());
    shoot(QStringLiteral("swipe"));
    pad.end({fingers[0], fingers[1]});
    // Gives the slide time to run out after the fingers lift; only then is the selection checked.
    clock->advanceSeconds(1);
    EXPECT_EQ(page->selectedIndex(), Page::ActivityPage) << "the swipe forward ends on the next page";

    // Compares all six pictures in one call after the last is taken, so a difference in an early
    // one does not keep the later ones from being made.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/page")));
}

}  // namespace
