/*
 * Adds up the st_size of one item or of a whole tree. The item is examined without following a
 * link: a non-folder answers its own size, a folder is opened and walked, with each worker adding
 * to its own counter and the counters summed afterwards. Folders' own sizes are not counted, and
 * failures answer 0, the same as an empty tree.
 */
#include "platform/files/tree_size.h"

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/host_names.h"

namespace vb {
namespace {

// One counter per worker, each on a cache line of its own.
struct alignas(64) Slot {
    std::uint64_t bytes = 0;
};

class SizeVisitor final : public TreeVisitor {
public:
    explicit SizeVisitor(int workers) : slots_(new Slot[size_t(workers)]), workers_(workers) {}

    bool visit(const WalkDir& dir, const char* name, unsigned char type, int worker) override {
        if (type == DT_DIR) return true;
        struct stat st;
        // A link counts with its own size, not its target's. The mode is checked again because
        // `type` may be DT_UNKNOWN for a folder.
        if (::fstatat(dir.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            slots_[worker].bytes += std::uint64_t(st.st_size);
        return false;
    }

    std::uint64_t total() const {
        std::uint64_t sum = 0;
        for (int i = 0; i < workers_; ++i) sum += slots_[i].bytes;
        return sum;
    }

private:
    std::unique_ptr<Slot[]> slots_;
    int workers_;
};

std::uint64_t folderSize(int fd, const std::string& hostPath, const WalkOptions& options) {
    // Sized from the same options as the walk, since visit() indexes the slots by worker number
    // without a bounds check.
    SizeVisitor visitor(walkWorkerCount(options));
    // A failed walk discards the partial sum.
    if (!walkTreeFd(fd, hostPath, visitor, options)) return 0;
    return visitor.total();
}

}  // namespace

std::uint64_t treeSize(const std::string& hostPath, const WalkOptions& options) {
    struct stat st;
    if (hostPath.empty() || ::lstat(hostPath.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return std::uint64_t(st.st_size);
    // O_NOFOLLOW makes the open fail if the folder was swapped for a link after lstat().
    return folderSize(::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), hostPath, options);
}

std::uint64_t treeSize(const QString& hostPath, const WalkOptions& options) {
    return treeSize(std::string(encodeHostName(hostPath).constData()), options);
}

std::uint64_t treeSizeAt(int dirFd, const char* name, const WalkOptions& options) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return std::uint64_t(st.st_size);
    return folderSize(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), name, options);
}

}  // namespace vb
