#pragma once
// The toolbox's key-value store, one property list under the system root (XML,
// or binary when a text holds a character XML cannot carry):
// "~/Library/Preferences/com.velbrin.toolboxinfo.plist", whose root dictionary
// holds every key. The catalogue keeps "ConfTools" and "ConfVersion" there,
// the rating form "GradedTools".
//
//   QxBoxStoreManager::sharedManager()->storeData(QStringLiteral("13"), "ConfVersion");
//   QVariant version = QxBoxStoreManager::sharedManager()->dataFromKey("ConfVersion");
//
// The file is read once, when the store is made (missing, unreadable or not a
// dictionary: an empty store), and rewritten whole and atomically on every
// store. Safe from any thread: stores are taken one at a time, and each
// rewrite holds every key stored before it.
//
// The zip functions run the given ditto tool (callers pass "/usr/bin/ditto")
// with an argument vector, never a shell, wait for it and answer true exactly
// when it exits with status 0:
//   compressToZipFile:     -c -k -X --rsrc --noacl SOURCE ARCHIVE
//   uncompressFromZipFile: -x -k --rsrc ARCHIVE FOLDER
// Paths are Mac paths (the ditto stand-in resolves them under the root).

#include "qxtoolbox_export.h"

#include "platform/values/plist.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

class QXTOOLBOX_EXPORT QxBoxStoreManager {
public:
    static constexpr const char* kDomain = "com.velbrin.toolboxinfo";

    // The process's store, made on first use (thread-safe).
    static QxBoxStoreManager* sharedManager();
    // A store over the host file `file` (tests).
    explicit QxBoxStoreManager(QString file);
    QxBoxStoreManager(const QxBoxStoreManager&) = delete;
    QxBoxStoreManager& operator=(const QxBoxStoreManager&) = delete;

    // Sets `key` to `value` and rewrites the file. A null key, or a value that
    // is invalid or no property-list value, changes nothing. A failed write is
    // logged; the value stays in memory.
    void storeData(const QVariant& value, const QString& key);
    // The stored value, or an invalid QVariant (also for a null key).
    QVariant dataFromKey(const QString& key) const;

    QString filePath() const { return file_; }

private:
    const QString file_;
    mutable std::mutex mutex_;
    QVariantMap info_;
    vb::PlistWriteBack writeBack_;
};

QXTOOLBOX_EXPORT bool compressToZipFile(const QString& toolPath, const QString& sourcePath, const QString& archivePath);
QXTOOLBOX_EXPORT bool uncompressFromZipFile(const QString& toolPath, const QString& archivePath,
                                            const QString& destinationFolder);
