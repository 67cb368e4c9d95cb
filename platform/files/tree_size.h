#pragma once
// Sizes of files and folder trees on the host.
//
// The size of a tree is the sum of the logical sizes (st_size) of everything in
// it that is not a folder: regular files, and symbolic links counted as the
// links themselves (the length of their target text), never followed. Folders
// add nothing of their own. Parts that cannot be read (a folder without
// permission, an entry that vanishes during the walk) are skipped. A file that
// has several hard links inside the tree is counted once per link, as the Mac's
// file browser does. Nothing there at all answers 0.

#include "platform_files_export.h"

#include <QString>

#include <cstdint>
#include <string>

#include "platform/files/tree_walk.h"

namespace vb {

// Bytes of the file, link or whole folder tree at `hostPath`.
PLATFORM_FILES_EXPORT std::uint64_t treeSize(const QString& hostPath, const WalkOptions& options = {});
PLATFORM_FILES_EXPORT std::uint64_t treeSize(const std::string& hostPath, const WalkOptions& options = {});

// Same for the entry `name` inside the open folder `dirFd`.
PLATFORM_FILES_EXPORT std::uint64_t treeSizeAt(int dirFd, const char* name, const WalkOptions& options = {});

}  // namespace vb
