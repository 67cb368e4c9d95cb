/*
 * Runs one download at a time for each service object and reports it to a delegate, a handler or
 * both. A start drops the previous transfer, picks a destination, claims it in a set shared by the
 * whole process and hands the request to the HTTP client, whose callbacks lead to progress and
 * finish. Failures found before the request go through failSoon instead. Each start has its own
 * token, and callbacks hold it weakly, so a report that outlives its start or its service is
 * dropped.
 */
#include "outside/QxUtility/QxDownloadWebService.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <mutex>

#include "outside/QxUtility/QxWebService.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"

namespace {

constexpr qint64 kSpeedWindowMs = 250;

// The destinations that running downloads of this process write.
std::mutex claimLock;
// Callers hold claimLock while they use the set.
QSet<QString>& claimedPaths() {
    static QSet<QString> paths;
    return paths;
}
bool isClaimed(const QString& path) {
    std::lock_guard lock(claimLock);
    return claimedPaths().contains(path);
}

QxDownloadWebService::Factory& installedFactory() {
    static QxDownloadWebService::Factory factory;
    return factory;
}

bool partialExists(const QString& path) { return QFileInfo::exists(path + QStringLiteral(".part")); }

// Free for a new download: nothing there, no partial file, no running download.
bool isFree(const QString& path) { return !QFileInfo::exists(path) && !partialExists(path) && !isClaimed(path); }

QString freeNameIn(const QDir& folder, const QString& name) {
    const QFileInfo info(name);
    // Only the last suffix is split off: "a.tar.gz" becomes "a.tar-2.gz". Counting begins at 2
    // because the plain name stands for the first.
    const QString base = info.completeBaseName(), suffix = info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral("-%1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
        const QString path = folder.filePath(candidate);
        if (isFree(path)) return path;
    }
}

}  // namespace

QxDownloadWebService::QxDownloadWebService() : generation_(std::make_shared<int>(0)) {}

QxDownloadWebService::~QxDownloadWebService() {
    // The token goes first, so a callback set off by the stop below finds it expired and leaves
    // this object alone.
    generation_.reset();
    if (task_) task_->stop();
    release();
}

std::unique_ptr<QxDownloadWebService> QxDownloadWebService::create() {
    const Factory& factory = installedFactory();
    return factory ? factory() : std::make_unique<QxDownloadWebService>();
}

// Scopes nest by putting back the factory they displaced, so they must end in reverse order of
// creation.
QxDownloadWebService::ScopedFactory::ScopedFactory(Factory factory) : previous_(std::move(installedFactory())) {
    installedFactory() = std::move(factory);
}

QxDownloadWebService::ScopedFactory::~ScopedFactory() { installedFactory() = std::move(previous_); }

void QxDownloadWebService::release() {
    if (claimed_.isEmpty()) return;
    std::lock_guard lock(claimLock);
    claimedPaths().remove(claimed_);
    claimed_.clear();
}

// Returns an empty path on failure. The caller has cleared destination_ before, and only the "file
// exists" case sets it again, which is how startWithHandler tells kFileExists from the other
// failure.
QString QxDownloadWebService::chooseDestination(const QDir& folder, QString* failure) {
    const QString plain = folder.filePath(plainFileName(url_));
    if (!freeName_) {
        if (QFileInfo::exists(plain)) {
            destination_ = plain;  // names the existing file for the caller
            *failure = QStringLiteral("file exists");
            return {};
        }
        if (isClaimed(plain)) {
            *failure = QStringLiteral("the file is being downloaded");
            return {};
        }
        // A partial file is no obstacle here, as the request asks to resume it.
        return plain;
    }
    if (!continued_.isEmpty()) {
        const QFileInfo info(continued_);
        if (info.absolutePath() == folder.absolutePath() && !info.fileName().startsWith(u'.') &&
            !QFileInfo::exists(continued_) && partialExists(continued_) && !isClaimed(continued_))
            return info.absoluteFilePath();
    }
    return isFree(plain) ? plain : freeNameIn(folder, plainFileName(url_));
}

QString QxDownloadWebService::plainFileName(const QUrl& url) {
    QString name = url.path(QUrl::FullyEncoded);
    // Cut before decoding, so an encoded slash cannot split the name: "a%2Fb.zip" decodes to
    // "a/b.zip" and ends as "a_b.zip".
    name = name.mid(name.lastIndexOf(u'/') + 1);
    name = QUrl::fromPercentEncoding(name.toUtf8());
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'_';
    // Order matters: "..." loses ".." here and its last dot in the next step, leaves nothing and
    // so becomes "download". The length limit counts UTF-8 bytes, while whole QChars are chopped.
    name.remove(QStringLiteral(".."));
    while (name.startsWith(u'.')) name.remove(0, 1);
    while (name.toUtf8().size() > 255) name.chop(1);
    return name.trimmed().isEmpty() ? QStringLiteral("download") : name;
}

void QxDownloadWebService::start() { startWithHandler({}); }

void QxDownloadWebService::startWithHandler(Handler handler) {
    if (task_) task_->stop();
    task_.reset();
    // Must come before chooseDestination, or a restart for the same file would meet its own claim
    // and fail as already being downloaded.
    release();
    // Replacing the token expires the weak pointers of the earlier start, so its late reports do
    // nothing.
    generation_ = std::make_shared<int>(0);
    handler_ = std::move(handler);
    begun_ = false;
    expected_ = -1;
    fraction_ = 0;
    peak_ = 0;
    destination_.clear();

    if (!QxWebService::isAllowedUrl(url_))
        return failSoon(
            {QStringLiteral("http"), vb::http::InvalidRequest, QStringLiteral("not an address that is fetched")});
    const QDir folder(folder_);
    if (folder_.isEmpty() || !folder.mkpath(QStringLiteral(".")))
        return failSoon({QStringLiteral("http"), vb::http::FileError, QStringLiteral("no folder to download into")});
    QString failure;
    const QString destination = chooseDestination(folder, &failure);
    if (destination.isEmpty()) {
        if (!destination_.isEmpty()) return failSoon({QString::fromLatin1(kErrorDomain), kFileExists, failure});
        return failSoon({QStringLiteral("http"), vb::http::FileError, failure});
    }
    destination_ = destination;
    {
        std::lock_guard lock(claimLock);
        claimedPaths().insert(destination_);
        // Kept apart from destination_, so release removes exactly the path that was inserted.
        claimed_ = destination_;
    }

    vb::http::Request request = vb::http::Request::get(url_);
    request.timeout = timeout_;
    request.resumePartial = true;
    // Redirect targets must pass the same check as the first address.
    request.allowRedirect = &QxWebService::isAllowedUrl;
    clock_.start();
    windowStart_ = firstMs_ = 0;
    // -1 marks that no progress has come yet; the first report then only opens the window and
    // yields no rate.
    windowBytes_ = -1;
    // What a continued download holds already does not count for the rate.
    firstBytes_ = QFileInfo(temporaryPath()).isFile() ? QFileInfo(temporaryPath()).size() : 0;
    std::weak_ptr<int> current = generation_;
    task_ = vb::http::Client::shared().download(
        request, destination_,
        [this, current](const vb::Result<QString>& result) {
            if (current.lock()) finish(result);
        },
        [this, current](qint64 received, qint64 total) {
            if (current.lock()) progress(received, total);
        });
}

void QxDownloadWebService::stop() {
    // The task and the claim stay in place until finish runs.
    if (task_) task_->stop();
}

void QxDownloadWebService::begin() {
    // Reached from the first progress report, or from finish when a transfer succeeds without one,
    // so the delegate hears of the beginning once per start.
    if (begun_) return;
    begun_ = true;
    if (delegate_) delegate_->webServiceBegin(this);
}

void QxDownloadWebService::progress(qint64 received, qint64 total) {
    expected_ = total;
    // A delegate or handler may destroy or restart the service: stop reporting then.
    const std::weak_ptr<int> current = generation_;
    begin();
    if (!current.lock()) return;
    // The rate over windows of at least kSpeedWindowMs.
    const qint64 now = clock_.elapsed();
    if (windowBytes_ < 0) {
        windowStart_ = now;
        windowBytes_ = received;
    } else if (now - windowStart_ >= kSpeedWindowMs) {
        // 1000000 bytes in a 500 ms window count as 2000000 bytes per second; only the highest
        // window is kept.
        peak_ = std::max(peak_, double(received - windowBytes_) * 1000.0 / double(now - windowStart_));
        windowStart_ = now;
        windowBytes_ = received;
    }
    fraction_ = total > 0 ? std::clamp(double(received) / double(total), 0.0, 1.0) : 0.0;
    if (delegate_) delegate_->downloadProgressChange(this, fraction_);
    if (!current.lock()) return;
    if (handler_) handler_(this, nullptr, fraction_, false);
}

// The task and claim are dropped before any report, so a delegate or handler may start again at
// once. The token is checked between the two calls for the same reason. For the average rate, a
// file of 10000 bytes of which 4000 were there before, done in 100 ms, gives 60000 bytes per
// second; the floor of 1 ms avoids dividing by zero.
void QxDownloadWebService::finish(const vb::Result<QString>& result) {
    task_.reset();
    release();
    const std::weak_ptr<int> current = generation_;
    if (!result) {
        const vb::Error error = result.error();
        if (delegate_) delegate_->webServiceFail(this, error);
        if (current.lock() && handler_) handler_(this, &error, fraction_, false);
        return;
    }
    begin();
    if (!current.lock()) return;
    // No size was announced, so the finished file supplies it.
    if (expected_ < 0) expected_ = QFileInfo(destination_).size();
    // A transfer shorter than a window: its average rate from the start.
    peak_ = std::max(peak_, double(QFileInfo(destination_).size() - firstBytes_) * 1000.0 /
                                double(std::max<qint64>(clock_.elapsed() - firstMs_, 1)));
    fraction_ = 1;
    if (delegate_) delegate_->webServiceFinish(this, destination_.toUtf8());
    if (current.lock() && handler_) handler_(this, nullptr, 1.0, true);
}

// Queued on the main thread instead of called directly, so start does not report from within
// itself. A restart or destruction before the queue runs expires the token and cancels the report.
void QxDownloadWebService::failSoon(vb::Error error) {
    std::weak_ptr<int> current = generation_;
    vb::dispatch::asyncMain([this, current, error] {
        if (!current.lock()) return;
        if (delegate_) delegate_->webServiceFail(this, error);
        if (current.lock() && handler_) handler_(this, &error, 0, false);
    });
}
