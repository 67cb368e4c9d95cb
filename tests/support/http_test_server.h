#pragma once
// An HTTP server for tests, on 127.0.0.1 and a thread of its own, so that it
// answers whatever the test's thread is doing (blocked in a synchronous fetch
// or turning its loop). Paths without a route answer 404.
//
//   vb::test::HttpTestServer server;
//   server.route("/a", [](const auto&) { return vb::services::HttpResponse::text(200, "A"); });
//   auto r = client.fetch(vb::http::Request::get(server.url("/a")));

#include "tools/services/http_server.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace vb::test {

class HttpTestServer {
public:
    using Handler = std::function<services::HttpResponse(const services::HttpRequest&)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Answers requests for `path` (the decoded path, query not included).
    void route(const QString& path, Handler handler);
    QUrl url(const QString& pathAndQuery) const;
    quint16 port() const;
    // The requests received so far, in order.
    QList<services::HttpRequest> requests() const;
    int hits(const QString& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vb::test
