#pragma once
// A small HTTP/1.1 server for loopback use: the web-services stand-in and the
// tests of the HTTP client and the web pane run on it.
//
//   vb::services::HttpServer server([](const vb::services::HttpRequest& r) {
//       return vb::services::HttpResponse::text(200, "hello " + r.path.toUtf8());
//   });
//   server.listen(0);   // 127.0.0.1, a free port
//
// It listens on 127.0.0.1 unless given another address. Each request is parsed whole (head and a body
// of Content-Length bytes) before the handler runs; a request that is not
// well-formed HTTP/1.x is answered 400 and the connection closed, a head above
// 16 KiB 431, a body above 8 MiB 413, a chunked request body 501. Answers always
// carry Content-Length; connections are kept alive unless the client asks to
// close them (or speaks HTTP/1.0). The server works on the thread that created
// it and needs that thread's event loop turning.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace vb::services {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;  // as sent ("GET", "POST")
    QByteArray target;  // the request target as sent ("/a/b?x=1")
    QString path;       // percent-decoded path ("/a/b")
    QUrlQuery query;    // the query of the target
    HeaderList headers;
    QByteArray body;
    QHostAddress peer;

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body as form fields (application/x-www-form-urlencoded).
    QUrlQuery form() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    HeaderList headers;  // further headers (Location, Cache-Control, ...)
    QByteArray body;

    // Test behaviours: wait before answering; send only the first `stallAfter`
    // bytes of the body and then nothing more (the connection stays open until
    // the client leaves); or close the connection after them.
    std::chrono::milliseconds delay{0};
    qint64 stallAfter = -1;
    bool closeAfterStall = false;

    static HttpResponse text(int status, const QByteArray& body);
    static HttpResponse data(const QByteArray& contentType, const QByteArray& body);
    static HttpResponse redirect(int status, const QByteArray& location);
};

// Parsing of one request from the bytes a connection has received so far.
struct ParsedRequest {
    enum class State { NeedMore, Done, Bad } state = State::NeedMore;
    HttpRequest request;
    qsizetype consumed = 0;  // bytes of the buffer the request took (Done)
    int status = 0;          // the answer to a bad request (Bad): 400, 413, 431 or 501
    bool keepAlive = true;   // (Done) whether the connection may carry another request
};

struct ParseLimits {
    qsizetype maxHead = 16 * 1024;
    qsizetype maxBody = 8 * 1024 * 1024;
};

ParsedRequest parseRequest(const QByteArray& buffer, const ParseLimits& limits = {});

// The status line's reason text of the codes the server uses ("OK", "Not Found").
QByteArray reasonPhrase(int status);

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1 at `port` (0: a free one); false when it cannot.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // Stops listening and drops every connection.
    void close();

private:
    void accept();
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool head);

    Handler handler_;
    QTcpServer* server_ = nullptr;
};

}  // namespace vb::services
