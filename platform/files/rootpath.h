#pragma once
// The system root: every absolute path that names the Mac's file system is
// resolved under one folder, VELBRIN_ROOT ("/" when unset). The login name of
// "/Users/<login>" is VELBRIN_USER (the account's login name when unset).
// No other code joins root paths by hand: it asks this service.
//
// "Mac path"  = the path as the Mac sees it, e.g. "/Applications/Mail.app".
// "host path" = where that lies on this machine, e.g. "/srv/mac/Applications/Mail.app".

#include <QString>

namespace vb::root {

// The root folder on the host, without a trailing slash ("" stands for "/").
QString systemRoot();
// The login name used in "/Users/<login>".
QString loginName();

// Maps a Mac absolute path to the host. "~" and "~/..." name the user's home.
// A relative path is returned unchanged. ".." components never climb above the
// root: "/../../etc" maps to "<root>/etc".
QString hostPath(const QString& macPath);
// The reverse: a host path under the root back to its Mac path; a path outside
// the root answers an empty string.
QString macPath(const QString& hostPath);

// Mac paths of the well-known folders.
QString macHome();                 // "/Users/<login>"
QString macProductFolder();        // "/Users/<login>/Library/Application Support/Velbrin"
QString macPreferencesFolder();    // "/Users/<login>/Library/Preferences"

// Host paths of the same folders.
QString home();
QString productFolder();
QString preferencesFolder();
// Host path of "~/Library/Preferences/<domain>.plist".
QString preferencesFile(const QString& domain);

// Re-reads VELBRIN_ROOT and VELBRIN_USER (the values are read once and cached;
// tests that change the environment call this).
void reload();

}  // namespace vb::root
