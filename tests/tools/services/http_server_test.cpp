/*
 * Checks the HTTP request parser on byte strings, then the server over a loopback socket. The
 * parser tests feed in whole, partial and malformed requests and expect Done, NeedMore or Bad, the
 * last with the status to answer. The socket test expects a good request to be answered before the
 * bad one behind it ends the connection.
 */
#include "tools/services/http_server.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/qt_app.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using vb::services::ParsedRequest;
using vb::services::parseRequest;

namespace {

TEST(HttpServerParse, ReadsAWholeRequest) {
    // Two requests stand back to back, so the parser has to stop after the five body bytes that
    // Content-Length announces.
    const QByteArray raw =
        "POST /a%20b/c?x=1&y=%C3%A9 HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n"
        "Content-Length: 5\r\n\r\nhelloGET /next HTTP/1.1\r\n\r\n";
    const ParsedRequest p = parseRequest(raw);
    ASSERT_EQ(p.state, ParsedRequest::State::Done);
    EXPECT_EQ(p.request.method, "POST");
    EXPECT_EQ(p.request.path, "/a b/c");
    EXPECT_EQ(p.request.query.queryItemValue("y", QUrl::FullyDecoded), QString::fromUtf8("é"));
    EXPECT_EQ(p.request.header("content-type"), "text/plain");
    EXPECT_EQ(p.request.body, "hello");
    EXPECT_TRUE(p.keepAlive);
    // The next request starts right after the body.
    EXPECT_TRUE(raw.mid(p.consumed).startsWith("GET /next"));

    // Incomplete heads and bodies wait for more.
    EXPECT_EQ(parseRequest("GET / HTTP/1.1\r\nHost: h\r\n").state, ParsedRequest::State::NeedMore);
    // The head is complete here, but only 3 of the 9 announced body bytes have arrived.
    EXPECT_EQ(parseRequest("POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc").state, ParsedRequest::State::NeedMore);
    // Without a Connection header, HTTP/1.1 keeps the connection and HTTP/1.0 does not.
    EXPECT_FALSE(parseRequest("GET / HTTP/1.0\r\n\r\n").keepAlive);
    EXPECT_FALSE(parseRequest("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").keepAlive);
}

TEST(HttpServerParse, RefusesMalformedRequests) {
    struct Case {
        QByteArray raw;
        int status;
    };
    // The case with the NUL byte passes its length, 26, because a QByteArray made from the bare
    // literal would end at the NUL.
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/1.1 extra\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 400},
        {"GET http://host/ HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET /%zz HTTP/1.1\r\n\r\n", 400},
        {"GET /%C3 HTTP/1.1\r\n\r\n", 400},  // not UTF-8 once decoded
        {"GET /?a=%2 HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\nHost: h\n\n", 400},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {QByteArray("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        const QByteArray& raw = c.raw;
        const ParsedRequest p = parseRequest(raw);
        EXPECT_EQ(p.state, ParsedRequest::State::Bad) << raw.left(40).toStdString();
        EXPECT_EQ(p.status, c.status) << raw.left(40).toStdString();
    }
}

TEST(HttpServer, AnswersAMalformedRequestWith400AndCloses) {
    vb::test::ensureApp();
    vb::services::HttpServer server(
        [](const vb::services::HttpRequest&) { return vb::services::HttpResponse::text(200, "fine"); });
    ASSERT_TRUE(server.listen(0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    // The socket holds the bytes until it is connected. Sending both requests in one write makes
    // the server go on with what is left after the first.
    socket.write("GET /one HTTP/1.1\r\n\r\nGARBAGE\r\n\r\n");
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    // Server and client share this thread, so the wait has to turn the event loop for both. The
    // client never closes, so reaching the unconnected state shows that the server did.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("fine"));
    EXPECT_TRUE(answer.contains("HTTP/1.1 400 Bad Request\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Connection: close"));
}

}  // namespace
