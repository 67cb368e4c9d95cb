#include "platform/web/web_engine_pane.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

// What a pane reported, in order.
struct Recorder {
    QList<QUrl> urls;
    QList<QUrl> newWindows;
    int started = 0, finished = 0;
    QStringList failures;

    explicit Recorder(vb::web::WebPane& pane) {
        QObject::connect(&pane, &vb::web::WebPane::loadStarted, [this] { ++started; });
        QObject::connect(&pane, &vb::web::WebPane::loadFinished, [this] { ++finished; });
        QObject::connect(&pane, &vb::web::WebPane::loadFailed, [this](const QString& r) { failures << r; });
        QObject::connect(&pane, &vb::web::WebPane::urlChanged, [this](const QUrl& u) { urls << u; });
        QObject::connect(&pane, &vb::web::WebPane::newWindowRequested, [this](const QUrl& u) { newWindows << u; });
    }
    bool ended() const { return finished + failures.size() > 0; }
    void reset() { *this = Recorder(); }

private:
    Recorder() = default;
};

class WebEnginePaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureWebEngineApp(); }

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The engine's own code (not built with the sanitizer) frees with a
        // size other than it allocated with, which AddressSanitizer stops at.
        GTEST_SKIP() << "Qt WebEngine does not run under AddressSanitizer";
#endif
        services = std::make_unique<vb::services::ServiceStandIn>();
        ASSERT_TRUE(services->listen(0));
        pane = vb::web::createWebPane();
        pane->widget()->resize(800, 600);
        pane->widget()->show();
    }

    QWebEnginePage* page() { return static_cast<QWebEngineView*>(pane->widget())->page(); }

    void runScript(const QString& script) {
        bool done = false;
        page()->runJavaScript(script, [&](const QVariant&) { done = true; });
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return done; }));
    }

    QString pageText() {
        std::optional<QString> text;
        page()->toPlainText([&](const QString& t) { text = t; });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return text.has_value(); }));
        return text.value_or(QString());
    }

    QUrl address(const QString& key) const { return QUrl(services->settings().value(key).toString()); }

    // Loads and waits for the load to end either way.
    void loadAndWait(Recorder& seen, const QUrl& url, const vb::web::LoadOptions& options = {}) {
        const int before = seen.finished + int(seen.failures.size());
        pane->load(url, options);
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return seen.finished + seen.failures.size() > before; }, 60s))
            << url.toString().toStdString();
    }

    std::unique_ptr<vb::services::ServiceStandIn> services;
    std::unique_ptr<vb::web::WebPane> pane;
};

TEST_F(WebEnginePaneTest, LoadsAPageAndSeesTheAddressARedirectEndsAt) {
    Recorder seen(*pane);
    const QUrl login = address("urlUserSystemLoginPage");
    loadAndWait(seen, login, {.bypassCache = true, .timeout = 20s});
    ASSERT_EQ(seen.finished, 1) << seen.failures.join(", ").toStdString();
    EXPECT_EQ(pane->url(), login);
    EXPECT_TRUE(pageText().contains("Sign in to Velbrin"));

    // The form posts, the server redirects; the final address carries the certificate.
    runScript(
        "document.querySelector('input[name=email]').value = 'ann@example.org';"
        "document.querySelector('input[name=password]').value = 'pw';"
        "document.forms[0].submit();");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return seen.finished == 2 || !seen.failures.isEmpty(); }, 60s));
    ASSERT_FALSE(seen.urls.isEmpty());
    EXPECT_EQ(seen.urls.last().path(), "/account/welcome");
    EXPECT_TRUE(seen.urls.last().query().startsWith("certificate=C"));
    EXPECT_EQ(pane->url(), seen.urls.last());
    EXPECT_TRUE(pane->canGoBack());
}

TEST_F(WebEnginePaneTest, HandsNewWindowRequestsToTheCaller) {
    Recorder seen(*pane);
    const QUrl game = address("urlGameHome");
    loadAndWait(seen, game);
    ASSERT_EQ(seen.finished, 1);
    runScript("document.getElementById('play').click();");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !seen.newWindows.isEmpty(); }, 30s));
    EXPECT_EQ(seen.newWindows.first().path(), "/game/play");
    EXPECT_EQ(seen.newWindows.first().query(), "id=7");
    // The pane itself stays where it was.
    vb::dispatch::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(pane->url(), game);
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(pane->widget()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(pane->widget()->acceptDrops());
}

TEST_F(WebEnginePaneTest, SavesAndShowsAnOfflineCopy) {
    Recorder seen(*pane);
    loadAndWait(seen, address("urlGameHome"));
    ASSERT_EQ(seen.finished, 1);
    std::optional<vb::Result<QByteArray>> copy;
    pane->saveOfflineCopy([&](const vb::Result<QByteArray>& r) { copy.emplace(r); });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return copy.has_value(); }, 60s));
    ASSERT_TRUE(*copy) << copy->error().text().toStdString();
    EXPECT_TRUE((*copy)->contains("Velbrin Games"));

    // Shown again with the service gone.
    const QByteArray saved = **copy;
    services.reset();
    pane->loadOfflineCopy(saved);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return seen.finished == 2 || !seen.failures.isEmpty(); }, 60s));
    ASSERT_EQ(seen.finished, 2) << seen.failures.join(", ").toStdString();
    EXPECT_TRUE(pageText().contains("Small games for a short break."));
}

TEST_F(WebEnginePaneTest, FailsOnTimeOutAndErrorsButNotOnStop) {
    vb::test::HttpTestServer server;
    server.route("/slow", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::data("text/html", "<p>late</p>");
        r.delay = 10s;
        return r;
    });
    server.route("/page", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::data("text/html", "<p>cacheable</p>");
        r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
        return r;
    });
    Recorder seen(*pane);

    loadAndWait(seen, server.url("/slow"), {.timeout = 500ms});
    ASSERT_EQ(seen.failures.size(), 1);
    EXPECT_EQ(seen.failures.first(), "timed out");
    EXPECT_FALSE(pane->isLoading());

    quint16 closedPort = 0;
    {
        vb::test::HttpTestServer gone;
        closedPort = gone.port();
    }
    loadAndWait(seen, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    EXPECT_EQ(seen.failures.size(), 2);

    // A stopped load reports neither end.
    pane->load(server.url("/slow"));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return pane->isLoading(); }));
    pane->stop();
    vb::dispatch::waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(seen.failures.size(), 2);
    EXPECT_EQ(seen.finished, 0);

    // A bypassing load asks the server again, however long the page may be kept.
    loadAndWait(seen, server.url("/page"), {.bypassCache = true});
    loadAndWait(seen, server.url("/page"), {.bypassCache = true});
    EXPECT_EQ(server.hits("/page"), 2);
    // The page's own request: the engine may ask for others (an icon) after it.
    const QList<vb::services::HttpRequest> requests = server.requests();
    const auto page = std::find_if(requests.rbegin(), requests.rend(),
                                   [](const vb::services::HttpRequest& r) { return r.path == QLatin1String("/page"); });
    ASSERT_NE(page, requests.rend());
    EXPECT_EQ(page->header("Cache-Control"), "no-cache");
}

}  // namespace
