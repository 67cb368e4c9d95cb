/*
 * Walks a folder tree by keeping unread folders on per-worker stacks instead of recursing.
 * walkTree and walkTreeFd wrap an open descriptor as the root and hand it to Walk, whose first
 * worker lists it and queues the sub-folders the visitor accepts. Each worker then pops a folder,
 * opens it relative to its parent, lists it, and passes part of its stack to a shared pile when
 * another worker is waiting. The walk ends when that pile is empty and no worker is active, and
 * the helpers are joined before the call returns.
 */
#include "platform/files/tree_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vb {

std::string WalkDir::childPath(const char* name) const {
    std::string out;
    const size_t n = std::strlen(name);
    out.reserve(path.size() + 1 + n);
    out = path;
    // The root folder's path already ends in a slash: "/" and "etc" give "/etc", while "/srv" and
    // "mac" give "/srv/mac".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name, n);
    return out;
}

bool isPseudoFileSystem(int fd) {
    struct statfs fs;
    // A failed query counts as an ordinary file system, so the folder is still walked.
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC: return true;
    default: return false;
    }
}

int walkWorkerCount(const WalkOptions& options) {
    if (options.maxThreads > 0) return options.maxThreads;
    // The processors this process may run on, which an affinity mask or a
    // container may make fewer than the machine's: walkers beyond them only
    // take turns with each other and with the main thread.
    cpu_set_t allowed;
    const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed))
                                                                               : std::thread::hardware_concurrency();
    // hardware_concurrency() may answer 0, which becomes 1 here; 16 processors become 8. An
    // explicit maxThreads returned above is not capped.
    return int(std::clamp(cores, 1u, 8u));
}

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// A folder waiting to be read: a name inside an open parent.
struct Pending {
    // Keeps the parent's descriptor open until openat has used it.
    std::shared_ptr<WalkDir> parent;
    std::string name;
};

// The record layout getdents64 fills in, so field order and sizes must match the kernel's. Records
// vary in length: the next one starts d_reclen bytes on, not sizeof.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

std::shared_ptr<WalkDir> adoptRoot(int fd, const std::string& path) {
    if (fd < 0) return nullptr;
    auto dir = std::make_shared<WalkDir>();
    dir->fd.reset(fd);
    // Drops one trailing slash, so "/srv/" becomes "/srv", but leaves "/" whole.
    dir->path = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    struct stat st;
    if (::fstat(fd, &st) == 0) dir->device = st.st_dev;
    return dir;
}

std::shared_ptr<WalkDir> openChild(const Pending& p) {
    // O_NOFOLLOW makes the open fail if the entry has been replaced by a symbolic link since it
    // was listed.
    const int fd = ::openat(p.parent->fd.get(), p.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto dir = std::make_shared<WalkDir>();
    dir->fd.reset(fd);
    dir->depth = p.parent->depth + 1;
    dir->device = p.parent->device;
    struct stat st;
    // Only a change of device can mean a mount point, so folders on the parent's device are spared
    // the fstatfs call. On the early return, `dir` closes the descriptor.
    if (::fstat(fd, &st) == 0 && st.st_dev != p.parent->device) {
        // A mount point: the kernel's own file systems hold nothing to walk.
        if (isPseudoFileSystem(fd)) return nullptr;
        dir->device = st.st_dev;
    }
    dir->path = p.parent->childPath(p.name.c_str());
    return dir;
}

unsigned char typeFromMode(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return DT_DIR;
    case S_IFREG: return DT_REG;
    case S_IFLNK: return DT_LNK;
    case S_IFIFO: return DT_FIFO;
    case S_IFSOCK: return DT_SOCK;
    case S_IFCHR: return DT_CHR;
    case S_IFBLK: return DT_BLK;
    default: return DT_UNKNOWN;
    }
}

class Walk {
public:
    Walk(TreeVisitor& visitor, const WalkOptions& options)
        : visitor_(visitor), options_(options), workers_(walkWorkerCount(options)) {}

    void run(std::shared_ptr<WalkDir> root) {
        // The calling thread is worker 0 and starts alone.
        std::vector<Pending> local;
        Buffer buffer;
        active_ = 1;
        readFolder(root, local, buffer, 0);
        // From here only waiting sub-folders hold the root, so it closes once the last of them is
        // opened or dropped.
        root.reset();
        work(local, buffer, 0);
        for (auto& t : helpers_) t.join();
    }

private:
    struct Buffer {
        std::unique_ptr<char[]> bytes{new char[kBufferSize]};
    };

    bool stopped() const { return options_.stop && options_.stop->load(std::memory_order_relaxed); }

    void work(std::vector<Pending>& local, Buffer& buffer, int worker) {
        for (;;) {
            Pending next;
            if (!local.empty()) {
                // Taking the newest folder goes depth first, which keeps down the number of
                // parents held open for waiting children.
                next = std::move(local.back());
                local.pop_back();
            } else if (!takeShared(next)) {
                return;
            }
            if (stopped()) {
                // Dropped folders release their parents. The loop then drains the shared pile the
                // same way, so the normal ending in takeShared still applies.
                local.clear();
                continue;
            }
            if (auto dir = openChild(next)) {
                // Lets the parent close before the child is read, if no other folder waits on it.
                next.parent.reset();
                readFolder(dir, local, buffer, worker);
            }
            share(local);
            if (worker == 0) maybeStartHelpers(local);
        }
    }

    void readFolder(const std::shared_ptr<WalkDir>& self, std::vector<Pending>& local, Buffer& buffer, int worker) {
        const WalkDir& dir = *self;
        long seen = 0;
        for (;;) {
            const long n = ::getdents64(dir.fd.get(), buffer.bytes.get(), kBufferSize);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                auto* e = reinterpret_cast<linux_dirent64*>(buffer.bytes.get() + off);
                // Advances before any `continue` below, or a skipped entry would be read forever.
                off += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                ++seen;
                unsigned char type = e->d_type;
                // Some file systems do not report types in listings, so the entry is looked up;
                // one that has vanished by now is skipped.
                if (type == DT_UNKNOWN) {
                    struct stat st;
                    if (::fstatat(dir.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = typeFromMode(st.st_mode);
                }
                // `name` points into the buffer, which the next read overwrites; Pending keeps its
                // own copy.
                if (visitor_.visit(dir, name, type, worker) && type == DT_DIR) local.push_back(Pending{self, name});
            }
            if (stopped()) break;
        }
        seen_.fetch_add(seen, std::memory_order_relaxed);
    }

    // Hands the oldest half of this worker's folders to idle workers.
    void share(std::vector<Pending>& local) {
        // Read without the lock: a stale 0 only delays sharing until after the next folder. With 5
        // folders, 2 are given and 3 kept, so the worker never empties its own stack. Those at the
        // front are the shallowest.
        if (hungry_.load(std::memory_order_relaxed) == 0 || local.size() < 2) return;
        const size_t give = local.size() / 2;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < give; ++i) shared_.push_back(std::move(local[i]));
        }
        local.erase(local.begin(), local.begin() + long(give));
        cv_.notify_all();
    }

    bool takeShared(Pending& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        // active_ counts workers that may still produce folders. The caller's own stack must be
        // empty here, since it stops counting as active until it takes a folder.
        --active_;
        while (shared_.empty()) {
            // Nothing is waiting and nobody can add more, so the sleeping workers are woken to
            // leave too.
            if (active_ == 0) {
                done_ = true;
                cv_.notify_all();
                return false;
            }
            if (done_) return false;
            hungry_.fetch_add(1, std::memory_order_relaxed);
            cv_.wait(lock);
            hungry_.fetch_sub(1, std::memory_order_relaxed);
        }
        out = std::move(shared_.back());
        shared_.pop_back();
        ++active_;
        return true;
    }

    void maybeStartHelpers(const std::vector<Pending>& local) {
        if (!helpers_.empty() || workers_ < 2 || local.size() < 2) return;
        if (seen_.load(std::memory_order_relaxed) < options_.parallelAfter) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Helpers are counted before they start, because each one's first takeShared subtracts
            // itself. Counting them later could let active_ reach 0 while folders remain.
            active_ += workers_ - 1;
        }
        for (int w = 1; w < workers_; ++w) {
            try {
                helpers_.emplace_back([this, w] {
                    std::vector<Pending> own;
                    Buffer buffer;
                    work(own, buffer, w);
                });
            } catch (const std::system_error&) {
                // No more threads to be had: the ones running finish the walk.
                std::lock_guard<std::mutex> lock(mutex_);
                // Takes back the count of helpers that never started: with 8 workers and a failure
                // at w = 3, that is 5. No wake-up is needed, as worker 0 is still active itself.
                active_ -= workers_ - w;
                break;
            }
        }
    }

    TreeVisitor& visitor_;
    const WalkOptions& options_;
    const int workers_;
    std::atomic<long> seen_{0};
    std::atomic<int> hungry_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Pending> shared_;
    int active_ = 0;
    bool done_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace

bool walkTree(const std::string& hostRoot, TreeVisitor& visitor, const WalkOptions& options) {
    // Without O_NOFOLLOW, a root that is a symbolic link to a folder is followed. A failed open
    // passes -1 on, which walkTreeFd answers with false.
    const int fd = ::open(hostRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return walkTreeFd(fd, hostRoot, visitor, options);
}

bool walkTreeFd(int dirFd, const std::string& hostPath, TreeVisitor& visitor, const WalkOptions& options) {
    auto root = adoptRoot(dirFd, hostPath);
    if (!root) return false;
    // Walk holds only references to the visitor and options; run() joins the helpers, so neither
    // is used after this line. The result stays true even if the walk was stopped early.
    Walk(visitor, options).run(std::move(root));
    return true;
}

}  // namespace vb
