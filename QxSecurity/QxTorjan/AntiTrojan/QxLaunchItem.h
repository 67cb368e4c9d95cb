#pragma once
// What the family checks read from launch items, application Info.plists and
// environment files, and how they decide whether a path named there may be
// removed. These files are outside input: any value may be missing, of another
// type, relative, or point anywhere through ".." and symbolic links.

#include "qxsecurity_export.h"

#include <QString>
#include <QVariant>

#include "platform/values/plist.h"

// The program a launch item starts: its "Program" text, or else the first
// element of its "ProgramArguments" array, with "~" expanded to the user's
// home. Null when the item is no dictionary or names no program as text.
QXSECURITY_EXPORT QString qxLaunchItemProgram(const QVariant& item);

// The "DYLD_INSERT_LIBRARIES" text of an environment: with `isEnvironmentFile`
// the dictionary itself ("environment.plist"), otherwise its "LSEnvironment"
// dictionary (an application's Info.plist). "~" expanded; null when absent or
// not text.
QXSECURITY_EXPORT QString qxInsertedLibraries(const QVariant& plist, bool isEnvironmentFile);

// The largest launch item, Info.plist or environment file read.
inline constexpr qint64 kMaxLaunchFileSize = 16 * 1024 * 1024;

// The property list in the file at a host path, read only when it is a plain
// file (or a link to one) of at most kMaxLaunchFileSize bytes: never a device
// or a pipe, which could block (qxReadRegularFile).
QXSECURITY_EXPORT vb::PlistResult qxReadPlainPlist(const QString& hostPath);

// "~" and "~/..." as the user's home (a Mac path); anything else unchanged.
QXSECURITY_EXPORT QString qxExpandTilde(const QString& path);

// A path named by an outside file, as the family checks see it.
struct QXSECURITY_EXPORT QxNamedPath {
    QString shown;           // the path to show: canonical when it could be resolved, else as named
    bool exists = false;     // something is there (an absolute path under the root)
    bool removable = false;  // it may be removed (see qxNamedPath)
};

// Resolves `named` (a Mac path, "~" already expanded): it is removable only
// when it is absolute, something is there, its canonical form (every link
// above its last component resolved, inside the system root) lies inside
// `folder`, and it is no symbolic link itself. `folder` is a clean Mac path.
QXSECURITY_EXPORT QxNamedPath qxNamedPath(const QString& named, const QString& folder);
