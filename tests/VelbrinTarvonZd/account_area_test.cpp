// The account area over the real account client with a scripted account
// server, a scripted login page and its own defaults and header bar: which
// face shows when, the first-use flag, what a failure shows, the account
// menu's page address, the grade of a user, the avatar change, and pictures
// of the faces (tests/references/account/area). Also its place in the main
// window's title bar.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxDisplayGradeCell.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemLoginButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemMainViewController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/screenshot.h"
#include "platform/values/archive.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
// Expected captions come from the same string lookup as the application's, so the comparisons do
// not depend on the language of the run.
QString text(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// A new object at each call, so a test can alter its copy without touching another's. The numbers
// agree with each other: 120 points held and 80 missing make 200, and 120/200 is the 0.6 of
// upgradePer.
std::shared_ptr<QxUserInfo> sampleUser() {
    auto user = std::make_shared<QxUserInfo>();
    user->email = "ann@example.org";
    user->nickName = "Ann Lindqvist";
    user->level = 13;
    user->experience = 120;
    user->upgradeEx = 80;
    user->upgradePer = 0.6;
    return user;
}

// The monitor's account server as the client sees it: a current user, logins
// and avatar changes answered from a script, logout.
class ScriptedAccount : public vb::Vendable {
public:
    // Registers the calls under the names the client uses. Users travel as archived bytes in both
    // directions. login: and modify: return nothing useful themselves; their outcome goes back as
    // a separate call on the client, made before the request returns. That is why the tests can
    // check the face straight after a login, without waiting.
    ScriptedAccount() {
        addMethod("currentUserData", [this](const QVariantList&) {
            return current ? QVariant(vb::archivedData(vb::archivableValue(current))) : QVariant();
        });
        addMethod("autoLoading", [this](const QVariantList&) { return QVariant(autoLoading); });
        addMethod("login:", [this](const QVariantList& args) {
            QString error;
            auto user = vb::unarchiveObject<QxUserInfo>(args.value(0).toByteArray(), {QxUserInfo::ClassName}, &error);
            // An argument that cannot be unarchived is recorded as "?", so a comparison of the
            // certificates fails visibly instead of missing an entry.
            certificates << (user ? user->certificate : "?");
            answer("loginResult:", loginCode, sampleUser());
            return QVariant();
        });
        addMethod("modify:", [this](const QVariantList& args) {
            QString error;
            auto change = vb::unarchiveObject<QxUserInfo>(args.value(0).toByteArray(), {QxUserInfo::ClassName}, &error);
            if (change) changes << QString("%1 %2").arg(change->avatarType).arg(change->avatarName);
            // The request is already recorded at this point. Leaving it unanswered keeps the
            // client waiting until the test calls answer() itself.
            if (holdModify) return QVariant();
            answer("modifyResult:", modifyCode, current);
            return QVariant();
        });
        addMethod("logout", [this](const QVariantList&) {
            // The user is dropped before the client is told, so a question for the current user
            // made from within that call finds nobody.
            current.reset();
            if (client) client->call("userDidOfflineResult:", {QVariant()});
            return QVariant();
        });
    }
    // Answers a request: code 0 logs in (or changes) `user`, any other refuses.
    void answer(const char* result, int code, const std::shared_ptr<QxUserInfo>& user) {
        // The result map always holds "finished"; code 0 adds the user under "info", any other
        // code adds an "error" map with that code. With code 20, for example, finished is false
        // and the current user stays as it was.
        QVariantMap map{{"finished", code == 0}};
        if (code == 0) {
            current = user;
            map.insert("info", vb::archivableValue(user));
        } else {
            map.insert("error", QVariantMap{{"domain", "Refused"}, {"code", code}, {"message", "refused"}});
        }
        // Before a client has connected the script's state still changes, but there is nobody to
        // tell.
        if (!client) return;
        client->call(result, {vb::archivedData(QVariant(map))});
        // Success sends two messages: the result of the request, then the changed user. A refusal
        // sends just the first.
        if (code == 0) client->call("userDidChangedResult:", {vb::archivedData(vb::archivableValue(current))});
    }
    vb::DistantObjectRef client;
    std::shared_ptr<QxUserInfo> current;
    bool autoLoading = false;
    int loginCode = 0;
    int modifyCode = 0;
    // While true, avatar changes are recorded but get no answer.
    bool holdModify = false;
    QStringList certificates, changes;
};

// Owns everything the area is given, so each test can set the user, the flag and the scripted
// codes first and then call load(), which builds the area on top of them. SetUp() stops short of
// the area because the face is chosen when the view loads.
class AccountAreaTest : public ::testing::Test {
protected:
    // The pane factory, bundle identifier and standard domain are process-wide, so they are set
    // once for the suite.
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        // The software centre's web pages on scripted panes: no browser engine here.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::setMainBundleIdentifier(kApp);
        // The header bar without its unit question.
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.accountarea"));
    }
    static void TearDownTestSuite() { vb::UserDefaults::setStandardDomain({}); }
    void SetUp() override {
        // The standard defaults live under this test's root.
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        header = std::make_unique<QxHeaderViewController>();
        account = std::make_shared<ScriptedAccount>();
        // The connector joins the two objects directly: the client's end is stored for the
        // server's calls back, and the scripted server is returned as the remote object. Capturing
        // the fixture is enough, as it outlives the client.
        client = QxUserSystemClient::create(
            [this](const QString&, const QVariantList& args) {
                account->client = vb::distantObjectFrom(args.value(0));
                return vb::CallResult{vb::objectValue(account), vb::CallError::None, {}};
            },
            center);
        mainWindow = std::make_unique<vb::ui::TitleBarWindow>(QRectF(100, 100, 940, 683));
        mainWindow->setTitleBarHeight(65);
        host = new vb::ui::View(QRectF(QPointF(750, 5), QxUserSystemMainViewController::kFaceSize),
                                mainWindow->titleBarView());
    }
    void TearDown() override {
        // The area goes first, while the header, client and notification center it points to still
        // exist.
        area.reset();
        header.reset();
        // The scripted server holds the client it answers and the client the
        // server: the pair is let go here, or it outlives the test.
        if (account) account->client = {};
        client.reset();
        account.reset();
    }

    // The area as the main window loads it.
    void load(bool helpFlagSet) {
        // The flag is set here but never cleared: load(false) leaves whatever the file already
        // holds. A test that needs it gone after an earlier load(true) or a login has to remove
        // the key itself.
        if (helpFlagSet) settings.setBool(true, QxUserSystemMainViewController::kHelpFlagKey);
        auto fake = std::make_unique<vb::web::FakeWebPane>();
        // The address is taken before the pane is moved into the services. It is valid for as long
        // as the area that receives the pane.
        pane = fake.get();
        QxUserSystemMainViewController::Services services;
        services.client = client.get();
        services.defaults = &settings;
        services.center = &center;
        services.header = header.get();
        services.loginPane = std::move(fake);
        // The assignment builds the new area before it destroys an old one. Tests that load twice
        // therefore reset the area first, or two would share the host view for a moment.
        area = std::make_unique<QxUserSystemMainViewController>(std::move(services));
        area->setUserSystemView(host);
        area->setMainWindow(mainWindow.get());
        // Comes after the host view and the main window are set, since the face is placed in the
        // one and the bubble follows the other.
        area->loadView();
    }
    // The header bar's message now ("" for none).
    QString message() const {
        // The cast gives null both when no header view is up and when the one shown is of another
        // kind, so either case reads as no message.
        auto* dialog = qobject_cast<QxDialogHeaderView*>(header->currentHeaderView());
        return dialog ? dialog->dialogField()->stringValue() : QString();
    }
    // The flag as another reader of the file finds it.
    bool helpFlagOnDisk() const {
        vb::UserDefaults reader(kApp, settingsFile);
        return reader.boolForKey(QxUserSystemMainViewController::kHelpFlagKey);
    }
    // The login page hands over a certificate.
    void signInOnThePage(const QString& certificate) {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(area->loginAndRegisterWindow()->isOpen());
        // Keeps the scheme and host of the page last loaded and replaces path and query: "Cfirst"
        // becomes /account/welcome?certificate=Cfirst on the same host. At least one load must
        // have happened, which opening the login window takes care of.
        QUrl done = pane->loads().last().url;
        done.setPath("/account/welcome");
        done.setQuery("certificate=" + certificate);
        pane->redirectTo(done);
    }

    using Face = QxUserSystemMainViewController::Face;
    // The order of these members matters: the settings path is made from the root, and the
    // defaults are opened on that path.
    vb::test::FixtureRoot root;
    QString settingsFile = root.host("~/Library/Preferences/" + kApp + ".plist");
    vb::UserDefaults settings{kApp, settingsFile};
    vb::NotificationCenter center;
    std::unique_ptr<QxHeaderViewController> header;
    std::shared_ptr<ScriptedAccount> account;
    std::shared_ptr<QxUserSystemClient> client;
    std::unique_ptr<vb::ui::TitleBarWindow> mainWindow;
    vb::ui::View* host = nullptr;
    // Belongs to the area, so it must not be used after area.reset(); the next load() points it at
    // the new pane.
    vb::web::FakeWebPane* pane = nullptr;
    std::unique_ptr<QxUserSystemMainViewController> area;
};

// Covers the four combinations of flag and user. A logged-in user decides the face whatever the
// flag says; the flag matters for the face just when nobody is logged in.
TEST_F(AccountAreaTest, FaceFollowsTheFirstUseFlagAndTheUser) {
    struct Case {
        bool helpFlagSet;
        bool loggedIn;
        Face face;
        // Follows the flag alone: clicks are watched in both cases without it, even when the
        // logged-in face is showing.
        bool watchesClicks;
    };
    const Case cases[] = {
        {false, false, Face::FirstUse, true},
        {true, false, Face::Login, false},
        {true, true, Face::LoggedIn, false},
        {false, true, Face::LoggedIn, true},  // an automatic login: first use is not done yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.helpFlagSet << c.loggedIn);
        // The defaults outlive each round, so the flag set by an earlier case is removed before
        // the next one loads.
        settings.removeObjectForKey(QxUserSystemMainViewController::kHelpFlagKey);
        account->current = c.loggedIn ? sampleUser() : nullptr;
        load(c.helpFlagSet);
        EXPECT_EQ(area->face(), c.face);
        // Exactly one face sits in the host at a time; a face left behind by a switch would make
        // this two.
        EXPECT_EQ(host->subviews().size(), 1);
        EXPECT_EQ(area->hasEventMonitor(), c.watchesClicks);
        EXPECT_EQ(area->loginButton()->title(), text("UserSystem-50-3"));
        area.reset();
    }
}

TEST_F(AccountAreaTest, FirstUseShowsTheBubbleAfterASecondAndAClickOnTheFaceOpensTheLoginWindow) {
    // With a manual clock the bubble's second passes when the test advances it, so the check just
    // before is not a race.
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    mainWindow->show();
    load(false);
    ASSERT_EQ(area->face(), Face::FirstUse);
    EXPECT_FALSE(area->isHelpWindowShown());
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(area->isHelpWindowShown());
    EXPECT_TRUE(mainWindow->childWindows().contains(area->userSystemHelpWindow()));
    // x: 30 beyond the holder's origin on the screen.
    EXPECT_EQ(area->userSystemHelpWindow()->frame().x(), mainWindow->frame().x() + host->frame().x() + 30);

    // A click in the bubble (screen point, no window) closes it; a double
    // click on the face is ignored; a single click on its caption opens the
    // login window.
    vb::ui::Event inBubble(vb::ui::LeftMouseDown, nullptr, area->userSystemHelpWindow()->frame().center(), 1);
    area->eventMonitorAction(&inBubble);
    EXPECT_FALSE(area->isHelpWindowShown());
    // Closing the bubble by a click is remembered, unlike its going away together with the main
    // window.
    EXPECT_TRUE(area->isHiddenForHelpWindow());
    EXPECT_FALSE(area->loginAndRegisterWindow()->isOpen());

    const QRectF caption = area->firstTextField()->frame();
    // A null target view converts to window coordinates, the form an event with a window carries.
    const QPointF inWindow = area->firstView()->convertPointToView(caption.center(), nullptr);
    vb::ui::Event twice(vb::ui::LeftMouseDown, mainWindow.get(), inWindow, 2);
    area->eventMonitorAction(&twice);
    EXPECT_FALSE(area->loginAndRegisterWindow()->isOpen());
    vb::ui::Event keyDown(vb::ui::KeyDown, mainWindow.get(), inWindow, 0);
    // The monitor hands back the very event it was given, so keys still reach whoever they were
    // meant for.
    EXPECT_EQ(area->eventMonitorAction(&keyDown), &keyDown);  // passed on, nothing else
    EXPECT_FALSE(area->loginAndRegisterWindow()->isOpen());
    // A real press on the window, through the application's event monitors.
    QWidget* field = area->firstTextField();
    // The earlier events were handed straight to eventMonitorAction(). This one is delivered to
    // the native window, so it also shows that the area's monitor is installed and receives real
    // presses.
    QTest::mouseClick(mainWindow->windowHandle(), Qt::LeftButton, {},
                      field->mapTo(mainWindow.get(), field->rect().center()));
    EXPECT_TRUE(area->loginAndRegisterWindow()->isOpen());

    // Hovering shows the login button's look.
    area->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, nullptr, {}));
    EXPECT_TRUE(area->firstTextField()->isHidden());
    EXPECT_FALSE(area->firstOnImageTextField()->isHidden());
    area->mouseExited(vb::ui::Event(vb::ui::MouseExited, nullptr, {}));
    EXPECT_FALSE(area->firstTextField()->isHidden());
    EXPECT_TRUE(area->firstBgImageView()->isHidden());
}

// Separates two ways for the bubble to go: hidden along with the main window, from which it
// returns, and dismissed by a page change, from which it does not.
TEST_F(AccountAreaTest, TheBubbleGoesWithTheMainWindowAndItsPage) {
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    mainWindow->show();
    load(false);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(area->isHelpWindowShown());
    QxWindow* bubble = area->userSystemHelpWindow();

    // It moves with the main window.
    const QPointF offset = bubble->frame().topLeft() - mainWindow->frame().topLeft();
    // The offset between the two top-left corners is compared instead of absolute positions, so
    // the check holds wherever the window system put the main window.
    mainWindow->setFrameOrigin(mainWindow->frame().topLeft() + QPointF(70, -40));
    EXPECT_EQ(bubble->frame().topLeft() - mainWindow->frame().topLeft(), offset);

    // Away with the main window and back with it, in its place.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool shown;
    };
    // The steps build on each other: each starts from the window state the one before left, so
    // their order cannot be changed freely.
    const Step steps[] = {
        {"minimised", [&] { mainWindow->showMinimized(); }, false},
        {"restored", [&] { mainWindow->showNormal(); }, true},
        {"hidden", [&] { mainWindow->hide(); }, false},
        {"shown", [&] { mainWindow->show(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(area->isHelpWindowShown(), step.shown);
        // Being away with the main window must not count as dismissal, or the restored and shown
        // steps would bring nothing back.
        EXPECT_FALSE(area->isHiddenForHelpWindow());
    }
    EXPECT_EQ(bubble->frame().topLeft() - mainWindow->frame().topLeft(), offset);

    // Another page closes it for the run; showing the window again brings nothing back.
    area->mainWindowPageDidChange();
    EXPECT_FALSE(area->isHelpWindowShown());
    // The page change sets the same mark as a click in the bubble, and showing the window again
    // respects it.
    EXPECT_TRUE(area->isHiddenForHelpWindow());
    mainWindow->hide();
    mainWindow->show();
    EXPECT_FALSE(area->isHelpWindowShown());
}

TEST_F(AccountAreaTest, ABubbleDueWhileTheMainWindowIsAwayWaitsForIt) {
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    mainWindow->show();
    load(false);
    mainWindow->showMinimized();
    // The second runs out while the window is minimised. The bubble is then due but held back, and
    // restoring the window shows it without any further time passing.
    clock->advance(std::chrono::seconds(1));
    EXPECT_FALSE(area->isHelpWindowShown());
    mainWindow->showNormal();
    EXPECT_TRUE(area->isHelpWindowShown());

    // A page change within the first second: the bubble never comes.
    area.reset();
    load(false);
    // The dismissal comes before the bubble exists, so it has to stop the pending display as well
    // as close a visible bubble.
    area->mainWindowPageDidChange();
    clock->advance(std::chrono::seconds(1));
    EXPECT_FALSE(area->isHelpWindowShown());
}

// Follows one certificate from the page's redirect to the server's record, and then checks what
// the success changes for good: the flag is on disk and the click watching has ended.
TEST_F(AccountAreaTest, TheFirstSuccessfulLoginSetsTheFlagOnceAndFirstUseNeverReturns) {
    load(false);
    area->loginAction();
    signInOnThePage("Cfirst");
    EXPECT_EQ(account->certificates, QStringList{"Cfirst"});
    EXPECT_EQ(area->face(), Face::LoggedIn);
    EXPECT_TRUE(helpFlagOnDisk());
    EXPECT_FALSE(area->hasEventMonitor());
    EXPECT_EQ(area->loginButton()->title(), text("UserSystem-50-3"));
    EXPECT_FALSE(area->loginButton()->haveProgress());

    // Logged out: the login face, not the first-use one.
    area->menuItemAction(QxUserSystemMainViewController::MenuLogout);
    EXPECT_EQ(area->face(), Face::Login);
    EXPECT_EQ(message(), text("UserSystem-50-2"));
    EXPECT_TRUE(helpFlagOnDisk());
}

// The refusal is the same code 20 that is reported as a message once the flag is set. From first
// use it leaves no message and no flag, and clicks on the face are still watched.
TEST_F(AccountAreaTest, AFailureFromFirstUseReturnsThereSilently) {
    load(false);
    account->loginCode = 20;
    area->loginAction();
    signInOnThePage("Cfirst");
    EXPECT_EQ(area->face(), Face::FirstUse);
    EXPECT_FALSE(helpFlagOnDisk());
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(area->hasEventMonitor());
}

TEST_F(AccountAreaTest, FailuresOnceFirstUseIsDoneAreReportedByTheirCode) {
    // Code 20 has a text of its own; code 11 and a missing error share the general one.
    EXPECT_EQ(QxUserSystemMainViewController::errorText(vb::Error{"Refused", 20, {}}), text("UserSystem-7-2"));
    EXPECT_EQ(QxUserSystemMainViewController::errorText(vb::Error{"Refused", 11, {}}), text("UserSystem-50-1"));
    EXPECT_EQ(QxUserSystemMainViewController::errorText(std::nullopt), text("UserSystem-50-1"));
    // Guards the comparisons in this test: if the strings were not found and the lookup gave back
    // the key, both sides would still be equal and prove nothing.
    EXPECT_NE(text("UserSystem-7-2"), "UserSystem-7-2");

    load(true);
    account->loginCode = 20;
    area->loginAction();
    signInOnThePage("Cwrong");
    EXPECT_EQ(area->face(), Face::Login);
    EXPECT_EQ(message(), text("UserSystem-7-2"));
    EXPECT_FALSE(area->loginButton()->haveProgress());

    // An automatic login: progress while it runs, its failure reported.
    client->userAutoLoginStartResult({});
    EXPECT_TRUE(area->loginButton()->haveProgress());
    EXPECT_EQ(area->loginButton()->title(), text("UserSystem-50-4"));
    // The error map here has a domain and a code but no message; the text shown is chosen by the
    // code.
    client->userAutoLoginFaildResult(vb::archivedData(QVariant(QVariantMap{{"domain", "Refused"}, {"code", 11}})));
    EXPECT_FALSE(area->loginButton()->haveProgress());
    EXPECT_EQ(message(), text("UserSystem-50-1"));
}

TEST_F(AccountAreaTest, LoginRequestsOpenTheWindowOnlyWhenTheyMay) {
    load(true);
    // While a login runs the button ignores clicks.
    area->loginStart();
    area->loginAction();
    EXPECT_FALSE(area->loginAndRegisterWindow()->isOpen());
    area->setLoginButtonState(text("UserSystem-50-3"), false);

    // Posted on the notification center that was handed to the area in load(); another center
    // would not reach it.
    center.postNotificationName(QxUserSystemMainViewController::kShowLoginWindowNotification);
    EXPECT_TRUE(area->loginAndRegisterWindow()->isOpen());
    area->loginAndRegisterWindow()->closeAction();

    // Logged in: the game page's request does nothing.
    account->answer("userDidChangedResult:", 0, sampleUser());
    ASSERT_EQ(area->face(), Face::LoggedIn);
    center.postNotificationName(QxUserSystemMainViewController::kShowLoginWindowNotification);
    EXPECT_FALSE(area->loginAndRegisterWindow()->isOpen());
}

// The level is held within 1 to 18: 0 and -3 become 1, 25 becomes 18, and the two ends stay as
// they are. The points are not clamped; they read as held over held plus missing, 120/(120+80).
TEST_F(AccountAreaTest, TheLoggedInFaceShowsTheClampedGradeAndPoints) {
    struct Case {
        qint64 level;
        int shown;
    };
    for (const Case c : {Case{0, 1}, Case{25, 18}, Case{1, 1}, Case{18, 18}, Case{-3, 1}})
        EXPECT_EQ(QxUserSystemMainViewController::displayLevel(c.level), c.shown) << c.level;
    EXPECT_EQ(QxUserSystemMainViewController::experienceText(*sampleUser()), "120/200");

    auto user = sampleUser();
    // Out of range on purpose, so the face itself must show the clamped 18 and not just the static
    // helper. Progress still comes from the user's own 0.6.
    user->level = 25;
    user->badgeList = QStringList{"gradeSun"};
    // Set before load(), so the grade, name and badge are filled from a user who is already logged
    // in and not by a later login.
    account->current = user;
    load(true);
    ASSERT_EQ(area->face(), Face::LoggedIn);
    QxDisplayGradeCell* grade = area->displayGradeImageTextField();
    EXPECT_EQ(grade->levelValue(), 18);
    EXPECT_DOUBLE_EQ(grade->progressValue(), 0.6);
    EXPECT_EQ(grade->dispalyValue(), "120/200");
    EXPECT_EQ(area->userSystemButton()->nameValue(), "Ann Lindqvist");
    EXPECT_FALSE(area->badgeImageView()->isHidden());
    EXPECT_FALSE(area->badgeImageView()->image().isNull());
    EXPECT_FALSE(area->customAvatarView()->image().isNull());  // the default avatar
}

TEST_F(AccountAreaTest, TheAccountMenuOpensThePageOfThisRunsCertificate) {
    // Records the addresses the test run opens, so the menu entry can be checked by the exact
    // address.
    vb::OpenRecorder opened;
    load(true);
    QMenu* menu = area->accountMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->title(), "My Menu");
    EXPECT_EQ(menu->actions()[1]->text(), text("UserSystem-50-22"));
    EXPECT_EQ(menu->actions()[1]->data().toInt(), 2);

    area->loginAction();
    signInOnThePage("Cabc123");
    ASSERT_EQ(area->face(), Face::LoggedIn);
    // Triggered as a menu action and not through menuItemAction(), so the wiring between the entry
    // and the area is tested as well.
    menu->actions()[1]->trigger();
    ASSERT_EQ(opened.openedUrls().size(), 1);
    EXPECT_EQ(opened.openedUrls().first().toString(),
              QxGlobalManager::sharedManager()->urlUserSystemCenter() + "?id=Cabc123");
    // The certificate is percent-encoded as a query value: "+" becomes %2B and "&" becomes %26.
    // Left as it is, the "&" would end the value and the "+" could be read as a space.
    EXPECT_EQ(QxUserSystemMainViewController::accountPageAddress("https://a.example/center/", "C+1&x").toString(),
              "https://a.example/center/?id=C%2B1%26x");
    // The certificate stays in memory only.
    for (const QString& key : settings.dictionaryRepresentation().keys())
        EXPECT_FALSE(settings.objectForKey(key).toString().contains("Cabc123")) << key.toStdString();
}

TEST_F(AccountAreaTest, AnAvatarChangeKeepsTheViewBusyUntilItsAnswer) {
    account->current = sampleUser();
    load(true);
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);

    // Without an answer the busy state lasts long enough to be checked; normally the scripted
    // answer would arrive before systemAvatarImage() returns.
    account->holdModify = true;
    area->systemAvatarImage(picture, "avatar3");
    // The record is the avatar type and its name: type 1 is sent for a system picture. Type 2 is
    // sent for a custom one, whose name is empty, which leaves the trailing space in the last
    // check.
    EXPECT_EQ(account->changes, QStringList{"1 avatar3"});
    EXPECT_FALSE(area->customAvatarView()->activity());
    EXPECT_TRUE(area->customAvatarView()->isSpinning());

    // The refusal ends the wait just as a success would, and adds a message. The null user is not
    // used, because any code other than 0 leaves the current user alone.
    account->answer("modifyResult:", 60, nullptr);
    EXPECT_TRUE(area->customAvatarView()->activity());
    EXPECT_FALSE(area->customAvatarView()->isSpinning());
    EXPECT_EQ(message(), text("UserSystem-50-1"));

    // Nothing is sent without both a picture and a name.
    area->systemAvatarImage(QImage(), "avatar3");
    area->systemAvatarImage(picture, "");
    area->customAvatarImage(QImage());
    // The count is still that of the first request: a missing picture or a missing name stops the
    // call before the server hears of it.
    EXPECT_EQ(account->changes.size(), 1);
    area->customAvatarImage(picture);
    EXPECT_EQ(account->changes.last(), "2 ");
}

// --- pictures --------------------------------------------------------------------------------

TEST_F(AccountAreaTest, FacesMatchTheirPictures) {
    // Keeps the bubble's delay and the progress animation still between pictures; time moves just
    // where the test advances it.
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    QTemporaryDir dir;
    QStringList files;
    // Renders the host at double scale over a fixed background and collects the file. The name
    // becomes the file name, which has to match its counterpart in the reference folder.
    auto picture = [&](const QString& name) {
        host->setBackgroundColor(QColor(236, 240, 244));
        const QString file = dir.filePath(name + ".png");
        EXPECT_TRUE(vb::ui::renderWidget(host, 2.0).save(file));
        files << file;
    };
    load(false);
    picture("area-first");
    area->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, nullptr, {}));
    picture("area-first-hover");
    // Takes the hovered first-use face out of the host before the login face is loaded into it.
    area.reset();

    load(true);
    picture("area-login");
    area->loginStart();
    // Moves the progress display to a fixed moment, so each run draws the same picture of it.
    clock->advance(std::chrono::milliseconds(600));
    picture("area-login-progress");
    // The button ignores clicks while it shows progress, so it has to be released before
    // loginAction() can open the window.
    area->setLoginButtonState(text("UserSystem-50-3"), false);
    area->loginAction();
    signInOnThePage("Cpicture");
    ASSERT_EQ(area->face(), Face::LoggedIn);
    picture("area-loggedin");

    // All pictures are compared together at the end, so one run names each that differs instead of
    // stopping at the first.
    const QStringList wrong =
        vb::test::compareWithReferenceFolder(files, QDir(vb::test::referenceFolder()).filePath("account/area"));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// --- the main window -------------------------------------------------------------------------

// The real main window with the account area over the scripted account server.
class AccountAreaPlaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        // The software centre's web pages on scripted panes: no browser engine here.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    }
    // The standard domain is set for each test here, because TearDown() clears it again; the
    // account server is made together with the fixture's members.
    void SetUp() override {
        vb::setMainBundleIdentifier(kApp);
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.accountarea"));
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        client = QxUserSystemClient::create(
            [this](const QString&, const QVariantList& args) {
                account->client = vb::distantObjectFrom(args.value(0));
                return vb::CallResult{vb::objectValue(account), vb::CallError::None, {}};
            },
            center);
    }
    void TearDown() override {
        // The main window goes first: it was built on the usage, guide, header and defaults below,
        // and its area uses the client.
        main.reset();
        account->client = {};  // the server and the client hold each other
        vb::UserDefaults::setStandardDomain({});
    }
    // The main window as the application builds it, its account area shown.
    QxUserSystemMainViewController* load(bool show) {
        // Receives the fixture's own helpers by pointer or reference, so the tests can prepare
        // them, for example by setting the flag in the defaults, before calling load().
        main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), &usage, &guide, &header);
        QxUserSystemMainViewController::Services services;
        // Defaults and header are not filled in, unlike in AccountAreaTest: the area of the real
        // main window takes its flag from the defaults the window was given, as the next test
        // shows.
        services.client = client.get();
        services.center = &center;
        services.loginPane = std::make_unique<vb::web::FakeWebPane>();
        // Handed over before awakeFromNib() and displayUserSystemView(), so the services are in
        // place when the area is created. The pane is moved along with them.
        main->setUserSystemServices(std::move(services));
        main->awakeFromNib();
        if (show) main->mainWindow()->show();
        main->displayUserSystemView(main->mainWindow());
        // The tests check this for null before they use it.
        return main->userSystemController();
    }

    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    vb::NotificationCenter center;
    std::shared_ptr<ScriptedAccount> account = std::make_shared<ScriptedAccount>();
    std::shared_ptr<QxUserSystemClient> client;
    QxUserActionManager usage{defaults, kApp, QStringLiteral("2.0")};
    QxNoviceIntroduct guide{defaults};
    QxHeaderViewController header;
    // Last of the members, since it is built from the ones above.
    std::unique_ptr<QxMainWndController> main;
};

TEST_F(AccountAreaPlaceTest, SitsTenPointsFromTheTitleBarsRightEndAndFollowsIt) {
    // Set before the load, because the face is chosen then; without it the first-use face would
    // take the place.
    defaults.setBool(true, QxUserSystemMainViewController::kHelpFlagKey);
    QxUserSystemMainViewController* area = load(false);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->face(), QxUserSystemMainViewController::Face::Login);

    vb::ui::View* holder = main->userSystemView();
    vb::ui::View* bar = main->mainWindow()->titleBarView();
    ASSERT_EQ(holder->superview(), bar);
    // The holder's left edge is the bar's width less its own width less 10, which puts its right
    // edge 10 points from the bar's end.
    EXPECT_EQ(holder->frame().topLeft(), QPointF(bar->frame().width() - holder->frame().width() - 10, 5));
    // QRectF::right() is x plus width, so this is the 10 from the line above. It is measured
    // before the window grows by 120, and the same distance afterwards means the holder moved by
    // the full 120.
    const double fromRight = bar->frame().width() - holder->frame().right();
    QRectF frame = main->mainWindow()->frame();
    frame.setWidth(frame.width() + 120);
    main->mainWindow()->setFrame(frame);
    EXPECT_EQ(bar->frame().width() - holder->frame().right(), fromRight);
}

TEST_F(AccountAreaPlaceTest, TheMainWindowsPageChangeClosesTheBubble) {
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    // The window is shown before the area is loaded, since a bubble that comes due with its window
    // away would wait.
    QxUserSystemMainViewController* area = load(true);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->face(), QxUserSystemMainViewController::Face::FirstUse);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(area->isHelpWindowShown());

    // The home page shown again is no change; another page is.
    main->setTarvonDisplayEnum(QxMainWndController::kHomePage);
    main->initDisplayFrameView();
    EXPECT_TRUE(area->isHelpWindowShown());
    main->changeToCleaner();
    EXPECT_FALSE(area->isHelpWindowShown());
    // Closing the bubble does not complete first use: the face stays until somebody logs in.
    EXPECT_EQ(area->face(), QxUserSystemMainViewController::Face::FirstUse);
}

}  // namespace
