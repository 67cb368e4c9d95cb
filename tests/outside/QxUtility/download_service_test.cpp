// Downloads into a folder against a scripted loopback server: the delegate's
// and the handler's calls, the final name appearing only for a whole file,
// taken names, plain names, and a stopped download continued with a range.
#include "outside/QxUtility/QxDownloadWebService.h"

#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <atomic>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

// Byte i is the low eight bits of i * 131 xor i >> 9. The product alone repeats every 256 bytes,
// and the shift changes each block of 512: byte 0 is 0 and byte 512 is 1. Neighbouring blocks so
// differ, which helps a wrongly joined tail show up in a comparison.
QByteArray payload(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char((i * 131) ^ (i >> 9));
    return data;
}

// A file that cannot be opened reads as empty, just like an empty one. The tests compare the
// result with a payload that is not empty, so a missing file still fails them.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps what a download tells its delegate. Finish and fail both raise ends, which the tests wait
// on, so a download that ends twice is noticed too. Progress stays out of calls, since the number
// of reports varies and calls is compared as an exact list.
struct Recorder : QxDownloadWebServiceDelegate {
    QStringList calls;
    // No file has this size, so a begin call that never came fails the comparison with the
    // payload's size.
    qint64 sizeAtBegin = -2;
    QList<double> progress;
    std::optional<vb::Error> error;
    QByteArray data;
    bool onMain = true;
    int ends = 0;

    void webServiceBegin(QxDownloadWebService* s) override {
        calls << "begin";
        sizeAtBegin = s->expectedLength();
        // Once false it stays false: a single call off the main thread is remembered to the end.
        onMain = onMain && vb::dispatch::isMainThread();
    }
    void downloadProgressChange(QxDownloadWebService*, double p) override { progress << p; }
    void webServiceFinish(QxDownloadWebService*, const QByteArray& d) override {
        calls << "finish";
        data = d;
        ++ends;
        onMain = onMain && vb::dispatch::isMainThread();
    }
    void webServiceFail(QxDownloadWebService*, const vb::Error& e) override {
        calls << "fail";
        error = e;
        ++ends;
        onMain = onMain && vb::dispatch::isMainThread();
    }
};

class DownloadServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        // The lambda asks answer() anew for each request, so a test can change the flags between
        // two downloads on the same route.
        server.route("/files/Tool.zip", [this](const HttpRequest& r) { return answer(r); });
    }

    // The whole file, or the rest from a "Range: bytes=<first>-" with 206.
    HttpResponse answer(const HttpRequest& r) {
        const QByteArray range = r.header("Range");
        HttpResponse response = HttpResponse::data("application/zip", data);
        if (!range.isEmpty()) {
            // For "bytes=1000-" the number starts at index 6 and the dash is at 10, so four
            // characters are taken: 1000.
            const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
            response.body = data.mid(first);
            response.status = 206;
            // The last position is inclusive, hence size - 1: from 1000 on, the header reads
            // "bytes 1000-409599/409600".
            response.headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-' +
                                                                      QByteArray::number(data.size() - 1) + '/' +
                                                                      QByteArray::number(data.size())});
        } else if (stallHalfWay) {
            // Only requests without a range stall, here after 204800 bytes. A continued download
            // therefore gets its rest even while stallHalfWay is still set.
            response.stallAfter = data.size() / 2;
            response.closeAfterStall = cut;
        }
        return response;
    }

    // Runs one download to its end and checks that it ended once, with its begin and end calls on
    // the main thread. The recorder must be a fresh one, as an earlier end would satisfy the wait
    // at once. A failed assertion leaves only this function, not the calling test.
    void run(QxDownloadWebService& service, Recorder& recorder) {
        service.setDelegate(&recorder);
        service.start();
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return recorder.ends > 0; }, 20s)) << "the download never ended";
        // The condition never holds, so this waits the full 50 ms and its result is of no
        // interest.
        vb::dispatch::waitUntil([] { return false; }, 50ms);  // room for a second end
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_TRUE(recorder.onMain);
    }

    // Hidden files are listed too, so a leftover with a leading dot would also break the exact
    // comparisons.
    QStringList entries() const {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    QByteArray data = payload(400 * 1024);
    // Read by the server's thread as it answers.
    std::atomic<bool> stallHalfWay = false;
    // Looked at only when stallHalfWay is set and the request has no range; by itself it changes
    // nothing.
    std::atomic<bool> cut = false;
    // Last: ended (its thread joined) before what its answers read.
    vb::test::HttpTestServer server;
};

TEST_F(DownloadServiceTest, TheDelegateSeesBeginProgressAndTheRenamedFile) {
    QxDownloadWebService service;
    service.setUrl(server.url("/files/Tool.zip"));
    service.setFilePath(folder.path());
    Recorder recorder;
    run(service, recorder);
    EXPECT_EQ(recorder.calls, (QStringList{"begin", "finish"}));
    EXPECT_EQ(recorder.sizeAtBegin, data.size());
    ASSERT_FALSE(recorder.progress.isEmpty());
    EXPECT_DOUBLE_EQ(recorder.progress.last(), 1.0);
    // Equal neighbours are allowed: progress may repeat a value but not fall.
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    EXPECT_EQ(service.destinationPath(), folder.filePath("Tool.zip"));
    EXPECT_EQ(service.temporaryPath(), folder.filePath("Tool.zip.part"));
    // The finish call hands over the path of the finished file as UTF-8, not the file's content.
    EXPECT_EQ(recorder.data, service.destinationPath().toUtf8());
    EXPECT_EQ(readFile(service.destinationPath()), data);
    EXPECT_EQ(entries(), QStringList{"Tool.zip"});
    EXPECT_GT(service.peakSpeed(), 0);

    // The name is taken now: 102 without a request, naming the existing file.
    const int before = server.requests().size();
    Recorder again;
    run(service, again);
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code, QxDownloadWebService::kFileExists);
    EXPECT_EQ(service.destinationPath(), folder.filePath("Tool.zip"));
    EXPECT_EQ(server.requests().size(), before);

    // Unless a free name is asked for.
    service.setUsesFreeName(true);
    // The number goes before the suffix and starts at 2, so the second copy is Tool-2.zip.
    Recorder free;
    run(service, free);
    EXPECT_EQ(free.calls.last(), "finish");
    EXPECT_EQ(service.destinationPath(), folder.filePath("Tool-2.zip"));
    EXPECT_EQ(readFile(folder.filePath("Tool-2.zip")), data);
}

TEST_F(DownloadServiceTest, TheHandlerFormAndACutTransfer) {
    QxDownloadWebService service;
    service.setUrl(server.url("/files/Tool.zip"));
    service.setFilePath(folder.path());
    QList<double> progress;
    bool finished = false;
    std::optional<vb::Error> error;
    int ends = 0;
    auto handler = [&](QxDownloadWebService*, const vb::Error* e, double p, bool f) {
        // Each call adds its progress, the last one included, so progress.last() is the value
        // given with the end.
        progress << p;
        if (e) error = *e;
        // Overwritten by each call, so after the wait it tells how the latest run ended and needs
        // no reset between the runs.
        finished = f;
        if (e || f) ++ends;
    };
    service.startWithHandler(handler);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return ends > 0; }, 20s));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(error);
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // Frees the name for the second run, which would otherwise end with kFileExists before it sent
    // a request.
    QFile::remove(service.destinationPath());

    // The connection drops half-way: a failure, nothing under the final name or left partial.
    stallHalfWay = cut = true;
    // Without this reset the next wait would return at once on the first run's end.
    ends = 0;
    service.startWithHandler(handler);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return ends > 0; }, 20s));
    EXPECT_FALSE(finished);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, vb::http::Network);
    // The partial file goes as well after a dropped connection, unlike after stop(), which keeps
    // it to be continued.
    EXPECT_EQ(entries(), QStringList{});
}

TEST_F(DownloadServiceTest, AStoppedDownloadContinuesWithARange) {
    // cut stays false, so the connection is held open at the half and stop() meets a transfer
    // still under way.
    stallHalfWay = true;
    QxDownloadWebService service;
    service.setUrl(server.url("/files/Tool.zip"));
    service.setFilePath(folder.path());
    Recorder stopped;
    service.setDelegate(&stopped);
    service.start();
    // QFileInfo remembers the size it has read, so each poll makes a new one.
    ASSERT_TRUE(
        vb::dispatch::waitUntil([&] { return QFileInfo(service.temporaryPath()).size() >= data.size() / 2; }, 20s))
        << "the first half never arrived";
    service.stop();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return stopped.ends > 0; }, 20s));
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.error->code, vb::http::Stopped);
    EXPECT_EQ(entries(), QStringList{"Tool.zip.part"});

    // The new object shares nothing with the first but address and folder, so it has to find the
    // partial file by its name.
    QxDownloadWebService later;  // another object, the same file
    later.setUrl(server.url("/files/Tool.zip"));
    later.setFilePath(folder.path());
    Recorder resumed;
    run(later, resumed);
    EXPECT_EQ(resumed.calls.last(), "finish");
    // The server stalled at exactly half, so the partial file holds 204800 bytes and the request
    // asks for "bytes=204800-".
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=" + QByteArray::number(data.size() / 2) + "-");
    // The length announced is that of the whole file, not of the 204800 bytes still to come.
    EXPECT_EQ(resumed.sizeAtBegin, data.size());
    EXPECT_EQ(readFile(later.destinationPath()), data);
    EXPECT_EQ(entries(), QStringList{"Tool.zip"});
}

TEST_F(DownloadServiceTest, AFreeNameAvoidsOlderFilesPartialFilesAndRunningDownloadsUnlessOneIsContinued) {
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough to take the name.
    QFile(folder.filePath("Tool.zip")).open(QIODevice::WriteOnly);         // an older download
    QFile(folder.filePath("Tool-2.zip.part")).open(QIODevice::WriteOnly);  // someone's partial file
    stallHalfWay = true;
    QxDownloadWebService running;
    running.setUrl(server.url("/files/Tool.zip"));
    running.setFilePath(folder.path());
    running.setUsesFreeName(true);
    Recorder first;
    running.setDelegate(&first);
    running.start();
    // Checked without a wait: the name is settled by the time start() returns. Tool.zip is taken
    // by the file and Tool-2.zip by its partial file, so 3 is the first free number.
    EXPECT_EQ(running.destinationPath(), folder.filePath("Tool-3.zip"));

    // Another download of the same address while the first runs takes the next name.
    QxDownloadWebService second;
    second.setUrl(server.url("/files/Tool.zip"));
    second.setFilePath(folder.path());
    second.setUsesFreeName(true);
    Recorder secondRecorder;
    second.setDelegate(&secondRecorder);
    second.start();
    EXPECT_EQ(second.destinationPath(), folder.filePath("Tool-4.zip"));
    second.stop();
    running.stop();
    // stop() does not promise that the end has been reported yet, so both are awaited before the
    // server's behaviour changes.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return first.ends > 0 && secondRecorder.ends > 0; }, 20s));

    // The partial file named to be continued is continued; a running one never is.
    stallHalfWay = false;
    QFile partial(folder.filePath("Tool-2.zip.part"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    // These are the payload's true first bytes, so the file is whole only if the rest is appended
    // from byte 1000.
    partial.write(data.left(1000));
    partial.close();
    QxDownloadWebService continued;
    continued.setUrl(server.url("/files/Tool.zip"));
    continued.setFilePath(folder.path());
    continued.setUsesFreeName(true);
    // The final name is given, not the one ending in .part. Without this call Tool-2.zip would be
    // passed over as taken, as it was above.
    continued.setContinuedPath(folder.filePath("Tool-2.zip"));
    Recorder resumed;
    run(continued, resumed);
    EXPECT_EQ(resumed.calls.last(), "finish");
    EXPECT_EQ(continued.destinationPath(), folder.filePath("Tool-2.zip"));
    // The stopped downloads' requests may reach the server after this one.
    QByteArrayList ranges;
    for (const HttpRequest& seen : server.requests()) ranges << seen.header("Range");
    EXPECT_TRUE(ranges.contains("bytes=1000-")) << ranges.join(',').constData();
    EXPECT_EQ(readFile(folder.filePath("Tool-2.zip")), data);

    // A path outside the folder is not taken for one to continue.
    QxDownloadWebService elsewhere;
    elsewhere.setUrl(server.url("/files/Tool.zip"));
    elsewhere.setFilePath(folder.path());
    elsewhere.setUsesFreeName(true);
    elsewhere.setContinuedPath(folder.filePath("../Tool.zip"));
    Recorder other;
    run(elsewhere, other);
    // Only the folder is checked, since the free number depends on the files left by the steps
    // before.
    EXPECT_EQ(QFileInfo(elsewhere.destinationPath()).path(), folder.path());
}

TEST_F(DownloadServiceTest, ADelegateMayDestroyTheServiceInItsCalls) {
    // Owns the service that calls it and destroys it from within a call, so the service must not
    // touch its own members once such a call returns.
    struct Dropping : Recorder {
        std::unique_ptr<QxDownloadWebService> service;
        bool dropOnProgress = false;
        void downloadProgressChange(QxDownloadWebService* s, double p) override {
            Recorder::downloadProgressChange(s, p);
            // Both expressions belong to the if. The end is counted here because no finish follows
            // a destroyed service, and the test would wait in vain.
            if (dropOnProgress) service.reset(), ++ends;
        }
        void webServiceFinish(QxDownloadWebService* s, const QByteArray& d) override {
            Recorder::webServiceFinish(s, d);
            service.reset();
        }
    };
    for (const bool onProgress : {false, true}) {
        Dropping delegate;
        delegate.dropOnProgress = onProgress;
        delegate.service = std::make_unique<QxDownloadWebService>();
        delegate.service->setUrl(server.url("/files/Tool.zip"));
        delegate.service->setFilePath(folder.path());
        // The first round leaves Tool.zip in the folder; without a free name the second would fail
        // before any progress.
        delegate.service->setUsesFreeName(true);
        int handlerCalls = 0;
        delegate.service->setDelegate(&delegate);
        // The handler hears of nothing that follows the call in which the service went.
        delegate.service->startWithHandler([&](QxDownloadWebService*, const vb::Error* e, double, bool finished) {
            // When the service goes at the finish, earlier progress calls are rightful and only an
            // end counts. When it goes at the first progress, even that report must not reach the
            // handler, because the delegate is told first.
            if (onProgress || e || finished) ++handlerCalls;
        });
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return delegate.ends > 0; }, 20s));
        vb::dispatch::waitUntil([] { return false; }, 100ms);
        EXPECT_EQ(handlerCalls, 0) << "nothing runs after the service is gone";
    }
}

TEST(QxDownloadWebServiceName, TheFileNameIsAPlainName) {
    struct Case {
        const char* url;
        const char* name;
    };
    // The last path segment is taken before percent-decoding, then separators and control
    // characters become "_" and leading dots go: "..%2Fx.zip" decodes to "../x.zip", turns into
    // ".._x.zip" and ends as "_x.zip". When nothing is left, the name is "download".
    const Case cases[] = {
        {"https://h.example/files/Tool.zip", "Tool.zip"},
        {"https://h.example/files/../x.zip", "x.zip"},
        {"https://h.example/files/..%2Fx.zip", "_x.zip"},
        {"https://h.example/files/a%2Fb.zip", "a_b.zip"},
        {"https://h.example/files/a%5Cb.zip", "a_b.zip"},
        {"https://h.example/files/.hidden", "hidden"},
        {"https://h.example/files/", "download"},
        {"https://h.example", "download"},
        {"https://h.example/files/..", "download"},
        {"https://h.example/files/x.zip?y=1", "x.zip"},
        {"https://h.example/files/a%00b%0A.zip", "a_b_.zip"},
        {"https://h.example/files/My%20Tool.zip", "My Tool.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxDownloadWebService::plainFileName(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.name))
            << c.url;
}

}  // namespace
