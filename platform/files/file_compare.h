#pragma once
// Deep content comparison of two host paths (escaped text, host_names.h), as the file manager's
// contentsEqualAtPath:andPath: answers it.
//
// Two paths are equal when they are of the same kind and:
// - regular files: same length and same bytes;
// - symbolic links: same target text (the links are compared, never followed,
//   also at the top);
// - folders: the same set of names, each pair equal in turn (hidden files
//   included);
// - other kinds (fifos, sockets, devices): same kind and device number.
// A path compared with itself (same device and inode) is equal at once. A
// missing path, or any part that cannot be read, makes the answer false.

#include "platform_files_export.h"

#include <QString>

namespace vb {

PLATFORM_FILES_EXPORT bool contentsEqualAtPath(const QString& hostPath, const QString& andPath);

}  // namespace vb
