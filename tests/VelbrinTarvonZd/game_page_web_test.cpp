// The game page on the browser engine against the stand-in web services: the
// home page shown and pictured, its offline copy taken and shown once the
// services are gone (its links still leading to the services' addresses), and
// the failure panel when there is no copy.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "outside/QxGame/QxGameManager.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/services/services.h"

using namespace std::chrono_literals;

namespace {

// SetUp starts the services and points the settings at them, but leaves the page to open(), so a
// test can put its recorders in place before the first load. The services are held by pointer so
// that a test can end them midway and see the page cope without them.
class GamePageWebTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureWebEngineApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The skip leaves SetUp here, so services and page stay null; TearDown still runs and must
        // cope with that.
        GTEST_SKIP() << "Qt WebEngine does not run under AddressSanitizer";
#endif
        services = std::make_unique<vb::services::ServiceStandIn>();
        // Port 0 lets the system choose a free port, so the settings are asked for after
        // listening, when the address is known.
        ASSERT_TRUE(services->listen(0));
        const QString settings = dir.filePath("settings.plist");
        ASSERT_TRUE(vb::writePlistFile(settings, services->settings(), vb::PlistFormat::Xml, vb::kOwnPlistBound));
        qputenv(QxGlobalManager::SettingsEnvironment, settings.toUtf8());
        // The reload must follow the variable and come before homeUrl() is read, or home would
        // hold the earlier address.
        QxGameManager::sharedManager()->reload();
        home = QUrl(QxGameManager::sharedManager()->homeUrl());
        shots = vb::test::picturesFolder();
        ASSERT_FALSE(shots.isEmpty());
    }
    void TearDown() override {
        page.reset();
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGameManager::sharedManager()->reload();
    }

    // With a null pane the controller makes its own, which here is the browser engine. The cache
    // lies in the test's own folder, so the first load starts without a copy.
    void open() {
        page = std::make_unique<QxGameHomeViewController>(nullptr,
                                                          std::make_unique<QxWebDataCache>(dir.filePath("cache")));
        page->loadView();
        page->view()->setFrame(QRectF(0, 0, 640, 420));
        page->view()->show();
    }
    // The cast is unchecked and holds because open() gives the page an engine pane, whose widget
    // is a QWebEngineView.
    QWebEnginePage* engine() const { return static_cast<QWebEngineView*>(page->webView()->widget())->page(); }
    // Asks both the pane and the page, as the page's animation may end at another moment than the
    // pane's load.
    bool idle() const { return !page->webView()->isLoading() && !page->isAnimating(); }
    // In a world of the test's own: the offline copy runs no scripts of the page's.
    QVariant run(const QString& script) {
        std::optional<QVariant> result;
        engine()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& r) { result = r; });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(QVariant());
    }
    void click(const char* id) { run(QStringLiteral("document.getElementById('%1').click();").arg(QLatin1String(id))); }
    // The href property gives the address already resolved against the document's base, not the
    // text of the attribute, so it shows where the link really leads.
    QString href(const char* id) {
        return run(QStringLiteral("document.getElementById('%1').href").arg(QLatin1String(id))).toString();
    }
    QString text() {
        std::optional<QString> shown;
        engine()->toPlainText([&](const QString& t) { shown = t; });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return shown.has_value(); }, 30s));
        return shown.value_or(QString());
    }
    QString shoot(const QString& state) {
        // Let the engine hand over its last frame.
        vb::dispatch::waitUntil([] { return false; }, 500ms);
        // The state becomes part of the file name: "home" gives game-home.png. At scale 1.0 the
        // picture keeps the view's size of 640 by 420.
        const QString file = shots + "/game-" + state + ".png";
        EXPECT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file));
        return file;
    }

    vb::test::FixtureRoot root;
    QTemporaryDir dir;
    std::unique_ptr<vb::services::ServiceStandIn> services;
    QUrl home;
    QString shots;
    std::unique_ptr<QxGameHomeViewController> page;
};

TEST_F(GamePageWebTest, ShowsTheHomePageThenItsOfflineCopyThenTheFailurePanel) {
    vb::OpenRecorder opened;
    int loginAsked = 0;
    const vb::ObserverToken token = vb::NotificationCenter::defaultCenter().observe(
        "kVelbrinShowLoginWindowNotification", nullptr, [&](const vb::Notification&) { ++loginAsked; });
    QStringList files;

    open();
    // Waiting for idle alone is not enough, as the copy may reach the cache after the load has
    // ended. The steps below read that entry without checking for it.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return idle() && page->cache()->dataFromKey(home.path()); }, 60s));
    EXPECT_FALSE(page->isShowingFailure());
    EXPECT_TRUE(text().contains("Small games for a short break."));
    files << shoot("home");

    click("play");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !opened.openedUrls().isEmpty(); }, 30s));
    // The path is absolute, so resolving keeps the scheme, host and port of home and replaces the
    // rest.
    EXPECT_EQ(opened.openedUrls().first(), home.resolved(QUrl("/game/play?id=7")));
    click("login");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return loginAsked == 1; }, 30s));
    // Neither click moved the page: one went to the browser, the other to the login notification.
    EXPECT_EQ(page->webView()->url(), home);

    // The services go: the copy stands in, its links resolving against the home address
    // (the page's own scripts do not run in it).
    const auto record = QxGameHomeViewController::offlineFromRecord(*page->cache()->dataFromKey(home.path()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->first, home);
    services.reset();
    // The earlier click on "play" is still recorded; left there, the wait after the next click
    // would end at once.
    opened.clear();
    page->loadHomePage();
    // The copy is shown from a local file, so the pane's address tells it apart from the home
    // page, while offlineAddress() still names the address it stands for.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->webView()->url().isLocalFile() && idle(); }, 60s));
    EXPECT_EQ(page->offlineAddress(), home);
    EXPECT_FALSE(page->isShowingFailure());
    EXPECT_EQ(QUrl(href("play")), home.resolved(QUrl("/game/play?id=7")));
    EXPECT_TRUE(text().contains("Small games for a short break."));
    click("play");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !opened.openedUrls().isEmpty(); }, 30s));
    EXPECT_EQ(opened.openedUrls().first(), home.resolved(QUrl("/game/play?id=7")));

    // Without a copy: the failure panel.
    vb::LogCapture log;
    // With the folder gone, the next failed load finds no entry and has to end in the panel.
    ASSERT_TRUE(QDir(page->cache()->folder()).removeRecursively());
    page->loadHomePage();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isShowingFailure() && idle(); }, 60s));
    files << shoot("failure");

    // Both pictures are compared at the end, so a difference in the first does not keep the later
    // steps from running.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("game")));
}

}  // namespace
