#pragma once
// The session's login items: the programs the Mac opens when the user logs in.
//
// They are kept where the Mac keeps them, in the user's login-items preference
// file under the system root ("~/Library/Preferences/com.apple.loginitems.plist",
// dictionary "SessionItems", array "CustomListItems"). An item we write holds
// "Name" (the display name) and "URL" (a file URL of the item's path); items
// written by others are kept as they are, and an item without a readable "URL"
// does not resolve to a path.
//
// One program may be mirrored into the running Linux session: while it is a
// login item, an XDG autostart entry ("<entry>.desktop" in
// $XDG_CONFIG_HOME/autostart, ~/.config/autostart when unset) starts its
// executable. No other item ever reaches the Linux session.

#include "platform_launchservices_export.h"

#include <QList>
#include <QString>

#include <optional>

namespace vb::loginitems {

struct PLATFORM_LAUNCHSERVICES_EXPORT LoginItem {
    QString displayName;  // "Name", or the last component of the path when absent
    QString path;         // the path the item resolves to; empty when it does not resolve
    bool resolves() const { return !path.isEmpty(); }
};

// Host path of the login-items file under the system root.
PLATFORM_LAUNCHSERVICES_EXPORT QString loginItemsFile();

// The items in order. An absent file is an empty list; a file that cannot be
// read as a property list (or whose "SessionItems" is not a dictionary) is no
// list at all (std::nullopt), and the calls below then change nothing.
PLATFORM_LAUNCHSERVICES_EXPORT std::optional<QList<LoginItem>> snapshot();

// Appends the item for `path` (display name: the path's last component) as the
// last item; an item already resolving to `path` is moved to the end rather than
// repeated. False when the file cannot be read or written.
PLATFORM_LAUNCHSERVICES_EXPORT bool insertLast(const QString& path);
// Removes every item resolving to `path`; true when the file is as asked
// afterwards (also when there was no such item).
PLATFORM_LAUNCHSERVICES_EXPORT bool remove(const QString& path);

// The program mirrored into the Linux session: the bundle path used for its
// login item, the host path of the executable to start, and the entry's name.
struct PLATFORM_LAUNCHSERVICES_EXPORT MirroredProgram {
    QString bundlePath;
    QString executable;
    QString entryName;
};
// Sets (or, with an empty bundle path, clears) the mirrored program. Inserting
// or removing its login item writes or removes its autostart entry.
PLATFORM_LAUNCHSERVICES_EXPORT void setMirroredProgram(const MirroredProgram& program);
PLATFORM_LAUNCHSERVICES_EXPORT MirroredProgram mirroredProgram();

// Host folder of the session's autostart entries.
PLATFORM_LAUNCHSERVICES_EXPORT QString autostartFolder();
// Host path of the entry file for `entryName`.
PLATFORM_LAUNCHSERVICES_EXPORT QString autostartEntryFile(const QString& entryName);
// The text of an autostart entry that starts `executable` (quoted for the
// entry's Exec key, so spaces, quotes and "%" in the path stay literal).
PLATFORM_LAUNCHSERVICES_EXPORT QString autostartEntryText(const QString& name, const QString& executable);

}  // namespace vb::loginitems
