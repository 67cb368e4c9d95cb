#pragma once
// The quarantine: hits the user quarantines are moved into the folder
// "trojan_Quarantine" of the product folder under a free name, and recorded in
// "info.list" there, an XML property list whose root is an array of records:
//
//   { "filePath": string (where the file lies in the folder),
//     "fileSize": integer, "trojanName": string,
//     "originalPath": string (where it was, and where a restore puts it),
//     "fileMode": integer (its permission bits before quarantine) }
//
// An empty value is left out. A quarantined file loses its write and execute
// bits; a restore gives it its mode back. The list is rewritten whole and
// atomically after every change.
//
// "info.list" is a file the user can alter: a record whose file is not a
// direct child of the quarantine folder is dropped when the list is read, and
// checked again before every move or removal, so no record can move or delete
// anything elsewhere. A restore goes only to a path where nothing exists yet,
// and never through a symbolic link at the target. Paths are Mac paths. Main
// thread only.

#include "qxsecurity_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "platform/values/plist.h"

class QXSECURITY_EXPORT QxQuarantineFileItem {
public:
    QxQuarantineFileItem() = default;
    explicit QxQuarantineFileItem(const QVariantMap& dict);  // initWithDict:
    QVariantMap convertToDict() const;

    QString filePath;
    uint64_t fileSize = 0;
    QString trojanName;
    QString originalPath;
    uint32_t fileMode = 0;  // 0: not known (a restore leaves the mode as it is)
};
using QxQuarantineFileItemRef = std::shared_ptr<QxQuarantineFileItem>;

class QXSECURITY_EXPORT QxQuarantineFileManager {
public:
    static constexpr const char* kFolderName = "trojan_Quarantine";
    static constexpr const char* kListName = "info.list";
    // The time of day in the user's locale, medium style ("10:15:30 AM").
    using TimeText = std::function<QString()>;

    // The manager of the product folder's quarantine (made once, thread-safely).
    static QxQuarantineFileManager& sharedManager();
    // A manager of the quarantine folder `folder` (a Mac path whose parent
    // exists; tests give the time text). Makes the folder when missing and
    // reads its list.
    explicit QxQuarantineFileManager(const QString& folder, TimeText timeText = {});
    QxQuarantineFileManager(const QxQuarantineFileManager&) = delete;
    QxQuarantineFileManager& operator=(const QxQuarantineFileManager&) = delete;

    // The records of a list's bytes whose files are direct children of the
    // (canonical, Mac) folder; anything else is left out.
    static QList<QxQuarantineFileItemRef> itemsFromPlist(const QByteArray& bytes, const QString& folder);

    // The manager's own list; callers may sort it, not add or remove.
    QList<QxQuarantineFileItemRef>& allQuarantineItems() { return items_; }

    // Moves the hit's file into the folder and records it; false (nothing
    // recorded) when the move failed, or when the list could not be saved (the
    // file is moved back).
    bool addQuarantineItem(const QxTorjanResultItems& hit);
    // Moves the file back; the record is dropped only when it is back. False
    // also when the list could not be saved after.
    bool recoverItem(const QxQuarantineFileItemRef& item);
    // Deletes the file; the record is dropped only when the file is gone.
    // False also when the list could not be saved after.
    [[nodiscard]] bool removeItem(const QxQuarantineFileItemRef& item);
    // Forgets every record; the files stay.
    [[nodiscard]] bool removeAllItem();
    // Writes the list "info.list" (in the binary form when a name holds a
    // character XML cannot carry); false when it could not be written.
    [[nodiscard]] bool saveQuarantineInfoList();

    QString folder() const { return folder_; }

private:
    bool isQuarantinedFile(const QString& path) const;
    QString freeName(const QString& originalPath) const;

    QString folder_;  // canonical Mac path
    TimeText timeText_;
    QList<QxQuarantineFileItemRef> items_;
    vb::PlistWriteBack writeBack_;  // the list file's bound
};
