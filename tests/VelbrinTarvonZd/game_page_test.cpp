// The game page over a scripted web pane: which loads keep an offline copy and
// which failures show it, where new-window requests go, and that a stop or a
// change of the home address shows no failure panel.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxGame/QxGameViewController.h"
#include "outside/QxGame/QxGameManager.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// The trailing slash counts: the path "/game/" is the key the offline copy is stored under, and
// "/game" without it is treated as another page.
const QString kHome = QStringLiteral("http://127.0.0.1:8123/game/");

// A pane that, as a browser would, reports a stopped load as failed (cancelled).
class StopReportingPane : public vb::web::FakeWebPane {
public:
    // The loading state is read before the base call, since stopping may clear it. A stop during a
    // load emits loadFailed("cancelled"), while a stop on an idle pane reports nothing.
    void stop() override {
        const bool was = isLoading();
        FakeWebPane::stop();
        if (was) emit loadFailed(QStringLiteral("cancelled"));
    }
};

// Each test begins with a page whose first load of kHome is still running; the test then ends that
// load through pane, by finish, fail or stop. The home address travels through a settings file, an
// environment variable and the shared manager, which belong to the whole process, so TearDown has
// to undo them.
class GamePageTest : public ::testing::Test {
protected:
    // The home address has to be in place before the page is built, because loadView already
    // starts loading it. The frame set last gives the failure panel a known size to be measured
    // against.
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
        setHome(kHome);
        auto fake = std::make_unique<StopReportingPane>();
        // Taken before the move, because the page owns the pane from then on. The pointer is good
        // until page is reset.
        pane = fake.get();
        page = std::make_unique<QxGameHomeViewController>(std::move(fake),
                                                          std::make_unique<QxWebDataCache>(dir.filePath("cache")));
        page->loadView();
        page->view()->setFrame(QRectF(0, 0, 700, 500));
    }
    void TearDown() override {
        // The page goes first: a live page answers a changed home address by stopping and loading
        // again, which the reload below would otherwise set off.
        page.reset();
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGameManager::sharedManager()->reload();
    }
    // Works before the page exists, as in SetUp, and while it is live, where the reload makes the
    // page move to the new address. The variable must be set before the reload, which reads the
    // settings it points to.
    void setHome(const QString& home) {
        const QString path = dir.filePath("settings.plist");
        ASSERT_TRUE(vb::writePlistFile(path, vb::Dict{{QxGameManager::HomeUrlKey, home}}, vb::PlistFormat::Xml,
                                       vb::kOwnPlistBound));
        qputenv(QxGlobalManager::SettingsEnvironment, path.toUtf8());
        QxGameManager::sharedManager()->reload();
    }
    // Gives nothing both when there is no entry and when the entry is not a readable record. The
    // key is fixed, so it does not follow a home address changed by setHome.
    std::optional<std::pair<QUrl, QByteArray>> stored() const {
        const auto data = page->cache()->dataFromKey("/game/");
        return data ? QxGameHomeViewController::offlineFromRecord(*data) : std::nullopt;
    }
    // The page shows an offline copy once the failure's report is through.
    void failAndSettle() {
        // The failure panel appears within fail() itself; showing a copy waits for the event loop,
        // hence the processEvents below.
        pane->fail("offline");
        QCoreApplication::processEvents();
    }
    // The copy is set before the finish, because the page asks the pane for it when the load ends.
    void finishWithCopy(const QByteArray& copy) {
        pane->setOfflineCopy(copy);
        pane->finish();
    }

    vb::test::FixtureRoot root;
    // Made once per test, so the cache folder inside it outlasts a TearDown and SetUp called by
    // hand in the middle of a test.
    QTemporaryDir dir;
    vb::web::FakeWebPane* pane = nullptr;
    std::unique_ptr<QxGameHomeViewController> page;
};

TEST_F(GamePageTest, LoadsTheHomePageFreshAndAnimatesWhileLoading) {
    ASSERT_EQ(pane->loads().size(), 1);
    EXPECT_EQ(pane->loads().first().url, QUrl(kHome));
    EXPECT_TRUE(pane->loads().first().options.bypassCache);
    EXPECT_TRUE(page->isAnimating());
    EXPECT_EQ(page->refreshImageName(), "webStop");
    pane->finish();
    EXPECT_FALSE(page->isAnimating());
    EXPECT_EQ(page->refreshImageName(), "webRefresh");
    EXPECT_FALSE(page->isShowingFailure());
}

TEST_F(GamePageTest, EachLoadOfTheHomePathRenewsTheOfflineCopyAndNoOtherDoes) {
    finishWithCopy("first");
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->first, QUrl(kHome));
    EXPECT_EQ(stored()->second, "first");

    // Same path, another query: still the home page.
    pane->load(QUrl(kHome + "?from=menu"));
    // The entry is keyed by path alone, so the query shares the entry of the plain address and
    // replaces it, while the record keeps the full address with its query.
    finishWithCopy("second");
    EXPECT_EQ(stored()->second, "second");
    EXPECT_EQ(stored()->first, QUrl(kHome + "?from=menu"));

    // A different path, the home path without its slash, and an address with no host. The pane
    // offers "other" for all three, so an unchanged "second" shows the page turned it down by
    // path.
    for (const char* other : {"http://127.0.0.1:8123/game/play?id=7", "http://127.0.0.1:8123/game", "about:blank"}) {
        SCOPED_TRACE(other);
        pane->load(QUrl(other));
        finishWithCopy("other");
        EXPECT_EQ(stored()->second, "second");
    }
    // A copy that cannot be made leaves the one there.
    pane->load(QUrl(kHome));
    pane->setOfflineCopy(vb::Error{"web", 0, "no copy"});
    vb::LogCapture log;
    pane->finish();
    EXPECT_EQ(stored()->second, "second");
}

TEST_F(GamePageTest, AFailedHomePageShowsTheOfflineCopyWithItsAddress) {
    finishWithCopy("copy");
    // A fresh load is started so that there is one to fail; the copy stored by the finished load
    // above is what the page falls back on.
    page->loadHomePage();
    failAndSettle();
    ASSERT_EQ(pane->offlineCopiesLoaded().size(), 1);
    EXPECT_EQ(pane->offlineCopiesLoaded().first(), "copy");
    EXPECT_EQ(page->offlineAddress(), QUrl(kHome));
    // This ends the load of the copy itself, not of the home page.
    pane->finish();
    EXPECT_FALSE(page->isShowingFailure());
    // Shown offline, the copy is not copied again.
    EXPECT_EQ(stored()->second, "copy");

    // Refresh goes to the address the copy stands for.
    page->refreshClick();
    // A new load of the home address, not a reload, which would only bring back the copy the pane
    // is holding.
    EXPECT_EQ(pane->loads().last().url, QUrl(kHome));
    EXPECT_EQ(pane->reloads(), 0);
}

TEST_F(GamePageTest, FailuresWithoutAUsableCopyShowTheFailurePanel) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QUrl failing;
    };
    // The order matters: the cache folder is kept between cases, so "no copy" has to run first,
    // and the later cases overwrite the "/game/" entry they inherit. The lambdas capture this, so
    // they reach the page and pane rebuilt for their case.
    const std::vector<Case> cases = {
        {"no copy", [] {}, QUrl(kHome)},
        {"another page", [this] { finishWithCopy("copy"); }, QUrl("http://127.0.0.1:8123/game/play?id=7")},
        {"unreadable entry", [this] { ASSERT_TRUE(page->cache()->storeData("not a record", "/game/")); }, QUrl(kHome)},
        {"record without an address",
         [this] {
             ASSERT_TRUE(page->cache()->storeData(
                 vb::writePlist(vb::Dict{{"archive", QByteArray("copy")}}, vb::PlistFormat::Xml, vb::kOwnPlistBound),
                 "/game/"));
         },
         QUrl(kHome)},
    };
    vb::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds page and pane for the case, so the lists of loads and offline copies start
        // empty again.
        TearDown();
        SetUp();
        c.prepare();
        pane->load(c.failing);
        failAndSettle();
        EXPECT_TRUE(pane->offlineCopiesLoaded().isEmpty());
        ASSERT_TRUE(page->isShowingFailure());
        // The panel takes the full width of 700 but 460 of the height of 500, leaving a strip of
        // 40 uncovered.
        EXPECT_EQ(page->loadFaildView()->frame(), QRectF(0, 0, 700, 460));
        EXPECT_FALSE(page->isAnimating());
        // The next load takes the panel away.
        page->refreshClick();
        EXPECT_FALSE(page->isShowingFailure());
    }
}

// One button does both jobs: during a load it stops, when idle it reloads. The pane reports the
// stop as a failed load, which the page must tell apart from a real failure.
TEST_F(GamePageTest, AStopShowsNoFailurePanelAndRefreshReloadsWhenIdle) {
    ASSERT_TRUE(pane->isLoading());
    page->refreshClick();
    EXPECT_EQ(pane->stops(), 1);
    EXPECT_FALSE(page->isShowingFailure());
    EXPECT_FALSE(page->isAnimating());
    EXPECT_EQ(page->refreshImageName(), "webRefresh");

    page->refreshClick();
    EXPECT_EQ(pane->reloads(), 1);
    EXPECT_EQ(pane->stops(), 1);
    // The page still hears its pane after a stop.
    pane->fail("offline");
    EXPECT_TRUE(page->isShowingFailure());
}

TEST_F(GamePageTest, ANewHomeAddressStopsTheLoadAndLoadsIt) {
    ASSERT_TRUE(pane->isLoading());
    // Changing the settings is enough: the page hears of it, stops the running load and starts the
    // new one. The cancelled report from that stop must not bring up the panel.
    setHome("http://127.0.0.1:8123/games/v2/");
    EXPECT_EQ(pane->stops(), 1);
    EXPECT_FALSE(page->isShowingFailure());
    ASSERT_EQ(pane->loads().size(), 2);
    EXPECT_EQ(pane->loads().last().url, QUrl("http://127.0.0.1:8123/games/v2/"));
    EXPECT_TRUE(page->isAnimating());
    // The new home path is the one that keeps the copy.
    finishWithCopy("v2");
    // Nothing is under the old key, because the first load was stopped before it could finish.
    EXPECT_EQ(page->cache()->dataFromKey("/game/"), std::nullopt);
    ASSERT_TRUE(page->cache()->dataFromKey("/games/v2/"));
}

// Two questions decide where a request goes. The scheme must be http or https, otherwise nothing
// happens; then an address containing "id=" opens in the browser, and one without it posts the
// login notification.
TEST_F(GamePageTest, NewWindowsGoToTheBrowserWithAnIdAndToTheLoginWindowWithout) {
    vb::OpenRecorder opened;
    int loginAsked = 0;
    const vb::ObserverToken token = vb::NotificationCenter::defaultCenter().observe(
        "kVelbrinShowLoginWindowNotification", nullptr, [&](const vb::Notification& n) {
            EXPECT_EQ(n.object, nullptr);
            ++loginAsked;
        });
    struct Case {
        const char* url;
        bool browser;
        bool login;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8123/game/play?id=7", true, false},
        {"https://games.example.org/play?x=1&id=7", true, false},
        {"https://games.example.org/play?gameid=7", true, false},  // any "id=" in the address
        {"http://127.0.0.1:8123/game/play", false, true},
        {"https://games.example.org/login?next=/game/", false, true},
        {"javascript:open('?id=7')", false, false},  // never to the browser but http and https
        {"file:///etc/passwd?id=7", false, false},
        {"mailto:a@example.org?subject=id=7", false, false},
    };
    vb::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Both records are emptied per address, so the counts below belong to this request alone.
        opened.clear();
        loginAsked = 0;
        pane->requestNewWindow(QUrl(c.url));
        EXPECT_EQ(opened.openedUrls(), c.browser ? QList<QUrl>{QUrl(c.url)} : QList<QUrl>{});
        EXPECT_EQ(loginAsked, c.login ? 1 : 0);
    }
    // The page itself stays.
    EXPECT_EQ(pane->loads().size(), 1);
}

TEST_F(GamePageTest, TheFailurePanelSaysWhatHappened) {
    pane->fail("offline");
    ASSERT_TRUE(page->isShowingFailure());
    QStringList shown;
    // Texts are gathered in the order findChildren returns them, so the comparison covers the
    // order of the two lines as well as their wording.
    for (auto* field : page->loadFaildView()->findChildren<QxHeaderTextField*>()) shown << field->stringValue();
    EXPECT_EQ(shown, QStringList({"The page could not be loaded.",
                                  "Check the network connection, then press the refresh button."}));
}

TEST(GamePageHostTest, ThePageHostsTheInnerControllerOnce) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    // The inner controller is built by the game page, so a pane cannot be handed to it directly.
    // The factory is static and must be set before view() is called.
    QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    {
        QxGameViewController game;
        // The inner controller is made on the first call of view(), not in the constructor.
        EXPECT_EQ(game.homeController(), nullptr);
        vb::ui::View* view = game.view();
        ASSERT_NE(game.homeController(), nullptr);
        QxGameHomeViewController* inner = game.homeController();
        EXPECT_EQ(inner->view()->superview(), game.desktopView());
        EXPECT_EQ(inner->view()->frame(), game.desktopView()->bounds());
        // Showing the page again must keep the same controller; a second one would lose the loaded
        // page.
        game.showMainView();
        EXPECT_EQ(game.homeController(), inner);
        view->setFrame(QRectF(0, 0, 800, 600));
        EXPECT_EQ(inner->view()->frame(), QRectF(0, 0, 800, 600));
        EXPECT_EQ(game.title(), "Games");
    }
    // The factory outlives this test, so it is emptied once the block above has destroyed the
    // controller using it.
    QxGameHomeViewController::setPaneFactory({});
}

}  // namespace
