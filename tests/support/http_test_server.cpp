#include "tests/support/http_test_server.h"

#include "platform/dispatch/queued.h"
#include "tests/support/qt_app.h"

#include <QHash>
#include <QThread>

#include <mutex>

namespace vb::test {

struct HttpTestServer::Impl {
    mutable std::mutex mutex;
    QHash<QString, Handler> routes;
    QList<services::HttpRequest> requests;
    QThread thread;
    QObject* anchor = nullptr;  // lives on the server's thread
    services::HttpServer* server = nullptr;
    quint16 port = 0;

    services::HttpResponse answer(const services::HttpRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.append(request);
            handler = routes.value(request.path);
        }
        if (!handler) return services::HttpResponse::text(404, "Not Found\n");
        return handler(request);
    }
};

HttpTestServer::HttpTestServer() : d(std::make_unique<Impl>()) {
    ensureApp();  // a thread's event loop needs the application object
    d->thread.setObjectName(QStringLiteral("test-http-server"));
    d->thread.start();
    d->anchor = new QObject;
    d->anchor->moveToThread(&d->thread);
    vb::dispatch::syncOn(d->anchor, [this] {
        d->server = new services::HttpServer([this](const services::HttpRequest& r) { return d->answer(r); });
        d->server->listen(0);
        d->port = d->server->port();
    });
}

HttpTestServer::~HttpTestServer() {
    vb::dispatch::syncOn(d->anchor, [this] {
        delete d->server;
        d->server = nullptr;
    });
    d->thread.quit();
    d->thread.wait();
    delete d->anchor;  // its thread has ended
}

void HttpTestServer::route(const QString& path, Handler handler) {
    std::lock_guard lock(d->mutex);
    d->routes.insert(path, std::move(handler));
}

QUrl HttpTestServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(pathAndQuery));
}

quint16 HttpTestServer::port() const { return d->port; }

QList<services::HttpRequest> HttpTestServer::requests() const {
    // A list of its own, not one sharing the server's: the caller's first
    // non-const use would otherwise copy the elements outside the lock while
    // the server's thread appends to the shared buffer.
    std::lock_guard lock(d->mutex);
    QList<services::HttpRequest> copy;
    copy.reserve(d->requests.size());
    for (const auto& request : d->requests) copy.append(request);
    return copy;
}

int HttpTestServer::hits(const QString& path) const {
    std::lock_guard lock(d->mutex);
    int n = 0;
    for (const auto& r : d->requests) n += r.path == path ? 1 : 0;
    return n;
}

}  // namespace vb::test
