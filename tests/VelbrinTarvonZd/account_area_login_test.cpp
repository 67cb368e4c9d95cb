// Signing in through the account area from end to end, in one process: the
// area opens the login window, whose real web pane shows the web-services
// stand-in's login page; the page's own form signs in; the certificate goes
// through the application's account client to the monitor's account server
// (its connection and manager, talking to the stand-in), and the area shows
// the logged-in face. Only the session bus between the two programs is left
// out.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxMonitor/QxMonitor/UserSystem/QxSecretStore.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemConnection.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemManager.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxDisplayGradeCell.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemLoginButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemMainViewController.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/screenshot.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/services/services.h"

namespace {

// The same identifier serves as the main bundle's and as the name of the settings file under the
// fixture root, so the second reader near the end of the test opens the file the area wrote.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Holds the monitor's secrets in a hash for the length of the test, so a sign-in leaves nothing in
// a lasting store. A name that was never set gives nullopt, which is not the same as a stored
// empty value. Both writing calls report success, and removing an absent name counts as success
// too.
class MemorySecretStore : public QxSecretStore {
public:
    std::optional<QByteArray> secret(const QString& name) override {
        if (!secrets.contains(name)) return std::nullopt;
        return secrets.value(name);
    }
    bool setSecret(const QString& name, const QByteArray& value) override {
        secrets.insert(name, value);
        return true;
    }
    bool removeSecret(const QString& name) override {
        secrets.remove(name);
        return true;
    }
    QHash<QString, QByteArray> secrets;
};

// The stand-in answering on a thread of its own, as its own program would,
// also while the monitor's side waits for a request it sent.
class StandInThread {
public:
    vb::services::ServiceStandIn* start() {
        thread_.start();
        anchor_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &anchor_,
            [this] {
                services_ = std::make_unique<vb::services::ServiceStandIn>();
                if (!services_->listen(0)) services_.reset();
            },
            Qt::BlockingQueuedConnection);
        return services_.get();
    }
    ~StandInThread() {
        if (!thread_.isRunning()) return;
        QMetaObject::invokeMethod(
            &anchor_, [this] { services_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
    QObject anchor_;
    std::unique_ptr<vb::services::ServiceStandIn> services_;
};

// The process-wide pieces (defaults domain, service addresses, secret store) are put in place
// before the inner scope builds the two programs' objects, and put back after that scope has
// destroyed them.
TEST(AccountAreaLoginTest, SigningInOnTheStandInsPageShowsTheLoggedInFace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Qt WebEngine does not run under AddressSanitizer";
#endif
    vb::test::ensureWebEngineApp();
    vb::setMainBundleIdentifier(kApp);

    vb::test::FixtureRoot root;
    vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.accountlogin"));
    // Marks the header bar's unit question as already shown, so that it does not come up during
    // the sign-in.
    vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
    const QString settingsFile = root.host("~/Library/Preferences/" + kApp + ".plist");
    vb::UserDefaults settings(kApp, settingsFile);

    StandInThread standIn;
    vb::services::ServiceStandIn* services = standIn.start();
    ASSERT_NE(services, nullptr);
    QTemporaryDir scratch;
    const QString addresses = scratch.filePath("ServiceAddresses.plist");
    ASSERT_TRUE(vb::writePlistFile(addresses, services->settings(), vb::PlistFormat::Xml, vb::kOwnPlistBound));
    qputenv(QxGlobalManager::SettingsEnvironment, addresses.toUtf8());
    QxGlobalManager::sharedManager()->reload();
    qxSetSecretStore(std::make_shared<MemorySecretStore>());

    vb::OpenRecorder opened;
    {
        // The monitor's side.
        QxUserSystemManager manager;
        auto connection = QxUserSystemConnection::create(&manager);
        // The application's side.
        vb::NotificationCenter center;
        // In place of the session bus, the connector hands each side the other: the client's own
        // object, the first argument, goes to the connection for its calls back, and the
        // connection is returned as the remote account server. The connection is captured by
        // reference, so it is created first.
        auto client = QxUserSystemClient::create(
            [&](const QString&, const QVariantList& args) {
                connection->setClient(vb::distantObjectFrom(args.value(0)));
                return vb::CallResult{vb::objectValue(connection), vb::CallError::None, {}};
            },
            center);
        QxHeaderViewController header;
        vb::ui::TitleBarWindow window(QRectF(100, 100, 940, 683));
        auto* host =
            new vb::ui::View(QRectF(QPointF(750, 5), QxUserSystemMainViewController::kFaceSize), window.titleBarView());
        QxUserSystemMainViewController::Services parts;
        parts.client = client.get();
        parts.defaults = &settings;
        parts.center = &center;
        parts.header = &header;
        // Declared last and so destroyed first: the area was given plain pointers to the client,
        // settings, notification center and header, which must all outlive it.
        QxUserSystemMainViewController area(std::move(parts));
        area.setUserSystemView(host);
        area.setMainWindow(&window);
        area.loadView();
        // Neither a help flag in the new settings file nor a logged-in user exists yet, and that
        // pair selects the first-use face.
        ASSERT_EQ(area.face(), QxUserSystemMainViewController::Face::FirstUse);

        // The first-use face opens the login window on the stand-in's page.
        QxLoginAndRegisterViewController* login = area.loginAndRegisterWindow();
        int finished = 0;
        // Connected before loginAction() starts the load, so a quick finish is counted too.
        QObject::connect(login->certificateView()->webView(), &vb::web::WebPane::loadFinished, [&] { ++finished; });
        area.loginAction();
        ASSERT_TRUE(login->isOpen());
        auto* page = static_cast<QWebEngineView*>(login->certificateView()->webView()->widget())->page();
        // Runs a script in the page and waits for its value, since runJavaScript() answers later
        // through a callback. The lambda returns a value, so it can use EXPECT but not ASSERT.
        // Without an answer it gives an invalid QVariant, which toBool() reads as false.
        auto run = [&](const QString& script) {
            std::optional<QVariant> result;
            page->runJavaScript(script, [&](const QVariant& v) { result = v; });
            EXPECT_TRUE(vb::dispatch::waitUntil([&] { return result.has_value(); }));
            return result.value_or(QVariant());
        };
        // A finished load is not enough: the login window must also have left its waiting state
        // before the form is looked for.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return finished > 0 && !login->isWaiting(); }));
        ASSERT_TRUE(run("document.querySelector('form') !== null").toBool());

        run("document.querySelector('input[name=email]').value = 'ann@example.org';"
            "document.querySelector('input[name=password]').value = 'secret';"
            "document.querySelector('form').submit();");
        // The submit sets off a chain of page load, certificate and account server answer, so the
        // test waits for the face at its end and checks the rest afterwards.
        ASSERT_TRUE(
            vb::dispatch::waitUntil([&] { return area.face() == QxUserSystemMainViewController::Face::LoggedIn; }));
        EXPECT_FALSE(login->isOpen());
        EXPECT_FALSE(area.loginButton()->haveProgress());
        EXPECT_EQ(area.userSystemButton()->nameValue(), "ann");
        EXPECT_EQ(area.displayGradeImageTextField()->levelValue(), 1);
        // The second number is the points held plus the points still missing. A user with 0 points
        // and 100 to go therefore reads 0/100.
        EXPECT_EQ(area.displayGradeImageTextField()->dispalyValue(), "0/100");
        // A fresh UserDefaults on the same file shows that the flag reached the disk and not just
        // the instance the area uses.
        EXPECT_TRUE(vb::UserDefaults(kApp, settingsFile).boolForKey(QxUserSystemMainViewController::kHelpFlagKey));
        EXPECT_EQ(settings.stringForKey(QxKey::kQxFeedBackInstallMail), "ann@example.org");

        // The face as the stand-in's user fills it (avatar, name, grade).
        host->setBackgroundColor(QColor(236, 240, 244));
        const QString shot = scratch.filePath("area-loggedin-standin.png");
        EXPECT_TRUE(vb::ui::renderWidget(host, 2.0).save(shot));
        const QStringList wrong =
            vb::test::compareWithReferenceFolder({shot}, QDir(vb::test::referenceFolder()).filePath("account/standin"));
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();

        // The account page of this sign-in, as the stand-in knows it.
        area.menuItemAction(QxUserSystemMainViewController::MenuAccountPage);
        ASSERT_EQ(opened.openedUrls().size(), 1);
        const auto centre = vb::http::Client::shared().fetch(vb::http::Request::get(opened.openedUrls().first()));
        ASSERT_TRUE(centre);
        EXPECT_TRUE(centre->body.contains("Signed in as ann@example.org")) << centre->body.toStdString();

        // Signing out: the login face, the first-use face is done.
        area.menuItemAction(QxUserSystemMainViewController::MenuLogout);
        ASSERT_TRUE(
            vb::dispatch::waitUntil([&] { return area.face() == QxUserSystemMainViewController::Face::Login; }));
    }
    qxSetSecretStore(nullptr);
    // Removed before the reload, so the shared manager no longer reads the address file in the
    // scratch folder, which goes away with the test.
    qunsetenv(QxGlobalManager::SettingsEnvironment);
    QxGlobalManager::sharedManager()->reload();
    vb::UserDefaults::setStandardDomain({});
}

}  // namespace
