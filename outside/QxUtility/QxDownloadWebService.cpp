#include "outside/QxUtility/QxDownloadWebService.h"

#include <QDir>
#include <QFileInfo>

#include "outside/QxUtility/QxWebService.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"

namespace {

constexpr qint64 kSpeedWindowMs = 250;

QString freeNameIn(const QDir& folder, const QString& name) {
    const QFileInfo info(name);
    const QString base = info.completeBaseName(), suffix = info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral("-%1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
        const QString path = folder.filePath(candidate);
        if (!QFileInfo::exists(path) && !QFileInfo::exists(path + QStringLiteral(".part"))) return path;
    }
}

}  // namespace

QxDownloadWebService::QxDownloadWebService() : generation_(std::make_shared<int>(0)) {}

QxDownloadWebService::~QxDownloadWebService() {
    generation_.reset();
    if (task_) task_->stop();
}

QString QxDownloadWebService::plainFileName(const QUrl& url) {
    QString name = url.path(QUrl::FullyEncoded);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    name = QUrl::fromPercentEncoding(name.toUtf8());
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'_';
    name.remove(QStringLiteral(".."));
    while (name.startsWith(u'.')) name.remove(0, 1);
    while (name.toUtf8().size() > 255) name.chop(1);
    return name.trimmed().isEmpty() ? QStringLiteral("download") : name;
}

void QxDownloadWebService::start() { startWithHandler({}); }

void QxDownloadWebService::startWithHandler(Handler handler) {
    if (task_) task_->stop();
    task_.reset();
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
    destination_ = folder.filePath(plainFileName(url_));
    if (QFileInfo::exists(destination_)) {
        if (!freeName_)
            return failSoon({QString::fromLatin1(kErrorDomain), kFileExists, QStringLiteral("file exists")});
        destination_ = freeNameIn(folder, plainFileName(url_));
    }

    vb::http::Request request = vb::http::Request::get(url_);
    request.timeout = timeout_;
    request.resumePartial = true;
    request.allowRedirect = &QxWebService::isAllowedUrl;
    clock_.start();
    windowStart_ = firstMs_ = 0;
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
    if (task_) task_->stop();
}

void QxDownloadWebService::begin() {
    if (begun_) return;
    begun_ = true;
    if (delegate_) delegate_->webServiceBegin(this);
}

void QxDownloadWebService::progress(qint64 received, qint64 total) {
    expected_ = total;
    begin();
    // The rate over windows of at least kSpeedWindowMs.
    const qint64 now = clock_.elapsed();
    if (windowBytes_ < 0) {
        windowStart_ = now;
        windowBytes_ = received;
    } else if (now - windowStart_ >= kSpeedWindowMs) {
        peak_ = std::max(peak_, double(received - windowBytes_) * 1000.0 / double(now - windowStart_));
        windowStart_ = now;
        windowBytes_ = received;
    }
    fraction_ = total > 0 ? std::clamp(double(received) / double(total), 0.0, 1.0) : 0.0;
    if (delegate_) delegate_->downloadProgressChange(this, fraction_);
    if (handler_) handler_(this, nullptr, fraction_, false);
}

void QxDownloadWebService::finish(const vb::Result<QString>& result) {
    task_.reset();
    if (!result) {
        const vb::Error error = result.error();
        if (delegate_) delegate_->webServiceFail(this, error);
        if (handler_) handler_(this, &error, fraction_, false);
        return;
    }
    begin();
    if (expected_ < 0) expected_ = QFileInfo(destination_).size();
    // A transfer shorter than a window: its average rate from the start.
    peak_ = std::max(peak_, double(QFileInfo(destination_).size() - firstBytes_) * 1000.0 /
                                double(std::max<qint64>(clock_.elapsed() - firstMs_, 1)));
    fraction_ = 1;
    if (delegate_) delegate_->webServiceFinish(this, destination_.toUtf8());
    if (handler_) handler_(this, nullptr, 1.0, true);
}

void QxDownloadWebService::failSoon(vb::Error error) {
    std::weak_ptr<int> current = generation_;
    vb::dispatch::asyncMain([this, current, error] {
        if (!current.lock()) return;
        if (delegate_) delegate_->webServiceFail(this, error);
        if (handler_) handler_(this, &error, 0, false);
    });
}
