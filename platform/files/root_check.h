#pragma once
// Whether the system root (VELBRIN_ROOT, see rootpath.h) names a folder that
// exists. The programs refuse to start on a root that is missing or names a
// file, rather than build a Mac skeleton under a mistyped path.

#include "platform/log/result.h"
#include "platform_files_export.h"

namespace vb::root {

// Fails with a message that names the root and says which: missing
// (ENOENT) or no folder (ENOTDIR).
PLATFORM_FILES_EXPORT Result<void> checkRoot();

}  // namespace vb::root
