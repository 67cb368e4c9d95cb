// The product icon's menu and the windows it and the notice loop open: the
// menu's items and place, the notice window's content, fades and timers, the
// recommendation prompt and its document, About's version check, the memory
// view, the update relaunch, the uninstall run and the file alert, on the
// manual clock with a recording application delegate.
#include "VelbrinMonitorZd/VelbrinMonitor/About/QxAboutWindowController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorApplicationCalls.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Donate/QxDonateWindowController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Donate/QxMemoryView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/FileMon/QxAlertFileWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoNotification.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxRecommendController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/UnInstall/QxUnInstallWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Update/QxUpdateWndController.h"
#include "platform/values/plist.h"

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/launchservices/login_items.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/geometry.h"
#include "platform/ui/look.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/services/services.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

// Frames here have y growing upwards, so a window's top edge is y plus its height. A window of w
// by h placed 10 points inside the top right corner therefore has x = 1440 - w - 10 and y = 878 -
// h - 10; for 360 by 240 that is (1070, 628). The expected frames below are worked out from this
// rectangle.
const QRectF kVisible(0, 0, 1440, 878);

// The application delegate's side, recorded in order.
struct AppRecorder : QxMonitorApplicationCalls {
    // One list in call order. Tests may append the entries of their own hooks to it as well, so
    // the order between a hook and a delegate call can be checked in a single comparison.
    QStringList calls;
    // The recorder makes itself the current delegate for as long as it lives and clears the
    // pointer when it goes. A second recorder alive at the same time would replace the first, and
    // its end would leave no delegate at all.
    AppRecorder() { setCurrent(this); }
    ~AppRecorder() override { setCurrent(nullptr); }
    void reOpenMainWnd() override { calls << "reOpenMainWnd"; }
    void showOrHideMinWindow() override { calls << "showOrHideMinWindow"; }
    void quitVelbirnMainWindow() override { calls << "quitVelbirnMainWindow"; }
    void terminate() override { calls << "terminate"; }
    // The process number is written into the entry, so a test can tell that the number handed over
    // is the one its launch hook returned.
    void spareAtQuit(long long pid) override { calls << QStringLiteral("spare %1").arg(pid); }
};

// Names posted on the default centre while it lives.
struct PostRecorder {
    QStringList names;
    // Declared after names so that it is destroyed first: the observers write into names, and the
    // list has to outlive them.
    std::vector<vb::ObserverToken> tokens;
    explicit PostRecorder(const QStringList& watched) {
        // The observers capture this, so a recorder must stay where it was made; a copy or a move
        // would leave them writing to the old object.
        for (const QString& name : watched)
            tokens.push_back(vb::NotificationCenter::defaultCenter().observe(
                name, nullptr, [this](const vb::Notification& n) { names << n.name; }));
    }
};

// Fixture for windows on the manual clock. Time moves when a test calls advanceSeconds, so fades
// and close timers can be checked just before and just after they are due without waiting. Opened
// addresses, delegate calls and web panes are recorded in the members for the test body to
// compare.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made, so this comes before
        // the test body builds its windows.
        vb::test::ensureGuiApp();
        // Web views made from here on are fakes that load nothing and note what they were asked
        // for. The factory captures the fixture, which is why TearDown has to take it away again
        // before the fixture is gone.
        qxmonitor::setWebPaneFactory([this](QWidget*) {
            auto pane = std::make_unique<vb::web::FakeWebPane>();
            // The pointer is taken before ownership goes to the caller. The entries in panes do
            // not keep a pane alive: once the window that holds it is destroyed, its entry still
            // counts towards the size but must not be dereferenced.
            panes.push_back(pane.get());
            return pane;
        });
    }
    void TearDown() override { qxmonitor::setWebPaneFactory(nullptr); }

    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Takes the clock declared above it, so the order of these two members matters: members are
    // initialised in the order of declaration.
    vb::ScopedClock useClock{clock};
    vb::ui::screen::ScopedFacts facts{{kVisible, 22}};
    vb::OpenRecorder opened;
    AppRecorder app;
    std::vector<vb::web::FakeWebPane*> panes;
};

// --- the menu -------------------------------------------------------------------------------

TEST_F(WindowsTest, MenuItemsFollowTheReadingsAndTheMainApplication) {
    // One menu serves both rounds, which shows that prepareMenu works out titles, tags and enabled
    // states afresh at each call instead of fixing them when the menu is made.
    QxMenuBarViewController menu;
    for (const auto& [shown, title, tag] :
         {std::tuple{true, "Hide the Readings", 0}, {false, "Show the Readings", 1}}) {
        // The stored setting has to be written before prepareMenu reads it. With true the item
        // offers to hide and has tag 0; with false it offers to show and has tag 1, and restoring
        // the window's place is disabled because there is no window on show.
        vb::UserDefaults::standard().setBool(shown, QxKey::MinWindowDisplayStat);
        menu.tarvonBundlePath = [] { return QString(); };
        menu.prepareMenu();
        EXPECT_EQ(menu.showOrHideItem()->text(), QString::fromLatin1(title));
        EXPECT_EQ(menu.showOrHideTag(), tag);
        EXPECT_EQ(menu.restoreMinItem()->isEnabled(), shown);
        EXPECT_FALSE(menu.quitVlebrinMainItem()->isEnabled());  // no main application bundle
        // The path hook is swapped between two calls of prepareMenu with the setting unchanged, so
        // the quit item's new state can come from nothing but the bundle path.
        menu.tarvonBundlePath = [] { return QStringLiteral("/Applications/Velbrin.app"); };
        menu.prepareMenu();
        EXPECT_TRUE(menu.quitVlebrinMainItem()->isEnabled());
    }
}

TEST_F(WindowsTest, MenuOpensUnderTheIconAndKeepsItsRightEdgeNearTheScreenEdge) {
    struct Case {
        qreal itemX;
        qreal x;     // in the item's window
        qreal left;  // on the screen, kept inside the visible frame
    };
    // Menu 200 wide, item 29 wide: room to the right above 205 -> under the
    // icon; else the right edges line up, and the menu stays on the screen.
    for (const Case c : {Case{1000, 0, 1000}, Case{1380, -171, 1209}, Case{1430, -171, 1240}, Case{0, 0, 0}}) {
        // Traced with 1440 as the right edge: an item at 1000 leaves 440, more than 205, so the
        // offset is 0. At 1380 just 60 are left, so the offset is 29 - 200 = -171 and the menu
        // starts at 1209. At 1430 the same offset gives 1259, whose right edge would be 1459, so
        // the menu is moved back to 1440 - 200 = 1240.
        SCOPED_TRACE(c.itemX);
        const QRectF item(c.itemX, 878, 29, 22);
        // The offset is relative to the item and is not clamped: the items at 1380 and 1430 both
        // get -171. Keeping the menu on the screen is the work of menuOrigin.
        EXPECT_EQ(QxMenuBarViewController::menuX(kVisible, item, 200, 29), c.x);
        const QPointF origin = QxMenuBarViewController::menuOrigin(kVisible, item, {200, 300}, 29);
        // The y of 874 is 4 below the icon's lower edge at 878. The menu's height of 300 is not
        // taken off, so the point is the menu's top left corner and the menu hangs down from it.
        EXPECT_EQ(origin, QPointF(c.left, 874));
    }
    // Opening: the prepared menu at that point.
    QxMenuBarViewController menu;
    // Stands in for the status item's real frame, which would depend on the desktop the test runs
    // on.
    menu.itemWindowFrame = [] { return QRectF(1000, 878, 29, 22); };
    QPoint at;
    QMenu* shown = nullptr;
    // Records the menu and the point instead of opening the menu, so the test does not end up
    // waiting for a choice to be made in it.
    menu.openMenuAt = [&](QMenu* m, QPoint p) {
        shown = m;
        at = p;
    };
    // No prepareMenu call follows. The tag of 1 checked after the action shows that opening the
    // menu prepares it first, so a setting changed while the menu was closed is picked up.
    vb::UserDefaults::standard().setBool(false, QxKey::MinWindowDisplayStat);
    menu.pupUpMenuAction();
    EXPECT_EQ(shown, menu.popUpMenu());
    EXPECT_EQ(menu.showOrHideTag(), 1);
    // The size hint is read after the action because preparing the menu changes its texts, and
    // with them its width. The origin is then turned from y upwards into Qt's screen coordinates
    // before it is compared.
    const QPointF expected =
        QxMenuBarViewController::menuOrigin(kVisible, QRectF(1000, 878, 29, 22), menu.popUpMenu()->sizeHint(), 29);
    EXPECT_EQ(at, vb::ui::qtScreenPointFromMac(expected).toPoint());
}

TEST_F(WindowsTest, MenuActionsPostOrCallTheDelegate) {
    QxMenuBarViewController menu;
    PostRecorder posts({"OpenPreferenceWnd", "OpenAboutWnd", "kRestoreMinWindowPos"});
    menu.showPreferences();
    // Checking for an update has no notification of its own: it posts OpenAboutWnd just as
    // openAbout does, which is why that name is expected twice in a row.
    menu.checkNewUpdate();
    menu.openAbout();
    menu.restoreMinWindowPos();
    EXPECT_EQ(posts.names, (QStringList{"OpenPreferenceWnd", "OpenAboutWnd", "OpenAboutWnd", "kRestoreMinWindowPos"}));

    // With the window shown the prepared tag is 0, and the two calls turn it to 1 and back to 0.
    // The recorder does nothing but note the call, so the change of tag is made by the menu itself
    // and does not wait for the delegate.
    vb::UserDefaults::standard().setBool(true, QxKey::MinWindowDisplayStat);
    menu.prepareMenu();
    menu.showOrHideWindow();
    EXPECT_EQ(menu.showOrHideTag(), 1);
    menu.showOrHideWindow();
    EXPECT_EQ(menu.showOrHideTag(), 0);
    menu.showMainWnd();
    menu.quitVelbrinMainWindow();
    EXPECT_EQ(app.calls,
              (QStringList{"showOrHideMinWindow", "showOrHideMinWindow", "reOpenMainWnd", "quitVelbirnMainWindow"}));

    menu.visitHelpWebsite();
    menu.sendFeedbackWeb();
    // The expected addresses are read from the global manager and not written out, because the
    // settings it loads decide them.
    EXPECT_EQ(opened.openedUrls(), (QList<QUrl>{QUrl(QxGlobalManager::sharedManager()->urlVelbrinHelpPage()),
                                                QUrl(QxGlobalManager::sharedManager()->urlVelbrinFeedBackPage())}));

    // The donation window: made once, at the status level.
    menu.showDonateWindow();
    QxDonateWindowController* donate = menu.donateController();
    ASSERT_TRUE(donate);
    // The second call has to bring back the same controller. A new one would leave two donation
    // windows and make the pointer held by a caller stale.
    menu.showDonateWindow();
    EXPECT_EQ(menu.donateController(), donate);
    EXPECT_EQ(donate->window()->level(), vb::ui::StatusWindowLevel);
    EXPECT_TRUE(donate->window()->isWindowVisible());
    // Donating opens the page in the browser and hides the window in the same call, so both
    // results can be checked at once.
    donate->donateToVelbrin();
    EXPECT_EQ(opened.openedUrls().last(), QUrl(QxGlobalManager::sharedManager()->urlDonatePage()));
    EXPECT_FALSE(donate->window()->isWindowVisible());

    // Uninstall runs its window modally.
    vb::ui::Window* ranModally = nullptr;
    // The hook replaces the modal run, which would otherwise hold the test inside uninstall()
    // until the window is closed.
    menu.runUninstallModal = [&](QxUnInstallWndController* c) { ranModally = c->window(); };
    menu.uninstall();
    EXPECT_TRUE(ranModally);
}

// --- the notice window ----------------------------------------------------------------------

QxInfoNotifyItem notice(qint64 type, const QString& head = {}) {
    QxInfoNotifyItem item;
    item.infoType = type;
    item.headText = head;
    item.contentText = QStringLiteral("Clean your Mac once a week.");
    item.linkURL = QStringLiteral("https://www.velbrin.example/help/");
    item.webDisplayURL = QStringLiteral("https://notices.velbrin.example/2.html");
    return item;
}

// Compares the host and nothing else, by exact match: a page on notices.velbrin.example is
// accepted and one on elsewhere.example refused.
bool acceptsNotices(const QUrl& url) { return url.host() == u"notices.velbrin.example"; }

TEST_F(WindowsTest, NoticeContentByType) {
    {
        // Every case has its own block, so its window is destroyed before the next is made. Which
        // view is in use is read from the parent of the text view: it sits in the content view for
        // type 1 and outside it for types 0 and 2.
        QxInfoWndController text(notice(1), acceptsNotices);
        text.showNotifyWnd();
        EXPECT_EQ(text.headText()->text(), QString());
        EXPECT_EQ(text.textView()->parentWidget(), text.conentView());
        EXPECT_EQ(text.contentText()->text(), QStringLiteral("Clean your Mac once a week."));
        EXPECT_FALSE(text.webView());
        text.openLinkURL();
        EXPECT_EQ(opened.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://www.velbrin.example/help/"))});
    }
    // The recorder belongs to the fixture and still holds the link opened in the block above;
    // without the clearing the next list comparison would see it too.
    opened.clear();
    {
        QxInfoWndController web(notice(0, QStringLiteral("News")), acceptsNotices);
        web.showNotifyWnd();
        EXPECT_EQ(web.headText()->text(), QStringLiteral("News"));
        // The count is 1 here because the text notice asked for no pane, although its item carried
        // a page address as well.
        ASSERT_EQ(panes.size(), 1u);
        ASSERT_EQ(panes[0]->loads().size(), 1);
        EXPECT_EQ(panes[0]->loads()[0].url, QUrl(QStringLiteral("https://notices.velbrin.example/2.html")));
        EXPECT_NE(web.textView()->parentWidget(), web.conentView());
        // New-window links: http(s) to the browser, anything else dropped.
        panes[0]->requestNewWindow(QUrl(QStringLiteral("https://www.velbrin.example/news/")));
        panes[0]->requestNewWindow(QUrl(QStringLiteral("file:///etc/passwd")));
        EXPECT_EQ(opened.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://www.velbrin.example/news/"))});
    }
    {
        // A page address the notice loop does not accept is not loaded.
        QxInfoNotifyItem other = notice(0);
        other.webDisplayURL = QStringLiteral("https://elsewhere.example/x.html");
        QxInfoWndController web(other, acceptsNotices);
        web.showNotifyWnd();
        // The pane is still made for a refused address, hence the count of 2; it is the load that
        // is left out. The first pane went with its window at the end of the block above, so
        // nothing but panes[1] may be touched here.
        ASSERT_EQ(panes.size(), 2u);
        EXPECT_TRUE(panes[1]->loads().isEmpty());
    }
    {
        QxInfoWndController none(notice(2), acceptsNotices);
        none.showNotifyWnd();
        EXPECT_FALSE(none.webView());
        EXPECT_NE(none.textView()->parentWidget(), none.conentView());
    }
}

TEST_F(WindowsTest, NoticePlaceFadeAndCloseTimers) {
    QxInfoNotifyItem item = notice(1);
    // The size is taken from the item's rectangle but its origin of (0, 0) is not: the window goes
    // to the top right corner whatever the notice says.
    item.frameRect = QRectF(0, 0, 360, 240);
    QxInfoWndController info(item, acceptsNotices);
    info.showNotifyWnd();
    QxBaseWindow* w = info.window();
    EXPECT_EQ(w->frame(), QRectF(1440 - 360 - 10, 878 - 240 - 10, 360, 240));
    EXPECT_EQ(w->level(), vb::ui::StatusWindowLevel);
    // The window is ordered in fully transparent and becomes opaque over 0.4 s, so it is near 0.5
    // after the first 0.2 s and at 1 after the second.
    EXPECT_EQ(w->alphaValue(), 0.0);
    clock->advanceSeconds(0.2);
    EXPECT_NEAR(w->alphaValue(), 0.5, 0.05);
    clock->advanceSeconds(0.2);
    EXPECT_EQ(w->alphaValue(), 1.0);

    // Hovered: never closes; 60 s after leaving it fades, and is gone 2 s later.
    info.wndMouseEntered({});
    // Five times the normal minute, so a close timer that had merely been put off instead of
    // stopped would have fired by now.
    clock->advanceSeconds(300);
    EXPECT_TRUE(w->isWindowVisible());
    EXPECT_EQ(w->alphaValue(), 1.0);
    info.wndMouseExited({});
    clock->advanceSeconds(59.9);
    EXPECT_EQ(w->alphaValue(), 1.0);
    // The step that completes the 60 s is kept apart from the 0.4 s of the fade, because the fade
    // starts at the moment the timer fires. The window is transparent before it is closed: 0.4 s
    // plus 1.6 s make up the 2 s between the timer and isClosed().
    clock->advanceSeconds(0.1);
    clock->advanceSeconds(0.4);
    EXPECT_EQ(w->alphaValue(), 0.0);
    EXPECT_FALSE(info.isClosed());
    clock->advanceSeconds(1.6);
    EXPECT_TRUE(info.isClosed());
    EXPECT_FALSE(w->isWindowVisible());
}

TEST_F(WindowsTest, NoticeUntouchedClosesAfterAMinute) {
    QxInfoWndController info(notice(1), acceptsNotices);
    info.showNotifyWnd();
    // The item has no frame of its own, so this is the default size of 320 by 180, which puts the
    // origin at (1110, 688).
    EXPECT_EQ(info.window()->frame(), QRectF(1440 - 320 - 10, 878 - 180 - 10, 320, 180));
    clock->advanceSeconds(59.5);
    // The minute counts from showNotifyWnd and includes the fade in. The timer is still there at
    // 59.5 s and is dropped when it fires at 60 s; isClosed() follows 2 s later, as it does after
    // the pointer has left.
    EXPECT_TRUE(info.hasCloseTimer());
    clock->advanceSeconds(0.5);
    EXPECT_FALSE(info.hasCloseTimer());
    clock->advanceSeconds(2);
    EXPECT_TRUE(info.isClosed());
}

// --- the recommendation prompt ----------------------------------------------------------------

TEST_F(WindowsTest, RecommendationSlidesInAndCancelTurnsIntoTheForm) {
    // Removes an answer left in the defaults, so that the true value read at the end can have come
    // from nothing but cancelAction.
    vb::UserDefaults::standard().removeObjectForKey(QxKey::NotificationNever);
    QxRecommendController prompt;
    QList<QByteArray> sent;
    prompt.sendRequst = [&](const QByteArray& xml) { sent << xml; };
    const qreal w = QxRecommendController::kWidth, h = QxRecommendController::kHeight;
    // The start frame has its lower edge at 900, the visible height plus the 22 above it, so the
    // prompt begins wholly above the screen and comes down from there when it is shown.
    EXPECT_EQ(prompt.window()->frame(), QRectF(1440 - w - 10, 878 + 22, w, h));
    prompt.showWindow();
    clock->advanceSeconds(1);
    const QRectF corner(1440 - w - 10, 878 - h - 10, w, h);
    EXPECT_EQ(prompt.window()->frame(), corner);
    EXPECT_EQ(prompt.shownView(), prompt.defaultView());

    prompt.cancelAction();
    const qreal fw = QxRecommendController::kFormWidth, fh = QxRecommendController::kFormHeight;
    // The form grows sideways by the same amount on both sides and downwards for its whole extra
    // height. If it were 40 wider and 60 higher than the prompt, x would fall by 20 and y by 60,
    // and the top edge would stay where it was.
    EXPECT_EQ(prompt.window()->frame(), QRectF(corner.x() - (fw - w) / 2, corner.y() - (fh - h), fw, fh));
    EXPECT_EQ(prompt.window()->frame().bottom(), corner.bottom());  // the top edge (y up) kept
    EXPECT_EQ(prompt.shownView(), prompt.feedBackView());
    // Stored at once, even when the form is then closed unsent.
    EXPECT_TRUE(vb::UserDefaults::standard().boolForKey(QxKey::NotificationNever));
    // Closing the form does not send it; submitFeedBack is the way out that does.
    prompt.closeWindowAction();
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(WindowsTest, FeedbackFormFlagsMessageAndDocument) {
    EXPECT_EQ(QxRecommendController::cleanedMessage(QStringLiteral("a&b <c>")), QStringLiteral("ab c"));
    EXPECT_EQ(QxRecommendController::cleanedMessage(QStringLiteral("it's \"/\\ok")), QStringLiteral("its ok"));

    QxRecommendController prompt;
    QList<QByteArray> sent;
    prompt.sendRequst = [&](const QByteArray& xml) { sent << xml; };
    prompt.showWindow();
    prompt.cancelAction();
    // Box order, not tag order.
    QxRecommendController::setTag(prompt.box(QxRecommendController::Crash), 3);
    QxRecommendController::setTag(prompt.box(QxRecommendController::Weak), 1);
    prompt.box(QxRecommendController::Weak)->setChecked(true);
    prompt.box(QxRecommendController::Crash)->setChecked(true);
    EXPECT_EQ(prompt.flagsText(), std::optional<QString>(QStringLiteral("3,1")));
    // A message of nothing but spaces counts as no message, so that it yields nullopt and not an
    // empty text.
    prompt.messageText()->setText(QStringLiteral("   "));
    EXPECT_EQ(prompt.messageValue(), std::nullopt);
    prompt.messageText()->setText(QStringLiteral("a&b <c>"));
    prompt.submitFeedBack();
    ASSERT_EQ(sent.size(), 1);
    const QString xml = QString::fromUtf8(sent[0]);
    // The order of the elements is part of the check: flags, message, state. The message is in its
    // cleaned form here, so submitFeedBack does the cleaning itself.
    EXPECT_TRUE(xml.contains(QStringLiteral("<flags>3,1</flags><message><![CDATA[ab c]]></message><state>1</state>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Root><AppID>")));
    EXPECT_FALSE(prompt.window()->isWindowVisible());

    // A form with nothing in it still sends Root's fields and state 1.
    QxRecommendController empty;
    empty.sendRequst = [&](const QByteArray& x) { sent << x; };
    empty.submitFeedBack();
    EXPECT_FALSE(QString::fromUtf8(sent[1]).contains(QStringLiteral("<flags>")));
    EXPECT_FALSE(QString::fromUtf8(sent[1]).contains(QStringLiteral("<message>")));
    EXPECT_TRUE(QString::fromUtf8(sent[1]).contains(QStringLiteral("<state>1</state></Root>")));
}

// --- About and the memory view -------------------------------------------------------------

// The menu's windows are first shown at the screen's middle, not at its
// corner (where they opened without a window manager to place them).
TEST_F(WindowsTest, TheMenusWindowsOpenAtTheScreensMiddle) {
    QxAboutWindowController about;
    QxDonateWindowController donate;
    QxUpdateWndController update;
    QxUnInstallWndController uninstall;
    // The other three windows get their place when they are made, so they are checked without
    // being shown.
    donate.showWindow();  // the donation window is placed as it is shown
    // Measured on the screen Qt reports, not on kVisible. The tolerance of one point leaves room
    // for the half point lost when an odd width is centred.
    const qreal middle = QGuiApplication::primaryScreen()->availableGeometry().center().x();
    for (vb::ui::Window* window : {about.window(), donate.window(), update.window(), uninstall.window()}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        EXPECT_NEAR(window->frame().center().x(), middle, 1.0);
        EXPECT_GT(window->frame().y(), 0);
    }
}

TEST_F(WindowsTest, AboutShowsTheCheckResult) {
    QxAboutWindowController about;
    int checks = 0;
    // The hook counts the checks and starts none, so the results can be fed in by hand through
    // updateControllerStat.
    about.checkNewVersion = [&] { ++checks; };
    QString current = QStringLiteral("2.1");
    // Returns the variable by reference to its current value, so the cases below change the
    // installed version without a new window.
    about.currentVersion = [&] { return current; };
    QStringList offered;
    about.updateOffered = [&](const QString& newest) { offered << newest; };
    about.displayText();
    EXPECT_EQ(checks, 1);
    // A child widget is not visible to Qt while its window is not, so the second half lets the
    // check pass when the About window is not on the screen.
    EXPECT_TRUE(about.progressIndicator()->isVisible() || !about.window()->isVisible());
    // A maximum of 0 makes Qt draw a busy bar without a percentage.
    EXPECT_EQ(about.progressIndicator()->maximum(), 0);  // spinning
    EXPECT_FALSE(about.updateButton()->isEnabled());

    // A missing version stands for a failed check. The sentence then names the installed version
    // alone, and the update button stays off because nothing newer is known.
    about.updateControllerStat(std::nullopt);
    EXPECT_FALSE(about.displayErrorText()->isHidden());
    EXPECT_EQ(about.versionSentence(), QStringLiteral("You have Velbrin 2.1."));
    EXPECT_FALSE(about.updateButton()->isEnabled());

    struct Case {
        const char *current, *newest;
        bool offered;
    };
    // Parts are compared as numbers, not as text: 2.10 is newer than 2.9 because 10 is greater
    // than 9, while a text comparison would put it first. A version with an extra part is newer,
    // as 1.0.1 is than 1.0, and an equal one is not offered.
    for (const Case c : {Case{"2.1", "2.10", true}, Case{"2.9", "2.10", true}, Case{"2.10", "2.9", false},
                         Case{"2.10", "2.10", false}, Case{"1.0", "1.0.1", true}}) {
        SCOPED_TRACE(std::string(c.current) + " " + c.newest);
        current = QString::fromLatin1(c.current);
        about.updateControllerStat(QString::fromLatin1(c.newest));
        EXPECT_TRUE(about.displayErrorText()->isHidden());
        EXPECT_EQ(about.updateButton()->isEnabled(), c.offered);
        EXPECT_EQ(about.versionSentence(),
                  c.offered ? QStringLiteral("You have Velbrin %1. A newer version (%2) is available.")
                                  .arg(QString::fromLatin1(c.current), QString::fromLatin1(c.newest))
                            : QStringLiteral("Velbrin %1 is the newest version.").arg(QString::fromLatin1(c.current)));
    }
    // Each newer version found is announced to the suite (the update window).
    EXPECT_EQ(offered, (QStringList{"2.10", "2.10", "1.0.1"}));
    // The check's notice reaches the window.
    current = QStringLiteral("1.0");
    // Here the version arrives through the notification centre under the key object, not by a
    // direct call, so this covers the window's observer as well.
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("CheckNetVersionNotification"), nullptr,
                                                                 {{"object", QStringLiteral("3.0")}});
    EXPECT_TRUE(about.updateButton()->isEnabled());
    about.updateButtonClicked();
    EXPECT_EQ(opened.openedUrls().last(), QUrl(QxGlobalManager::sharedManager()->urlVelbrinMainPage()));

    const QString color = QxAboutWindowController::kVersionColor.name();
    // The first pair of brackets gets the colour and later ones stay plain. With no closing
    // bracket after the first opening one the text comes back unchanged, and other text is escaped
    // so that a < in it is not read as markup.
    EXPECT_EQ(QxAboutWindowController::colouredSentence(QStringLiteral("a (b) c (d)")),
              QStringLiteral("a (<span style=\"color:%1\">b</span>) c (d)").arg(color));
    EXPECT_EQ(QxAboutWindowController::colouredSentence(QStringLiteral("a b) c (d")), QStringLiteral("a b) c (d"));
    EXPECT_EQ(QxAboutWindowController::colouredSentence(QStringLiteral("<(x)")),
              QStringLiteral("&lt;(<span style=\"color:%1\">x</span>)").arg(color));
}

// The windows' logo: a bundle (a folder of this machine) with an icon of its
// own shows it; one without, or none, shows the product's mark.
TEST(BundleIcon, TheBundlesOwnIconOrTheProductsMark) {
    vb::test::ensureGuiApp();
    QTemporaryDir dir;
    // Builds a minimal bundle. The red image is saved in each one it makes, with or without an
    // icon name in the plist, so the name in CFBundleIconFile is what decides between own icon and
    // mark.
    const auto bundle = [&](const QString& name, const QString& iconFile) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path + QStringLiteral("/Contents/Resources"));
        QVariantMap info{{"CFBundleIdentifier", "com.example." + name}};
        if (!iconFile.isEmpty()) info.insert(QStringLiteral("CFBundleIconFile"), iconFile);
        EXPECT_TRUE(vb::writePlistFile(path + QStringLiteral("/Contents/Info.plist"), info, vb::PlistFormat::Xml,
                                       vb::kOwnPlistBound));
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        EXPECT_TRUE(red.save(path + QStringLiteral("/Contents/Resources/AppIcon.png")));
        return path;
    };
    // Works in the pixmap's own pixels, so the middle is right whatever its device pixel ratio.
    const auto centre = [](const QPixmap& p) { return p.toImage().pixelColor(p.width() / 2, p.height() / 2); };
    // The mark's colour is taken from the function itself and checked to differ from red, since
    // otherwise the cases below could not tell the two pictures apart.
    const QColor markCentre = centre(qxmonitor::bundleIcon(QString(), 64));
    EXPECT_NE(markCentre, QColor(Qt::red));
    struct Case {
        QString path;
        bool own;
    };
    // The plist of the first bundle names AppIcon.icns while the image on disk is AppIcon.png, so
    // a red middle also shows that the icon is found by its base name under another suffix.
    for (const Case& c : {Case{bundle(QStringLiteral("Own.app"), QStringLiteral("AppIcon.icns")), true},
                          Case{bundle(QStringLiteral("None.app"), QString()), false},
                          Case{dir.filePath(QStringLiteral("Missing.app")), false}}) {
        SCOPED_TRACE(c.path.toStdString());
        const QPixmap icon = qxmonitor::bundleIcon(c.path, 64);
        EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(64, 64));
        EXPECT_EQ(centre(icon), c.own ? QColor(Qt::red) : markCentre);
    }
}

TEST(MemoryView, SmallChangesAreDropped) {
    vb::test::ensureGuiApp();
    QxMemoryView view;
    view.setPercentage(0.30f);
    EXPECT_FLOAT_EQ(view.percentage(), 0.30f);
    EXPECT_EQ(view.redrawRequests(), 1);
    // A step of 0.05 is dropped without a redraw, and the stored value stays at 0.30.
    view.setPercentage(0.35f);
    EXPECT_FLOAT_EQ(view.percentage(), 0.30f);
    EXPECT_EQ(view.redrawRequests(), 1);
    // The difference is taken from the stored 0.30, not from the 0.35 that was dropped, so it is
    // 0.15 and is accepted. Small steps can therefore add up until one gets through.
    view.setPercentage(0.45f);
    EXPECT_FLOAT_EQ(view.percentage(), 0.45f);
    EXPECT_EQ(view.redrawRequests(), 2);
}

// --- update and uninstall ------------------------------------------------------------------

TEST_F(WindowsTest, UpdateShowsThePageAndRelaunchesInOrder) {
    QxUpdateWndController update;
    // This hook and the next write into the delegate's list, which puts the connection, the launch
    // and the delegate calls in one sequence.
    update.closeConnection = [&] { app.calls << "closeConnection"; };
    update.launch = [&](const QString&, const QStringList& arguments) {
        // The number of arguments is recorded beside the joined text, so a single argument cannot
        // be mistaken for several.
        app.calls << "launch " + arguments.join(u'|') + QStringLiteral(" (%1)").arg(arguments.size());
        return 4242LL;
    };
    update.openNewVersionInfo();
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0]->loads().last().url, QUrl(QxGlobalManager::sharedManager()->urlVelbrinUpdateInfo()));
    EXPECT_EQ(update.indicator()->maximum(), 0);
    EXPECT_FALSE(update.indicator()->isHidden());
    // The indicator runs until the page reports that it has finished; the fake pane does so when
    // told to.
    panes[0]->finish();
    EXPECT_TRUE(update.indicator()->isHidden());

    update.relaunchApp();
    // The order is the point of this test. The new process is started after the main window has
    // quit and the connection is closed, its number 4242 is passed on before the application ends,
    // and terminate comes last because nothing can follow it.
    EXPECT_EQ(app.calls, (QStringList{"quitVelbirnMainWindow", "closeConnection", "launch toUpdate (1)", "spare 4242",
                                      "terminate"}));
}

TEST_F(WindowsTest, UninstallSendsTheReportStepsAndRemoves) {
    QxUnInstallWndController uninstall;
    uninstall.awakeFromNib();
    EXPECT_TRUE(uninstall.progressIndicator()->isHidden());
    // Atomic, so the report hook can raise it from another thread while the test waits.
    std::atomic<int> reports{0};
    int removals = 0;
    uninstall.postUnInstallInfo = [&] { ++reports; };
    uninstall.unInstallVelbrin = [&] { ++removals; };
    // Without a pause the steps follow one another at once; the values shown are the same.
    uninstall.stepPause = nullptr;
    PostRecorder posts({"VelbrinReadyToUninstall"});
    uninstall.unInstallSoft();
    // These checks need no waiting: the buttons are disabled, the bar is shown and the
    // notification is posted before unInstallSoft returns. That keeps a second click from starting
    // a second run.
    EXPECT_FALSE(uninstall.unInstallButton()->isEnabled());
    EXPECT_FALSE(uninstall.closeButton()->isEnabled());
    EXPECT_FALSE(uninstall.progressIndicator()->isHidden());
    EXPECT_EQ(posts.names, QStringList{"VelbrinReadyToUninstall"});
    // The rest of the run goes on after the call, so the test processes events until it has ended,
    // with 10 s as the limit.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return uninstall.hasEnded(); }, 10s));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(removals, 1);
    const QList<double>& values = uninstall.shownValues();
    // Forty steps from 0 to 39/40 = 0.975, followed by one final value of 1.0, make 41. The bar
    // reaches its end by that last value and not by the steps.
    ASSERT_EQ(values.size(), 41);
    for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(values[i], i / 40.0);
    EXPECT_DOUBLE_EQ(values[40], 1.0);
    EXPECT_DOUBLE_EQ(uninstall.progressValue(), 1.0);
    EXPECT_EQ(opened.openedUrls(), QList<QUrl>{QUrl(QxGlobalManager::sharedManager()->urlVelbrinUninstallPage())});
    EXPECT_EQ(app.calls, QStringList{"terminate"});
}

TEST_F(WindowsTest, UninstallWindowEndsTheModalRunByEitherClose) {
    for (bool titleBar : {false, true}) {
        SCOPED_TRACE(titleBar);
        QxUnInstallWndController uninstall;
        uninstall.awakeFromNib();
        // Queued before the modal run starts and carried out by its event loop; a direct call here
        // would close the window before there was a run to end.
        QTimer::singleShot(0, [&] {
            if (titleBar)
                uninstall.window()->close();
            else
                uninstall.closeWindow();
        });
        QTimer guard;  // a run that does not end fails instead of hanging
        guard.setSingleShot(true);
        bool aborted = false;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            aborted = true;
            vb::ui::abortModal();
        });
        guard.start(10000);
        // Blocks until the run ends. Closing from the title bar does not go through closeWindow(),
        // so the window has to end the run on that path too, or the application would stay modal
        // with no window to see.
        vb::ui::runModalForWindow(uninstall.window());
        EXPECT_FALSE(aborted);
        EXPECT_FALSE(uninstall.window()->isWindowVisible());
    }
}

// The suite's own items go; look-alikes, links and other bundles stay.
TEST(UnInstallVelbrin, RemovesExactlyTheSuitesItems) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    vb::test::AppBundleSpec main;
    main.identifier = QStringLiteral("com.velbrin.tarvon");
    root.appBundle(QStringLiteral("/Applications/Velbrin.app"), main);
    // The same bundle with the same identifier in another folder. It must stay, so the identifier
    // alone is not enough: the place counts as well.
    root.appBundle(QStringLiteral("/Users/tester/Stuff/Velbrin.app"), main);
    vb::test::AppBundleSpec notes;
    notes.identifier = QStringLiteral("org.example.notes");
    // Shares the beginning of the name but not the identifier, and sits in the same folder as the
    // real one.
    root.appBundle(QStringLiteral("/Applications/Velbrin Notes.app"), notes);
    vb::test::AppBundleSpec tool;
    tool.identifier = QStringLiteral("com.velbrin.tools.duplicates");
    // An identifier below com.velbrin in a subfolder of Applications, which still is not an item
    // of the suite to be removed.
    root.appBundle(QStringLiteral("/Applications/VelbrinTools/Duplicates.app"), tool);
    root.symlink(QStringLiteral("/Applications/Velbrin Copy.app"), root.host("/Users/tester/Stuff/Velbrin.app"));
    root.file(QStringLiteral("~/Library/Application Support/Velbrin/trojan.db"), 10);
    // The first two belong to the suite. The name com.velbrinx shares the leading letters without
    // the dot after velbrin, so a plain prefix test on com.velbrin would wrongly take it.
    for (const char* name : {"com.velbrin.tarvon.plist", "com.velbrin.tarvon.monitor.plist", "com.velbrinx.plist",
                             "org.example.notes.plist"})
        root.file(QStringLiteral("~/Library/Preferences/") + QString::fromLatin1(name), 10);
    for (const char* name : {"Velbrin/a", "com.velbrin.tarvon/b", "com.velbrinx/c", "VelbrinNotes/d"})
        root.file(QStringLiteral("~/Library/Caches/") + QString::fromLatin1(name), 10);
    // The name fits the suite but it is a link to a folder of the user. Neither the link nor what
    // it points to may go.
    root.symlink(QStringLiteral("~/Library/Caches/com.velbrin.link"), root.host("/Users/tester/Stuff"));
    // Both entries go in before the run, so the snapshot at the end shows that the suite's one was
    // taken out and the other left in.
    ASSERT_TRUE(vb::loginitems::insertLast(QStringLiteral("/Applications/Velbrin.app")));
    ASSERT_TRUE(vb::loginitems::insertLast(QStringLiteral("/Applications/Velbrin Notes.app")));

    const QxCleanReport report = QxCoreFunction::shareCoreFuction()->unInstallVelbrin();
    QStringList removed = report.removed();
    // Sorted because the comparison is about which items were removed, not in what order.
    removed.sort();
    const QString home = QStringLiteral("/Users/tester/Library/");
    EXPECT_EQ(removed,
              (QStringList{"/Applications/Velbrin.app", home + "Application Support/Velbrin", home + "Caches/Velbrin",
                           home + "Caches/com.velbrin.tarvon", home + "Preferences/com.velbrin.tarvon.monitor.plist",
                           home + "Preferences/com.velbrin.tarvon.plist"}));
    EXPECT_TRUE(report.allRemoved());
    // The report gives paths as the application sees them; host() turns them into the real
    // location in the fixture, so the disk is checked and not just the report.
    for (const QString& gone : removed) EXPECT_FALSE(QFileInfo::exists(root.host(gone))) << gone.toStdString();
    for (const char* kept : {"/Applications/Velbrin Notes.app", "/Applications/VelbrinTools/Duplicates.app",
                             "/Users/tester/Stuff/Velbrin.app", "~/Library/Preferences/com.velbrinx.plist",
                             "~/Library/Preferences/org.example.notes.plist", "~/Library/Caches/com.velbrinx/c",
                             "~/Library/Caches/VelbrinNotes/d"})
        EXPECT_TRUE(QFileInfo::exists(root.host(QString::fromLatin1(kept)))) << kept;
    // isSymLink looks at the link itself, whereas exists() would follow it and answer for the
    // target.
    for (const char* link : {"/Applications/Velbrin Copy.app", "~/Library/Caches/com.velbrin.link"})
        EXPECT_TRUE(QFileInfo(root.host(QString::fromLatin1(link))).isSymLink()) << link;
    const auto logins = vb::loginitems::snapshot();
    ASSERT_TRUE(logins);
    ASSERT_EQ(logins->size(), 1);
    EXPECT_EQ(logins->first().path, QStringLiteral("/Applications/Velbrin Notes.app"));
}

// --- the file alert ----------------------------------------------------------------------------

QxFileMonItemRef download(const QString& path) {
    auto item = std::make_shared<QxFileMonItem>();
    item->dstPath = path;
    item->processName = QStringLiteral("Browser");
    item->appPath = QStringLiteral("/Applications/Browser.app");
    return item;
}

TEST_F(WindowsTest, FileAlertLooksPlaceAndTimers) {
    const QString file = QStringLiteral("/Users/tester/Downloads/report.pdf");
    root.file(file, 100);
    for (bool safe : {true, false}) {
        SCOPED_TRACE(safe);
        // A new alert for each round, as the flag is given when the window is shown and settles
        // button text, tag and headline together: 0 goes with Open, 1 with Delete.
        QxAlertFileWndController alert;
        alert.showWindowWithMonItem(download(file), safe);
        EXPECT_EQ(alert.processTag(), safe ? 0 : 1);
        EXPECT_EQ(alert.processButton()->text(), safe ? QStringLiteral("Open") : QStringLiteral("Delete"));
        EXPECT_EQ(alert.headTextField()->text(),
                  safe ? QStringLiteral("The download is safe") : QStringLiteral("The download is dangerous"));
        EXPECT_EQ(alert.fileNameText()->text(), QStringLiteral("report.pdf"));
        EXPECT_EQ(alert.appNameText()->text(), QStringLiteral("Browser"));
        const qreal w = QxAlertFileWndController::kWidth, h = QxAlertFileWndController::kHeight;
        EXPECT_EQ(alert.window()->frame(), QRectF(1440 - w - 10, 878 - h - 10, w, h));
        EXPECT_EQ(alert.window()->level(), vb::ui::StatusWindowLevel);
        clock->advanceSeconds(0.4);
        EXPECT_EQ(alert.window()->alphaValue(), 1.0);
        // Counted from showing the window: 0.4 + 4.5 = 4.9 s is still too early, and the next 0.1
        // s completes the 5 s at which it starts to close. Two seconds later it is off the screen.
        clock->advanceSeconds(4.5);
        EXPECT_FALSE(alert.isClosing());
        clock->advanceSeconds(0.1);
        EXPECT_TRUE(alert.isClosing());
        clock->advanceSeconds(2);
        EXPECT_FALSE(alert.window()->isWindowVisible());
    }
    // Hovered: stays; closes 5 s after the pointer left.
    QxAlertFileWndController alert;
    alert.showWindowWithMonItem(download(file), true);
    alert.mouseEnterWnd();
    // Twelve times the normal delay, which shows that the timer is stopped while the pointer is
    // inside. Leaving starts a full 5 s again, not what was left of the first.
    clock->advanceSeconds(60);
    EXPECT_FALSE(alert.isClosing());
    alert.mouseExitedWnd();
    clock->advanceSeconds(4.9);
    EXPECT_FALSE(alert.isClosing());
    clock->advanceSeconds(0.1);
    EXPECT_TRUE(alert.isClosing());

    // No item: not shown, the timer runs all the same.
    QxAlertFileWndController empty;
    // The controller accepts a null item. It keeps the window hidden but still runs through the
    // timer and the closing, so an owner waiting for isClosing() is not left waiting.
    empty.showWindowWithMonItem(nullptr, true);
    EXPECT_FALSE(empty.window()->isWindowVisible());
    EXPECT_TRUE(empty.hasCloseTimer());
    clock->advanceSeconds(5);
    EXPECT_TRUE(empty.isClosing());
}

TEST_F(WindowsTest, FileAlertActsOnlyOnTheDownloadsOwnPath) {
    const QString file = QStringLiteral("/Users/tester/Downloads/setup.dmg");
    root.file(file, 100);
    root.symlink(QStringLiteral("/Users/tester/Downloads/linked.dmg"), root.host(file));
    QStringList removed;
    auto make = [&](const QString& path, bool safe) {
        auto alert = std::make_unique<QxAlertFileWndController>();
        // Set before the window is shown, so no path of the alert can delete a file for real; the
        // hook just notes the path.
        alert->removeFile = [&](const QString& p) { removed << p; };
        alert->showWindowWithMonItem(download(path), safe);
        return alert;
    };
    // The alert is a temporary that is gone at the end of the statement, so the action has to be
    // complete when the call returns.
    make(file, true)->openOrDelFileAction();
    make(file, true)->realInFinderAlertWnd();
    make(file, false)->openOrDelFileAction();
    // One entry in each list: opening, revealing and deleting do their own work and nothing
    // besides, and they use the path of the download as it was given.
    EXPECT_EQ(opened.openedFiles(), QStringList{file});
    EXPECT_EQ(opened.revealedPaths(), QStringList{file});
    EXPECT_EQ(removed, QStringList{file});

    // Through a link, or gone: the window closes, nothing is done.
    for (const QString& path :
         {QStringLiteral("/Users/tester/Downloads/linked.dmg"), QStringLiteral("/Users/tester/Downloads/gone.dmg")}) {
        // Both flags are tried because the same button opens in one case and deletes in the other,
        // and a link must stop both.
        for (bool safe : {true, false}) {
            auto alert = make(path, safe);
            alert->openOrDelFileAction();
            EXPECT_TRUE(alert->isClosing());
            auto reveal = make(path, safe);
            reveal->realInFinderAlertWnd();
        }
    }
    // The lists still hold the one entry from the first three calls, so eight attempts through the
    // link and the missing path added nothing.
    EXPECT_EQ(opened.openedFiles(), QStringList{file});
    EXPECT_EQ(opened.revealedPaths(), QStringList{file});
    EXPECT_EQ(removed, QStringList{file});
    EXPECT_TRUE(QFileInfo::exists(root.host(file)));
}

// --- end to end with the stand-in services ---------------------------------------------------

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The order in SetUp matters. The service has to listen first, because port 0 lets the
        // system choose a free port and the settings carry the resulting address. The settings
        // file is written next, then named in the environment, and the manager is reloaded last so
        // that it reads them.
        ASSERT_TRUE(services.listen(0));
        const QString settings = root.plist(QStringLiteral("/tmp/services.plist"), services.settings());
        qputenv(QxGlobalManager::SettingsEnvironment, settings.toUtf8());
        QxGlobalManager::sharedManager()->reload();
        qxmonitor::setWebPaneFactory([this](QWidget*) {
            auto pane = std::make_unique<vb::web::FakeWebPane>();
            panes.push_back(pane.get());
            return pane;
        });
    }
    void TearDown() override {
        qxmonitor::setWebPaneFactory(nullptr);
        // Removed before the reload, so the manager goes back to its normal settings and later
        // tests do not call a service that has stopped.
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
    }
    vb::test::FixtureRoot root;
    vb::services::ServiceStandIn services;
    vb::OpenRecorder opened;
    std::vector<vb::web::FakeWebPane*> panes;
};

TEST_F(StandInTest, TheNoticeLoopsTwoNoticesOpenAsTextAndWebWindows) {
    vb::ui::screen::ScopedFacts facts({kVisible, 22});
    // Starts at the first notice whatever index an earlier run stored.
    vb::UserDefaults::standard().setInteger(0, QxKey::NotificationInfoIndex);
    QxThreadLoop loop(QxThreadLoop::Options{services.settings().value("urlVelbrinNotification").toString(), false});
    auto info = std::make_shared<QxInfoNotification>(&loop);
    loop.addWarnInfoLoopDelegate(info);
    loop.loopForInfoNotify();
    // The notice is fetched in the background and this fixture has no manual clock, so the test
    // waits in real time, up to 5 s.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return info->infoWndController() != nullptr; }, 5s));
    QxInfoWndController* text = info->infoWndController();
    EXPECT_EQ(text->headText()->text(), QStringLiteral("Welcome to Velbrin"));
    EXPECT_EQ(text->textView()->parentWidget(), text->conentView());
    EXPECT_TRUE(text->window()->isWindowVisible());

    loop.loopForInfoNotify();
    // The second pass brings the next notice in a new controller. The earlier pointer serves as an
    // address to compare with and is not dereferenced again, since its window may have been
    // replaced.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return info->infoWndController() != text; }, 5s));
    QxInfoWndController* web = info->infoWndController();
    ASSERT_EQ(panes.size(), 1u);
    ASSERT_EQ(panes[0]->loads().size(), 1);
    EXPECT_EQ(panes[0]->loads()[0].url, QUrl(services.baseUrl() + QStringLiteral("/service/notice/2.html")));
    // The size comes with the notice: the default would be 320 by 180.
    EXPECT_EQ(web->window()->frame().size(), QSizeF(360, 240));
}

TEST_F(StandInTest, AboutFindsTheNewerVersionAndFeedbackReachesTheReceiver) {
    vb::test::AppBundleSpec main;
    main.identifier = QStringLiteral("com.velbrin.tarvon");
    QxMonitorUserDefaults::setTarvonBundlePath(root.appBundle(QStringLiteral("/Applications/Velbrin.app"), main));
    // Restores the shared bundle path by a destructor, because a failed ASSERT returns from the
    // test at once and would skip a plain call at the end.
    struct Reset {
        ~Reset() { QxMonitorUserDefaults::setTarvonBundlePath(QString()); }
    } reset;
    QxAboutWindowController about;
    about.currentVersion = [] { return QStringLiteral("1.0.0"); };
    // The newer version is announced to the suite, and the update window the
    // announcement opens shows the version's page.
    QxUpdateWndController update;
    QStringList offered;
    // Plays the part of the suite's answer to the announcement, so one check runs through to the
    // update window and the page it loads.
    about.updateOffered = [&](const QString& newest) {
        offered << newest;
        update.window()->makeKeyAndOrderFront();
        update.openNewVersionInfo();
    };
    about.displayText();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return about.progressIndicator()->isHidden(); }, 10s));
    EXPECT_TRUE(about.displayErrorText()->isHidden()) << about.versionSentence().toStdString();
    EXPECT_TRUE(about.updateButton()->isEnabled()) << about.versionSentence().toStdString();
    ASSERT_EQ(offered.size(), 1);
    // A result of -1 means that the first version is the older one. The exact version is left
    // open, so the service may offer a later one without changing this test.
    EXPECT_EQ(QxVersionUtility::compareVersions(QStringLiteral("1.0.0"), offered.first()), -1)
        << offered.first().toStdString();
    EXPECT_TRUE(update.window()->isWindowVisible());
    ASSERT_FALSE(panes.empty());
    EXPECT_EQ(panes.back()->loads().last().url, QUrl(QxGlobalManager::sharedManager()->urlVelbrinUpdateInfo()));

    QxRecommendController prompt;
    prompt.cancelAction();
    prompt.box(QxRecommendController::HighCPU)->setChecked(true);
    prompt.messageText()->setText(QStringLiteral("fine & fast"));
    prompt.submitFeedBack();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !services.reports().isEmpty(); }, 10s));
    const vb::services::ReceivedReport report = services.reports().last();
    EXPECT_EQ(report.service, QStringLiteral("feedback"));
    // The box's own tag is used here, as no tag was set by hand: ticking HighCPU alone gives 4.
    EXPECT_TRUE(report.xml.contains("<flags>4</flags>")) << report.xml.toStdString();
    // Just the & is dropped from the message; the spaces on both sides of it stay, which is why
    // there are two between the words.
    EXPECT_TRUE(report.xml.contains("<![CDATA[fine  fast]]>")) << report.xml.toStdString();

    // The sharing pages are the stand-in's neutral pages, and a share is
    // reported as a recommendation.
    QxRecommendController share;
    share.visitShareSiteOne();
    share.visitShareSiteTwo();
    EXPECT_EQ(opened.openedUrls(), (QList<QUrl>{QUrl(services.baseUrl() + QStringLiteral("/www/share/one/")),
                                                QUrl(services.baseUrl() + QStringLiteral("/www/share/two/"))}));
    // One feedback report from above plus one for each share make three. State 0 marks the last as
    // a recommendation, where the form sends 1.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return services.reports().size() == 3; }, 10s));
    EXPECT_TRUE(services.reports().last().xml.contains("<state>0</state>"));
}

// --- pictures ----------------------------------------------------------------------------------

TEST_F(WindowsTest, Pictures) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder(QStringLiteral("menuwindows"));
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // Draws at twice the size and adds the file to the list once it is saved. An ASSERT inside a
    // lambda leaves the lambda and not the test, so after a failed save the remaining pictures are
    // still made.
    auto save = [&](QWidget* widget, const QString& name) {
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(vb::ui::renderWidget(widget, 2.0).save(file)) << file.toStdString();
        files << file;
    };

    QxMenuBarViewController menu;
    menu.tarvonBundlePath = [] { return QStringLiteral("/Applications/Velbrin.app"); };
    for (bool shown : {true, false}) {
        vb::UserDefaults::standard().setBool(shown, QxKey::MinWindowDisplayStat);
        menu.prepareMenu();
        // The menu is drawn without being opened, so it has to be sized by hand after its texts
        // have changed.
        menu.popUpMenu()->adjustSize();
        save(menu.popUpMenu(), shown ? QStringLiteral("monitor-menu-shown") : QStringLiteral("monitor-menu-hidden"));
    }
    save(menu.view(), QStringLiteral("monitor-menu-icon"));

    QxInfoWndController text(notice(1, QStringLiteral("Welcome to Velbrin")), acceptsNotices);
    text.showNotifyWnd();
    // Moves past the 0.4 s fade, so the window is drawn in its final state and not transparent.
    clock->advanceSeconds(1);
    save(text.window(), QStringLiteral("monitor-notice-text"));
    QxInfoWndController web(notice(0, QStringLiteral("Velbrin 1.1.0")), acceptsNotices);
    web.showNotifyWnd();
    clock->advanceSeconds(1);
    save(web.window(), QStringLiteral("monitor-notice-web"));

    QxRecommendController prompt;
    // Keeps the two actions below from sending a report while the prompt is taken through its
    // three views.
    prompt.sendRequst = [](const QByteArray&) {};
    save(prompt.window(), QStringLiteral("monitor-recommend-prompt"));
    prompt.recommendAction();
    save(prompt.window(), QStringLiteral("monitor-recommend-share"));
    prompt.cancelAction();
    save(prompt.window(), QStringLiteral("monitor-recommend-form"));

    QxAboutWindowController about;
    // A fixed version and hooks that do nothing keep the pictures the same from run to run and
    // independent of a network.
    about.currentVersion = [] { return QStringLiteral("1.0.2"); };
    about.checkNewVersion = [] {};
    about.updateOffered = [](const QString&) {};
    const std::pair<const char*, std::optional<QString>> results[] = {
        {"current", QStringLiteral("1.0.2")}, {"newer", QStringLiteral("1.1.0")}, {"failed", std::nullopt}};
    for (const auto& [name, newest] : results) {
        // Puts the window back into its checking state before each result, so that nothing of the
        // previous picture is carried over.
        about.displayText();
        about.updateControllerStat(newest);
        save(about.window(), QStringLiteral("monitor-about-%1").arg(QString::fromLatin1(name)));
    }

    QxUpdateWndController update;
    update.openNewVersionInfo();
    panes.back()->finish();
    save(update.window(), QStringLiteral("monitor-update"));

    QxUnInstallWndController uninstall;
    uninstall.awakeFromNib();
    save(uninstall.window(), QStringLiteral("monitor-uninstall-idle"));
    // The running state is set up by hand on the widgets; starting the uninstall itself would move
    // through its steps and leave no fixed moment to draw.
    uninstall.unInstallButton()->setEnabled(false);
    uninstall.closeButton()->setEnabled(false);
    uninstall.progressIndicator()->show();
    uninstall.progressIndicator()->setValue(450);
    save(uninstall.window(), QStringLiteral("monitor-uninstall-running"));

    QxDonateWindowController donate;
    donate.windowDidLoad(QString());
    save(donate.window(), QStringLiteral("monitor-donate"));

    const QString file = QStringLiteral("/Users/tester/Downloads/report.pdf");
    root.file(file, 100);
    for (bool safe : {true, false}) {
        QxAlertFileWndController alert;
        alert.showWindowWithMonItem(download(file), safe);
        clock->advanceSeconds(1);
        save(alert.window(), safe ? QStringLiteral("monitor-alert-safe") : QStringLiteral("monitor-alert-unsafe"));
    }
    // Compared in one go at the end, so the pictures are all on disk for inspection even when one
    // of them differs.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/menu")));
}

}  // namespace
