#pragma once
// The one HTTP client of the suite: GET and POST (form fields or a body),
// redirects, time-outs and downloads into a file, on a network thread of its
// own (QNetworkAccessManager lives there).
//
//   auto task = vb::http::Client::shared().start(vb::http::Request::get(url),
//       [](const vb::Result<vb::http::Response>& r) {      // on the main thread
//           if (r && r->ok()) show(r->body);
//       });
//
//   auto r = vb::http::Client::shared().fetch(vb::http::Request::get(url));   // blocks the caller
//
// A request fails (vb::Error, domain "http") when no answer arrives: the host
// is unreachable, the time-out passes, the redirects go round or go too far,
// it was cancelled, the process is ending. At the process's end
// (vb::dispatch::endProcess or the application object's destruction) the
// requests in flight are stopped, and later ones fail at once with Cancelled.
// An answer of any status is a Response: callers look at `status` (the notice
// service's answers are read whatever their status). Downloads are the
// exception: only a 2xx answer is written, other statuses fail with the status
// as error code. Every body has a limit (see Request::maxBodySize), and a body
// that ends short of its announced length fails.
//
// The time-out counts from the last sign of life: it restarts whenever bytes
// are sent or received, so a slow but steady transfer goes on while a stalled
// one ends.

#include "platform_http_export.h"

#include "platform/log/result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace vb::http {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Error codes of the domain "http" besides HTTP statuses (which are positive).
enum ErrorCode : int {
    TimedOut = -1,
    Cancelled = -2,
    Network = -3,  // connection refused, host unknown, connection lost
    TooManyRedirects = -4,
    UnsafeRedirect = -5,  // to another scheme than http(s), or from https to http
    FileError = -6,       // the download's file could not be written
    InvalidRequest = -7,  // no http(s) URL
    BodyTooLarge = -8,    // the answer announced or brought more than the request's body limit
    Stopped = -9,         // a download stopped by Task::stop; its partial file is kept
};

// The body limits of requests that set none: an answer held in memory (lists,
// documents, service answers) and a download, which goes to its file as it
// arrives.
constexpr qint64 kAnswerBodyLimit = qint64(8) << 20;
constexpr qint64 kDownloadBodyLimit = qint64(512) << 20;

struct PLATFORM_HTTP_EXPORT Request {
    enum class Method { Get, Post };

    QUrl url;
    Method method = Method::Get;
    QByteArray body;         // POST only
    QByteArray contentType;  // POST only; form posts set "application/x-www-form-urlencoded"
    HeaderList headers;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    int maxRedirects = 10;  // 0: a redirect answer is returned as it is
    // Asked for each redirect's target before it is requested (after the
    // client's own rule: http or https, never from https to http); a target it
    // refuses ends the request with UnsafeRedirect without contacting it.
    std::function<bool(const QUrl&)> allowRedirect;
    bool bypassCache = true;  // ask every cache on the way for a fresh answer
    // The most bytes the answer's body may have; 0: kAnswerBodyLimit, or for a
    // download kDownloadBodyLimit. An answer that announces more fails at its
    // headers, one that brings more fails as the limit is passed; either way
    // with BodyTooLarge and without keeping its bytes.
    qint64 maxBodySize = 0;
    // Downloads only: when "<destination>.part" holds bytes (a stopped
    // download), ask for the rest with "Range: bytes=<size>-". A 206 answer
    // whose Content-Range starts there is appended to it; a 200 answer starts
    // the file over; a 206 answer from elsewhere fails.
    bool resumePartial = false;

    static Request get(const QUrl& url);
    // Fields percent-encoded as UTF-8 in the given order (spaces as %20).
    static Request postForm(const QUrl& url, const QList<QPair<QString, QString>>& fields);
    static Request postBody(const QUrl& url, const QByteArray& body,
                            const QByteArray& contentType = "application/x-www-form-urlencoded");
};

struct PLATFORM_HTTP_EXPORT Response {
    int status = 0;
    QUrl url;  // the final address, after redirects
    HeaderList headers;
    QByteArray body;

    bool ok() const { return status >= 200 && status < 300; }
    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Bytes received so far and the total (-1 while unknown).
using Progress = std::function<void(qint64 received, qint64 total)>;
using Done = std::function<void(const Result<Response>&)>;
// A download's outcome: the final path of the file, or the error.
using DownloadDone = std::function<void(const Result<QString>&)>;

// A running request. Cancelling one that has not ended makes it fail with
// `Cancelled` (its callback still runs once); later calls do nothing.
// Stopping a download is a cancel that keeps its partial file (the failure
// is then `Stopped`), for a later download with Request::resumePartial.
class PLATFORM_HTTP_EXPORT Task {
public:
    virtual ~Task() = default;
    virtual void cancel() = 0;
    virtual void stop() = 0;
    virtual bool isFinished() const = 0;
    // A download's partial file while it runs ("<destination>.part"); empty otherwise.
    virtual QString temporaryPath() const = 0;
};

class PLATFORM_HTTP_EXPORT Client {
public:
    // The process-wide client; its network thread starts on first use.
    static Client& shared();

    // Starts the request and returns at once: the network thread begins it
    // after everything asked of it before (requests started, cancelled or
    // stopped, from any thread), and before a cancel or stop of the task.
    // `done` runs exactly once, and `progress` as chunks arrive, on the thread
    // of `context` (the main thread when it is null); neither runs once
    // `context` is destroyed. Progress reports that pile up while the caller's
    // thread is busy are merged into one with the latest figures.
    std::shared_ptr<Task> start(const Request& request, Done done, Progress progress = {}, QObject* context = nullptr);

    // Runs the request and waits for it: the main thread keeps its loop
    // turning meanwhile (vb::dispatch::waitUntil), other threads block.
    Result<Response> fetch(const Request& request);

    // Downloads the answer's body into `destination`: the bytes go to
    // "<destination>.part", which is renamed to `destination` once every byte
    // has arrived and been flushed to disk. On any failure (an error, a
    // non-2xx status, a cancel, a write error) the partial file is removed and
    // `destination` is left as it was; only Task::stop keeps it. Progress of a
    // continued download counts the bytes already in the partial file.
    std::shared_ptr<Task> download(const Request& request, const QString& destination, DownloadDone done,
                                   Progress progress = {}, QObject* context = nullptr);

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct Impl;

private:
    Client();
    ~Client();
    std::unique_ptr<Impl> d;
};

}  // namespace vb::http
