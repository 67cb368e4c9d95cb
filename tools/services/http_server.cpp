/*
 * Turns the bytes of TCP connections into parsed requests, hands each to one handler function and
 * writes back what it returns. serve() gathers the bytes in the Connection kept for the socket and
 * calls parseRequest() on them until no complete request is left; answer() then writes head and
 * body. Requests of one connection are answered in the order they came, so while a delayed answer
 * is pending later bytes only gather in the buffer. A Connection is created in accept() and freed
 * when its socket is destroyed.
 */
#include "tools/services/http_server.h"

#include <QHash>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace vb::services {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Percent escapes must be complete; the decoded path must be UTF-8.
std::optional<QString> decodePath(const QByteArray& raw) {
    // A '%' needs two hex digits after it: "/a%20" passes, while in "/a%2" the index i + 2 equals
    // the size and the path is refused. The check comes first because fromPercentEncoding does not
    // report broken escapes.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') continue;
        if (i + 2 >= raw.size() || !isHex(raw[i + 1]) || !isHex(raw[i + 2])) return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = decoder.decode(bytes);
    // hasError() has a meaning only once the decoding above has been turned into a QString. A NUL,
    // sent as %00, is valid UTF-8 and therefore needs its own test.
    if (decoder.hasError() || path.contains(QChar(0))) return std::nullopt;
    return path;
}

ParsedRequest bad(int status) {
    ParsedRequest p;
    p.state = ParsedRequest::State::Bad;
    p.status = status;
    p.keepAlive = false;
    return p;
}

struct Connection {
    QByteArray buffer;
    bool busy = false;     // an answer is waiting for its delay
    bool stalled = false;  // the answer stopped half-way; nothing more is read
};

}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// '+' stands for a space in forms, but QUrlQuery leaves it alone, so it becomes %20 before the
// split; a real plus arrives as %2B and is not touched. "a+b%2Bc" thus reads as "a b+c" once fully
// decoded.
QUrlQuery HttpRequest::form() const {
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

HttpResponse HttpResponse::text(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

HttpResponse HttpResponse::data(const QByteArray& contentType, const QByteArray& body) {
    HttpResponse r;
    r.contentType = contentType;
    r.body = body;
    return r;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location) {
    HttpResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

// Parses from the start of the buffer each time and keeps nothing between calls: an incomplete
// request gives NeedMore, and the caller tries again with more bytes. The scan for malformed bytes
// comes before the test for a complete head, so such input is refused without waiting for the
// rest.
ParsedRequest parseRequest(const QByteArray& buffer, const ParseLimits& limits) {
    qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    const qsizetype scanned = headEnd < 0 ? buffer.size() : headEnd + 4;
    if (headEnd < 0 && buffer.size() > limits.maxHead) return bad(431);
    if (headEnd > limits.maxHead) return bad(431);
    // Lines end in CRLF; a bare LF, a bare CR or a control character is malformed.
    for (qsizetype i = 0; i < scanned; ++i) {
        const char c = buffer[i];
        if (c == '\n' && (i == 0 || buffer[i - 1] != '\r')) return bad(400);
        // A CR that is the last byte received is let through, since its LF may come with the next
        // read.
        if (c == '\r' && i + 1 < buffer.size() && buffer[i + 1] != '\n') return bad(400);
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f) return bad(400);
    }
    if (headEnd < 0) return {};

    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    ParsedRequest p;
    HttpRequest& r = p.request;

    QByteArray requestLine = lines.first();
    requestLine.chop(requestLine.endsWith('\r') ? 1 : 0);
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3) return bad(400);
    r.method = parts[0];
    r.target = parts[1];
    const QByteArray version = parts[2];
    if (!isToken(r.method)) return bad(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return bad(400);
    if (!r.target.startsWith('/')) return bad(400);
    for (char c : r.target)
        if (c == '\t' || c == '#') return bad(400);

    const qsizetype mark = r.target.indexOf('?');
    const auto path = decodePath(mark < 0 ? r.target : r.target.left(mark));
    if (!path) return bad(400);
    r.path = *path;
    if (mark >= 0) {
        const QByteArray rawQuery = r.target.mid(mark + 1);
        for (qsizetype i = 0; i < rawQuery.size(); ++i)
            if (rawQuery[i] == '%' && (i + 2 >= rawQuery.size() || !isHex(rawQuery[i + 1]) || !isHex(rawQuery[i + 2])))
                return bad(400);
        r.query = QUrlQuery(QString::fromUtf8(rawQuery));
    }

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        line.chop(line.endsWith('\r') ? 1 : 0);
        if (line.startsWith(' ') || line.startsWith('\t')) return bad(400);  // folded lines are obsolete
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return bad(400);
        const QByteArray name = line.left(colon);
        if (!isToken(name)) return bad(400);
        r.headers.append({name, line.mid(colon + 1).trimmed()});
    }

    if (!r.header("Transfer-Encoding").isEmpty()) return bad(501);
    qsizetype length = 0;
    bool seenLength = false;
    for (const auto& [name, value] : r.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
        // At most 18 digits fit a 64-bit integer, so the conversion below cannot overflow; longer
        // values are answered 413 without being converted.
        if (value.isEmpty() || value.size() > 18) return bad(value.size() > 18 ? 413 : 400);
        for (char c : value)
            if (c < '0' || c > '9') return bad(400);
        const qsizetype n = value.toLongLong();
        // A repeated Content-Length is accepted when the numbers agree (5 and 5) and refused when
        // they differ, because the end of the body would be ambiguous.
        if (seenLength && n != length) return bad(400);
        seenLength = true;
        length = n;
    }
    if (length > limits.maxBody) return bad(413);
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length) return {};
    r.body = buffer.mid(bodyStart, length);

    const QByteArray connection = r.header("Connection").toLower();
    p.keepAlive = version == "HTTP/1.1" && !connection.contains("close");
    p.consumed = bodyStart + length;
    p.state = ParsedRequest::State::Done;
    return p;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer() { close(); }

bool HttpServer::listen(quint16 port, const QHostAddress& address) { return server_->listen(address, port); }

quint16 HttpServer::port() const { return server_->serverPort(); }

QString HttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

// accept() makes this object the parent of the sockets it takes, which is how findChildren finds
// them here. abort() discards unsent data instead of waiting for it to go out.
void HttpServer::close() {
    server_->close();
    const auto sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto* state = new Connection;
        socket->setProperty("vbConnection", QVariant::fromValue(static_cast<void*>(state)));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The state is a plain heap object that the socket knows only through a property; the
        // socket's destruction is what frees it, whether the client left or close() ran.
        connect(socket, &QObject::destroyed, [state] { delete state; });
    }
}

void HttpServer::serve(QTcpSocket* socket) {
    auto* state = static_cast<Connection*>(socket->property("vbConnection").value<void*>());
    if (state->stalled) {
        socket->readAll();
        return;
    }
    state->buffer += socket->readAll();
    // One read may bring several requests, so the loop takes them one after another. It ends when
    // a delayed answer is pending, or when answer() has begun to close the connection: the socket
    // is then no longer connected, and the remaining bytes are ignored.
    while (!state->busy && socket->state() == QAbstractSocket::ConnectedState) {
        ParsedRequest parsed = parseRequest(state->buffer);
        if (parsed.state == ParsedRequest::State::NeedMore) return;
        if (parsed.state == ParsedRequest::State::Bad) {
            state->buffer.clear();
            answer(socket, HttpResponse::text(parsed.status, reasonPhrase(parsed.status) + "\n"), false, false);
            return;
        }
        state->buffer.remove(0, parsed.consumed);
        parsed.request.peer = socket->peerAddress();
        HttpResponse response;
        try {
            response = handler_(parsed.request);
        } catch (const std::exception&) {
            response = HttpResponse::text(500, "Internal Server Error\n");
        }
        const bool head = parsed.request.method == "HEAD";
        if (response.delay.count() > 0) {
            state->busy = true;
            // The client may leave during the delay, which deletes the socket and the state with
            // it. The guard must therefore be tested before the state is touched. With the server
            // as context object, the timer does not fire once the server is destroyed.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(response.delay, this, [this, guard, state, response, parsed, head] {
                if (!guard) return;
                state->busy = false;
                answer(guard, response, parsed.keepAlive, head);
                // Requests that arrived during the delay raised readyRead while busy was set, so
                // nothing else would start them now.
                if (!state->stalled && !state->buffer.isEmpty()) serve(guard);
            });
            return;
        }
        answer(socket, response, parsed.keepAlive, head);
        if (state->stalled) return;
    }
}

// The head is the same for a HEAD request, with the length of the body it does not get. A stalled
// answer also announces the full length: with 1000 bytes and stallAfter 500 the client is told
// 1000 and receives 500. A stallAfter equal to the body size or beyond it sends the whole body as
// usual.
void HttpServer::answer(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool head) {
    auto* state = static_cast<Connection*>(socket->property("vbConnection").value<void*>());
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    const bool stall = response.stallAfter >= 0 && response.stallAfter < response.body.size();
    socket->write(out);
    // The body goes as it is: the socket's buffer shares it rather than a copy.
    if (!head) socket->write(stall ? response.body.left(response.stallAfter) : response.body);
    if (stall) {
        state->stalled = true;
        if (response.closeAfterStall) socket->disconnectFromHost();
        return;
    }
    if (!keepAlive) socket->disconnectFromHost();
}

}  // namespace vb::services
