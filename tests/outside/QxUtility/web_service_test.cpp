// The web queries against a scripted loopback server: each start ends once on
// the main thread with the body or an error, statuses other than 2xx are
// errors, and only https or loopback http addresses are fetched.
#include "outside/QxUtility/QxWebService.h"

#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QThread>

#include <optional>

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

// Runs web queries against a local scripted server and records how each one ends. run() starts a
// service, turns the main queue until the handler has been called, and returns an Outcome with the
// number of calls, the thread, the error and the body. Each test sets its routes before it asks
// for them, and often gives one service a new address between runs. Synchronous starts bypass
// run() and hand back the body directly.
struct Outcome {
    int calls = 0;
    bool onMain = true;
    std::optional<vb::Error> error;
    QByteArray data;
};

class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }

    // Starts the service and waits for its end, then a little more for a second call.
    Outcome run(QxWebService& service) {
        Outcome out;
        service.startWithHandler([&](QxWebService* s, const vb::Error* error, const QByteArray& data) {
            EXPECT_EQ(s, &service);
            ++out.calls;
            out.onMain = out.onMain && vb::dispatch::isMainThread();
            // The handler gets a null pointer on success, so an empty optional means no error.
            if (error) out.error = *error;
            out.data = data;
        });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return out.calls > 0; }, 10s)) << "the handler never ran";
        // A second call would come through the same queue: drain it.
        vb::dispatch::waitUntil([] { return false; }, 100ms);
        return out;
    }

    // Each test has a fixture of its own, so the list of requests starts empty.
    vb::test::HttpTestServer server;
};

TEST_F(WebServiceTest, GetAndFormPostAnswerOnceOnTheMainThread) {
    server.route("/list", [](const HttpRequest&) { return HttpResponse::text(200, "<list/>"); });
    server.route("/empty", [](const HttpRequest&) { return HttpResponse::text(200, ""); });
    server.route("/comment", [](const HttpRequest& r) { return HttpResponse::text(200, r.body); });

    QxWebService get;
    get.setUrl(server.url("/list"));
    Outcome out = run(get);
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.onMain);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.data, "<list/>");

    // An empty body is an answer, not nil.
    get.setUrl(server.url("/empty"));
    out = run(get);
    EXPECT_FALSE(out.error);
    // Null is kept for failures, so an empty body must be empty without being null.
    EXPECT_FALSE(out.data.isNull());

    QxPostWebService post;
    post.setUrl(server.url("/comment"));
    // The fields go out sorted by key, not as listed here: bundle, content, score. A space becomes
    // %20, and the ampersand becomes %26 so that it cannot split the content in two.
    post.setPostDic({{"score", 8}, {"bundle", "com.example.a b"}, {"content", "fine & good"}});
    out = run(post);
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.data, "bundle=com.example.a%20b&content=fine%20%26%20good&score=8");
    // The earlier GET requests are in the list as well, hence the last one.
    ASSERT_EQ(server.requests().last().method, "POST");
    EXPECT_EQ(server.requests().last().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(WebServiceTest, ServerErrorsTimeOutsAndSynchronousStarts) {
    server.route("/fail", [](const HttpRequest&) { return HttpResponse::text(500, "<html>error page</html>"); });
    server.route("/slow", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, "late");
        // Ten times the 300 ms limit set below, so the timeout comes well before the answer.
        r.delay = 3s;
        return r;
    });
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::text(200, "fine"); });

    QxWebService service;
    service.setUrl(server.url("/fail"));
    Outcome out = run(service);
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, 500);
    // The error page's text is dropped; only the status reaches the caller.
    EXPECT_TRUE(out.data.isNull());

    service.setUrl(server.url("/slow"));
    service.setTimeoutInterval(300ms);
    out = run(service);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, vb::http::TimedOut);

    // The short limit stays with the service, so it is raised again before the synchronous starts.
    service.setTimeoutInterval(10s);
    service.setUrl(server.url("/ok"));
    EXPECT_EQ(service.startSynchronous(), "fine");
    vb::Error error;
    service.setUrl(server.url("/fail"));
    EXPECT_TRUE(service.startSynchronous(&error).isNull());
    EXPECT_EQ(error.code, 500);
}

TEST_F(WebServiceTest, OnlyHttpsAndLoopbackHttpAreFetched) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The whole host name counts: 127.0.0.1.example.com begins like the loopback address but is
    // another host. Loopback helps http only, so ftp to the same address is refused.
    const Case cases[] = {
        {"https://updates.example.com/list.xml", true},
        {"http://127.0.0.1:8080/list.xml", true},
        {"http://localhost/x", true},
        {"http://[::1]/x", true},
        {"http://updates.example.com/list.xml", false},
        {"http://127.0.0.1.example.com/x", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/x", false},
        {"macappstore://itunes.example.com/app/id1", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(QxWebService::isAllowedUrl(QUrl(c.url)), c.allowed) << c.url;

    // A refused address fails without a request, still once and on the main thread.
    server.route("/x", [](const HttpRequest&) { return HttpResponse::text(200, "x"); });
    QxWebService service;
    // Uses the port of the running server, so that a request sent in spite of the scheme would
    // show up in its list.
    service.setUrl(QUrl(QStringLiteral("ftp://127.0.0.1:%1/x").arg(server.port())));
    const Outcome out = run(service);
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, vb::http::InvalidRequest);
    EXPECT_EQ(server.requests().size(), 0);

    // A redirect to file: is refused.
    server.route("/moved", [](const HttpRequest&) { return HttpResponse::redirect(302, "file:///etc/passwd"); });
    service.setUrl(server.url("/moved"));
    vb::Error error;
    EXPECT_TRUE(service.startSynchronous(&error).isNull());
    EXPECT_EQ(error.domain, "http");
    EXPECT_LT(error.code, 0) << qPrintable(error.text());  // no status: no answer was taken

    // So is one to plain http on another host, before it is asked.
    server.route("/away", [](const HttpRequest&) { return HttpResponse::redirect(302, "http://updates.invalid/x"); });
    service.setUrl(server.url("/away"));
    EXPECT_TRUE(service.startSynchronous(&error).isNull());
    // Names ending in .invalid never resolve, so following the redirect would end in a different
    // error; this code shows that it stopped before that.
    EXPECT_EQ(error.code, vb::http::UnsafeRedirect);
}

TEST_F(WebServiceTest, ADestroyedServiceNeverCallsBack) {
    server.route("/slow", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, "late");
        r.delay = 300ms;
        return r;
    });
    // Declared outside the block, so that a late handler would still have a live variable to set.
    bool called = false;
    {
        QxWebService service;
        service.setUrl(server.url("/slow"));
        service.startWithHandler([&](QxWebService*, const vb::Error*, const QByteArray&) { called = true; });
    }
    // Outlasts the 300 ms delay by half a second, giving the answer time to arrive after the
    // service is gone. A call would end the wait early.
    vb::dispatch::waitUntil([&] { return called; }, 800ms);
    EXPECT_FALSE(called);
}

}  // namespace
