#pragma once
// A record that can be downloaded and installed: an update offered for an
// installed application, or a downloaded file listed again at start.
//
//   soft->startDownload();   // queued; QxDownHelper starts it when a place is free
//   soft->stopDownload();    // stopped; the partial file stays for a later start
//   soft->cleanDownload();   // idle again, partial and downloaded file deleted
//   soft->install();         // queued for the installer (QxInstallHelper)
//
// Download state: at most one of downWaiting, downloading, downFailed,
// downFinish and downStop is set (none: idle); install state: at most one of
// installWaiting, installing, installFailed and installFinish. Every
// operation that sets a flag clears its whole group first, and so does a
// setter that sets one. Each change is posted as
// QxInstallSoftChangedNotification with the record as its object.
//
// A download is carried out by one QxDownloadWebService per run, made by
// QxDownloadWebService::create(), with the record as its delegate; it writes
// into the download folder of QxDownFileManger under a free file name. Its
// calls arrive on the main thread. A failure report counts as a finished
// download only when the service announced a size when it began and the file
// at its destination has exactly that size; otherwise the download failed and
// the file is removed.
//
// Paths (`downFilePath`, `tempFilePath`) are Mac paths. Files are deleted only
// where they lie, canonically and not through a link, inside the download
// folder. Records live in shared pointers (the queues hold them); main
// thread only.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "outside/QxUtility/QxDownloadWebService.h"
#include "platform/log/result.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QXSOFTWARE_EXPORT QxInstallSoft : public QxSoft,
                                        public QxDownloadWebServiceDelegate,
                                        public std::enable_shared_from_this<QxInstallSoft> {
public:
    enum class DownState { Idle, Waiting, Downloading, Failed, Finish, Stop };
    enum class InstallState { Idle, Waiting, Installing, Failed, Finish };

    QxInstallSoft();
    ~QxInstallSoft() override;

    // --- download side ---
    // Queued for download (not while downloading); the install state goes idle.
    void waitDownload();
    // A waiting record starts its download; any other record but a
    // downloading one is queued (waitDownload).
    void startDownload();
    // Stops and drops the running download; stopped, also without one.
    void stopDownload();
    // Stopped, then idle in both groups, progress 0, the partial and the
    // downloaded file deleted; the paths are kept.
    void cleanDownload();
    // The download flags off and the speed 0 (the progress stays).
    void resetDownloadStatus();
    // The install flags off.
    void resetInstallStatus();

    // --- install side ---
    // Queued for install.
    void waitInstall();
    // A record not waiting for install is queued (waitInstall); a waiting one
    // (the install queue's call) installs its downloaded file on a worker.
    void install();

    // The installation's work: (installed copy's path, downloaded file) ->
    // success. Runs on a worker. QxInstaller unless a test sets its own (null: QxInstaller).
    using Installer = std::function<bool(const QString& bundlePath, const QString& filePath)>;
    static void setInstaller(Installer installer);
    // Sends the usage action of an installation; tests set their own (null:
    // the account client's sendUserAction with the experience of type 31).
    static void setUsageSender(std::function<void()> send);

    // --- delegate of the download service ---
    void webServiceBegin(QxDownloadWebService* service) override;
    void downloadProgressChange(QxDownloadWebService* service, double progress) override;
    void webServiceFinish(QxDownloadWebService* service, const QByteArray& data) override;
    void webServiceFail(QxDownloadWebService* service, const vb::Error& error) override;

    // The stored size when not 0; else the size of the file at downFilePath
    // when there is one and it is not 0; else bundleSize.
    std::uint64_t downFileSize() const;
    void setDownFileSize(std::uint64_t size) { downFileSize_ = size; }

    DownState downState() const { return downState_; }
    InstallState installState() const { return installState_; }
    bool downWaiting() const { return downState_ == DownState::Waiting; }
    bool downloading() const { return downState_ == DownState::Downloading; }
    bool downFailed() const { return downState_ == DownState::Failed; }
    bool downFinish() const { return downState_ == DownState::Finish; }
    bool downStop() const { return downState_ == DownState::Stop; }
    bool installWaiting() const { return installState_ == InstallState::Waiting; }
    bool installing() const { return installState_ == InstallState::Installing; }
    bool installFailed() const { return installState_ == InstallState::Failed; }
    bool installFinish() const override { return installState_ == InstallState::Finish; }
    // Setting a flag clears the others of its group; clearing it leaves the
    // group idle when it was the one set.
    void setDownWaiting(bool on) { setDownFlag(DownState::Waiting, on); }
    void setDownloading(bool on) { setDownFlag(DownState::Downloading, on); }
    void setDownFailed(bool on) { setDownFlag(DownState::Failed, on); }
    void setDownFinish(bool on) { setDownFlag(DownState::Finish, on); }
    void setDownStop(bool on) { setDownFlag(DownState::Stop, on); }
    void setInstallWaiting(bool on) { setInstallFlag(InstallState::Waiting, on); }
    void setInstalling(bool on) { setInstallFlag(InstallState::Installing, on); }
    void setInstallFailed(bool on) { setInstallFlag(InstallState::Failed, on); }
    void setInstallFinish(bool on) { setInstallFlag(InstallState::Finish, on); }

    QXSOFT_FIELD(QDateTime, downDate, setDownDate);
    QXSOFT_FIELD(QString, downFilePath, setDownFilePath);  // Mac path
    QXSOFT_FIELD(QString, tempFilePath, setTempFilePath);  // Mac path
    QXSOFT_FIELD(std::optional<vb::Error>, downError, setDownError);
    QXSOFT_FIELD(double, downloadProgress, setDownloadProgress);  // 0 to 1
    QXSOFT_FIELD(double, downloadSpeed, setDownloadSpeed);        // bytes per second
    // YES when `downLink` opens the application store instead of a download.
    QXSOFT_FIELD(bool, isAppstore, setIsAppstore);

public:
    // True while a download service runs for the record.
    bool hasDownloader() const { return downloader_ != nullptr; }

private:
    void setDownFlag(DownState state, bool on);
    void setInstallFlag(InstallState state, bool on);
    void dropDownloader();
    void post();
    void finishDownload(const QString& destination);
    void installEnded(bool success);

    std::unique_ptr<QxDownloadWebService> downloader_;
    std::uint64_t downFileSize_ = 0;
    std::optional<std::uint64_t> announced_;  // the size the running download announced
    DownState downState_ = DownState::Idle;
    InstallState installState_ = InstallState::Idle;
};

using QxInstallSoftRef = std::shared_ptr<QxInstallSoft>;
using QxInstallSoftList = QList<QxInstallSoftRef>;
Q_DECLARE_METATYPE(QxInstallSoftList)

// The record behind a notification's object, when it is an installable
// record held by a shared pointer.
QXSOFTWARE_EXPORT QxInstallSoftRef installSoftFromObject(const QxSoft* object);
