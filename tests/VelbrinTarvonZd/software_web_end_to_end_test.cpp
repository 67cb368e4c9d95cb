// The software centre's discount and recommendation pages in the running main
// window, reached from the sidebar, on a generated sample Mac system with the
// real software engine, the web-services stand-in and the browser engine:
// every category lists the stand-in's offers with their icons; an offer's
// page opens in the detail view and its store link opens the offer's store
// address, which leads to the stand-in's store page; the recommendation page
// loads, counts a banner click, keeps its offline copy and shows it once the
// stand-in has stopped.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxIconHelper.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/QxRecommendViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareDiscountViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

using namespace std::chrono_literals;

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
constexpr auto kDeadline = 60s;
constexpr int kDiscountPage = 13;  // the sidebar's discounts entry

bool waitFor(const std::function<bool()>& done) { return vb::dispatch::waitUntil(done, kDeadline); }

QWebEnginePage* engine(vb::web::WebPane* pane) { return static_cast<QWebEngineView*>(pane->widget())->page(); }

// In a world of the test's own.
QVariant run(vb::web::WebPane* pane, const QString& script) {
    std::optional<QVariant> result;
    engine(pane)->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& r) { result = r; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(QVariant());
}

// The service addresses pointing at the stand-in while it lives.
class ScopedAddresses {
public:
    explicit ScopedAddresses(const QVariantMap& addresses) {
        const QString path = dir_.filePath(QStringLiteral("addresses.plist"));
        vb::writePlistFile(path, addresses, vb::PlistFormat::Xml, vb::kOwnPlistBound);
        qputenv(QxGlobalManager::SettingsEnvironment, path.toLocal8Bit());
        QxGlobalManager::sharedManager()->reload();
    }
    ~ScopedAddresses() {
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
    }

private:
    QTemporaryDir dir_;
};

QString shownText(vb::web::WebPane* pane) { return run(pane, QStringLiteral("document.body.innerText")).toString(); }

TEST(SoftwareWebEndToEnd, OffersTheirPagesAndStoreLinksAndTheRecommendationsOnTheSampleSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Qt WebEngine does not run under AddressSanitizer";
#endif
    vb::test::ensureWebEngineApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    ASSERT_TRUE(vb::samplemac::generate({.root = root.root(), .login = "tester"}).ok());
    auto services = std::make_unique<vb::services::ServiceStandIn>();
    ASSERT_TRUE(services->listen());
    ScopedAddresses addresses(services->settings());
    QStringList banners;
    qxsoftware::setUsage({.viewAppStore = [] {},
                          .userActionExperience = [] {},
                          .bannerAdClick = [&](const QString& id) { banners << id; },
                          .serialNumber = [] { return QStringLiteral("SAMPLE-1"); }});
    vb::OpenRecorder opened;

    // The main window as the program makes it, the software pages on the browser engine.
    QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    vb::UserDefaults::setStandardDomain(kApp);
    vb::UserDefaults& defaults = vb::UserDefaults::forDomain(kApp);
    QxUserActionManager usage(defaults, kApp, QStringLiteral("2.0"));
    QxNoviceIntroduct guide(defaults);
    QxHeaderViewController header;
    auto main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), &usage, &guide, &header);
    main->awakeFromNib();
    main->showWindow();
    main->changeToSoftwareDiscount();
    auto* software = qobject_cast<QxSoftwareViewController*>(main->controllerForPage(kDiscountPage));
    ASSERT_NE(software, nullptr) << "the sidebar's discounts entry shows no software centre";
    ASSERT_EQ(software->workStatus(), 3);
    QxSoftwareDiscountViewController* page = software->discountVC();
    ASSERT_TRUE(page->view()->isVisible());

    // Every category: the stand-in's three offers, with their icons.
    for (const auto& [flag, name] : {std::pair(32, "Game"), std::pair(2, "Utility"), std::pair(8, "Lifestyle"),
                                     std::pair(16, "Audio"), std::pair(4, "News"), std::pair(64, "Science")}) {
        page->buttonClicked(page->categoryButton(flag));
        ASSERT_TRUE(waitFor([&] { return !page->discountManager().loadingWithFlag(flag); })) << name;
        ASSERT_EQ(page->listArray().size(), 3) << name;
        for (int i = 0; i < 3; ++i) {
            const QxNetworkSoftRef offer = page->listArray()[i];  // the list may be replaced meanwhile
            EXPECT_EQ(offer->appName(), QStringLiteral("%1 Helper %2").arg(QLatin1String(name)).arg(i + 1));
            EXPECT_TRUE(waitFor([&] { return offer->icon() != QxIconHelper::placeholder(); }))
                << offer->appName().toStdString() << ": no icon";
        }
        EXPECT_TRUE(page->refreshButton()->isEnabled());
    }

    // An offer's page in the detail view; its link opens the store address.
    page->buttonClicked(page->categoryButton(QxDiscountGame));
    const QxNetworkSoftRef chosen = page->listArray()[1];
    page->outlineViewDoubleClick(1);
    QxWebView* web = page->webView();
    ASSERT_TRUE(page->isWebRefresh());
    ASSERT_TRUE(
        waitFor([&] { return !web->isLoading() && web->webView()->url().path().startsWith("/software/app/"); }));
    EXPECT_FALSE(web->isLoadFaild());
    EXPECT_TRUE(web->isShowingPage());
    EXPECT_TRUE(shownText(web->webView()).contains("Game Helper 2"));
    run(web->webView(), QStringLiteral("document.getElementById('store').click();"));
    ASSERT_TRUE(waitFor([&] { return !opened.openedUrls().isEmpty(); })) << "the store link opened nothing";
    const QUrl store = opened.openedUrls().first();
    EXPECT_EQ(store.scheme(), "macappstore");
    EXPECT_EQ(store.path(), "/app/game-helper-2/id440000002");
    EXPECT_EQ(chosen->downLink(), store.toString());
    const QUrl storePage = vb::workspace::desktopUrlFor(store);
    EXPECT_EQ(storePage.scheme(), "http");
    const auto answer = vb::http::Client::shared().fetch(vb::http::Request::get(storePage));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body.contains("Game Helper 2"));
    EXPECT_EQ(web->webView()->url().path(), "/software/app/com.example.game.helper2") << "the page stays";
    // The back button returns to the list.
    web->homeClick();
    EXPECT_FALSE(page->isWebRefresh());

    // The recommendation page: loaded at start, its copy kept; a banner counts.
    main->setTarvonDisplayEnum(10);  // the sidebar's recommendations entry
    main->initDisplayFrameView();
    ASSERT_EQ(software->workStatus(), 0);
    QxRecommendViewController* recommend = software->homeVC();
    vb::web::WebPane* pane = recommend->webView();
    ASSERT_TRUE(waitFor([&] { return !pane->isLoading() && pane->url().path() == "/software/recommend/"; }));
    EXPECT_FALSE(recommend->isShowingFailure());
    EXPECT_EQ(QUrlQuery(pane->url()).queryItemValue("serialNumber"), "SAMPLE-1");
    ASSERT_TRUE(waitFor([&] { return QxWebDataCache().dataFromKey(recommend->homeUrlString()).has_value(); }))
        << "no offline copy was kept";
    run(pane, QStringLiteral("document.getElementById('banner').click();"));
    ASSERT_TRUE(waitFor([&] { return !banners.isEmpty() && !pane->isLoading(); }));
    EXPECT_EQ(banners, QStringList({"42"}));

    // With the stand-in gone the home page shows its offline copy.
    services.reset();
    recommend->homeClick();
    ASSERT_TRUE(waitFor([&] { return !pane->isLoading() && pane->url().isLocalFile(); }))
        << "the offline copy did not show";
    EXPECT_FALSE(recommend->isShowingFailure());
    EXPECT_TRUE(shownText(pane).contains("Recommended for your Mac"));

    main.reset();
    qxsoftware::setUsage({});
    QxGameHomeViewController::setPaneFactory({});
    vb::UserDefaults::setStandardDomain({});
}

}  // namespace
