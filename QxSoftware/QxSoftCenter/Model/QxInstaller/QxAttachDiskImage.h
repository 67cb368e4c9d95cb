#pragma once
// Attaching and ejecting disk images for the installer, through the disk-image
// tool "/usr/bin/hdiutil" (a stand-in on this system; vb::task).
//
//   std::optional<QString> mountPoint = QxAttachDiskImage::attachDiskImageAtPath(image, {}, &error);
//   ...
//   QxAttachDiskImage::ejectAtPath(*mountPoint);
//
// Before attaching: "isencrypted" (an encrypted image's password is asked
// through the password prompt), then "imageinfo" (a licence agreement is
// agreed on the user's behalf: "Y", newline and a zero byte follow the
// password on standard input). The password reaches the tool only on standard
// input, its UTF-8 bytes and a zero byte, with "-stdinpass" as the last
// argument; it is never logged nor put in an error. An attach that succeeds
// without a mount point detaches what it attached and counts as failed.
// Blocking; any thread.

#include "qxsoftware_export.h"

#include "platform/task/task.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// An error of the attacher: domain "AppErrorDomain" and code -1, or the
// prompt's status (domain "NSOSStatusErrorDomain").
struct QXSOFTWARE_EXPORT QxAttachError {
    QString domain;
    int code = 0;
    QString description;
    QString failureReason;
    QString recoverySuggestion;
};

class QXSOFTWARE_EXPORT QxAttachDiskImage {
public:
    static constexpr const char* kTool = "/usr/bin/hdiutil";
    static constexpr const char* kErrorDomain = "AppErrorDomain";
    static constexpr const char* kStatusDomain = "NSOSStatusErrorDomain";

    // The request: kTool, command, path, options, and "-stdinpass" last with a
    // password, whose bytes and a zero byte are the standard input.
    static vb::task::Request hdiutilTaskWithCommand(const QString& command, const QString& path,
                                                    const QStringList& options, const std::optional<QString>& password);
    // Runs the command with "-plist" and reads its answer.
    static bool getDiskImagePropertyList(QVariantMap* plist, const QString& path, const QString& command,
                                         const std::optional<QString>& password, QxAttachError* error);
    static bool getDiskImageEncryptionStatus(bool* encrypted, const QString& path, QxAttachError* error);
    static bool getDiskImageSLAStatus(bool* licence, const QString& path, const std::optional<QString>& password,
                                      QxAttachError* error);
    // "Enter password to access <file name>" through the password prompt;
    // nothing when cancelled or empty.
    static std::optional<QString> promptUserForPasswordAtPath(const QString& path, QxAttachError* error);
    static bool attachDiskImageAtPath(const QString& path, const QStringList& options, std::optional<QString> password,
                                      QxAttachError* error, QString* mountPoint);
    // The attach with "-nobrowse"; the mount point or nothing.
    static std::optional<QString> attachDiskImageAtPath(const QString& path, std::optional<QString> password,
                                                        QxAttachError* error);
    // True only when the tool ends with 0 and writes nothing on standard error.
    static bool ejectAtPath(const QString& mountPoint);

    // The attach answer: after any leading text, "<?xml" through "</plist>";
    // the first "system-entities" entry with a "mount-point" (empty when
    // none); nothing when the answer holds no property list.
    struct Attached {
        QString mountPoint;
        QString firstDevice;  // "dev-entry" of the first entity
    };
    static std::optional<Attached> readAttachOutput(const QByteArray& output);
};
