// The login window over the real web pane and the web-services stand-in: the
// stand-in's login page as the window shows it, the failure panel when the
// service cannot be reached, and a sign-in through the page's own form that
// hands the certificate to the account client. Pictures are compared with
// tests/references/account/loginwindow.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxCertificateView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxLoginAndRegisterViewController.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/screenshot.h"
#include "platform/values/archive.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/services/services.h"

namespace {

// Takes each login and answers it with a user of the certificate's account.
class RecordingAccount : public vb::Vendable {
public:
    // Registers the two calls this account answers. A login arrives as one argument, the archived
    // user; only QxUserInfo may be unpacked from it.
    RecordingAccount() {
        addMethod("login:", [this](const QVariantList& args) {
            QString error;
            auto user = vb::unarchiveObject<QxUserInfo>(args.value(0).toByteArray(), {QxUserInfo::ClassName}, &error);
            // An argument that does not unpack is noted as "?", so the list still counts the call
            // and a check on the certificate's first letter fails instead of crashing on a null
            // user.
            certificates << (user ? user->certificate : QStringLiteral("?"));
            auto answer = std::make_shared<QxUserInfo>();
            answer->email = QStringLiteral("ann@example.org");
            // The answer goes back as a separate "loginResult:" call on the client's own object,
            // made before this handler returns; the return value of "login:" itself stays empty.
            if (client)
                client->call("loginResult:", {vb::archivedData(QVariant(QVariantMap{
                                                 {"finished", true}, {"info", vb::archivableValue(answer)}}))});
            return QVariant();
        });
        // Answers with an empty value, so the account offers no user who is already signed in.
        addMethod("currentUserData", [](const QVariantList&) { return QVariant(); });
    }
    // Null until the connect function in SetUp has run; it takes the reference from that
    // function's first argument.
    vb::DistantObjectRef client;
    QStringList certificates;
};

// The fixture is the controller's delegate itself: the three login callbacks append to `events`,
// so a test can compare their exact order.
class LoginWindowPageTest : public ::testing::Test, public QxLoginActionDelegate {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureWebEngineApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }

    // The order matters: the service listens first, its addresses are written and reloaded next,
    // and only then are the client and the controller built. A skip leaves `login` null, which
    // TearDown tolerates.
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "Qt WebEngine does not run under AddressSanitizer";
#endif
        ASSERT_TRUE(services.listen(0));
        useServices(services.settings());
        account = std::make_shared<RecordingAccount>();
        // The first function stands for the connection: it keeps the client's object for later
        // answers and hands the account back as the remote side, with no error.
        client = QxUserSystemClient::create(
            [this](const QString&, const QVariantList& args) {
                account->client = vb::distantObjectFrom(args.value(0));
                return vb::CallResult{vb::objectValue(account), vb::CallError::None, {}};
            },
            center);
        login = std::make_unique<QxLoginAndRegisterViewController>(client.get(), &settings);
        login->setDelegate(this);
        vb::web::WebPane* pane = login->certificateView()->webView();
        // A finished and a failed load both raise the same counter, so openAndLoad wakes up on
        // either; which one it was is left to isShowingFailure().
        QObject::connect(pane, &vb::web::WebPane::loadFinished, [this] { ++ended; });
        QObject::connect(pane, &vb::web::WebPane::loadFailed, [this] { ++ended; });
    }
    // Opens the window and waits until its page has ended loading.
    void openAndLoad() {
        // Taken before the window opens, so a load that ends during the call still counts. The
        // counter runs through the whole test: if it stands at 1, the next opening waits for 2.
        const int before = ended;
        login->openWindowWith(nullptr);
        // A failed assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return ended > before && !login->isWaiting(); }));
    }

    void TearDown() override {
        // The controller holds raw pointers to the client and the settings, so it goes while both
        // still exist. The address file is then unset and reloaded, or the process-wide manager
        // would keep this test's addresses.
        login.reset();
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
    }

    // Writes the addresses to a property list, names that file in the environment and makes the
    // shared manager read it again. A second call overwrites the same file, which is how the page
    // test replaces the login page's address.
    void useServices(const QVariantMap& addresses) {
        const QString file = scratch.filePath(QStringLiteral("ServiceAddresses.plist"));
        ASSERT_TRUE(vb::writePlistFile(file, addresses, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        qputenv(QxGlobalManager::SettingsEnvironment, file.toUtf8());
        QxGlobalManager::sharedManager()->reload();
    }

    void loginStart() override { events << "start"; }
    void loginSuccess(const std::shared_ptr<QxUserInfo>& user) override {
        // A missing user and a user without a mail both read "success " with nothing after the
        // blank.
        events << "success " + (user ? user->email : QString());
    }
    void loginFailure(const std::shared_ptr<QxUserInfo>&, const std::optional<vb::Error>&) override {
        events << "failure";
    }

    QWebEnginePage* page() const {
        // The cast is unchecked; it relies on the pane's widget being a QWebEngineView.
        return static_cast<QWebEngineView*>(login->certificateView()->webView()->widget())->page();
    }
    void runScript(const QString& script) {
        bool done = false;
        page()->runJavaScript(script, [&](const QVariant&) { done = true; });
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return done; }));
    }
    // Waits for the page to be drawn: the window is taken when two pictures
    // in a row agree.
    QImage settledPicture() {
        QImage last;
        // At most 40 pictures with 150 ms before each, so about six seconds of waiting in all.
        for (int i = 0; i < 40; ++i) {
            // The condition never holds, so this is a fixed pause in which events still run and
            // the page can go on drawing; a plain sleep would stop it.
            vb::dispatch::waitUntil([] { return false; }, std::chrono::milliseconds(150));
            QImage now = vb::ui::renderWidget(login->window(), 1.0);
            if (!last.isNull() && now == last) return now;
            last = now;
        }
        // Pictures that never agreed end here too; the last one is returned and the comparison
        // with the reference decides.
        return last;
    }
    QString writePicture(const QImage& picture, const QString& name) {
        const QString file = scratch.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(picture.save(file));
        return file;
    }

    QTemporaryDir scratch;
    vb::services::ServiceStandIn services;
    vb::test::FixtureRoot root;
    // Kept in a file below the fixture's root, so the tests do not touch the user's own
    // preferences.
    vb::UserDefaults settings{"com.velbrin.tarvon", root.host("~/Library/Preferences/tarvon.plist")};
    vb::NotificationCenter center;
    std::shared_ptr<RecordingAccount> account;
    std::shared_ptr<QxUserSystemClient> client;
    std::unique_ptr<QxLoginAndRegisterViewController> login;
    QStringList events;
    int ended = 0;
};

TEST_F(LoginWindowPageTest, ShowsTheLoginPageAndTheFailurePanelAsTheirPictures) {
    // Stored before the window opens, because the mail becomes part of the page's address at that
    // moment.
    settings.setObject(QStringLiteral("ann@example.org"), QxKey::kQxFeedBackInstallMail);
    openAndLoad();
    ASSERT_FALSE(login->isShowingFailure());
    // The page fills in the address it was given.
    std::optional<QString> mail;
    // The answer comes later through the callback. The optional tells "no answer yet" from an
    // empty field, which would be an answer too.
    page()->runJavaScript(QStringLiteral("document.querySelector('input[name=email]').value"),
                          [&](const QVariant& v) { mail = v.toString(); });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return mail.has_value(); }));
    EXPECT_EQ(*mail, "ann@example.org");
    QStringList files{writePicture(settledPicture(), QStringLiteral("loginwindow-page"))};
    // Needed before the second opening: opening a window that is still open does not load a page.
    login->closeAction();

    // A service that does not answer: the failure panel.
    QVariantMap dead = services.settings();
    // Only the login page's address is replaced; the other services keep theirs. The same
    // controller is opened again, so it has to look the address up at each opening.
    dead.insert(QStringLiteral("urlUserSystemLoginPage"),
                QStringLiteral("http://127.0.0.1:9/account/login?client=tarvon"));
    useServices(dead);
    openAndLoad();
    ASSERT_TRUE(login->isShowingFailure());
    files << writePicture(settledPicture(), QStringLiteral("loginwindow-failure"));

    // Both pictures are compared in one call at the end, so one run names each picture that
    // differs.
    const QStringList wrong = vb::test::compareWithReferenceFolder(
        files, QDir(vb::test::referenceFolder()).filePath(QStringLiteral("account/loginwindow")));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

TEST_F(LoginWindowPageTest, SigningInOnThePageHandsTheCertificateToTheClient) {
    openAndLoad();
    runScript(
        QStringLiteral("document.querySelector('input[name=email]').value = 'ann@example.org';"
                       "document.querySelector('input[name=password]').value = 'secret';"
                       "document.querySelector('form').submit();"));
    // Waits for whatever follows "start", so a refused login ends the wait as well and shows up in
    // the comparison below.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !events.isEmpty() && events.last() != "start"; }));
    EXPECT_EQ(events, (QStringList{"start", "success ann@example.org"}));
    EXPECT_FALSE(login->isOpen());
    ASSERT_EQ(account->certificates.size(), 1);
    EXPECT_TRUE(account->certificates.first().startsWith('C')) << account->certificates.first().toStdString();
    // No mail was stored in this test beforehand, so this one can only come from the account's
    // answer.
    EXPECT_EQ(settings.stringForKey(QxKey::kQxFeedBackInstallMail), "ann@example.org");
}

}  // namespace
