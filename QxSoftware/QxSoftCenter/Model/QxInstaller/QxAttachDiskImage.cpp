/*
 * Runs the hdiutil tool to attach and eject disk images and reads the property lists it prints. An
 * attach goes in steps: if no password was given, the image is checked for encryption and the user
 * is prompted when needed; then its licence property is read; then the attach command runs and its
 * output is searched for a mount point. Each step needs the one before it, and the first that
 * fails ends the attach. Failed queries fill the caller's error, while a failed attach run only
 * returns false.
 */
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAttachDiskImage.h"

#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/task/authorization.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QFileInfo>
#include <QVariantList>

namespace {

QxAttachError appError(const QString& description, const QString& reason, const QString& suggestion) {
    return {QString::fromLatin1(QxAttachDiskImage::kErrorDomain), -1, description, reason, suggestion};
}

void fill(QxAttachError* out, const QxAttachError& error) {
    if (out) *out = error;
}

}  // namespace

vb::task::Request QxAttachDiskImage::hdiutilTaskWithCommand(const QString& command, const QString& path,
                                                            const QStringList& options,
                                                            const std::optional<QString>& password) {
    vb::task::Request request;
    request.program = QString::fromLatin1(kTool);
    request.arguments = QStringList{command, path} + options;
    // The password travels by standard input, which keeps it out of the argument list that other
    // processes can see. -stdinpass reads up to a NUL byte, so one is appended. A password that is
    // present but empty still adds the option and a lone NUL.
    if (password) {
        request.arguments.append(QStringLiteral("-stdinpass"));
        request.input = password->toUtf8();
        request.input.append('\0');
    }
    return request;
}

bool QxAttachDiskImage::getDiskImagePropertyList(QVariantMap* plist, const QString& path, const QString& command,
                                                 const std::optional<QString>& password, QxAttachError* error) {
    const auto outcome = vb::task::run(hdiutilTaskWithCommand(command, path, {QStringLiteral("-plist")}, password));
    QString reason;
    // No outcome at all and a non-zero exit code are reported alike.
    if (!outcome || outcome->exitCode != 0) {
        reason = QXLOCALESTRING("hdiutil ended abnormally.");
    } else {
        const vb::PlistResult read = vb::readPlist(outcome->output);
        if (read.ok() && vb::read::isDictionary(read.value)) {
            if (plist) *plist = read.value.toMap();
            return true;
        }
        reason = QXLOCALESTRING("hdiutil output is not a property list.");
    }
    fill(error, appError(QXLOCALESTRING("Error executing hdiutil command"), reason, reason));
    return false;
}

bool QxAttachDiskImage::getDiskImageEncryptionStatus(bool* encrypted, const QString& path, QxAttachError* error) {
    QVariantMap answer;
    // Asked without a password, because the answer decides whether one is needed.
    if (!getDiskImagePropertyList(&answer, path, QStringLiteral("isencrypted"), std::nullopt, error)) return false;
    const QVariant value = answer.value(QStringLiteral("encrypted"));
    // A missing key is an error and not "unencrypted"; otherwise the attach would go on without
    // asking for a password.
    if (!value.isValid()) {
        fill(error, appError(QXLOCALESTRING("Failed to get encryption property"), {},
                             QXLOCALESTRING("Check that \"/usr/bin/hdiutil isencrypted\" is functioning correctly.")));
        return false;
    }
    if (encrypted) *encrypted = value.toBool();
    return true;
}

bool QxAttachDiskImage::getDiskImageSLAStatus(bool* licence, const QString& path,
                                              const std::optional<QString>& password, QxAttachError* error) {
    QVariantMap answer;
    if (!getDiskImagePropertyList(&answer, path, QStringLiteral("imageinfo"), password, error)) return false;
    // A missing "Properties" gives an empty map, so the one validity test below covers the absence
    // of either key.
    const QVariant value =
        answer.value(QStringLiteral("Properties")).toMap().value(QStringLiteral("Software License Agreement"));
    if (!value.isValid()) {
        fill(error, appError(QXLOCALESTRING("Failed to get SLA property"), {},
                             QXLOCALESTRING("Check that \"/usr/bin/hdiutil imageinfo\" is functioning correctly.")));
        return false;
    }
    if (licence) *licence = value.toBool();
    return true;
}

std::optional<QString> QxAttachDiskImage::promptUserForPasswordAtPath(const QString& path, QxAttachError* error) {
    const QString prompt =
        QXLOCALESTRING("Enter password to access %@").replace(QStringLiteral("%@"), QFileInfo(path).fileName());
    const std::optional<QString> password = vb::task::askImagePassword(prompt);
    if (!password) {
        fill(error, {QString::fromLatin1(kStatusDomain),
                     vb::task::kAuthorizationCanceled,
                     QXLOCALESTRING("Authorization did not return a password."),
                     {},
                     {}});
        return std::nullopt;
    }
    // An empty entry also ends the attach but leaves the error untouched, so callers must go by
    // the return value.
    if (password->isEmpty()) return std::nullopt;
    return password;
}

std::optional<QxAttachDiskImage::Attached> QxAttachDiskImage::readAttachOutput(const QByteArray& output) {
    // Only the part from "<?xml" through "</plist>" is parsed, since the output may hold other
    // text around it. With start 40 and end 500, the 8 characters of the closing tag make it 500 +
    // 8 - 40 = 468 bytes.
    const qsizetype start = output.indexOf("<?xml");
    if (start < 0) return std::nullopt;
    const qsizetype end = output.indexOf("</plist>", start);
    if (end < 0) return std::nullopt;
    const vb::PlistResult read = vb::readPlist(output.mid(start, end + qsizetype(sizeof("</plist>") - 1) - start));
    if (!read.ok() || !vb::read::isDictionary(read.value)) return std::nullopt;
    Attached attached;
    const QVariantList entities = read.value.toMap().value(QStringLiteral("system-entities")).toList();
    for (const QVariant& entity : entities) {
        const QVariantMap item = entity.toMap();
        // Keeps the first device named, up to the entity with the mount point. For /dev/disk2
        // without a mount point and then /dev/disk2s1 at /Volumes/App, the result is /dev/disk2
        // and /Volumes/App.
        if (attached.firstDevice.isEmpty()) attached.firstDevice = item.value(QStringLiteral("dev-entry")).toString();
        const QString mountPoint = item.value(QStringLiteral("mount-point")).toString();
        if (!mountPoint.isEmpty()) {
            attached.mountPoint = mountPoint;
            break;
        }
    }
    return attached;
}

bool QxAttachDiskImage::attachDiskImageAtPath(const QString& path, const QStringList& options,
                                              std::optional<QString> password, QxAttachError* error,
                                              QString* mountPoint) {
    if (!password) {
        bool encrypted = false;
        if (!getDiskImageEncryptionStatus(&encrypted, path, error)) return false;
        if (encrypted) {
            password = promptUserForPasswordAtPath(path, error);
            if (!password) return false;
        }
    }
    bool licence = false;
    if (!getDiskImageSLAStatus(&licence, path, password, error)) return false;

    // The password comes first in the input and the licence answer after it: for "pw" the bytes
    // are "pw", NUL, "Y", newline, NUL. Without a password the input holds the answer alone.
    vb::task::Request request = hdiutilTaskWithCommand(
        QStringLiteral("attach"), path,
        QStringList{QStringLiteral("-plist"), QStringLiteral("-puppetstrings")} + options, password);
    // The licence is agreed on the user's behalf.
    if (licence) request.input.append(QByteArray("Y\n", 2)).append('\0');
    const auto outcome = vb::task::run(request);
    if (!outcome || outcome->exitCode != 0) return false;
    const std::optional<Attached> attached = readAttachOutput(outcome->output);
    if (!attached) return false;
    // The device entry stands in for the missing mount point as the eject target.
    if (attached->mountPoint.isEmpty()) {
        // Attached without a place to install from: detach it again.
        if (!attached->firstDevice.isEmpty()) ejectAtPath(attached->firstDevice);
        vb::log("disk image attached without a mount point: %s", qPrintable(QFileInfo(path).fileName()));
        return false;
    }
    if (mountPoint) *mountPoint = attached->mountPoint;
    return true;
}

std::optional<QString> QxAttachDiskImage::attachDiskImageAtPath(const QString& path, std::optional<QString> password,
                                                                QxAttachError* error) {
    // Emptied first, so that a failure which sets no error does not leave an earlier call's text
    // behind.
    if (error) *error = {};
    QString mountPoint;
    if (!attachDiskImageAtPath(path, {QStringLiteral("-nobrowse")}, std::move(password), error, &mountPoint))
        return std::nullopt;
    return mountPoint;
}

bool QxAttachDiskImage::ejectAtPath(const QString& mountPoint) {
    const auto outcome = vb::task::run(hdiutilTaskWithCommand(QStringLiteral("eject"), mountPoint, {}, std::nullopt));
    // Anything on the error output counts as a failure, even with exit code 0.
    return outcome && outcome->exitCode == 0 && outcome->errors.isEmpty();
}
