/*
 * Runs the HTTP client against small servers on the loopback address and checks answers,
 * redirects, timeouts, downloads with their partial files, size limits and the threads on which
 * callbacks arrive. Requests go from the calling thread to the client's network thread, and
 * callbacks come back through the main thread's event loop, so the tests wait with waitUntil,
 * which keeps that loop turning. Route handlers run on the server's thread; what they share with a
 * test is copied, atomic or locked. A download collects its bytes in a ".part" file beside the
 * destination and takes the final name at the end.
 */
#include "platform/http/http_client.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vb::http::Client;
using vb::http::Request;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }

    // Runs a download to completion on the main thread.
    vb::Result<QString> download(const Request& request, const QString& destination, QList<qint64>* progress = nullptr,
                                 std::function<void(vb::http::Task&)> whileRunning = {}) {
        // Stays empty until the completion callback fills it, which is also the signal the wait
        // below looks for. The callbacks refer to locals of this function, so it must not return
        // before the download has ended.
        std::optional<vb::Result<QString>> result;
        auto task = Client::shared().download(
            request, destination, [&](const vb::Result<QString>& r) { result.emplace(r); },
            [&](qint64 received, qint64) {
                if (progress) progress->append(received);
            });
        // Runs between start and wait, with the transfer under way, so a test can stop or cancel
        // the task from here.
        if (whileRunning) whileRunning(*task);
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(task->isFinished());
        return *result;
    }

    // Hidden files are included, so a leftover temporary file shows up whatever its name.
    static QStringList entries(const QTemporaryDir& dir) {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    vb::test::HttpTestServer server;
    QTemporaryDir dir;
};

// Bytes depend on their position (a to z, then a again, so byte 27 is 'b'). Lost, repeated or
// shifted pieces of a transfer therefore usually show in a comparison.
QByteArray payload(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char('a' + i % 26);
    return data;
}

TEST_F(HttpClientTest, AnyStatusIsAnAnswerWithItsBody) {
    struct Case {
        int status;
        QByteArray body;
    };
    const Case cases[] = {{200, "fine"}, {404, "no such page"}, {500, "broken"}};
    for (const Case& c : cases) {
        // Setting the route again replaces the answer for the next round. The case is captured by
        // value because the handler runs on the server's thread.
        server.route("/s", [c](const HttpRequest&) { return HttpResponse::text(c.status, c.body); });
        const auto r = Client::shared().fetch(Request::get(server.url("/s")));
        ASSERT_TRUE(r) << r.error().text().toStdString();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
        // Of these three statuses only 200 counts as ok, though the fetch itself succeeds for each
        // of them.
        EXPECT_EQ(r->ok(), c.status == 200);
    }
    EXPECT_EQ(Client::shared().fetch(Request::get(server.url("/unrouted")))->status, 404);
}

TEST_F(HttpClientTest, PostsFormFieldsAndBodies) {
    // The server answers on its own thread; what it saw is handed over under a
    // lock (the answer's way back through the socket is no hand-off the
    // thread sanitizer sees).
    std::mutex mutex;
    std::optional<HttpRequest> seenOnServer;
    server.route("/post", [&](const HttpRequest& r) {
        std::lock_guard lock(mutex);
        seenOnServer = r;
        return HttpResponse::text(200, "1");
    });
    // Hands out a copy taken under the lock, so the checks below do not touch the object the
    // server's thread writes.
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return seenOnServer;
    };
    // The values hold characters with a meaning in form encoding: a bare "+" would be read as a
    // space, and "&" or "=" would split the field. They must come back unchanged after decoding.
    auto r = Client::shared().fetch(Request::postForm(
        server.url("/post"), {{"applist", "{\"a\":\"b c\"}"}, {"mail", "x+y@example.org"}, {"content", "é & ="}}));
    ASSERT_TRUE(r);
    const std::optional<HttpRequest> form = seen();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->method, "POST");
    EXPECT_EQ(form->header("Content-Type"), "application/x-www-form-urlencoded");
    const QUrlQuery fields = form->form();
    EXPECT_EQ(fields.queryItemValue("applist", QUrl::FullyDecoded), "{\"a\":\"b c\"}");
    EXPECT_EQ(fields.queryItemValue("mail", QUrl::FullyDecoded), "x+y@example.org");
    EXPECT_EQ(fields.queryItemValue("content", QUrl::FullyDecoded), QString::fromUtf8("é & ="));

    // A body goes as it is, unescaped.
    const QByteArray body = "application=<Root><a>x&amp;y</a></Root>&opt=3";
    r = Client::shared().fetch(Request::postBody(server.url("/post"), body));
    ASSERT_TRUE(r);
    const std::optional<HttpRequest> posted = seen();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, body);
}

TEST_F(HttpClientTest, FollowsRedirectsToTheFinalAddress) {
    server.route("/r1", [](const HttpRequest&) { return HttpResponse::redirect(302, "/r2"); });
    server.route("/r2", [](const HttpRequest&) { return HttpResponse::redirect(301, "/final?x=1"); });
    server.route("/final", [](const HttpRequest&) { return HttpResponse::text(200, "here"); });
    auto r = Client::shared().fetch(Request::get(server.url("/r1")));
    ASSERT_TRUE(r) << qPrintable(r.error().text());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "here");
    // The address reported is that of the last hop, query included, not the one asked for.
    EXPECT_EQ(r->url, server.url("/final?x=1"));

    // Without following, the redirect itself is the answer.
    Request manual = Request::get(server.url("/r1"));
    // Zero means that no redirect is followed, and running into that limit is not an error here,
    // unlike in an endless loop.
    manual.maxRedirects = 0;
    r = Client::shared().fetch(manual);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    // The header is looked up in lower case, since header names do not depend on case.
    EXPECT_EQ(r->header("location"), "/r2");
}

TEST_F(HttpClientTest, ARedirectTargetIsCheckedBeforeItIsRequested) {
    server.route("/r1", [](const HttpRequest&) { return HttpResponse::redirect(302, "/r2"); });
    server.route("/r2", [](const HttpRequest&) { return HttpResponse::redirect(302, "/forbidden"); });
    server.route("/forbidden", [](const HttpRequest&) { return HttpResponse::text(200, "secret"); });
    server.route("/loop", [](const HttpRequest&) { return HttpResponse::redirect(302, "/loop"); });
    server.route("/scheme", [](const HttpRequest&) { return HttpResponse::redirect(302, "ftp://127.0.0.1/x"); });
    QList<QUrl> asked;
    Request request = Request::get(server.url("/r1"));
    // Sees the absolute address of each hop before it is requested. Here it accepts /r2 and
    // refuses /forbidden, so the fetch ends with UnsafeRedirect after two calls.
    request.allowRedirect = [&asked](const QUrl& target) {
        asked << target;
        return !target.path().startsWith("/forbidden");
    };
    auto r = Client::shared().fetch(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::UnsafeRedirect);
    EXPECT_EQ(asked, (QList<QUrl>{server.url("/r2"), server.url("/forbidden")}));
    // The server's own list is the proof that the refused address was not contacted; the error
    // code alone would not show it.
    QStringList paths;
    for (const HttpRequest& seen : server.requests()) paths << seen.path;
    EXPECT_TRUE(paths.contains("/r2")) << paths.join(",").toStdString();
    EXPECT_FALSE(paths.contains("/forbidden")) << paths.join(",").toStdString();

    // Under a caller's check that lets everything pass, a loop and a scheme the
    // client does not speak still end without an answer.
    request.allowRedirect = [](const QUrl&) { return true; };
    for (const char* path : {"/loop", "/scheme"}) {
        request.url = server.url(path);
        r = Client::shared().fetch(request);
        ASSERT_FALSE(r) << path << ": " << r->status;
        // The client's own failures have codes below zero, which keeps them apart from HTTP
        // statuses such as the 404 a failed download reports.
        EXPECT_LT(r.error().code, 0) << path;
    }
}

TEST_F(HttpClientTest, RedirectLoopsAndUnreachableHostsFail) {
    server.route("/loop", [](const HttpRequest&) { return HttpResponse::redirect(302, "/loop"); });
    auto r = Client::shared().fetch(Request::get(server.url("/loop")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::TooManyRedirects);

    // A port nobody listens on: take a free one from a server that then goes away.
    quint16 closedPort = 0;
    {
        vb::test::HttpTestServer gone;
        closedPort = gone.port();
    }
    r = Client::shared().fetch(Request::get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::Network);

    // A scheme other than http is refused as an invalid request, so a local file cannot be read
    // through the client.
    r = Client::shared().fetch(Request::get(QUrl("file:///etc/passwd")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::InvalidRequest);
}

TEST_F(HttpClientTest, TimesOutWhenTheServerFallsSilent) {
    // Headers and half the body, then nothing.
    server.route("/stall", [](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, payload(4000));
        // 2000 of 4000 bytes arrive, so the timeout has to work in the middle of a body as well as
        // before the headers, which is what /late covers.
        response.stallAfter = 2000;
        return response;
    });
    server.route("/late", [](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, "late");
        response.delay = 5s;
        return response;
    });
    for (const char* path : {"/stall", "/late"}) {
        Request request = Request::get(server.url(path));
        // Far below the 5 s delay of /late, so the timeout is what ends both requests.
        request.timeout = 300ms;
        const auto r = Client::shared().fetch(request);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().code, vb::http::TimedOut) << path;
    }
}

TEST_F(HttpClientTest, DownloadWritesTheWholeFileUnderItsNameWithProgress) {
    // Many of the writer's pieces, the last one short, and several steps of the
    // flushing to disk while the transfer runs.
    const QByteArray data = payload(20 * 1024 * 1024 + 7);
    server.route("/file.zip", [data](const HttpRequest&) { return HttpResponse::data("application/zip", data); });
    const QString destination = dir.filePath("file.zip");
    QList<qint64> progress;
    const auto r = download(Request::get(server.url("/file.zip")), destination, &progress);
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(*r, destination);
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), data);
    // The partial file must be gone once the download has its final name.
    EXPECT_EQ(entries(dir), QStringList{"file.zip"});
    ASSERT_FALSE(progress.isEmpty());
    // Progress values are running totals, so they may repeat but not fall, and the last one equals
    // the full size.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), data.size());
}

TEST_F(HttpClientTest, FailedDownloadsLeaveNoFileBehind) {
    const QByteArray data = payload(200 * 1024);
    server.route("/cut", [data](const HttpRequest&) {
        HttpResponse response = HttpResponse::data("application/zip", data);
        response.stallAfter = data.size() / 2;
        // Closes the connection after 102400 of 204800 bytes, so the client sees an incomplete
        // body. The /stall route sends the same half but keeps the connection open.
        response.closeAfterStall = true;
        return response;
    });
    server.route("/stall", [data](const HttpRequest&) {
        HttpResponse response = HttpResponse::data("application/zip", data);
        response.stallAfter = data.size() / 2;
        return response;
    });
    // An earlier copy under the final name survives every failure unchanged.
    const QString destination = dir.filePath("tool.zip");
    {
        QFile earlier(destination);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier copy");
    }
    // Checks the content and the folder listing together: the old file is intact and no partial
    // file lies beside it.
    auto expectUntouched = [&] {
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "earlier copy");
        EXPECT_EQ(entries(dir), QStringList{"tool.zip"});
    };

    // The connection drops half-way.
    auto r = download(Request::get(server.url("/cut")), destination);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::Network);
    expectUntouched();

    // The caller cancels half-way, while the partial file exists.
    bool sawPartial = false;
    r = download(Request::get(server.url("/stall")), destination, nullptr, [&](vb::http::Task& task) {
        const QString partial = task.temporaryPath();
        EXPECT_EQ(partial, destination + ".part");
        // Waits until the first half is on disk. Cancelling earlier might find no partial file,
        // and its removal would then prove nothing.
        vb::dispatch::waitUntil([&] { return QFileInfo(partial).size() >= data.size() / 2; }, 10s);
        sawPartial = QFile::exists(partial);
        task.cancel();
    });
    EXPECT_TRUE(sawPartial);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::Cancelled);
    expectUntouched();

    // A status other than 2xx writes nothing.
    r = download(Request::get(server.url("/missing.zip")), destination);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 404);
    expectUntouched();
}

// A server that answers one request with a body of no announced length and
// streams it until the client leaves or `total` bytes are sent; it counts
// what it sent.
class StreamingServer {
public:
    // Port 0 lets the system choose a free port, and getsockname then reads it back. The thread
    // starts last, when the socket and the port are ready for it.
    explicit StreamingServer(qint64 total) : total_(total) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread still waiting in accept, so that the join can end. The socket is
    // closed after the join, because the thread may use the descriptor until then.
    ~StreamingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(port_)); }
    qint64 sent() const { return sent_; }
    bool finished() const { return finished_; }

private:
    void serve() {
        // Accepts a single connection. A negative result also covers the destructor's shutdown
        // when no client came.
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        // Limits a blocked send to 30 s, so a client that neither reads nor leaves cannot hold up
        // the join for good.
        const timeval deadline{30, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
        // The request is read and dropped; the answer is the same whatever was asked.
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        // There is no Content-Length, and with "Connection: close" the end of the connection marks
        // the end of the body. The client therefore has to count bytes to notice an excess. The "-
        // 1" leaves out the literal's terminating zero.
        const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        (void)::send(client, head, sizeof head - 1, MSG_NOSIGNAL);
        const std::string chunk(64 * 1024, 'x');
        while (sent_ < total_) {
            // MSG_NOSIGNAL turns a client that has left into an error return; without it SIGPIPE
            // would end the test process.
            const ssize_t n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            // Counts what the kernel accepted, so bytes still waiting in socket buffers are
            // included and the number can exceed what the client read.
            sent_ += n;
        }
        ::close(client);
        // Set after the last change to sent_, so a test that sees it as true reads a final count.
        finished_ = true;
    }

    qint64 total_;
    int listener_ = -1;
    quint16 port_ = 0;
    // Both values are atomic because the test reads them while the serving thread writes.
    std::atomic<qint64> sent_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// A file served in two goes: a request without a range stalls half-way
// through `data`; one with a range gets the rest from where it asks (206), or
// the whole file again from a server that ignores ranges (200).
HttpResponse halvedFile(const QByteArray& data, const HttpRequest& r, bool honourRange = true) {
    const QByteArray range = r.header("Range");
    if (range.isEmpty()) {
        HttpResponse response = HttpResponse::data("application/zip", data);
        response.stallAfter = data.size() / 2;
        return response;
    }
    if (!honourRange) return HttpResponse::data("application/zip", data);
    // Cuts the number out of "bytes=153600-": six characters are skipped and the "-" is at index
    // 12, which leaves the six digits of 153600.
    const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
    HttpResponse part = HttpResponse::data("application/zip", data.mid(first));
    part.status = 206;
    // For 307200 bytes asked from 153600 on this reads "bytes 153600-307199/307200"; the last
    // position is inclusive, hence the size minus one.
    part.headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-' +
                                                          QByteArray::number(data.size() - 1) + '/' +
                                                          QByteArray::number(data.size())});
    return part;
}

TEST_F(HttpClientTest, AStoppedDownloadKeepsItsPartAndContinuesWithARange) {
    const QByteArray data = payload(300 * 1024);
    const qint64 half = data.size() / 2;
    std::atomic<bool> honourRange = true;  // read by the server's thread
    server.route("/file.zip", [&, data](const HttpRequest& r) { return halvedFile(data, r, honourRange); });
    const QString destination = dir.filePath("file.zip");
    Request request = Request::get(server.url("/file.zip"));
    // Makes the client keep the part when stopped and ask for the rest next time.
    request.resumePartial = true;
    // Waits until the server's whole first half is on disk, so the size of the part is known
    // exactly when the stop comes.
    auto stopHalfWay = [&](vb::http::Task& task) {
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return QFileInfo(destination + ".part").size() >= half; }, 10s))
            << "the first half never arrived";
        task.stop();
    };

    for (const bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "206" : "200");
        honourRange = ranges;
        auto r = download(request, destination, nullptr, stopHalfWay);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, vb::http::Stopped);
        // The server falls silent after half the data, so the part holds exactly 153600 bytes.
        // Unlike cancel, stop leaves them in place.
        EXPECT_EQ(QFileInfo(destination + ".part").size(), half);
        EXPECT_FALSE(QFile::exists(destination));

        QList<qint64> progress;
        r = download(request, destination, &progress);
        ASSERT_TRUE(r) << qPrintable(r.error().text());
        // The range starts at the size of the part. It is requested in both rounds; just the
        // server's answer differs.
        EXPECT_EQ(server.requests().last().header("Range"), "bytes=" + QByteArray::number(half) + "-");
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // With 206 the rest is appended to the part. With 200 the whole file comes again and must
        // replace the part, or the result would be 460800 bytes long.
        EXPECT_EQ(file.readAll(), data);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), data.size());
        if (ranges) {
            // The part's bytes count as received, so the first value is already above 153600 and a
            // progress display does not jump back to zero.
            EXPECT_GT(progress.first(), half);  // counts what the part held
        }
        EXPECT_EQ(entries(dir), QStringList{"file.zip"});
        // Clears the folder so that the next round can again check that a stopped download creates
        // no final file.
        QFile::remove(destination);
    }
}

TEST_F(HttpClientTest, BodiesOverTheirLimitFailWithoutBeingKept) {
    const QByteArray data = payload(64 * 1024);
    server.route("/answer", [data](const HttpRequest&) { return HttpResponse::data("application/xml", data); });
    struct Case {
        qint64 limit;
        // A body exactly as long as the limit still fits, one byte more does not, and a limit of 0
        // means no limit.
        bool fits;
    } cases[] = {{data.size(), true}, {data.size() - 1, false}, {0, true}};
    for (const Case& c : cases) {
        Request request = Request::get(server.url("/answer"));
        request.maxBodySize = c.limit;
        const auto r = Client::shared().fetch(request);
        ASSERT_EQ(bool(r), c.fits) << c.limit;
        if (c.fits) {
            EXPECT_EQ(r->body, data);
        } else {
            EXPECT_EQ(r.error().code, vb::http::BodyTooLarge);
        }
    }

    // A download announcing more than its limit writes nothing.
    server.route("/big.zip", [data](const HttpRequest&) { return HttpResponse::data("application/zip", data); });
    Request big = Request::get(server.url("/big.zip"));
    // The route announces 65536 bytes, so the client can refuse from the headers, before it writes
    // to disk.
    big.maxBodySize = 1024;
    const auto r = download(big, dir.filePath("big.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, vb::http::BodyTooLarge);
    EXPECT_TRUE(entries(dir).isEmpty());

    // 256 MiB streamed without an announced length to a request that takes the
    // answers' default: it ends once the limit is passed, long before the end.
    StreamingServer stream(qint64(256) << 20);
    const auto streamed = Client::shared().fetch(Request::get(stream.url()));
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().code, vb::http::BodyTooLarge);
    // Waits for the server to notice that the client has left; before that, sent() could still
    // grow.
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return stream.finished(); }, 30s)) << "the server still sends";
    // The bound is a quarter of the stream and generous on purpose, because sent() runs ahead of
    // the client by what the socket buffers hold.
    EXPECT_LT(stream.sent(), qint64(64) << 20);

    // The same to a download with a limit of 1 MiB: nothing stays on disk.
    StreamingServer streamToFile(qint64(256) << 20);
    Request limited = Request::get(streamToFile.url());
    // Here the excess shows up while data is already arriving, so a partial file may exist at that
    // moment and has to be removed.
    limited.maxBodySize = qint64(1) << 20;
    const auto written = download(limited, dir.filePath("stream.zip"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, vb::http::BodyTooLarge);
    EXPECT_TRUE(entries(dir).isEmpty());
}

// The caller gets its task back before the network thread has begun the
// request; a cancel or stop at once still ends it, with one callback.
TEST_F(HttpClientTest, ACancelOrStopRightAfterTheStartEndsTheRequestOnce) {
    server.route("/slow.zip", [](const HttpRequest&) {
        HttpResponse response = HttpResponse::data("application/zip", payload(1024));
        // Long enough that the answer cannot come before the cancel or stop that follows the start
        // directly.
        response.delay = 300ms;
        return response;
    });
    struct Case {
        const char* name;
        bool download;
        bool stop;
        bool fromWorker;  // started and ended on a thread of its own
        int code;
        // Expected for a stop and not for a cancel: stopping leaves an earlier part for a later
        // continuation, cancelling deletes it.
        bool partKept;  // a download's earlier partial file
    };
    const Case cases[] = {
        {"cancelled answer", false, false, false, vb::http::Cancelled, false},
        {"stopped answer", false, true, false, vb::http::Stopped, false},
        {"cancelled answer, from a worker", false, false, true, vb::http::Cancelled, false},
        {"cancelled download", true, false, false, vb::http::Cancelled, false},
        {"stopped download", true, true, false, vb::http::Stopped, true},
        {"stopped download, from a worker", true, true, true, vb::http::Stopped, true},
    };
    const QString destination = dir.filePath("slow.zip");
    const QString part = destination + ".part";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile earlier(part);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            // Written anew in each round, since a cancelled download removes it.
            earlier.write("earlier part");
        }
        Request request = Request::get(server.url("/slow.zip"));
        request.resumePartial = true;
        // Counts the callbacks. One is right; a second would mean that the late answer was
        // reported as well as the cancel.
        std::atomic<int> calls{0};
        std::optional<int> code;  // written on the main thread
        // Starts the request and ends it on the same thread with nothing in between, so the
        // network thread may not have begun it yet.
        const auto begin = [&] {
            std::shared_ptr<vb::http::Task> task;
            if (c.download)
                task = Client::shared().download(request, destination, [&](const vb::Result<QString>& r) {
                    ++calls;
                    // Zero stands for success, which no case expects.
                    code = r ? 0 : r.error().code;
                });
            else
                task = Client::shared().start(request, [&](const vb::Result<vb::http::Response>& r) {
                    ++calls;
                    code = r ? 0 : r.error().code;
                });
            if (c.stop)
                task->stop();
            else
                task->cancel();
            return task;
        };
        std::shared_ptr<vb::http::Task> task;
        // The worker is joined before `task` is read, so no lock is needed for it. Its callback
        // still comes through the main thread's loop, which turns in the wait below.
        if (c.fromWorker)
            std::thread([&] { task = begin(); }).join();
        else
            task = begin();
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return calls.load() > 0; }, 10s));
        // The condition is never met, so this keeps the loop turning for the full 500 ms, past the
        // 300 ms delay, and a second callback would have arrived by the end.
        vb::dispatch::waitUntil([] { return false; }, 500ms);  // past the answer's delay
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(task->isFinished());
        EXPECT_FALSE(QFile::exists(destination));
        if (c.download) {
            EXPECT_EQ(QFile::exists(part), c.partKept);
            if (c.partKept) {
                // The size of the literal includes its terminating zero: 13 - 1 = 12 bytes, the
                // earlier part unchanged.
                EXPECT_EQ(QFileInfo(part).size(), qint64(sizeof "earlier part" - 1));
            }
        }
        QFile::remove(part);
    }
}

// A paused download continued at once: the continuation begins after the
// stop (it asks for the rest of what the stop kept), also when other work for
// the network thread is waiting ahead of both.
TEST_F(HttpClientTest, AStopFollowedAtOnceByAContinuationAsksForTheRest) {
    const QByteArray data = payload(300 * 1024);
    const qint64 half = data.size() / 2;
    server.route("/file.zip", [data](const HttpRequest& r) { return halvedFile(data, r); });
    const QString destination = dir.filePath("file.zip");
    Request request = Request::get(server.url("/file.zip"));
    request.resumePartial = true;
    std::optional<vb::Result<QString>> first, second;
    auto task =
        Client::shared().download(request, destination, [&](const vb::Result<QString>& r) { first.emplace(r); });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return QFileInfo(destination + ".part").size() >= half; }, 10s));
    // An address the client refuses at once; it puts another item in front of the stop and the
    // continuation.
    Client::shared().start(Request::get(QUrl("ftp://example.org/ahead")), [](const vb::Result<vb::http::Response>&) {});
    task->stop();
    // Started without waiting for the first callback. If it began before the stop had taken
    // effect, two downloads would share one partial file.
    auto again =
        Client::shared().download(request, destination, [&](const vb::Result<QString>& r) { second.emplace(r); });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return first.has_value() && second.has_value(); }, 10s));
    ASSERT_FALSE(*first);
    EXPECT_EQ(first->error().code, vb::http::Stopped);
    ASSERT_TRUE(*second) << qPrintable(second->error().text());
    // Asking from 153600 on shows that the continuation found the part as the stop left it,
    // complete and closed to further writing.
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=" + QByteArray::number(half) + "-");
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), data);
}

// Requests begin in the order they were started: ones that end as they begin
// (no http address) answer in that order.
TEST_F(HttpClientTest, RequestsBeginInTheOrderTheyWereStarted) {
    constexpr int kCount = 200;
    // Needs no lock although the requests start on another thread: the callbacks add to it on the
    // main thread, and these checks run there too.
    std::vector<int> answered;  // on the main thread
    std::thread([&] {
        // The thread is joined before the main loop turns, so the 200 requests are all started
        // before the first answer is delivered.
        for (int i = 0; i < kCount; ++i)
            Client::shared().start(Request::get(QUrl(QStringLiteral("ftp://example.org/%1").arg(i))),
                                   [&answered, i](const vb::Result<vb::http::Response>&) { answered.push_back(i); });
    }).join();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return answered.size() == std::size_t(kCount); }, 10s));
    // ASSERT ends the test at the first answer out of place, since one shift would make the rest
    // fail too.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(answered[std::size_t(i)], i);
}

TEST_F(HttpClientTest, AnswersReachTheCallersThreadOrNobody) {
    server.route("/a", [](const HttpRequest&) { return HttpResponse::text(200, "a"); });

    // A thread without an event loop waits in fetch.
    std::optional<vb::Result<vb::http::Response>> fromWorker;
    std::thread worker([&] { fromWorker.emplace(Client::shared().fetch(Request::get(server.url("/a")))); });
    // The main thread is blocked here and its loop stands still, so fetch on the worker has to
    // finish without help from it.
    worker.join();
    // Checks two things: that the worker stored a result, and that the result is a success.
    ASSERT_TRUE(fromWorker && *fromWorker);
    EXPECT_EQ((*fromWorker)->body, "a");

    // Without a context the callback runs on the main thread.
    std::optional<bool> onMain;
    Client::shared().start(Request::get(server.url("/a")),
                           [&](const vb::Result<vb::http::Response>&) { onMain = vb::dispatch::isMainThread(); });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return onMain.has_value(); }));
    EXPECT_TRUE(*onMain);

    // A context destroyed before the answer arrives silences the callback.
    server.route("/slow", [](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, "slow");
        response.delay = 200ms;
        return response;
    });
    bool called = false;
    auto* context = new QObject;
    auto task = Client::shared().start(
        Request::get(server.url("/slow")), [&](const vb::Result<vb::http::Response>&) { called = true; }, {}, context);
    // Happens well within the 200 ms the server waits, so the context is gone before there is an
    // answer to report.
    delete context;
    // The task still runs to its end; losing the context silences the callback but does not leave
    // the task unfinished.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return task->isFinished(); }));
    // Turns the loop a little longer, so that a callback queued just as the task finished would
    // still be caught.
    vb::dispatch::waitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(called);
}

}  // namespace
