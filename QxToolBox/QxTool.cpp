/*
 * Takes a catalogue tool through download, installation, launch and removal, and archives its
 * description. startDownload() feeds handleDownload(), which passes the finished archive to
 * checkAndInstall(); a worker then verifies, unpacks and moves the bundle using copies of the
 * fields, and the main queue records the result. Deletions of installed copies first go through
 * toolBundleAt(), which proves that the path holds this tool's own bundle. Setters emit
 * propertyChanged only on a real change, while notifications announce finished steps and failures.
 * Blocks queued on the main queue hold a weak reference to alive_, so they do nothing once the
 * tool is destroyed.
 */
#include "QxToolBox/QxTool.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <unistd.h>

#include <mutex>

#include "QxToolBox/QxBoxStoreManager.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxDownloadWebService.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "outside/QxUtility/QxWebService.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"

namespace {

constexpr const char* kIconCache = "com.velbrin.toolbox.imageCache";

std::mutex senderMutex;
// A function-local static is ready on first use whatever the order of static initialization.
// Callers hold senderMutex while they touch the returned reference.
std::function<void(int)>& experienceSender() {
    static std::function<void(int)> sender;
    return sender;
}

void sendExperience(int type) {
    // Copied under the lock and called after it is released, so a sender that itself calls
    // setExperienceSender() does not deadlock on the mutex.
    std::function<void(int)> sender;
    {
        std::lock_guard lock(senderMutex);
        sender = experienceSender();
    }
    if (sender)
        sender(type);
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::experienceWithType(type));
}

// "CFBundleShortVersionString" when it is a non-empty text, else "CFBundleVersion".
QString versionOf(const QVariantMap& info) {
    // With a short version "2.1" and a bundle version "210" the answer is "2.1"; with an empty or
    // non-text short version it is "210". When neither is text the result is a null string.
    const QVariant shortVersion = info.value(QStringLiteral("CFBundleShortVersionString"));
    if (shortVersion.metaType().id() == QMetaType::QString && !shortVersion.toString().isEmpty())
        return shortVersion.toString();
    const QVariant version = info.value(QStringLiteral("CFBundleVersion"));
    return version.metaType().id() == QMetaType::QString ? version.toString() : QString();
}

QVariantMap infoOf(const QString& hostBundle) {
    return vb::readPlistDict(hostBundle + QStringLiteral("/Contents/Info.plist"));
}

// The canonical Mac path of the tool's own bundle at `macPath`: there, not a
// link itself nor reached through one that leads elsewhere than it says, with
// the tool's identifier, and (when `folder` is given) directly inside it.
std::optional<QString> toolBundleAt(const QString& macPath, const QString& identifier, const QString& folder = {}) {
    // An empty identifier must be refused here: a bundle without CFBundleIdentifier reads as empty
    // text in the last test and would match it.
    if (macPath.isEmpty() || identifier.isEmpty()) return std::nullopt;
    const auto real = vb::root::canonicalPath(macPath);
    if (!real || !real->exists || real->isSymLink || !QFileInfo(real->hostPath).isDir()) return std::nullopt;
    // cleanPath() only tidies the text, such as a trailing or doubled slash, and follows no link.
    // A harmless spelling therefore still equals the canonical path, while a path that passes
    // through a link does not.
    if (QDir::cleanPath(macPath) != real->macPath) return std::nullopt;  // reached through a link
    // Only the direct parent counts: "/Applications/VelbrinTools/A.app" is inside the tools
    // folder, "/Applications/VelbrinTools/Download/A.app" is not.
    if (!folder.isEmpty() && QFileInfo(real->macPath).path() != folder) return std::nullopt;
    if (infoOf(real->hostPath).value(QStringLiteral("CFBundleIdentifier")).toString() != identifier)
        return std::nullopt;
    // Callers get the canonical path, so what they delete is the path that was checked and not the
    // spelling they passed in.
    return real->macPath;
}

// Deletes through the removal pinned to the root (a folder swapped for a link
// meanwhile fails and nothing goes); true when nothing is left there.
bool removeUnderRoot(const QByteArray& hostPath) { return vb::removal::remove(hostPath).gone(); }

bool removeBundle(const QString& macPath) { return removeUnderRoot(vb::removal::hostBytes(macPath)); }

}  // namespace

// --- fields ----------------------------------------------------------------------------------

QxTool::QxTool() : alive_(std::make_shared<int>(0)) {}

// Destroying alive_ along with the object expires the weak tokens held by queued main-queue
// blocks.
QxTool::~QxTool() = default;

QString QxTool::toolsFolder() { return QStringLiteral("/Applications/VelbrinTools"); }
QString QxTool::downloadFolder() { return toolsFolder() + QStringLiteral("/Download"); }

// The field is assigned before the signal, so a slot reads the new value. Qt compares null and
// empty strings as equal, so setting a null text over an empty one changes nothing and emits
// nothing.
#define QXTOOL_SETTER(Setter, field, Type, key)    \
    void QxTool::Setter(Type v) {                  \
        if (field == v) return;                    \
        field = v;                                 \
        emit propertyChanged(QStringLiteral(key)); \
    }

QXTOOL_SETTER(setName, name_, const QString&, "name")
QXTOOL_SETTER(setLatestVersion, latestVersion_, const QString&, "latestVersion")
QXTOOL_SETTER(setBundleID, bundleID_, const QString&, "bundleID")
QXTOOL_SETTER(setDescriptionStr, descriptionStr_, const QString&, "descriptionStr")
QXTOOL_SETTER(setDownLink, downLink_, const QString&, "downLink")
QXTOOL_SETTER(setFilePath, filePath_, const QString&, "filePath")
QXTOOL_SETTER(setTemPath, temPath_, const QString&, "temPath")
QXTOOL_SETTER(setSha1, sha1_, const QString&, "sha1")
QXTOOL_SETTER(setFileSize, fileSize_, std::optional<qint64>, "fileSize")
QXTOOL_SETTER(setIcon, icon_, const QImage&, "icon")
QXTOOL_SETTER(setReleaseDate, releaseDate_, const QDateTime&, "releaseDate")
QXTOOL_SETTER(setScore, score_, double, "score")
QXTOOL_SETTER(setRatings, ratings_, qint32, "ratings")
QXTOOL_SETTER(setDownProgress, downProgress_, double, "downProgress")
QXTOOL_SETTER(setIconLink, iconLink_, const QString&, "iconLink")
QXTOOL_SETTER(setVersion, version_, const QString&, "version")
QXTOOL_SETTER(setInstalled, installed_, bool, "installed")
QXTOOL_SETTER(setDownloading, downloading_, bool, "downloading")

#undef QXTOOL_SETTER

// --- version ---------------------------------------------------------------------------------

bool QxTool::isLatestVersion() const {
    // Without an offered version there is nothing to update to, so the tool counts as current;
    // with an offer but no version of its own it does not.
    if (latestVersion_.isNull()) return true;
    if (version_.isNull()) return false;
    const QStringList mine = version_.split(QLatin1Char('.'));
    const QStringList offered = latestVersion_.split(QLatin1Char('.'));
    // Components are compared as numbers from the left, and a missing or non-numeric one counts as
    // 0. "1.10" beats "1.9" because 10 > 9, "1.2" equals "1.2.0", and "2.0" is older than "2.0.1"
    // because 0 < 1 in the third place.
    for (qsizetype i = 0; i < std::max(mine.size(), offered.size()); ++i) {
        const qint64 a = mine.value(i).toLongLong();
        const qint64 b = offered.value(i).toLongLong();
        if (a != b) return a > b;
    }
    return true;
}

// --- icon ------------------------------------------------------------------------------------

QImage QxTool::defaultIcon() {
    // Loaded on the first call and kept for the process; QImage shares its pixels, so the copies
    // handed out are cheap.
    static const QImage image(vb::imageResourcePath(QStringLiteral(VB_BUNDLE_ID), QStringLiteral("defaultIcon")));
    return image;
}

void QxTool::downIcon() {
    if (iconDownloadingFlag_ || iconLink_.isEmpty()) return;
    const auto cache = QxWebDataCache::withSubDirectory(QString::fromLatin1(kIconCache));
    if (cache) {
        if (const auto data = cache->dataFromKey(iconLink_)) {
            const QImage image = QImage::fromData(*data);
            // Cached bytes that do not decode count as a miss: control falls through to the
            // download, which stores new data under the same link.
            if (!image.isNull()) {
                setIcon(image);
                return;
            }
        }
    }
    // The placeholder is only for a tool with no picture at all; an icon decoded from an archive
    // stays visible while the new one loads.
    if (icon_.isNull()) setIcon(defaultIcon());
    // Raised before the start, so that a handler run at once could not have its reset of the flag
    // overwritten.
    iconDownloadingFlag_ = true;
    iconService_ = std::make_unique<QxWebService>();
    iconService_->setUrl(iconLink_);
    // The link is copied because iconLink_ may change during the download; the bytes must be
    // cached under the address they came from.
    const QString link = iconLink_;
    iconService_->startWithHandler([this, link](QxWebService*, const vb::Error*, const QByteArray& data) {
        // Cleared whatever the result, so a later downIcon() can try again. Missing or undecodable
        // data leaves the current icon in place.
        iconDownloadingFlag_ = false;
        const QImage image = data.isNull() ? QImage() : QImage::fromData(data);
        if (image.isNull()) return;
        if (auto store = QxWebDataCache::withSubDirectory(QString::fromLatin1(kIconCache)))
            // A cache: an icon not kept is downloaded again (the failure is logged there).
            static_cast<void>(store->storeData(data, link));
        setIcon(image);
    });
}

// --- launch and uninstall ----------------------------------------------------------------------

void QxTool::launch() {
    if (filePath_.isEmpty()) return;
    const vb::Bundle bundle = vb::Bundle::fromMacPath(filePath_);
    if (!bundle.isValid()) return;
    const QList<vb::RunningApplication> running =
        vb::workspace::runningApplicationsWithBundleIdentifier(bundle.bundleIdentifier());
    // A tool already running is brought forward instead of started twice, and this path returns
    // before the launch is reported: launchSoftware() below counts fresh starts only.
    if (!running.isEmpty()) {
        vb::workspace::activateApplication(running.first());
        return;
    }
    const vb::LaunchResult started =
        vb::workspace::launchApplication(bundle, {vb::mainBundleIdentifier(), QString::number(::getpid())});
    if (!started) {
        vb::logAt(vb::LogLevel::Warning, "toolbox", "cannot start %s: %s", qPrintable(filePath_),
                  qPrintable(started.error));
        return;
    }
    QxUserActionManager::shareManager()->launchSoftware(bundleID_, version_);
}

// True means that nothing prevents the tool from being treated as uninstalled, not that something
// was deleted: an empty path, a missing bundle and a bundle that is not this tool's own also give
// true. False is returned only when the tool's own bundle could not be removed completely, and
// whyKept_ then holds the reason.
bool QxTool::deleteInstalledCopy(bool onlyToolsFolder) {
    whyKept_.clear();
    if (filePath_.isEmpty()) return true;
    const auto bundle = toolBundleAt(filePath_, bundleID_, onlyToolsFolder ? toolsFolder() : QString());
    if (!bundle) {
        // Something at the path that failed the identity check is left alone and logged; a path
        // with nothing there passes silently.
        if (QFileInfo::exists(vb::root::hostPath(filePath_)))
            vb::logAt(vb::LogLevel::Info, "toolbox", "%s is kept: not %s's bundle%s", qPrintable(filePath_),
                      qPrintable(bundleID_), onlyToolsFolder ? " in the tools folder" : "");
        return true;
    }
    const vb::removal::Outcome removed = vb::removal::remove(vb::removal::hostBytes(*bundle));
    if (removed.gone()) return true;
    // The prefix tells a damaged bundle, with some of its content already gone, from one that the
    // failed removal left whole.
    whyKept_ = removed.state == vb::removal::State::Partial ? QStringLiteral("partly removed: ") + removed.error
                                                            : removed.error;
    vb::logAt(vb::LogLevel::Warning, "toolbox", "%s is kept: %s", qPrintable(*bundle), qPrintable(whyKept_));
    return false;
}

// temPath_ may come from a decoded archive, so it is checked before anything is deleted. Only a
// regular file strictly inside the download folder goes:
// "/Applications/VelbrinTools/Download/a.zip" qualifies, "/Applications/VelbrinTools/a.zip" does
// not. temPath_ itself keeps its value.
void QxTool::deleteArchive() {
    if (temPath_.isEmpty()) return;
    const auto real = vb::root::canonicalPath(temPath_);
    if (!real || !real->exists || real->isSymLink || !vb::root::liesInside(real->macPath, downloadFolder()) ||
        real->macPath == downloadFolder() || !QFileInfo(real->hostPath).isFile())
        return;
    removeUnderRoot(vb::removal::hostBytes(real->macPath));
}

void QxTool::uninstall() {
    if (!deleteInstalledCopy(false)) {
        // Still there: still installed, and the page is told to show why.
        postNotification(QString::fromLatin1(kToolStateChangedNotification));
        return;
    }
    deleteArchive();
    // Changed before the notification, so observers that read the tool already find it
    // uninstalled.
    setInstalled(false);
    postNotification(QString::fromLatin1(kToolStateChangedNotification));
    QxUserActionManager::shareManager()->uninstallSoftware(bundleID_, version_, false);
    // Cleared last, because the report above still needs the version that was removed.
    setVersion(QString());
}

void QxTool::removeFromCatalogue() {
    // Comes before the installed test so that the first download of a tool not yet installed is
    // stopped too.
    if (downloading_) stopDownload();
    if (!installed_) return;
    // Unlike uninstall(), this limits the deletion to the tools folder. A copy elsewhere stays on
    // disk, yet the call answers true and the tool is marked as not installed.
    if (!deleteInstalledCopy(true)) {
        postNotification(QString::fromLatin1(kToolStateChangedNotification));
        return;
    }
    deleteArchive();
    setInstalled(false);
    postNotification(QString::fromLatin1(kToolStateChangedNotification));
    QxUserActionManager::shareManager()->uninstallSoftware(bundleID_, version_, false);
    setVersion(QString());
}

// --- download ------------------------------------------------------------------------------------

void QxTool::startDownload() {
    if (downloading_) return;
    // Set before the service exists: the flag turns away a second start and tells a reset still
    // queued by endDownload() to leave the new service alone.
    setDownloading(true);
    setDownProgress(0);
    downloader_ = std::make_unique<QxDownloadWebService>();
    downloader_->setUrl(downLink_);
    const QString folder = vb::root::hostPath(downloadFolder());
    QDir().mkpath(folder);
    downloader_->setFilePath(folder);
    downloader_->startWithHandler([this](QxDownloadWebService*, const vb::Error* error, double progress,
                                         bool finished) { handleDownload(error, progress, finished); });
}

void QxTool::handleDownload(const vb::Error* error, double progress, bool finished) {
    QxDownloadWebService* service = downloader_.get();
    // stopDownload() has already dropped the service; a late callback must not revive the
    // cancelled download.
    if (!service) return;
    if (error) {
        vb::log("error:%s", qPrintable(error->text()));
        const QString reason = error->message.isEmpty() ? QStringLiteral("Error is null.") : error->message;
        // An archive already at the destination is treated as a finished download and sent to the
        // same check. If its digest does not match, checkAndUnpack() removes it and the user gets
        // "File broken".
        const bool exists = error->domain == QLatin1String(QxDownloadWebService::kErrorDomain) &&
                            error->code == QxDownloadWebService::kFileExists;
        if (exists) {
            finished = true;
        } else {
            postNotification(QString::fromLatin1(kDownloadToolFailNotification),
                             {{QStringLiteral("error"), reason}, {QStringLiteral("object"), name_}});
            if (!finished) {
                endDownload();
                return;
            }
        }
    }
    if (finished) {
        const QString archive = vb::root::macPath(service->destinationPath());
        setTemPath(archive);
        // The reset waits for a later turn of the main queue because this code runs inside the
        // service's own handler; destroying the service here would destroy the function being
        // executed.
        vb::dispatch::asyncMain([this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) downloader_.reset();
        });
        // downloading_ stays true during the installation, until its main-queue step calls
        // endDownload(), so startDownload() is refused meanwhile unless stopDownload() clears the
        // flag.
        checkAndInstall(archive);
        return;
    }
    // While the download runs, temPath_ names the partial file, which is how cleanDownload() can
    // find and delete it.
    setTemPath(vb::root::macPath(service->temporaryPath()));
    setDownProgress(progress);
}

void QxTool::endDownload() {
    setDownloading(false);
    vb::dispatch::asyncMain([this, alive = std::weak_ptr<int>(alive_)] {
        // A new download may start between endDownload() and this block. downloading_ is then true
        // again and downloader_ is the new service, which must not be dropped.
        if (alive.lock() && !downloading_) downloader_.reset();
    });
}

namespace {

// What the worker found: the Mac path of the installed bundle, or why not.
struct InstallResult {
    bool broken = false;  // the archive's digest or size differs from the catalogue's
    // Empty while `broken` is false stands for the other failures: unpacking, no matching bundle,
    // or the move.
    QString installedPath;
};

// Runs on the worker with copies of the tool's fields and touches no QxTool object. Each way out
// removes the archive, after success as well as failure, so a retry downloads it anew.
InstallResult checkAndUnpack(const QString& archive, const QString& bundleID, const QString& latestVersion,
                             const QString& sha1, std::optional<qint64> fileSize, const QString& oldPath,
                             bool wasInstalled) {
    InstallResult result;
    const QString hostArchive = vb::root::hostPath(archive);
    const QByteArray archiveBytes = vb::removal::hostBytes(archive);
    // The digest is MD5, although the value it is compared with is named sha1. The two texts must
    // match exactly, letter case included.
    const QString digest = QxWebUtility::hashFile(hostArchive, QxWebUtility::HashMD5);
    // The null test is needed on its own: Qt treats a null string as equal to an empty one, so an
    // archive that gave no digest would pass against an empty catalogue value. The size is
    // compared only when the catalogue gives a positive one; absent or 0 skips that test.
    if (digest.isNull() || digest != sha1 ||
        (fileSize && *fileSize > 0 && QFileInfo(hostArchive).size() != *fileSize)) {
        removeUnderRoot(archiveBytes);
        result.broken = true;
        return result;
    }
    // QTemporaryDir replaces the X's with random letters, so tools unpacked at the same time do
    // not share a folder.
    QTemporaryDir unpacked(vb::root::hostPath(QxTool::downloadFolder()) + QStringLiteral("/.unpack-XXXXXX"));
    // Removed at the end through the pinned removal, not by its text.
    unpacked.setAutoRemove(false);
    // The guard covers the early return after a failed unpacking as well as the normal end. By
    // then a bundle that was installed has been moved out, so only leftovers go.
    const auto removeUnpacked = qScopeGuard([&] {
        if (unpacked.isValid()) removeUnderRoot(vb::encodeHostName(unpacked.path()));
    });
    if (!unpacked.isValid() ||
        !uncompressFromZipFile(QString::fromLatin1(QxTool::kDittoPath), archive, vb::root::macPath(unpacked.path()))) {
        removeUnderRoot(archiveBytes);
        return result;
    }
    QString match;
    // By the names' bytes: the unpacking writes each entry's name as the archive holds it.
    const QList<vb::HostEntry> entries = vb::listHostFolder(unpacked.path()).value_or(QList<vb::HostEntry>());
    // Only the top level of the archive is searched; a bundle nested deeper is not found and the
    // installation fails. If several entries match, the last one listed is used.
    for (const vb::HostEntry& entry : entries) {
        const QString path = unpacked.path() + QLatin1Char('/') + entry.name;
        if (!entry.isFolder() ||
            vb::hostEntryKind(path + QStringLiteral("/Contents/Info.plist")) != vb::HostEntry::Kind::File)
            continue;
        const QVariantMap info = infoOf(path);
        if (info.value(QStringLiteral("CFBundleIdentifier")).toString() != bundleID) continue;
        // The version texts must be identical here: "2.0" does not match an offered "2.0.0",
        // although isLatestVersion() ranks the two as equal. A bundle with the right identifier
        // but another version is deleted from the unpacking folder.
        if (versionOf(info) == latestVersion)
            match = entry.name;
        else
            removeUnderRoot(vb::encodeHostName(path));
    }
    if (!match.isEmpty()) {
        // An update replaces the old copy only in the tools folder.
        if (wasInstalled) {
            // The old copy goes before the move, since it may occupy the very name the new bundle
            // needs. A copy outside the tools folder is not touched.
            if (const auto old = toolBundleAt(oldPath, bundleID, QxTool::toolsFolder())) removeBundle(*old);
        }
        const QString target = QxTool::toolsFolder() + QLatin1Char('/') + match;
        const QString hostTarget = vb::root::hostPath(target);
        // exists() follows links and is false for one whose target is missing, so isSymLink() is
        // asked as well. What occupies the name is removed only if it is this tool's own bundle.
        if (QFileInfo(hostTarget).isSymLink() || QFileInfo::exists(hostTarget)) {
            if (const auto stale = toolBundleAt(target, bundleID, QxTool::toolsFolder())) removeBundle(*stale);
        }
        // Looked at afresh after the removals: a link, a foreign bundle or a copy that could not
        // be removed still blocks the name. The move is then skipped and the installation fails
        // rather than overwriting it.
        if (!QFileInfo(hostTarget).isSymLink() && !QFileInfo::exists(hostTarget) &&
            vb::removal::move(vb::encodeHostName(unpacked.path() + QLatin1Char('/') + match),
                              vb::removal::hostBytes(target))
                .done()) {
            result.installedPath = target;
            QxUserActionManager::shareManager()->installSoftware(bundleID, latestVersion, wasInstalled);
        } else {
            vb::logAt(vb::LogLevel::Warning, "toolbox", "cannot move %s into %s", qPrintable(match),
                      qPrintable(QxTool::toolsFolder()));
        }
    }
    removeUnderRoot(archiveBytes);
    return result;
}

}  // namespace

void QxTool::checkAndInstall(const QString& archive) {
    // Filled only when a shared_ptr owns the tool; for a tool made otherwise the reference is
    // empty and the worker's result is dropped.
    std::weak_ptr<QxTool> self = weak_from_this();
    const std::weak_ptr<int> alive = alive_;
    // The fields are copied into the block now, so the worker does not read members that may
    // change while it runs.
    vb::dispatch::asyncGlobal([self, alive, archive, id = bundleID_, latest = latestVersion_, sha = sha1_,
                               size = fileSize_, oldPath = filePath_, was = installed_] {
        const InstallResult result = checkAndUnpack(archive, id, latest, sha, size, oldPath, was);
        vb::dispatch::asyncMain([self, alive, result, was] {
            const auto tool = self.lock();
            // The locked pointer keeps the tool alive to the end of the block, even if an observer
            // of the notifications below releases the last other owner.
            if (!tool || !alive.lock()) return;
            if (result.broken) {
                tool->postNotification(QString::fromLatin1(kDownloadToolFailNotification),
                                       {{QStringLiteral("error"), QStringLiteral("File broken")},
                                        {QStringLiteral("object"), tool->name_}});
            } else if (result.installedPath.isEmpty()) {
                tool->postNotification(QString::fromLatin1(kInstallToolFailNotification),
                                       {{QStringLiteral("object"), tool->name_}});
            } else {
                tool->finishInstall(result.installedPath, was);
            }
            // Reached after each of the three outcomes and last, so observers of the notifications
            // above still find downloading_ true.
            tool->endDownload();
        });
    });
}

void QxTool::finishInstall(const QString& installedPath, bool /*wasInstalled*/) {
    // Path, version and installed state are set before the notification, so its observers see a
    // complete installation.
    setFilePath(installedPath);
    setVersion(latestVersion_);
    setInstalled(true);
    sendExperience(experienceType(bundleID_));
    postNotification(QString::fromLatin1(kToolStateChangedNotification));
}

// Stops the transfer only: an archive already handed to the worker is still checked and installed.
// The service is destroyed at once, not on a later turn as in endDownload(), so this must not be
// called from within the service's own handler.
void QxTool::stopDownload() {
    if (downloader_) downloader_->stop();
    // Dropped before downloading_ changes, so a slot that answers the change by starting a new
    // download does not lose its new service here.
    downloader_.reset();
    setDownloading(false);
}

void QxTool::cleanDownload() {
    // The transfer is stopped before deleteArchive() removes the file it was writing.
    stopDownload();
    setDownProgress(0);
    deleteArchive();
}

void QxTool::postNotification(const QString& name, const QVariantMap& info) {
    vb::NotificationCenter::defaultCenter().postNotificationName(name, this, info);
}

// Identifiers outside the table give 0, and finishInstall() sends that value too.
int QxTool::experienceType(const QString& bundleIdentifier) {
    if (bundleIdentifier == QLatin1String("com.velbrin.toolbox.document")) return 21;
    if (bundleIdentifier == QLatin1String("com.velbrin.toolbox.file")) return 22;
    if (bundleIdentifier == QLatin1String("com.velbrin.toolbox.rest")) return 23;
    return 0;
}

// An empty function restores the default route through QxUserSystemClient. The new sender applies
// from the next report; one already copied by sendExperience() still runs.
void QxTool::setExperienceSender(std::function<void(int)> sender) {
    std::lock_guard lock(senderMutex);
    experienceSender() = std::move(sender);
}

// --- archive ---------------------------------------------------------------------------------------

void QxTool::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    // A null text leaves its key out while an empty one is written, which keeps the two apart in
    // the archive.
    const auto text = [&coder](const char* key, const QString& value) {
        if (!value.isNull()) coder.encode(QString::fromLatin1(key), value);
    };
    text("name", name_);
    text("latestVersion", latestVersion_);
    text("bundleID", bundleID_);
    text("descriptionStr", descriptionStr_);
    text("downLink", downLink_);
    text("filePath", filePath_);
    text("sha1", sha1_);
    text("temPath", temPath_);
    if (fileSize_) coder.encode(QStringLiteral("fileSize"), *fileSize_);
    if (!icon_.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon_.save(&buffer, "PNG");
        coder.encode(QStringLiteral("icon"), png);
    }
    // Stored in UTC, so the archived moment does not depend on the time zone of the machine that
    // wrote it.
    if (releaseDate_.isValid()) coder.encode(QStringLiteral("releaseDate"), releaseDate_.toUTC());
    text("iconLink", iconLink_);
    coder.encode(QStringLiteral("score"), score_);
    coder.encode(QStringLiteral("downProgress"), downProgress_);
    coder.encode(QStringLiteral("ratings"), qint64(ratings_));
}

std::shared_ptr<QxTool> QxTool::initWithCoder(vb::ArchiveDecoder& d) {
    // Created through make_shared because checkAndInstall() needs a shared owner. The fields are
    // filled directly, so decoding emits no propertyChanged. version_, installed_ and downloading_
    // are not archived and keep their initial values until a caller sets them.
    auto tool = std::make_shared<QxTool>();
    tool->name_ = d.string(QStringLiteral("name"));
    tool->latestVersion_ = d.string(QStringLiteral("latestVersion"));
    tool->bundleID_ = d.string(QStringLiteral("bundleID"));
    tool->descriptionStr_ = d.string(QStringLiteral("descriptionStr"));
    tool->downLink_ = d.string(QStringLiteral("downLink"));
    tool->filePath_ = d.string(QStringLiteral("filePath"));
    tool->sha1_ = d.string(QStringLiteral("sha1"));
    tool->temPath_ = d.string(QStringLiteral("temPath"));
    // Tested for presence first, so a size missing from the archive stays unknown instead of
    // becoming a number.
    if (d.contains(QStringLiteral("fileSize"))) tool->fileSize_ = d.integer(QStringLiteral("fileSize"));
    if (d.contains(QStringLiteral("icon"))) tool->icon_ = QImage::fromData(d.data(QStringLiteral("icon")));
    tool->releaseDate_ = d.date(QStringLiteral("releaseDate"));
    tool->iconLink_ = d.string(QStringLiteral("iconLink"));
    tool->score_ = d.real(QStringLiteral("score"));
    tool->downProgress_ = d.real(QStringLiteral("downProgress"));
    tool->ratings_ = qint32(d.integer(QStringLiteral("ratings")));
    // Asked once after the reads: a failed decoder yields null instead of a half-filled tool.
    if (d.failed()) return nullptr;
    return tool;
}

void QxTool::registerArchiveClass() { vb::registerArchiveClass<QxTool>(QString::fromLatin1(kArchiveClass)); }
