// The program's windows behind the application delegate, off screen: the real
// main window's settings button pops up its menu under itself, and each item
// reaches its window or page through the delegate as the running program does
// (preferences panel, welcome slides, help and feedback pages, and About and the
// update check, which go to the monitor); the menu bar carries the same items.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "VelbrinTarvonZd/QxAppWindows.h"
#include "VelbrinTarvonZd/QxHome/FeedBack/QxFeedBackWndController.h"
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWindow.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/window.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

class AppMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The software centre's web pages on scripted panes: no browser engine here.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        // No monitor of a run on the same machine answers this test.
        qputenv("VELBRIN_NET_CONNECTION_NAME", QByteArray("com.velbrin.test.menus.p") + QByteArray::number(getpid()));
        vb::setMainBundleIdentifier(kApp);
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.menus"));
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        defaults->setObject(QStringLiteral("2.0"), QxKey::LastAppVersion);
        // The account area's first-use hint is a window of its own that comes a
        // second after the start and takes the activation, which closes a menu
        // open by then; these users have seen it.
        for (vb::UserDefaults* settings : {defaults.get(), &vb::UserDefaults::standard()})
            settings->setBool(true, QStringLiteral("UserSystemHelpFlag"));
        windows = std::make_unique<QxAppWindows>(*defaults, QStringLiteral("2.0"), QString());
        delegate = std::make_unique<VelbrinTarvonAppDelegate>(QString(), *defaults, *windows);
        windows->setDelegate(delegate.get());
        delegate->awakeFromNib();
        vb::NotificationCenter::defaultCenter().addObserver(this, "OpenAboutWnd", nullptr,
                                                            [this](const vb::Notification&) { ++aboutAsked; });
        main = delegate->mainController();
        ASSERT_NE(main, nullptr);
        windows->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main->mainWindow()));
    }
    void TearDown() override {
        vb::NotificationCenter::defaultCenter().removeObserver(this);
        delegate.reset();
        windows.reset();
        vb::UserDefaults::setStandardDomain({});
    }

    // Presses the settings button as the pointer does and picks the item. The
    // pointer's press makes its window the active one first, as the window
    // system does: a window that closed just before hands the activation on
    // later, and that hand-off closes any menu open by then.
    void pick(const QString& item) {
        vb::cells::Button* button = main->settingButton();
        QWidget* window = main->mainWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 10000))
            << "the main window did not become the active one";
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
        QMenu* menu = main->settingMenu();
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << "the menu did not pop up";
        // Under the button, its left edge at the button's unless the screen
        // ends before the menu does.
        const QPoint origin = button->mapToGlobal(QPoint(0, button->height()));
        EXPECT_EQ(menu->pos().y(), origin.y());
        EXPECT_EQ(menu->pos().x(),
                  std::min(origin.x(), menu->screen()->availableGeometry().right() + 1 - menu->width()));
        EXPECT_EQ(menu->activeAction(), nullptr) << "no item preselected";
        QAction* action = menu->findChild<QAction*>(item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        action->trigger();
        menu->hide();
    }

    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxAppWindows> windows;
    std::unique_ptr<VelbrinTarvonAppDelegate> delegate;
    QxMainWndController* main = nullptr;
    vb::OpenRecorder opened;
    int aboutAsked = 0;
};

TEST_F(AppMenusTest, SettingsMenuReachesEachWindow) {
    // The preferences panel, in front.
    pick(QStringLiteral("showPreferences"));
    ASSERT_NE(windows->preferenceWindow(), nullptr);
    EXPECT_TRUE(windows->preferenceWindow()->isVisible());
    windows->preferenceWindow()->closePanel();

    // The welcome slides: modal, belonging to the main window, above it.
    pick(QStringLiteral("showSliderWnd"));
    QxFeedBackWndController* welcome = windows->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_TRUE(welcome->isModal());
    EXPECT_EQ(welcome->parentWidget(), main->mainWindow());
    // Shown again, the main window leaves the welcome window in front.
    windows->showMainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(welcome));
    welcome->hide();

    // The help and feedback pages, in the browser.
    pick(QStringLiteral("visitHelpWebsite"));
    pick(QStringLiteral("sendFeedbackWeb"));
    EXPECT_EQ(opened.openedUrls(), (QList<QUrl>{QUrl(QxGlobalManager::sharedManager()->urlVelbrinHelpPage()),
                                                QUrl(QxGlobalManager::sharedManager()->urlVelbrinFeedBackPage())}));

    // About and the update check ask the monitor for its About window.
    pick(QStringLiteral("openAbout"));
    pick(QStringLiteral("checkNewUpdate"));
    EXPECT_EQ(aboutAsked, 2);
}

TEST_F(AppMenusTest, MenuBarCarriesTheSameItemsAndQuit) {
    QMenuBar* bar = main->menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    QStringList names;
    for (QAction* action : bar->findChildren<QAction*>())
        if (!action->objectName().isEmpty()) names << action->objectName();
    for (const char* item : {"openAbout", "checkNewUpdate", "showPreferences", "quit", "visitHelpWebsite",
                             "showSliderWnd", "sendFeedbackWeb"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(item))) << item;
    // The menu bar's Preferences goes the same way.
    for (QAction* action : bar->findChildren<QAction*>(QStringLiteral("showPreferences"))) action->trigger();
    ASSERT_NE(windows->preferenceWindow(), nullptr);
    EXPECT_TRUE(windows->preferenceWindow()->isVisible());
}

}  // namespace

// Quit ends the program also while the preferences panel, which only hides when
// it is closed, is open.
TEST_F(AppMenusTest, QuitEndsTheProgramWithThePreferencesOpen) {
    pick(QStringLiteral("showPreferences"));
    ASSERT_NE(windows->preferenceWindow(), nullptr);
    ASSERT_TRUE(windows->preferenceWindow()->isVisible());
    QAction* quit = main->menuBar()->findChild<QAction*>(QStringLiteral("quit"));
    ASSERT_NE(quit, nullptr);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    deadline.start(5000);
    QTimer::singleShot(0, quit, &QAction::trigger);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut) << "Quit was refused while the preferences panel was open";
}
