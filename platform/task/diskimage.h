#pragma once
// Disk images and packages on this system, and the stand-ins that read them:
//
//   /usr/bin/hdiutil isencrypted IMAGE -plist
//   /usr/bin/hdiutil imageinfo IMAGE -plist [-stdinpass]
//   /usr/bin/hdiutil attach IMAGE -plist -puppetstrings [-nobrowse] [-stdinpass]
//   /usr/bin/hdiutil eject MOUNTPOINT-OR-DEVICE
//   /usr/sbin/installer -pkg PACKAGE -target LocalSystem
//
// An image is an ISO 9660 file system (read with libarchive), optionally
// sealed in an envelope of our own: "VBENCIMG", a 16-byte salt, the PBKDF2
// (HMAC-SHA-256) round count as 4 bytes big-endian, a 12-byte nonce, the
// 16-byte tag, then the ISO encrypted with AES-256-GCM under the derived key.
// An image carries a licence when its ISO holds kLicenceMember. Mac image
// formats are refused (status 1 and a message).
//
// With "-stdinpass" the password is standard input up to its first zero byte.
// Attaching a licensed image needs "Y" and a newline next on standard input
// (the caller agrees on the user's behalf). "attach" unpacks the image
// read-only into a free folder "/Volumes/<volume name>" under the root and
// prints a line of progress, then a property list whose "system-entities"
// hold "dev-entry" and "mount-point". "eject" removes only a folder that
// "attach" made in this process, named by its mount point or device entry.
//
// "installer" installs a flat package (a xar archive with "PackageInfo" and a
// gzip'd cpio "Payload", or components "<name>.pkg/" holding them): each
// payload is unpacked at its "install-location" under the root, which must lie
// in "/Applications", "/Library" or the user's home. Package scripts are never
// run. Status 0 only when every payload landed.
//
// Unpacking follows extract.h: nothing lands outside its folder.

#include "platform_task_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include "platform/task/task.h"

namespace vb::task {

inline constexpr char kLicenceMember[] = ".SoftwareLicense.txt";
inline constexpr char kEnvelopeMagic[] = "VBENCIMG";

// Seals an ISO image under the password (imagemaker); empty on failure.
PLATFORM_TASK_EXPORT QByteArray sealImage(const QByteArray& iso, const QByteArray& password, quint32 rounds = 200000);
// Opens a sealed image; nullopt for a wrong password or a damaged envelope.
PLATFORM_TASK_EXPORT std::optional<QByteArray> openSealedImage(const QByteArray& sealed, const QByteArray& password);

PLATFORM_TASK_EXPORT Outcome hdiutil(const Request& request);
PLATFORM_TASK_EXPORT Outcome installer(const Request& request);

}  // namespace vb::task
