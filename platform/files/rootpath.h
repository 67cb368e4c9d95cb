#pragma once
// The system root: every absolute path that names the Mac's file system is
// resolved under one folder, VELBRIN_ROOT ("/" when unset). The login name of
// "/Users/<login>" is VELBRIN_USER (the account's login name when unset).
// No other code joins root paths by hand: it asks this service.
//
// "Mac path"  = the path as the Mac sees it, e.g. "/Applications/Mail.app".
// "host path" = where that lies on this machine, e.g. "/srv/mac/Applications/Mail.app".

#include "platform_files_export.h"

#include <QByteArray>
#include <QString>

namespace vb::root {

// The root folder on the host, without a trailing slash ("" stands for "/").
PLATFORM_FILES_EXPORT QString systemRoot();
// The login name used in "/Users/<login>".
PLATFORM_FILES_EXPORT QString loginName();

// Maps a Mac absolute path to the host. "~" and "~/..." name the user's home.
// A relative path is returned unchanged. ".." components never climb above the
// root: "/../../etc" maps to "<root>/etc".
PLATFORM_FILES_EXPORT QString hostPath(const QString& macPath);
// The reverse: a host path under the root back to its Mac path; a path outside
// the root answers an empty string.
PLATFORM_FILES_EXPORT QString macPath(const QString& hostPath);

// Mac paths of the well-known folders.
PLATFORM_FILES_EXPORT QString macHome();               // "/Users/<login>"
PLATFORM_FILES_EXPORT QString macProductFolder();      // "/Users/<login>/Library/Application Support/Velbrin"
PLATFORM_FILES_EXPORT QString macPreferencesFolder();  // "/Users/<login>/Library/Preferences"

// Host paths of the same folders.
PLATFORM_FILES_EXPORT QString home();
PLATFORM_FILES_EXPORT QString productFolder();
PLATFORM_FILES_EXPORT QString preferencesFolder();
// Host path of "~/Library/Preferences/<domain>.plist".
PLATFORM_FILES_EXPORT QString preferencesFile(const QString& domain);

// Re-reads VELBRIN_ROOT and VELBRIN_USER (the values are read once and cached;
// tests that change the environment call this).
PLATFORM_FILES_EXPORT void reload();
// Changes whenever reload() has run: a caller keeping a path made from the
// root asks this to know whether it still holds (cheaper than making it again).
PLATFORM_FILES_EXPORT quint64 generation();

// Makes `root` and `login` the process's VELBRIN_ROOT and VELBRIN_USER for as
// long as it lives (a null string unsets the variable), then restores both as
// they were; reloads the service both times. Environment variables are the
// process's: no other thread may switch the root at the same time.
class PLATFORM_FILES_EXPORT ScopedRoot {
public:
    ScopedRoot(const QString& root, const QString& login);
    ~ScopedRoot();
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

private:
    QByteArray oldRoot_, oldUser_;
    bool hadRoot_, hadUser_;
};

}  // namespace vb::root
