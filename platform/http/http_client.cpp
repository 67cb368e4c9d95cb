#include "platform/http/http_client.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queued.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vb::http {

namespace {

Error httpError(int code, const QString& message) { return Error{QStringLiteral("http"), code, message}; }

// How a result reaches its caller: a function that runs a callable on the
// caller's side (main queue, a context object's thread, or inline).
using Post = std::function<void(std::function<void()>)>;

Post postFor(QObject* context) {
    if (!context) return [](std::function<void()> fn) { vb::dispatch::asyncMain(std::move(fn)); };
    QPointer<QObject> guard(context);
    return [guard](std::function<void()> fn) {
        if (QObject* target = guard.data()) vb::dispatch::asyncOn(target, std::move(fn));
    };
}

// Statuses are answers; these reply errors mean no (whole) answer arrived.
bool isTransportError(QNetworkReply::NetworkError e) {
    const int code = int(e);
    return (code >= 1 && code <= 199) || e == QNetworkReply::ProtocolUnknownError ||
           e == QNetworkReply::ProtocolFailure || e == QNetworkReply::TooManyRedirectsError ||
           e == QNetworkReply::InsecureRedirectError;
}

}  // namespace

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

Request Request::get(const QUrl& url) {
    Request r;
    r.url = url;
    return r;
}

Request Request::postForm(const QUrl& url, const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return postBody(url, body);
}

Request Request::postBody(const QUrl& url, const QByteArray& body, const QByteArray& contentType) {
    Request r;
    r.url = url;
    r.method = Method::Post;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// Flushes downloads' partial files to disk while they are still being
// written, one file at a time on a thread of its own, so that the flush
// before a download's rename finds little left to do. Started write-back
// alone is not enough: the disk keeps what it was sent in a cache of its own
// until a flush empties it, and emptying the cache of a whole file at the end
// costs as much as writing it.
class Flusher {
public:
    // A partial file as the flusher sees it: an open file of its own on the
    // same inode, so that a write error this flush meets is still reported to
    // the download's own flush (each open file learns of every error once), and
    // the mark of a file no longer worth flushing.
    struct File {
        explicit File(int descriptor) : fd(descriptor) {}
        ~File() { ::close(fd); }
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        const int fd;
        std::atomic<bool> dropped{false};
        bool queued = false;  // under the flusher's mutex
    };

    // The flusher's own file for an open descriptor; null when it cannot be had
    // (the download then flushes only at its end).
    static std::shared_ptr<File> fileFor(int descriptor) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(descriptor);
        const int own = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        return own < 0 ? nullptr : std::make_shared<File>(own);
    }

    // Flushes the file once more, after the flush under way (if any).
    void flush(const std::shared_ptr<File>& file) {
        std::lock_guard lock(mutex_);
        if (stopping_ || file->queued) return;
        file->queued = true;
        queue_.push_back(file);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_one();
    }

    Flusher() = default;
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;
    ~Flusher() { stop(); }

    // Ends the thread after the flush under way; files still queued are left to their downloads.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "velbrin-flush");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            std::shared_ptr<File> file = std::move(queue_.front());
            queue_.pop_front();
            file->queued = false;
            lock.unlock();
            if (!file->dropped) ::fdatasync(file->fd);
            file.reset();  // the last holder closes it
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<File>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// One request on the network thread. Everything here runs on that thread.
class Job : public QObject {
public:
    // The most bytes of a download written at once (see readBody).
    static constexpr qsizetype kPiece = 256 * 1024;
    Job(QNetworkAccessManager* manager, Flusher* flusher, Request request, QString destination, Post post,
        std::function<void(Result<Response>)> finish, Progress progress)
        : manager_(manager),
          flusher_(flusher),
          request_(std::move(request)),
          destination_(std::move(destination)),
          post_(std::move(post)),
          finish_(std::move(finish)),
          progress_(std::move(progress)) {}

    QString partialPath() const { return destination_.isEmpty() ? QString() : destination_ + QStringLiteral(".part"); }

    void begin() {
        hop_ = request_.url;
        const QString scheme = request_.url.scheme();
        if (!request_.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            end(httpError(InvalidRequest, QStringLiteral("not an http address: ") + request_.url.toString()));
            return;
        }
        QNetworkRequest nr(request_.url);
        for (const auto& [name, value] : request_.headers) nr.setRawHeader(name, value);
        if (!destination_.isEmpty() && request_.resumePartial) {
            offset_ = QFileInfo(partialPath()).isFile() ? QFileInfo(partialPath()).size() : 0;
            if (offset_ > 0) nr.setRawHeader("Range", "bytes=" + QByteArray::number(offset_) + '-');
        }
        if (request_.bypassCache) {
            nr.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            nr.setRawHeader("Cache-Control", "no-cache");
            nr.setRawHeader("Pragma", "no-cache");
        }
        if (request_.maxRedirects > 0) {
            nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request_.allowRedirect
                                                                          ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                          : QNetworkRequest::NoLessSafeRedirectPolicy);
            // A caller's check counts the hops itself (below); Qt's own count stays out of its way.
            nr.setMaximumRedirectsAllowed(request_.allowRedirect ? request_.maxRedirects + 10 : request_.maxRedirects);
        } else {
            nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        }
        if (request_.method == Request::Method::Post) {
            nr.setHeader(QNetworkRequest::ContentTypeHeader, request_.contentType);
            reply_ = manager_->post(nr, request_.body);
        } else {
            reply_ = manager_->get(nr);
        }
        reply_->setParent(this);
        // Qt reads ahead of readyRead into a buffer of its own, without end
        // unless bounded: the body limit would then come after the bytes.
        reply_->setReadBufferSize(qint64(1) << 20);

        timer_.setSingleShot(true);
        timer_.setInterval(request_.timeout);
        connect(&timer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            reply_->abort();
        });
        timer_.start();
        connect(reply_, &QNetworkReply::uploadProgress, this, [this] { timer_.start(); });
        connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
            timer_.start();
            if (request_.allowRedirect) checkRedirect(target);
        });
        limit_ = request_.maxBodySize > 0 ? request_.maxBodySize
                 : destination_.isEmpty() ? kAnswerBodyLimit
                                          : kDownloadBodyLimit;
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            bool announced = false;
            const qint64 length = finalHeader("Content-Length").toLongLong(&announced);
            if (announced && length > limit_ && !isRedirect()) refuseBody();
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { readBody(); });
        connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            timer_.start();
            if (progress_ && status() > 0 && !isRedirect()) {
                // One report waits on the caller's side at a time, with the latest figures.
                const qint64 before = resumed() ? offset_ : 0;
                latest_->received.store(received + before);
                latest_->total.store(total < 0 ? total : total + before);
                if (!latest_->waiting.exchange(true))
                    post_([progress = progress_, latest = latest_] {
                        latest->waiting.store(false);
                        progress(latest->received.load(), latest->total.load());
                    });
            }
        });
        connect(reply_, &QNetworkReply::finished, this, [this] { complete(); });
    }

    void cancel() {
        if (done_) return;
        cancelled_ = true;
        if (reply_) reply_->abort();
    }

    void stop() {
        if (done_) return;
        stopped_ = true;
        cancel();
    }

private:
    // A redirect under the caller's rule: followed only when the target passes
    // it, else the request ends before the target is contacted.
    void checkRedirect(const QUrl& to) {
        if (++hops_ > request_.maxRedirects) {
            tooManyHops_ = true;
            reply_->abort();
            return;
        }
        const QUrl target = hop_.resolved(to);
        const QString scheme = target.scheme().toLower();
        const bool webScheme = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        const bool downgrade =
            hop_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme == QLatin1String("http");
        if (!target.isValid() || !webScheme || downgrade || !request_.allowRedirect(target)) {
            redirectRefused_ = true;
            reply_->abort();
            return;
        }
        hop_ = target;
        // Allowed once this signal's delivery has returned, as the reply expects.
        QMetaObject::invokeMethod(reply_, &QNetworkReply::redirectAllowed, Qt::QueuedConnection);
    }

    // The answer continues the partial file: 206 from exactly its end.
    bool resumed() const {
        if (offset_ <= 0 || status() != 206) return false;
        // "bytes <first>-<last>/<complete>"
        const QByteArray range = finalHeader("Content-Range");
        if (!range.startsWith("bytes ")) return false;
        const qsizetype dash = range.indexOf('-');
        bool ok = false;
        const qint64 first = range.mid(6, dash - 6).trimmed().toLongLong(&ok);
        return dash > 6 && ok && first == offset_;
    }

    int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    bool isRedirect() const { return status() >= 300 && status() < 400; }

    // A header of the last answer. After a redirect the reply can keep the headers of the
    // hops before it, joined with commas ("Content-Length: 0, 4"): the last value is the
    // final answer's.
    QByteArray finalHeader(const QByteArray& name) const {
        const QByteArray value = reply_->rawHeader(name);
        const qsizetype comma = value.lastIndexOf(',');
        return (comma < 0 ? value : value.mid(comma + 1)).trimmed();
    }

    // The answer is over the body limit: nothing more of it is read or kept.
    void refuseBody() {
        if (tooLarge_) return;
        tooLarge_ = true;
        body_.clear();
        reply_->abort();
    }

    void readBody() {
        if (tooLarge_) return;
        timer_.start();
        const int code = destination_.isEmpty() ? 0 : status();
        if (destination_.isEmpty() || code < 200 || code >= 300 || fileFailed_) {
            // An answer kept in memory, or a download's answer that is not written (only counted).
            const QByteArray chunk = reply_->readAll();
            received_ += chunk.size();
            if (received_ > limit_) return refuseBody();
            if (destination_.isEmpty()) body_ += chunk;
            return;
        }
        if (code == 206 && !resumed()) {  // a range that was not asked for
            rangeFailed_ = true;
            reply_->abort();
            return;
        }
        if (!file_ && !openPartial()) {
            fileFailed_ = true;
            reply_->abort();
            return;
        }
        // Taken out of the reply in the blocks Qt's network thread filled (a read
        // of all that is available hands its one block over without a copy), and
        // written in pieces: the kernel takes a file's pages in units as large as
        // each write, and for units of a megabyte it compacts memory to find them
        // (half this thread's time on a busy machine).
        while (reply_->bytesAvailable() > 0) {
            const QByteArray block = reply_->read(reply_->bytesAvailable());
            if (block.isEmpty()) break;
            received_ += block.size();
            if (received_ > limit_) return refuseBody();
            for (qsizetype at = 0; at < block.size(); at += kPiece) {
                const qsizetype n = std::min(kPiece, block.size() - at);
                if (file_->write(block.constData() + at, n) != n) {
                    fileFailed_ = true;
                    reply_->abort();
                    return;
                }
            }
        }
        startWriteBack();
    }

    // Starts the disk's write-back of each further 8 MiB while the transfer goes
    // on, and has the flusher flush what was written so far, so that the flush
    // to disk at the end finds little left to write.
    void startWriteBack() {
        constexpr qint64 kStep = qint64(8) << 20;
        const qint64 end = file_->pos();
        if (end - writtenBack_ < kStep || !file_->flush()) return;
        ::sync_file_range(file_->handle(), writtenBack_, end - writtenBack_, SYNC_FILE_RANGE_WRITE);
        writtenBack_ = end;
        if (!flushing_) flushing_ = Flusher::fileFor(file_->handle());
        if (flushing_) flusher_->flush(flushing_);
    }

    // The partial file is closed or finished with: the flusher leaves it.
    void dropFlushing() {
        if (!flushing_) return;
        flushing_->dropped = true;
        flushing_.reset();
    }

    void complete() {
        timer_.stop();
        if (reply_->bytesAvailable() > 0) readBody();
        const auto error = reply_->error();
        if (fileFailed_) return fail(httpError(FileError, QStringLiteral("cannot write ") + partialPath()));
        if (tooLarge_)
            return fail(httpError(
                BodyTooLarge,
                QStringLiteral("the answer is larger than %1 bytes: %2").arg(limit_).arg(request_.url.toString())));
        if (rangeFailed_ || (!destination_.isEmpty() && status() == 206 && !resumed()))
            return fail(
                httpError(Network, QStringLiteral("the server answered another range: ") + request_.url.toString()));
        if (tooManyHops_)
            return fail(httpError(TooManyRedirects, QStringLiteral("too many redirects: ") + request_.url.toString()));
        if (redirectRefused_)
            return fail(httpError(UnsafeRedirect, QStringLiteral("refused redirect: ") + request_.url.toString()));
        if (stopped_) return keepPartial();
        if (cancelled_) return fail(httpError(Cancelled, QStringLiteral("cancelled")));
        if (timedOut_) return fail(httpError(TimedOut, QStringLiteral("timed out: ") + request_.url.toString()));
        if (error == QNetworkReply::TooManyRedirectsError)
            return fail(httpError(TooManyRedirects, QStringLiteral("too many redirects: ") + request_.url.toString()));
        if (error == QNetworkReply::InsecureRedirectError)
            return fail(httpError(UnsafeRedirect, QStringLiteral("unsafe redirect: ") + request_.url.toString()));
        if (status() == 0 || isTransportError(error)) return fail(httpError(Network, reply_->errorString()));
        // No final answer: only an interim one came (a redirect loop the reply gave up on).
        if (status() < 200)
            return fail(httpError(Network, QStringLiteral("no final answer: ") + request_.url.toString()));
        // A redirect that was to be followed but was not (a scheme the client does not speak).
        if (request_.maxRedirects > 0 && isRedirect() && status() != 304 && !finalHeader("Location").isEmpty())
            return fail(httpError(UnsafeRedirect, QStringLiteral("unsafe redirect: ") + request_.url.toString()));
        // A connection that closes early can end without an error: count the bytes
        // (unless they were decoded, when the length no longer matches the wire).
        const QByteArray encoding = finalHeader("Content-Encoding").toLower();
        bool hasLength = false;
        const qint64 length = finalHeader("Content-Length").toLongLong(&hasLength);
        if ((encoding.isEmpty() || encoding == "identity") && hasLength && received_ != length)
            return fail(httpError(Network, QStringLiteral("the connection closed before the whole answer arrived")));

        Response response;
        response.status = status();
        response.url = reply_->url();
        for (const auto& pair : reply_->rawHeaderPairs()) response.headers.append(pair);

        if (!destination_.isEmpty()) {
            if (!response.ok())
                return fail(
                    httpError(response.status,
                              QStringLiteral("HTTP %1 for %2").arg(response.status).arg(request_.url.toString())));
            if (!file_ && !openPartial())  // an empty body
                return fail(httpError(FileError, QStringLiteral("cannot write ") + partialPath()));
            dropFlushing();
            const bool flushed = file_->flush() && ::fdatasync(file_->handle()) == 0;
            file_->close();
            if (!flushed || std::rename(QFile::encodeName(partialPath()).constData(),
                                        QFile::encodeName(destination_).constData()) != 0)
                return fail(httpError(FileError, QStringLiteral("cannot write ") + destination_));
            file_.reset();
        }
        response.body = std::move(body_);
        end(std::move(response));
    }

    // Opens the partial file: appended to when the answer continues it, else written anew.
    bool openPartial() {
        file_.emplace(partialPath());
        // Unbuffered: every chunk that arrived is in the file at once, so a stall,
        // a stop or a crash of this process loses none of it.
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
        const bool opened = file_->open(resumed() ? (mode | QIODevice::Append) : (mode | QIODevice::Truncate));
        writtenBack_ = opened ? file_->pos() : 0;
        return opened;
    }

    // A stopped download: what arrived stays in the partial file.
    void keepPartial() {
        dropFlushing();
        if (file_) {
            file_->flush();
            file_->close();
            file_.reset();
        }
        end(httpError(Stopped, QStringLiteral("stopped")));
    }

    void fail(Error error) {
        dropFlushing();
        if (file_) {
            file_->close();
            file_->remove();
            file_.reset();
        } else if (!destination_.isEmpty()) {
            QFile::remove(partialPath());
        }
        end(std::move(error));
    }

    void end(Result<Response> result) {
        if (done_) return;
        done_ = true;
        finish_(std::move(result));
        deleteLater();
    }

    QNetworkAccessManager* manager_;
    Flusher* flusher_;
    std::shared_ptr<Flusher::File> flushing_;  // once the write-back of the partial file has begun
    Request request_;
    QString destination_;
    Post post_;
    std::function<void(Result<Response>)> finish_;
    Progress progress_;
    struct LatestProgress {
        std::atomic<qint64> received{0};
        std::atomic<qint64> total{-1};
        std::atomic<bool> waiting{false};
    };
    std::shared_ptr<LatestProgress> latest_ = std::make_shared<LatestProgress>();
    QNetworkReply* reply_ = nullptr;
    QUrl hop_;  // the address of the answer being read: the request's, then each redirect's
    QTimer timer_;
    QByteArray body_;
    qint64 received_ = 0;
    qint64 limit_ = 0;
    qint64 offset_ = 0;       // bytes of the partial file asked to be continued
    qint64 writtenBack_ = 0;  // the partial file's bytes whose write-back was started
    std::optional<QFile> file_;
    bool timedOut_ = false;
    bool cancelled_ = false;
    bool stopped_ = false;
    bool rangeFailed_ = false;
    bool redirectRefused_ = false;
    bool tooManyHops_ = false;
    int hops_ = 0;
    bool fileFailed_ = false;
    bool tooLarge_ = false;
    bool done_ = false;
};

struct Client::Impl {
    QThread thread;
    QObject* anchor = nullptr;  // lives on the network thread
    QNetworkAccessManager* manager = nullptr;
    Flusher flusher;

    Impl() {
        thread.setObjectName(QStringLiteral("velbrin-http"));
        thread.start();
        anchor = new QObject;
        anchor->moveToThread(&thread);
        vb::dispatch::syncOn(anchor, [this] { manager = new QNetworkAccessManager(anchor); });
    }

    // What callers ask of the network thread (begin a request, cancel or stop
    // one) is done there in the order it was asked for, from this list: the
    // asking thread does not wait for the network thread, which may be busy
    // reading answers.
    std::mutex stepsMutex;
    std::deque<std::function<void()>> steps;
    bool stepsPosted = false;  // a runSteps() is queued on the network thread
    bool ended = false;        // the process is ending: no request begins any more

    // Network thread.
    void runSteps() {
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard lock(stepsMutex);
                if (steps.empty()) {
                    stepsPosted = false;
                    return;
                }
                step = std::move(steps.front());
                steps.pop_front();
            }
            step();
        }
    }

    // Queues the step; false, and nothing queued, for a step that begins a
    // request (`begins`) once the process is ending.
    bool queueStep(std::function<void()> step, bool begins) {
        bool post = false;
        {
            std::lock_guard lock(stepsMutex);
            if (begins && ended) return false;
            steps.push_back(std::move(step));
            post = !std::exchange(stepsPosted, true);
        }
        if (post) vb::dispatch::asyncOn(anchor, [this] { runSteps(); });
        return true;
    }

    // At the process's end, before its statics go: Qt's own HTTP thread would
    // otherwise go on with the requests (connect, load the TLS back-end) while
    // they are destroyed. The requests asked for so far begin and are stopped
    // at once (a download keeps its partial file, as a stop does), the access
    // manager goes with its HTTP thread, and later requests fail at once.
    // Their callbacks are queued as usual (nobody may run them any more).
    // Waits a few seconds at most.
    void endAtProcessEnd() {
        {
            std::lock_guard lock(stepsMutex);
            ended = true;
        }
        struct Ended {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        };
        auto done = std::make_shared<Ended>();
        vb::dispatch::asyncOn(anchor, [this, done] {
            runSteps();
            for (QObject* child : anchor->children())
                if (auto* job = dynamic_cast<Job*>(child)) job->stop();
            delete manager;
            manager = nullptr;
            // The stopped requests' own events (their errors, which Qt logs)
            // are taken now, while the logger's statics are still there.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        });
        std::unique_lock lock(done->mutex);
        done->cv.wait_for(lock, std::chrono::seconds(6), [&] { return done->done; });
    }

    // Ends the network thread's event loop: requests still in flight are
    // left where they are, and nothing of theirs runs any more.
    void stopAtExit() {
        thread.quit();
        thread.wait(QDeadlineTimer(3000));
        flusher.stop();
    }
};

namespace {

class TaskImpl : public Task, public std::enable_shared_from_this<TaskImpl> {
public:
    explicit TaskImpl(Client::Impl& impl) : impl_(impl) {}

    void cancel() override {
        if (finished_) return;
        // job_ is read on the network thread only.
        impl_.queueStep(
            [self = shared_from_this()] {
                if (self->job_) static_cast<Job*>(self->job_.data())->cancel();
            },
            false);
    }
    void stop() override {
        if (finished_) return;
        impl_.queueStep(
            [self = shared_from_this()] {
                if (self->job_) static_cast<Job*>(self->job_.data())->stop();
            },
            false);
    }
    bool isFinished() const override { return finished_; }
    QString temporaryPath() const override { return finished_ ? QString() : partial_; }

    Client::Impl& impl_;
    QPointer<QObject> job_;  // set and read on the network thread
    QString partial_;
    std::atomic<bool> finished_{false};
};

}  // namespace

Client::Client() : d(std::make_unique<Impl>()) {}
Client::~Client() = default;

Client& Client::shared() {
    // Never destroyed: requests may still end while the process exits. Its
    // network thread is stopped at exit, before the objects made before it
    // (the main queue among them) are destroyed, so that no request still in
    // flight runs or hands its result over while they go.
    static Client* client = [] {
        auto* made = new Client;
        vb::dispatch::atProcessEnd([made] { made->d->endAtProcessEnd(); });
        std::atexit([] { Client::shared().d->stopAtExit(); });
        return made;
    }();
    return *client;
}

namespace {

std::shared_ptr<Task> launch(Client::Impl& impl, const Request& request, const QString& destination, Post post,
                             std::function<void(Result<Response>)> deliver, Progress progress) {
    auto task = std::make_shared<TaskImpl>(impl);
    if (!destination.isEmpty()) task->partial_ = destination + QStringLiteral(".part");
    std::weak_ptr<TaskImpl> weak = task;
    auto finish = [post, deliver = std::move(deliver), weak](Result<Response> result) {
        if (auto t = weak.lock()) t->finished_ = true;
        post([deliver, result = std::move(result)] { deliver(result); });
    };
    // Begun on the network thread after everything asked of it before (so a
    // cancel or stop, which comes later, finds the request begun).
    const bool queued = impl.queueStep(
        [&impl, request, destination, post, finish, progress, task] {
            auto* job = new Job(impl.manager, &impl.flusher, request, destination, post, finish, progress);
            job->setParent(impl.anchor);
            task->job_ = job;
            job->begin();
        },
        true);
    if (!queued) finish(httpError(Cancelled, QStringLiteral("the process is ending")));
    return task;
}

}  // namespace

std::shared_ptr<Task> Client::start(const Request& request, Done done, Progress progress, QObject* context) {
    return launch(*d, request, QString(), postFor(context), std::move(done), std::move(progress));
}

std::shared_ptr<Task> Client::download(const Request& request, const QString& destination, DownloadDone done,
                                       Progress progress, QObject* context) {
    auto deliver = [done = std::move(done), destination](const Result<Response>& r) {
        if (r)
            done(destination);
        else
            done(r.error());
    };
    return launch(*d, request, destination, postFor(context), std::move(deliver), std::move(progress));
}

Result<Response> Client::fetch(const Request& request) {
    if (QThread::currentThread() == &d->thread)
        return httpError(InvalidRequest, QStringLiteral("fetch on the network thread would never end"));
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<Response>> result;
    };
    auto shared = std::make_shared<Shared>();
    auto deliver = [shared](const Result<Response>& r) {
        std::lock_guard lock(shared->mutex);
        shared->result.emplace(r);
        shared->cv.notify_all();
    };
    if (vb::dispatch::isMainThread()) {
        launch(*d, request, QString(), postFor(nullptr), deliver, {});
        vb::dispatch::waitUntil(
            [&] {
                std::lock_guard lock(shared->mutex);
                return shared->result.has_value();
            },
            std::chrono::hours(24));
    } else {
        // Delivered straight from the network thread: this thread may have no event loop.
        launch(*d, request, QString(), [](std::function<void()> fn) { fn(); }, deliver, {});
    }
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return shared->result.has_value(); });
    return std::move(*shared->result);
}

}  // namespace vb::http
