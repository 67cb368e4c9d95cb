#pragma once
// A fast walk over a folder tree on the host, shared by the tree-size helper and
// the metadata query engine.
//
//   struct Counter : vb::TreeVisitor {
//       bool visit(const vb::WalkDir& dir, const char* name, unsigned char type, int worker) override {
//           ...                      // called for every entry below the root
//           return type == DT_DIR;   // true: read this folder too
//       }
//   } counter;
//   vb::walkTree("/srv/mac/Applications", counter);
//
// Folders are read with getdents64 on open descriptors and entered with openat,
// so no path is looked up twice and nothing allocates per file. Symbolic links
// are reported as links and never followed; folders that cannot be opened or
// read are skipped without a word; the kernel's pseudo file systems (/proc,
// /sys, ...) are never entered.
//
// The walk starts on the calling thread. Once it has seen `parallelAfter`
// entries and still has folders waiting, helper threads join (up to
// `maxThreads` in all) and take folders from a shared pile, so small trees cost
// no thread at all and big ones use the processors the process may run on. visit() is therefore
// called from several threads at once; `worker` (0 .. maxThreads-1) tells the
// calls of one thread apart, so a visitor can keep a slot per worker and merge
// them at the end without locking.

#include "platform_files_export.h"

#include "platform/system/unique_fd.h"

#include <atomic>
#include <memory>
#include <string>

#include <dirent.h>
#include <sys/types.h>

namespace vb {

// One open folder of the walk. It stays open while a sub-folder of it still
// waits to be read (sub-folders are opened relative to it).
struct PLATFORM_FILES_EXPORT WalkDir {
    UniqueFd fd;       // the folder, open for reading
    std::string path;  // host path, without trailing slash ("/" for the root folder)
    int depth = 0;     // 0 for the walk's root
    dev_t device = 0;

    // `path` + "/" + name.
    std::string childPath(const char* name) const;
};

class PLATFORM_FILES_EXPORT TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // One entry of `dir` ("." and ".." excluded). `type` is its DT_* type, never
    // DT_UNKNOWN. Answering true for a DT_DIR entry has it read; the answer is
    // ignored for other types.
    virtual bool visit(const WalkDir& dir, const char* name, unsigned char type, int worker) = 0;
};

struct PLATFORM_FILES_EXPORT WalkOptions {
    int maxThreads = 0;                       // 0: the process's processors, at most 8; 1: this thread only
    long parallelAfter = 20000;               // entries seen before helpers join
    const std::atomic<bool>* stop = nullptr;  // when set, the walk ends soon after
};

// The number of workers walkTree may use with these options (the size of a
// visitor's per-worker table).
PLATFORM_FILES_EXPORT int walkWorkerCount(const WalkOptions& options);

// Walks the folder at `hostRoot` (its own entry is not visited); false when it
// is not a folder that can be opened.
PLATFORM_FILES_EXPORT bool walkTree(const std::string& hostRoot, TreeVisitor& visitor, const WalkOptions& options = {});
// Same for a folder already open as `dirFd` (taken over and closed); `hostPath`
// names it in WalkDir::path.
PLATFORM_FILES_EXPORT bool walkTreeFd(int dirFd, const std::string& hostPath, TreeVisitor& visitor,
                                      const WalkOptions& options = {});

// True for file systems that hold no files of their own (proc, sysfs, ...).
PLATFORM_FILES_EXPORT bool isPseudoFileSystem(int fd);

}  // namespace vb
