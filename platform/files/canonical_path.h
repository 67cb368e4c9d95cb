#pragma once
// Where a Mac path really leads on the disk, without leaving the system root.
//
//   auto real = vb::root::canonicalPath(pathFromSomeFile);
//   if (real && !real->isSymLink && vb::root::liesInside(real->macPath, folder)) ...
//
// A path read from a file (a launch item, a property list) may climb with "..",
// pass through symbolic links or end in one. canonicalPath() resolves every
// link above the last component on the host and answers the Mac path that the
// result stands for; the last component is kept as named (it is what a removal
// or a move acts on), and whether it is itself a link is reported.

#include "platform_files_export.h"

#include <QString>

#include <optional>

namespace vb::root {

struct PLATFORM_FILES_EXPORT CanonicalPath {
    QString macPath;         // clean absolute Mac path, links above the last component resolved
    QString hostPath;        // the same on the host (vb::root::hostPath of macPath)
    bool exists = false;     // something (file, folder or link) is there
    bool isSymLink = false;  // the last component is a symbolic link
};

// nullopt when the path is not absolute (nor "~..."), when the folder that
// holds it does not exist, or when that folder resolves to a place outside the
// system root, and for escaped text (platform/files/host_names.h), whose host
// path cannot be given as text. The root itself answers "/".
PLATFORM_FILES_EXPORT std::optional<CanonicalPath> canonicalPath(const QString& macPath);

// True when the clean absolute Mac path `path` is `folder` or lies below it,
// by whole components ("/a/bc" is not inside "/a/b").
PLATFORM_FILES_EXPORT bool liesInside(const QString& path, const QString& folder);

}  // namespace vb::root
