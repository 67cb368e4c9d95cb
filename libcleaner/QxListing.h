#pragma once
// Folder listings and containment checks shared by the path tables and the
// application scan. Folders are given as Mac paths; the disk is read through
// the system root.

#include <QString>
#include <QStringList>
#include <optional>
#include "libcleaner_export.h"

namespace qxlisting {

// Names of the entries of a Mac folder in the file system's order, hidden ones
// included ("." and ".." left out); nullopt when the folder cannot be listed.
// With `insideOnly`, an entry that is a symbolic link whose target lies outside
// the folder (or cannot be told) is left out.
LIBCLEANER_EXPORT std::optional<QStringList> list(const QString& macFolder, bool insideOnly = false);

// The host path with every link resolved. Parts that do not exist are kept as
// written below the resolved part that does; a dangling link is followed by its
// target's text. "" for a loop of links.
LIBCLEANER_EXPORT QString resolvedHostPath(const QString& hostPath);

// True when `path` is `base` or lies below it, by whole components. Both are
// clean absolute paths of the same space.
LIBCLEANER_EXPORT bool liesUnder(const QString& path, const QString& base);

// True when the Mac path, with every link resolved on the disk, still lies under
// the Mac folder `macBase` (also resolved).
LIBCLEANER_EXPORT bool staysInside(const QString& macPath, const QString& macBase);

// Mac path joins: "a" + "b" -> "a/b", keeping one slash.
LIBCLEANER_EXPORT QString join(const QString& base, const QString& name);

}  // namespace qxlisting
