#pragma once
// Downloads into a folder, for the software centre and the toolbox, on the
// suite's HTTP client.
//
//   auto service = std::make_unique<QxDownloadWebService>();
//   service->setUrl(link);
//   service->setFilePath(downloadFolder);
//   service->setDelegate(record);          // webServiceBegin, progress, finish or fail
//   service->start();
//   // or: service->startWithHandler([](QxDownloadWebService*, const vb::Error* error, double progress, bool finished)
//   {...});
//
// The file's name is the address's last path component reduced to a plain
// name (`plainFileName`). The bytes go to `temporaryPath` ("<destination>.part")
// and are renamed to `destinationPath` only once all of them (the announced
// length, when there was one) have arrived. A name already taken in the folder
// fails with code kFileExists (102) without a request, `destinationPath` then
// naming the existing file, unless `setUsesFreeName(true)` asked for a free
// name ("Name-2.zip", "Name-3.zip", ...): one that nothing lies at, that has
// no partial file and that no running download of this process writes.
// `stop` keeps the partial file: a later start of a service for the same file
// continues it with a range request when the server answers 206, else starts
// over. With a free name, the file to continue is named by
// `setContinuedPath` (the earlier `destinationPath`). Any other failure
// removes it. Addresses follow QxWebService::isAllowedUrl.
//
// Every start ends exactly once, on the main thread: the delegate's
// webServiceFinish or webServiceFail, the handler's call with finished true
// or with an error; `stop` ends it with vb::http::Stopped. Nothing runs after
// the service is destroyed (which stops it); a delegate or handler may destroy
// it from inside its own call. Not for use from several threads.
//
// Services are made by `create()`, which tests replace (ScopedFactory) with a
// scripted service: a subclass that overrides start, startWithHandler and
// stop and calls the delegate itself.

#include "qxutility_export.h"

#include "platform/log/result.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace vb::http {
class Task;
}

class QxDownloadWebService;

class QXUTILITY_EXPORT QxDownloadWebServiceDelegate {
public:
    virtual ~QxDownloadWebServiceDelegate() = default;
    // The answer began; `expectedLength` holds the announced size (-1 unknown).
    virtual void webServiceBegin(QxDownloadWebService*) {}
    // 0 to 1 (0 while the size is unknown).
    virtual void downloadProgressChange(QxDownloadWebService*, double) {}
    // The file lies at `destinationPath`; `data` is that path as UTF-8.
    virtual void webServiceFinish(QxDownloadWebService*, const QByteArray&) {}
    virtual void webServiceFail(QxDownloadWebService*, const vb::Error&) {}
};

class QXUTILITY_EXPORT QxDownloadWebService {
public:
    // The error's domain and code for a name already taken.
    static constexpr const char* kErrorDomain = "QxDownloadWebService";
    static constexpr int kFileExists = 102;

    // Progress calls: (service, null, 0..1, false); the end: (service, null, 1, true)
    // or (service, error, last progress, false).
    using Handler = std::function<void(QxDownloadWebService*, const vb::Error* error, double progress, bool finished)>;

    using Factory = std::function<std::unique_ptr<QxDownloadWebService>()>;

    QxDownloadWebService();
    virtual ~QxDownloadWebService();
    QxDownloadWebService(const QxDownloadWebService&) = delete;
    QxDownloadWebService& operator=(const QxDownloadWebService&) = delete;

    void setUrl(const QUrl& url) { url_ = url; }
    void setUrl(const QString& url) { url_ = QUrl(url); }
    QUrl url() const { return url_; }
    // The folder the file is written into.
    void setFilePath(const QString& folder) { folder_ = folder; }
    QString filePath() const { return folder_; }
    void setDelegate(QxDownloadWebServiceDelegate* delegate) { delegate_ = delegate; }
    void setUsesFreeName(bool free) { freeName_ = free; }
    bool usesFreeName() const { return freeName_; }
    void setTimeoutInterval(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // A new service: a plain one, or what the installed factory makes.
    static std::unique_ptr<QxDownloadWebService> create();
    // Installs a factory for create() while it lives (main thread, tests).
    class QXUTILITY_EXPORT ScopedFactory {
    public:
        explicit ScopedFactory(Factory factory);
        ~ScopedFactory();
        ScopedFactory(const ScopedFactory&) = delete;
        ScopedFactory& operator=(const ScopedFactory&) = delete;

    private:
        Factory previous_;
    };

    // With a free name: the file to continue (a host path directly in the
    // folder), taken when nothing lies at it, its partial file exists and no
    // running download writes it; otherwise the name is chosen as usual.
    void setContinuedPath(const QString& destination) { continued_ = destination; }
    QString continuedPath() const { return continued_; }

    virtual void start();
    virtual void startWithHandler(Handler handler);
    virtual void stop();

    // Set by a start: the final file and its partial file (empty before).
    QString destinationPath() const { return destination_; }
    QString temporaryPath() const {
        return destination_.isEmpty() ? QString() : destination_ + QStringLiteral(".part");
    }
    // The whole file's announced size, -1 while unknown.
    qint64 expectedLength() const { return expected_; }
    // The fastest rate seen, in bytes per second.
    double peakSpeed() const { return peak_; }

    // A file name from the last path component of `url`: "/" and "\" become
    // "_", ".." goes, leading dots go, control characters become "_", at most
    // 255 bytes; "download" when nothing is left.
    static QString plainFileName(const QUrl& url);

protected:
    // The end and progress reports as a scripted service makes them.
    QxDownloadWebServiceDelegate* delegate() const { return delegate_; }
    void setDestinationPath(const QString& path) { destination_ = path; }
    void setExpectedLength(qint64 length) { expected_ = length; }
    void setPeakSpeed(double speed) { peak_ = speed; }

private:
    QString chooseDestination(const QDir& folder, QString* failure);
    void release();
    void begin();
    void progress(qint64 received, qint64 total);
    void finish(const vb::Result<QString>& result);
    void failSoon(vb::Error error);

    QUrl url_;
    QString folder_;
    QxDownloadWebServiceDelegate* delegate_ = nullptr;
    Handler handler_;
    bool freeName_ = false;
    QString continued_;
    QString claimed_;  // the destination this service writes, while it runs
    std::chrono::milliseconds timeout_{std::chrono::seconds(60)};

    QString destination_;
    qint64 expected_ = -1;
    double peak_ = 0;
    double fraction_ = 0;
    bool begun_ = false;
    QElapsedTimer clock_;
    qint64 windowStart_ = 0, windowBytes_ = 0, firstMs_ = 0, firstBytes_ = 0;
    std::shared_ptr<vb::http::Task> task_;
    std::shared_ptr<int> generation_;  // identifies the current start; gone with the service
};
