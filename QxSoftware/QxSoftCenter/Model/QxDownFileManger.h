#pragma once
// The list of files the software centre downloaded, and the download folder
// every download is written into.
//
//   auto& files = QxDownFileManger::sharedManger();
//   QxInstallSoftList list = files.downItemArray();   // newest download first
//   if (!files.removeSoft(list.first())) ...            // the file stays, listed
//
// One entry per bundle identifier is kept in the software centre's store
// (QxConfigManager, key "kQxDownFileStoreKey"): {"bundleid", "name",
// "version", "filePath" (Mac path), "downDate" (seconds since 1970),
// "fileSize"}; the records' icons are kept as PNG data in the icon cache
// "com.velbrin.software.icon" under the bundle identifier. At start the
// entries become records again (every state flag off). A finished download
// (QxInstallSoftChangedNotification of a record that is downFinish) replaces
// the entry and the listed record of its identifier. Every change of the list
// is posted as QxDownFileMangerChangedNotification (object: the list; user
// information {QxDownFileMangerListKey: the list} unless it is empty).
//
// The download folder is "kQxDownFilePath" of the main application's
// defaults, else "~/Downloads". Only files that lie, canonically and not
// through a link, inside it are listed, moved or deleted: an entry pointing
// elsewhere is dropped at start. A new folder chosen with setDownPath is kept
// under "kQxDownFilePath", so the list finds its files there after a restart.
// Main thread only.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "platform/log/result.h"

#include <QString>
#include <QVariantMap>
#include <optional>

class QxConfigManager;
namespace vb {
class UserDefaults;
}

class QXSOFTWARE_EXPORT QxDownFileManger {
public:
    static constexpr const char* kStoreKey = "kQxDownFileStoreKey";
    static constexpr const char* kDownPathKey = "kQxDownFilePath";
    static constexpr const char* kDefaultsDomain = "com.velbrin.tarvon";
    static constexpr const char* kIconFolder = "com.velbrin.software.icon";

    // The process's list: made and loaded on first use, or the one installed now.
    static QxDownFileManger& sharedManger();
    // A list over `store` and the main application's `defaults` (the shared
    // ones when null), with the icons in `icons` (the icon cache when
    // nothing); installed as the shared list while it lives when `install`.
    QxDownFileManger(QxConfigManager* store = nullptr, vb::UserDefaults* defaults = nullptr,
                     std::optional<QxWebDataCache> icons = std::nullopt, bool install = false);
    ~QxDownFileManger();
    QxDownFileManger(const QxDownFileManger&) = delete;
    QxDownFileManger& operator=(const QxDownFileManger&) = delete;

    // The download folder (Mac path).
    QString downPath() const { return downPath_; }
    // Makes the existing folder the download folder and moves the listed
    // files there, each keeping its name; a file whose name is taken there
    // stays where it was. When a file fails to move, the files moved so far go
    // back, the folder stays the old one and the failure is answered (and logged).
    vb::Result<void> setDownPath(const QString& folder);
    // The listed records, newest download first.
    QxInstallSoftList downItemArray() const;
    // Deletes the record's downloaded file and the entry of its identifier. A
    // file that is there and cannot be deleted keeps its record and entry, and
    // the failure is answered (and logged).
    vb::Result<void> removeSoft(const QxInstallSoftRef& soft);
    // Drops the records whose file is gone (their entries go at the next start).
    void refresh();
    bool loading() const { return false; }

    // True when the Mac path lies, canonically and not through a link, inside
    // the download folder (not the folder itself).
    bool liesInDownPath(const QString& macPath) const;
    // Deletes the file at the Mac path when it lies inside the download
    // folder; false when it does not or could not be deleted.
    bool removeFileInDownPath(const QString& macPath) const;

    // Record -> entry (nothing unless identifier, name, version and file are
    // set; keeps the icon), entry -> record (nothing unless the four texts are
    // there and the file exists inside the download folder).
    std::optional<QVariantMap> convertSoftToDictionary(const QxInstallSoft& soft);
    QxInstallSoftRef convertDictionaryToSoft(const QVariantMap& entry) const;

    const QVariantMap& storeInfo() const { return storeInfo_; }

private:
    void createSoftList();
    void storeSoftListInfo();
    void installSoftChanged(const QxSoft* object);
    void postDownChangedNotification();

    QxConfigManager& store_;
    vb::UserDefaults& defaults_;
    std::optional<QxWebDataCache> dataCache_;
    QVariantMap storeInfo_;
    QxInstallSoftList downItemArray_;
    QString downPath_;
    bool installed_ = false;
};
