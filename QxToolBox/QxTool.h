#pragma once
// One downloadable tool of the toolbox's catalogue: its catalogue fields, the
// installed copy, and what the toolbox does with it: the version check, the
// icon (cached), the archive's download with its check, the installation into
// the tools folder, launching, uninstalling, stopping and cleaning a download.
//
//   tool->startDownload();        // download, check, install; notifications tell the end
//   if (tool->installed() && !tool->isLatestVersion()) ...
//
// Paths (`filePath`, `temPath`) are Mac paths under the system root. An
// installed tool is one bundle directly in "/Applications/VelbrinTools"; its
// archives come into "/Applications/VelbrinTools/Download".
//
// Download: the archive's MD5 (QxWebUtility::hashFile kind 1, lower-case hex)
// must equal `sha1` (the catalogue's "md5_file") exactly, and its size must
// equal `fileSize` when the catalogue gave one; otherwise it is "File broken",
// deleted and never unpacked. The archive is unpacked into a fresh private
// folder inside "Download"; only the bundle with the tool's identifier and
// version moves into the tools folder, and the private folder goes.
// Deletions (uninstall, an update's old copy) touch only a bundle whose
// identifier is the tool's, reached canonically and not through a link; an
// update replaces a copy only inside the tools folder. A stored `temPath` is
// used only inside "Download".
//
// Threads: main thread only. The digest and the unpacking run on a worker;
// the fields change and the notifications go out on the main thread. Each
// change of a field emits propertyChanged with the field's name.
//
// Notifications (default centre, object: the tool):
//   "kToolStateChangedNotification"   installed or uninstalled
//   "kDownloadToolFailNotification"   "error": reason, "object": name
//   "kInstallToolFailNotification"    "object": name

#include "qxtoolbox_export.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "platform/log/result.h"
#include "platform/values/archive.h"

class QxDownloadWebService;
class QxWebService;

inline constexpr const char* kToolArrayChangedNotification = "kToolArrayChangedNotification";
inline constexpr const char* kToolStateChangedNotification = "kToolStateChangedNotification";
inline constexpr const char* kDownloadToolFailNotification = "kDownloadToolFailNotification";
inline constexpr const char* kInstallToolFailNotification = "kInstallToolFailNotification";

class QXTOOLBOX_EXPORT QxTool : public QObject, public vb::Archivable, public std::enable_shared_from_this<QxTool> {
    Q_OBJECT

public:
    static constexpr const char* kArchiveClass = "QxTool";
    // Mac paths of the tools folder and its download folder.
    static QString toolsFolder();
    static QString downloadFolder();
    // The ditto program the archives are unpacked with.
    static constexpr const char* kDittoPath = "/usr/bin/ditto";

    QxTool();
    ~QxTool() override;

    // --- catalogue fields and state ---------------------------------------------------
    QString name() const { return name_; }
    QString latestVersion() const { return latestVersion_; }
    QString bundleID() const { return bundleID_; }
    QString descriptionStr() const { return descriptionStr_; }
    QString downLink() const { return downLink_; }
    QString filePath() const { return filePath_; }
    QString temPath() const { return temPath_; }
    QString sha1() const { return sha1_; }
    std::optional<qint64> fileSize() const { return fileSize_; }
    QImage icon() const { return icon_; }
    QDateTime releaseDate() const { return releaseDate_; }
    double score() const { return score_; }
    qint32 ratings() const { return ratings_; }
    double downProgress() const { return downProgress_; }
    QString iconLink() const { return iconLink_; }
    QString version() const { return version_; }
    bool installed() const { return installed_; }
    bool downloading() const { return downloading_; }

    void setName(const QString& v);
    void setLatestVersion(const QString& v);
    void setBundleID(const QString& v);
    void setDescriptionStr(const QString& v);
    void setDownLink(const QString& v);
    void setFilePath(const QString& v);
    void setTemPath(const QString& v);
    void setSha1(const QString& v);
    void setFileSize(std::optional<qint64> v);
    void setIcon(const QImage& v);
    void setReleaseDate(const QDateTime& v);
    void setScore(double v);
    void setRatings(qint32 v);
    void setDownProgress(double v);
    void setIconLink(const QString& v);
    void setVersion(const QString& v);
    void setInstalled(bool v);
    void setDownloading(bool v);

    // --- what the toolbox does ------------------------------------------------------------
    // The installed version is at least the catalogue's: components compared
    // as integers, a missing one counting as 0 ("1.5" is older than "1.5.1").
    // True without `latestVersion`, false without `version`.
    bool isLatestVersion() const;
    // The icon from the cache "com.velbrin.toolbox.imageCache" by `iconLink`,
    // else the default icon while `iconLink` is fetched.
    void downIcon();
    // Activates the running application, or starts it with the main
    // application's bundle identifier and this process's id as arguments.
    void launch();
    // Deletes the application (see above) and the archive; posts the state.
    // A bundle that could not be deleted (whole or in part) leaves the tool
    // installed, with whyKept() saying why.
    void uninstall();
    // Why the last uninstall() kept the tool's bundle; empty when it did not.
    QString whyKept() const { return whyKept_; }
    void startDownload();
    // The running download's handler. An error other than "file exists" is
    // posted as a failed download; a call that is finished all the same (or
    // a file that exists) goes on to the digest check, so that no archive is
    // installed unchecked and a broken one is deleted.
    void handleDownload(const vb::Error* error, double progress, bool finished);
    void stopDownload();
    void cleanDownload();
    // Posts `name` on the default centre with this tool as object.
    void postNotification(const QString& name, const QVariantMap& info = {});

    // The tool left the catalogue: its download stops, and its application is
    // deleted when it lies in the tools folder (a copy elsewhere stays).
    void removeFromCatalogue();

    // The image resource "defaultIcon" of the toolbox, loaded once.
    static QImage defaultIcon();

    // The installation's experience type: 21, 22, 23 for the three tools of
    // the maker's table, 0 for any other.
    static int experienceType(const QString& bundleIdentifier);
    // Where installations send their experience (QxUserSystemClient's
    // sendUserAction by default); a null function restores the default.
    static void setExperienceSender(std::function<void(int type)> sender);

    // --- archive ---------------------------------------------------------------------------------
    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClass); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxTool> initWithCoder(vb::ArchiveDecoder& decoder);
    static void registerArchiveClass();

signals:
    void propertyChanged(const QString& key);

private:
    void checkAndInstall(const QString& archive);
    void finishInstall(const QString& installedPath, bool wasInstalled);
    void endDownload();
    // Deletes the installed copy when it is the tool's bundle (and, when
    // `onlyToolsFolder`, lies in the tools folder). False when the bundle is
    // there and could not be deleted (whole or in part), with whyKept_ set.
    [[nodiscard]] bool deleteInstalledCopy(bool onlyToolsFolder);
    void deleteArchive();

    QString name_, latestVersion_, bundleID_, descriptionStr_, downLink_, filePath_, temPath_, sha1_, iconLink_,
        version_, whyKept_;
    std::optional<qint64> fileSize_;
    QImage icon_;
    QDateTime releaseDate_;
    double score_ = 0;
    qint32 ratings_ = 0;
    double downProgress_ = 0;
    bool installed_ = false;
    bool downloading_ = false;

    std::unique_ptr<QxDownloadWebService> downloader_;
    std::unique_ptr<QxWebService> iconService_;
    bool iconDownloadingFlag_ = false;
    std::shared_ptr<int> alive_;  // gone with the tool: work on the worker hands back nothing then
};
