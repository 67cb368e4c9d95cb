/*
 * Takes one record from a queued download to an installed copy, with a download state and an
 * install state that change separately. startDownload and install each need two calls: on a record
 * that is not waiting they only queue it with a helper, and on a waiting one they do the work. The
 * download service reports through the delegate methods, and a complete file goes through
 * finishDownload straight on to install. The installation runs on a serial worker queue, and its
 * result returns to the main thread, where installEnded sets the final state.
 */
#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"

#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAppLeftMonitor.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstaller.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// Main thread only, like the records.
QxInstallSoft::Installer& installer() {
    static QxInstallSoft::Installer function;
    return function;
}

std::function<void()>& usageSender() {
    static std::function<void()> send;
    return send;
}

// Installations run one after another on a worker of their own.
vb::dispatch::SerialQueue& installQueue() {
    // Never deleted, so no destructor runs at process exit while a job may still be on the queue.
    static auto* const queue = new vb::dispatch::SerialQueue(QStringLiteral("com.velbrin.software.install"));
    return *queue;
}

}  // namespace

QxInstallSoftRef installSoftFromObject(const QxSoft* object) {
    const auto* soft = dynamic_cast<const QxInstallSoft*>(object);
    if (!soft) return nullptr;
    // A record no shared pointer owns gives null here, rather than a second, independent owner.
    return std::const_pointer_cast<QxInstallSoft>(soft->weak_from_this().lock());
}

QxInstallSoft::QxInstallSoft() = default;

QxInstallSoft::~QxInstallSoft() {
    // The service was given a bare pointer to this record, so it must let go before the record's
    // members are destroyed.
    if (downloader_) downloader_->setDelegate(nullptr);
}

void QxInstallSoft::setInstaller(Installer function) { installer() = std::move(function); }
void QxInstallSoft::setUsageSender(std::function<void()> send) { usageSender() = std::move(send); }

// Clearing a flag that is not the current one changes nothing: setDownFailed(false) on a
// downloading record leaves it downloading.
void QxInstallSoft::setDownFlag(DownState state, bool on) {
    if (on)
        downState_ = state;
    else if (downState_ == state)
        downState_ = DownState::Idle;
}

void QxInstallSoft::setInstallFlag(InstallState state, bool on) {
    if (on)
        installState_ = state;
    else if (installState_ == state)
        installState_ = InstallState::Idle;
}

void QxInstallSoft::resetDownloadStatus() {
    downState_ = DownState::Idle;
    setDownloadSpeed(0);
}

void QxInstallSoft::resetInstallStatus() { installState_ = InstallState::Idle; }

void QxInstallSoft::post() { postNotification(QString::fromLatin1(QxInstallSoftChangedNotification)); }

void QxInstallSoft::dropDownloader() {
    if (!downloader_) return;
    downloader_->setDelegate(nullptr);
    downloader_.reset();
}

std::uint64_t QxInstallSoft::downFileSize() const {
    if (downFileSize_ != 0) return downFileSize_;
    if (!downFilePath().isEmpty()) {
        const QFileInfo file(vb::root::hostPath(downFilePath()));
        if (file.exists() && file.size() > 0) return std::uint64_t(file.size());
    }
    return bundleSize();
}

// --- download ------------------------------------------------------------------------------------

void QxInstallSoft::waitDownload() {
    // Done before the check for a running download, so even a call that leaves that download alone
    // wipes an earlier install result.
    resetInstallStatus();
    if (downloading()) return;
    dropDownloader();
    resetDownloadStatus();
    // Must be set before the hand-over, because startDownload would queue a record that is not
    // waiting again instead of starting it.
    downState_ = DownState::Waiting;
    QxDownHelper::sharedHelper().addTaskSoft(weak_from_this().lock());
}

void QxInstallSoft::startDownload() {
    resetInstallStatus();
    if (downloading()) return;
    if (!downWaiting()) {
        waitDownload();
        return;
    }
    dropDownloader();
    resetDownloadStatus();
    downState_ = DownState::Downloading;
    // A size left from an earlier run could make webServiceFail accept a file by the wrong length.
    announced_.reset();

    const QxDownFileManger& files = QxDownFileManger::sharedManger();
    downloader_ = QxDownloadWebService::create();
    downloader_->setDelegate(this);
    downloader_->setUrl(QUrl(downLink(), QUrl::StrictMode));
    downloader_->setFilePath(vb::root::hostPath(files.downPath()));
    downloader_->setUsesFreeName(true);
    // A stopped download of this record goes on from its partial file.
    const QString partial = tempFilePath();
    // Chopping 5 characters takes off ".part", so "a.dmg.part" is continued as "a.dmg". A
    // remembered path outside the download folder is not handed on.
    if (partial.endsWith(QLatin1String(".part")) && files.liesInDownPath(partial))
        downloader_->setContinuedPath(vb::root::hostPath(partial.chopped(5)));
    downloader_->start();
    // If start() reports an end before it returns, the delegate method has already dropped the
    // service, so the pointer is tested again.
    if (downloader_) {
        const QString temporary = downloader_->temporaryPath();
        if (!temporary.isEmpty()) setTempFilePath(vb::root::macPath(temporary));
    }
    post();
}

void QxInstallSoft::stopDownload() {
    if (downloader_) downloader_->stop();
    dropDownloader();
    resetDownloadStatus();
    downState_ = DownState::Stop;
    post();
}

void QxInstallSoft::cleanDownload() {
    // Stopping first ends the run before its files are removed. It also posts, so listeners see
    // the stopped state and then the idle one.
    stopDownload();
    resetDownloadStatus();
    resetInstallStatus();
    setDownloadProgress(0);
    const QxDownFileManger& files = QxDownFileManger::sharedManger();
    files.removeFileInDownPath(tempFilePath());
    files.removeFileInDownPath(downFilePath());
    post();
}

void QxInstallSoft::webServiceBegin(QxDownloadWebService* service) {
    // Reports from a service that was dropped or replaced are ignored; the other delegate methods
    // make the same check.
    if (!service || service != downloader_.get()) return;
    // A negative length leaves announced_ empty, and then no failure report can count as a
    // finished download.
    if (service->expectedLength() < 0) return;
    announced_ = std::uint64_t(service->expectedLength());
    downFileSize_ = *announced_;
}

void QxInstallSoft::downloadProgressChange(QxDownloadWebService* service, double progress) {
    if (!service || service != downloader_.get()) return;
    resetDownloadStatus();
    downState_ = DownState::Downloading;
    setDownloadProgress(progress);
    setDownloadSpeed(service->peakSpeed());
    post();
}

void QxInstallSoft::webServiceFinish(QxDownloadWebService* service, const QByteArray&) {
    if (!service || service != downloader_.get()) return;
    finishDownload(service->destinationPath());
}

void QxInstallSoft::webServiceFail(QxDownloadWebService* service, const vb::Error& error) {
    if (!service || service != downloader_.get()) return;
    const QString destination = service->destinationPath();
    // With 1000 bytes announced, a destination file of 1000 bytes is finished and one of 999 is
    // removed. isFile() follows links, hence the separate link test.
    if (announced_ && !destination.isEmpty()) {
        const QFileInfo file(destination);
        if (file.isFile() && !file.isSymLink() && std::uint64_t(file.size()) == *announced_) {
            finishDownload(destination);
            return;
        }
    }
    // Nothing of a failed download is kept: a short file is no download.
    const QxDownFileManger& files = QxDownFileManger::sharedManger();
    if (!destination.isEmpty()) {
        files.removeFileInDownPath(vb::root::macPath(destination));
        files.removeFileInDownPath(vb::root::macPath(destination + QStringLiteral(".part")));
    }
    files.removeFileInDownPath(tempFilePath());
    vb::log("download of %s failed: %s", qPrintable(bundleID()), qPrintable(error.text()));
    resetDownloadStatus();
    downState_ = DownState::Failed;
    setDownloadProgress(0);
    setDownError(error);
    dropDownloader();
    post();
}

void QxInstallSoft::finishDownload(const QString& destination) {
    resetDownloadStatus();
    downState_ = DownState::Finish;
    setDownloadProgress(1.0);
    // The path must be stored before install(), which passes it to the installer.
    setDownFilePath(vb::root::macPath(destination));
    setDownDate(vb::now());
    dropDownloader();
    post();
    install();
}

// --- install -------------------------------------------------------------------------------------

void QxInstallSoft::waitInstall() {
    resetInstallStatus();
    // Set before the hand-over, since install() does its work only for a waiting record.
    installState_ = InstallState::Waiting;
    QxInstallHelper::sharedHelper().addTaskSoft(weak_from_this().lock());
    post();
}

void QxInstallSoft::install() {
    if (!installWaiting()) {
        waitInstall();
        return;
    }
    resetInstallStatus();
    installState_ = InstallState::Installing;
    post();

    qxsoftware::QxAppLeftMonitor::sharedMonitor().pauseMonitor();
    const Installer work = installer();
    // Copied on the main thread so that the worker never reads the record. The weak pointer keeps
    // a queued job from holding the record alive.
    const QString identifier = bundleID(), bundle = bundlePath(), file = downFilePath();
    const std::weak_ptr<QxInstallSoft> self = weak_from_this();
    installQueue().async([work, identifier, bundle, file, self] {
        const bool success = work ? work(bundle, file) : QxInstaller::installSoft(identifier, bundle, file);
        vb::dispatch::asyncMain([self, success] {
            // Comes before the lock, so the pause ends even when the record is gone by now.
            qxsoftware::QxAppLeftMonitor::sharedMonitor().resumeMonitor();
            if (const QxInstallSoftRef soft = self.lock()) soft->installEnded(success);
        });
    });
    // Sent once the job is queued, so it goes out whether or not the installation succeeds.
    if (usageSender())
        usageSender()();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::experienceWithType(31));
}

void QxInstallSoft::installEnded(bool success) {
    resetInstallStatus();
    if (success) {
        installState_ = InstallState::Finish;
        // The record now counts as being at the offered version; after a failure the old version
        // stays.
        setVersion(latestVersion());
    } else {
        installState_ = InstallState::Failed;
    }
    post();
}
