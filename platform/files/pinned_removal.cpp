#include "platform/files/pinned_removal.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/system/unique_fd.h"

namespace vb::removal {
namespace {

// Links followed on one path at most (as the kernel does).
constexpr int kMaxLinks = 40;

std::mutex hookMutex;
std::function<void(int)> stepHook;

// Counts the steps of one operation and calls the test seam before each.
class Steps {
public:
    Steps() {
        std::lock_guard lock(hookMutex);
        hook_ = stepHook;
    }
    void next() {
        if (hook_) hook_(count_);
        ++count_;
    }

private:
    std::function<void(int)> hook_;
    int count_ = 0;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
Identity idOf(const struct stat& st) { return Identity{quint64(st.st_dev), quint64(st.st_ino)}; }
Outcome failed(const QString& why) { return Outcome{State::Failed, why, {}, {}}; }
Outcome missing() { return Outcome{State::Missing, {}, {}, {}}; }
Outcome doneAt(const QByteArray& placedAt = {}, const QString& note = {}) {
    return Outcome{State::Done, note, placedAt, {}};
}

const QString kChanged = QStringLiteral("the path changed during the removal");
const QString kOutOfRoot = QStringLiteral("not inside the system root");

// Components of a path, without empty ones and ".": ".." is kept.
QList<QByteArray> split(const QByteArray& path) {
    QList<QByteArray> out;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".") out.append(part);
    return out;
}

// The system root, opened once per operation.
struct Root {
    UniqueFd fd;
    QByteArray text;  // its host path as set ("" for "/")
    QByteArray real;  // the same with links resolved ("" for "/")

    // The components of `path` below the root; none when it lies elsewhere.
    std::optional<QList<QByteArray>> below(const QByteArray& path) const {
        if (!path.startsWith('/')) return std::nullopt;
        for (const QByteArray* base : {&text, &real}) {
            if (base->isEmpty()) return split(path);
            if (path == *base) return QList<QByteArray>();
            if (path.startsWith(*base + '/')) return split(path.mid(base->size()));
        }
        return std::nullopt;
    }
};

std::optional<Root> openRoot() {
    Root root;
    root.text = vb::encodeHostName(vb::root::systemRoot());
    const QByteArray path = root.text.isEmpty() ? QByteArray("/") : root.text;
    root.fd.reset(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.fd) return std::nullopt;
    char buffer[PATH_MAX];
    root.real = ::realpath(path.constData(), buffer) ? QByteArray(buffer) : root.text;
    if (root.real == "/") root.real.clear();
    return root;
}

// A folder reached from the root through descriptors, with every entry passed
// on the way (folders and links) and what each was when it was opened.
struct Chain {
    struct Step {
        std::size_t parent;  // index into fds
        QByteArray name;
        Identity id;
    };
    std::vector<UniqueFd> fds;    // fds[0] is the root
    std::vector<Identity> ids;    // of each folder in fds
    std::vector<std::size_t> at;  // the folders from the root down to where the walk stands
    std::vector<Step> steps;

    int folder() const { return fds[at.back()].get(); }
    Identity folderId() const { return ids[at.back()]; }

    // True while every entry passed is still the one that was opened.
    bool unchanged() const {
        for (const Step& s : steps) {
            struct stat st;
            if (::fstatat(fds[s.parent].get(), s.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || idOf(st) != s.id)
                return false;
        }
        return true;
    }
    // True when the folder with identity `id` is on the way to where the walk stands.
    bool passes(const Identity& id) const {
        for (std::size_t index : at)
            if (ids[index] == id) return true;
        return false;
    }
};

// Which missing folders a walk makes.
enum class Make {
    Nothing,
    Last,   // the last folder (never one above it)
    Every,  // each one on the way, 0755
};

// Walks `components` down from the root. A link on the way is read through its
// own descriptor and followed only inside the root; missing folders are made
// as `make` says (`*madeLast` set when the last one was). False with `*out`
// set when the walk stops.
bool walk(const Root& root, Chain& chain, const QList<QByteArray>& components, Make make, Steps& steps, Outcome* out,
          bool* madeLast = nullptr) {
    UniqueFd rootFd(::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0));
    struct stat rootStat;
    if (!rootFd || ::fstat(rootFd.get(), &rootStat) != 0) {
        *out = failed(errnoText(errno));
        return false;
    }
    chain.fds.push_back(std::move(rootFd));
    chain.ids.push_back(idOf(rootStat));
    chain.at = {0};
    std::deque<QByteArray> pending(components.begin(), components.end());
    int links = 0;
    while (!pending.empty()) {
        const QByteArray name = pending.front();
        pending.pop_front();
        if (name == "..") {
            if (chain.at.size() == 1) {
                *out = failed(kOutOfRoot);
                return false;
            }
            chain.at.pop_back();
            continue;
        }
        steps.next();
        const std::size_t parent = chain.at.back();
        const int parentFd = chain.fds[parent].get();
        UniqueFd fd(::openat(parentFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd && errno == ENOENT && (make == Make::Every || (make == Make::Last && pending.empty()))) {
            const bool madeIt = ::mkdirat(parentFd, name.constData(), make == Make::Every ? 0755 : 0777) == 0;
            if (!madeIt && errno != EEXIST) {
                *out = failed(errnoText(errno));
                return false;
            }
            if (madeLast) *madeLast = madeIt && pending.empty();
            fd.reset(::openat(parentFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            *out = errno == ENOENT ? missing() : failed(errnoText(errno));
            return false;
        }
        chain.steps.push_back(Chain::Step{parent, name, idOf(st)});
        if (S_ISDIR(st.st_mode)) {
            chain.fds.push_back(std::move(fd));
            chain.ids.push_back(idOf(st));
            chain.at.push_back(chain.fds.size() - 1);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            *out = failed(errnoText(ENOTDIR));
            return false;
        }
        if (++links > kMaxLinks) {
            *out = failed(errnoText(ELOOP));
            return false;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd.get(), "", target.data(), target.size());
        if (n <= 0 || n >= PATH_MAX) {
            *out = failed(errnoText(n < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        target.truncate(n);
        QList<QByteArray> parts;
        if (target.startsWith('/')) {
            const auto inside = root.below(target);
            if (!inside) {
                *out = failed(kOutOfRoot);
                return false;
            }
            parts = *inside;
            chain.at.resize(1);
        } else {
            parts = split(target);
        }
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) pending.push_front(*it);
    }
    return true;
}

// An item: the folder holding it, reached through descriptors, and its name.
struct Item {
    Chain chain;
    QByteArray name;
};

std::optional<Item> pin(const Root& root, const QByteArray& hostPath, Steps& steps, Outcome* out) {
    const auto components = root.below(hostPath);
    if (!components) {
        *out = failed(kOutOfRoot);
        return std::nullopt;
    }
    if (components->isEmpty()) {
        *out = failed(QStringLiteral("the system root itself"));
        return std::nullopt;
    }
    if (hostPath.endsWith('/') || hostPath.endsWith("/.") || components->last() == "..") {
        *out = failed(QStringLiteral("not the path of an item"));
        return std::nullopt;
    }
    Item item;
    item.name = components->last();
    if (!walk(root, item.chain, components->first(components->size() - 1), Make::Nothing, steps, out))
        return std::nullopt;
    return item;
}

// The start of each operation: the root opened once and the folder holding
// the item pinned; `out` says why not when `item` is none.
struct Start {
    Steps steps;
    std::optional<Root> root = openRoot();
    std::optional<Item> item;
    Outcome out;

    explicit Start(const QByteArray& hostPath) {
        if (root)
            item = pin(*root, hostPath, steps, &out);
        else
            out = failed(QStringLiteral("no system root"));
    }
};

// Looks at the item as it is now, just before acting: the way to it unchanged,
// and the item there (and the expected one). False with `*out` set otherwise.
bool lookAt(const Item& item, const std::optional<Identity>& expected, struct stat* st, Outcome* out) {
    if (!item.chain.unchanged()) {
        *out = failed(kChanged);
        return false;
    }
    if (::fstatat(item.chain.folder(), item.name.constData(), st, AT_SYMLINK_NOFOLLOW) != 0) {
        *out = errno == ENOENT ? missing() : failed(errnoText(errno));
        return false;
    }
    if (expected && idOf(*st) != *expected) {
        *out = failed(QStringLiteral("not the item that was found"));
        return false;
    }
    return true;
}

// The target of a move or copy, pinned, and the item as looked at just before acting.
struct Target {
    std::optional<Item> item;
    struct stat st;
};

// Pins the target path `toHostPath` (its folder must exist) after `op`'s item
// and looks at both just before acting: the item there (and the expected
// one), the target's way unchanged and not through the item. False with
// `op.out` set otherwise (`noFolder` when the target's folder is missing).
bool pinTarget(Start& op, const QByteArray& toHostPath, const std::optional<Identity>& expected,
               const QString& noFolder, Target* to) {
    Outcome toOut;
    to->item = pin(*op.root, toHostPath, op.steps, &toOut);
    if (!to->item) {
        op.out = failed(toOut.state == State::Missing ? noFolder : toOut.error);
        return false;
    }
    op.steps.next();
    if (!lookAt(*op.item, expected, &to->st, &op.out)) return false;
    if (!to->item->chain.unchanged()) {
        op.out = failed(kChanged);
        return false;
    }
    if (to->item->chain.passes(idOf(to->st))) {
        op.out = failed(QStringLiteral("into itself"));
        return false;
    }
    return true;
}

// The mount a descriptor's file lies on (0 when the kernel does not say) and
// its device.
struct Mount {
    quint64 id = 0;
    dev_t device = 0;
    bool operator==(const Mount&) const = default;
};

std::optional<Mount> mountOf(int fd, Identity* identity = nullptr) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (identity) *identity = Identity{quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
    return Mount{(sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0, makedev(sx.stx_dev_major, sx.stx_dev_minor)};
}

// A mount point's text in the mount table: " ", tab, newline and "\" are
// written as three octal digits after a backslash.
QByteArray unescapeMountPoint(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const QByteArray digits = text.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// The first file system mounted at the folder open as `fd` or anywhere below
// it, as this thread's mount table lists it; none when there is none (or the
// table cannot be read: the walk still checks each folder it enters).
std::optional<QByteArray> mountInside(int fd) {
    QByteArray self(PATH_MAX, '\0');
    const QByteArray link = "/proc/thread-self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), self.data(), self.size());
    if (n <= 0 || n >= PATH_MAX || self[0] != '/') return std::nullopt;
    self.truncate(n);
    const UniqueFd table(::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table) return std::nullopt;
    QByteArray text;
    char buffer[16384];
    for (;;) {
        const ssize_t r = ::read(table.get(), buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        text.append(buffer, r);
    }
    const QByteArray prefix = self == "/" ? self : self + '/';
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) continue;
        const QByteArray point = unescapeMountPoint(fields[4]);
        if (point.startsWith(prefix)) return point;
    }
    return std::nullopt;
}

const QString kMountInside = QStringLiteral("another file system is mounted inside");

// Deletes a folder tree below the pinned folder `parentFd`, level by level,
// without ever holding more than kOpenLevels descriptors nor reading more than
// one batch of names at a time: a folder far above the walk is closed and
// opened again through ".." of the one below it (and checked to be the same
// folder) when the walk comes back to it. Every folder entered is checked to
// lie on the mount of the tree's top; no link is followed. It stops at the
// first entry it cannot remove: `removedSome` and `keptAt` say what went and
// where it stopped.
class TreeRemoval {
public:
    TreeRemoval(int parentFd, const Mount& mount) : parentFd_(parentFd), mount_(mount) {}

    bool run(const QByteArray& name, const Identity& id, UniqueFd fd) {
        levels_.push_back(Level{name, id, std::move(fd), {}, false});
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (!level.folders.empty()) {
                const QByteArray child = std::move(level.folders.back());
                level.folders.pop_back();
                if (!enter(child)) return false;
                continue;
            }
            const ssize_t n = ::getdents64(level.fd.get(), buffer_.data(), buffer_.size());
            if (n < 0) return stop(errnoText(errno), {});
            if (n == 0) {
                if (!unlinkBatch(level)) return false;
                // Read to the end: once more from the start, for entries a
                // removal may have made the reading skip, until a pass reads
                // nothing.
                if (level.readAny) {
                    level.readAny = false;
                    if (::lseek(level.fd.get(), 0, SEEK_SET) != 0) return stop(errnoText(errno), {});
                    continue;
                }
                if (!leave()) return false;
                continue;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
                at += e->d_reclen;
                const char* entry = e->d_name;
                if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0))) continue;
                level.readAny = true;
                if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
                    if (!removeEntry(level, entry, e->d_type)) return false;
                } else {
                    unlinks_.add(e->d_ino, entry);
                }
            }
            // Files go once a batch is full, or before the walk moves on
            // from this folder.
            if ((unlinks_.full() || !level.folders.empty()) && !unlinkBatch(level)) return false;
        }
        return true;
    }

    bool removedSome = false;
    QString error;
    QByteArray keptAt;  // relative to the pinned folder

private:
    // A folder being removed.
    struct Level {
        QByteArray name;  // in the folder above
        Identity id;
        UniqueFd fd;                      // closed while far above the walk
        std::vector<QByteArray> folders;  // sub-folders of the last batch read, still to enter
        bool readAny;                     // entries read since the reading started
    };
    // Folders nearer the walk than this keep their descriptor and their place
    // in the reading.
    static constexpr std::size_t kOpenLevels = 32;

    // Names of one folder read but not yet unlinked, with their inode
    // numbers: unlinked in the inodes' order, which on file systems that keep
    // inodes in tables (ext4) touches each table block once instead of in
    // the names' hash order. At most kEntries names are held.
    class Batch {
    public:
        static constexpr std::size_t kEntries = 16384;
        void add(ino64_t inode, const char* name) {
            entries_.push_back(Entry{inode, std::uint32_t(names_.size())});
            names_.insert(names_.end(), name, name + std::strlen(name) + 1);
        }
        bool full() const { return entries_.size() >= kEntries; }
        // Calls `act` with each name in the inodes' order, then empties the
        // batch; stops at the first `act` that answers false.
        template <typename Act>
        bool drain(Act act) {
            std::sort(entries_.begin(), entries_.end(),
                      [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
            bool ok = true;
            for (const Entry& e : entries_)
                if (!(ok = act(names_.data() + e.at))) break;
            entries_.clear();
            names_.clear();
            return ok;
        }

    private:
        struct Entry {
            ino64_t inode;
            std::uint32_t at;
        };
        std::vector<Entry> entries_;
        std::vector<char> names_;
    };

    bool unlinkBatch(Level& level) {
        return unlinks_.drain([&](const char* name) { return removeEntry(level, name, DT_REG); });
    }

    bool stop(const QString& why, const QByteArray& entry) {
        error = why;
        for (const Level& level : levels_) keptAt += (keptAt.isEmpty() ? "" : "/") + level.name;
        if (!entry.isEmpty()) keptAt += '/' + entry;
        return false;
    }

    // A non-folder is unlinked at once, a folder kept to be entered after the batch.
    bool removeEntry(Level& level, const char* entry, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(level.fd.get(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT || stop(errnoText(errno), entry);
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
            level.folders.emplace_back(entry);
            return true;
        }
        if (::unlinkat(level.fd.get(), entry, 0) == 0) {
            removedSome = true;
            return true;
        }
        if (errno == ENOENT) return true;
        if (errno == EISDIR) {
            level.folders.emplace_back(entry);
            return true;
        }
        return stop(errno == EBUSY ? kMountInside : errnoText(errno), entry);
    }

    // Opens the sub-folder `child` of the walk's folder as the new level.
    bool enter(const QByteArray& child) {
        Level& level = levels_.back();
        UniqueFd fd(::openat(level.fd.get(), child.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            if (errno == ENOENT) return true;
            if (errno != ENOTDIR && errno != ELOOP) return stop(errnoText(errno), child);
            // No longer a folder: removed as what it is now.
            return removeEntry(level, child.constData(), DT_REG);
        }
        Identity id;
        const auto mount = mountOf(fd.get(), &id);
        if (!mount) return stop(errnoText(errno), child);
        if (*mount != mount_) return stop(kMountInside, child);
        levels_.push_back(Level{child, id, std::move(fd), {}, false});
        if (levels_.size() > kOpenLevels) {
            Level& far = levels_[levels_.size() - 1 - kOpenLevels];
            far.fd.reset();
            far.folders.clear();
            far.folders.shrink_to_fit();
        }
        return true;
    }

    // Leaves the walk's folder, read to its end and empty, and removes it from
    // the folder above, opened again when it was closed.
    bool leave() {
        Level done = std::move(levels_.back());
        levels_.pop_back();
        int above = parentFd_;
        if (!levels_.empty()) {
            Level& up = levels_.back();
            if (!up.fd) {
                up.fd.reset(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                Identity id;
                if (!up.fd || !mountOf(up.fd.get(), &id) || id != up.id) {
                    levels_.push_back(std::move(done));
                    return stop(kChanged, {});
                }
                up.readAny = false;
            }
            above = up.fd.get();
        }
        struct stat st;
        if (::fstatat(above, done.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || idOf(st) != done.id) {
            levels_.push_back(std::move(done));
            return stop(kChanged, {});
        }
        done.fd.reset();
        if (::unlinkat(above, done.name.constData(), AT_REMOVEDIR) != 0) {
            const int e = errno;
            return stop(errnoText(e), done.name);
        }
        removedSome = true;
        return true;
    }

    const int parentFd_;
    const Mount mount_;
    std::vector<Level> levels_;
    std::vector<char> buffer_ = std::vector<char>(32768);
    Batch unlinks_;
};

bool writeAll(int fd, const char* data, ssize_t size) {
    for (ssize_t done = 0; done < size;) {
        const ssize_t w = ::write(fd, data + done, size_t(size - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += w;
    }
    return true;
}

// Copies a plain file's bytes between two descriptors, with `sync` to the disk.
bool copyBytes(int in, int out, bool sync = true) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return !sync || ::fsync(out) == 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!writeAll(out, buffer, n)) return false;
    }
}

// Gives the file open as `fd` the owner, group, times and permission bits
// `mode` of what `st` describes (the owner only where the process may).
bool keepMetadata(int fd, const struct stat& st, mode_t mode) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::fchmod(fd, mode) == 0 && ::futimens(fd, times) == 0;
}

// Sets the permission bits of the file open as the path-only descriptor `fd`
// (through the descriptor's own entry: no name is looked up again).
bool setModeThrough(int fd, mode_t mode) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::chmod(self.constData(), mode) == 0;
}

// Makes the item, as another file, at `toName` of `toFd` through descriptors
// and then deletes the item through the same pinned folder: used between file
// systems, and for a plain file with other links given a new mode (those
// names keep their file as it was). A plain file keeps its owner, group and
// times and gets `mode`. 0 when done, EEXIST when the name is taken, another
// errno (with `*error`) when it cannot be moved.
int moveAcross(const Item& item, const struct stat& st, int toFd, const QByteArray& toName, mode_t mode,
               QString* error) {
    const int from = item.chain.folder();
    const char* name = item.name.constData();
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(from, name, target.data(), target.size());
        if (n <= 0 || n >= PATH_MAX) {
            *error = errnoText(n < 0 ? errno : ENAMETOOLONG);
            return EINVAL;
        }
        target.truncate(n);
        if (::symlinkat(target.constData(), toFd, toName.constData()) != 0) {
            const int e = errno;
            *error = errnoText(e);
            return e;
        }
    } else if (S_ISREG(st.st_mode)) {
        const UniqueFd in(::openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now;
        if (!in || ::fstat(in.get(), &now) != 0 || idOf(now) != idOf(st)) {
            *error = in ? kChanged : errnoText(errno);
            return EINVAL;
        }
        const UniqueFd out(
            ::openat(toFd, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) {
            const int e = errno;
            *error = errnoText(e);
            return e;
        }
        if (!copyBytes(in.get(), out.get()) || !keepMetadata(out.get(), st, mode)) {
            *error = errnoText(errno);
            ::unlinkat(toFd, toName.constData(), 0);
            return EIO;
        }
    } else {
        *error = QStringLiteral("a folder is not moved to another file system");
        return EXDEV;
    }
    struct stat still;
    const bool same =
        item.chain.unchanged() && ::fstatat(from, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && idOf(still) == idOf(st);
    if (same && ::unlinkat(from, name, 0) == 0) return 0;
    *error = same ? errnoText(errno) : kChanged;
    ::unlinkat(toFd, toName.constData(), 0);
    return EIO;
}

// Renames the item to `toName` of `toFd`, never replacing anything; across file
// systems through moveAcross(). A plain file given a `mode` (0 or more) gets
// it through the new folder's descriptor, or is copied with it when it has
// other links. 0, EEXIST or another errno (with `*error`).
int place(const Item& item, const struct stat& st, int toFd, const QByteArray& toName, QString* error, int mode = -1) {
    const bool regular = S_ISREG(st.st_mode);
    if (regular && mode >= 0 && st.st_nlink > 1) return moveAcross(item, st, toFd, toName, mode_t(mode), error);
    if (::renameat2(item.chain.folder(), item.name.constData(), toFd, toName.constData(), RENAME_NOREPLACE) == 0) {
        if (!regular || mode < 0) return 0;
        const UniqueFd moved(::openat(toFd, toName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat now;
        if (moved && ::fstat(moved.get(), &now) == 0 && idOf(now) == idOf(st) && now.st_nlink == 1 &&
            setModeThrough(moved.get(), mode_t(mode)))
            return 0;
        *error = QStringLiteral("moved, but its mode could not be set");
        return 0;
    }
    const int e = errno;
    if (e == EXDEV)
        return moveAcross(item, st, toFd, toName, regular && mode >= 0 ? mode_t(mode) : st.st_mode & 0777, error);
    *error = errnoText(e);
    return e;
}

// Deletes the entry `name` of the pinned folder `folder`, as `st` found it:
// the checks that can refuse a folder whole run before anything in it is
// removed (it is the one found, no mount point, nothing mounted below it).
// `base` is put before the kept entry's path.
Outcome removeFound(int folder, const QByteArray& name, const struct stat& st, const QByteArray& base) {
    const auto folderMount = mountOf(folder);
    if (!S_ISDIR(st.st_mode)) {
        // A file with something mounted on it is refused whole.
        const UniqueFd fd(::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        Identity id;
        const auto mount = fd ? mountOf(fd.get(), &id) : std::nullopt;
        if (!mount || id != idOf(st)) return failed(kChanged);
        if (folderMount && *mount != *folderMount) return failed(kMountInside);
        if (::unlinkat(folder, name.constData(), 0) == 0) return doneAt();
        return errno == ENOENT ? missing() : failed(errno == EBUSY ? kMountInside : errnoText(errno));
    }
    UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? missing() : failed(errnoText(errno));
    Identity id;
    const auto mount = mountOf(fd.get(), &id);
    if (!mount) return failed(errnoText(errno));
    if (id != idOf(st)) return failed(kChanged);
    if (folderMount && *mount != *folderMount) return failed(QStringLiteral("a file system is mounted there"));
    if (const auto point = mountInside(fd.get()))
        return failed(kMountInside + QStringLiteral(" (at %1)").arg(vb::decodeHostName(*point)));
    TreeRemoval tree(folder, *mount);
    if (tree.run(name, id, std::move(fd))) return doneAt();
    return Outcome{tree.removedSome ? State::Partial : State::Failed, tree.error, {}, base + tree.keptAt};
}

// Copies a tree entry by entry, each read relative to its source folder's
// descriptor and made relative to its target folder's, never through a link.
// One descriptor pair and one batch of names a level; it stops at the first
// entry it cannot copy: `madeSome` and `keptAt` say what was made and where it
// stopped.
class TreeCopy {
public:
    explicit TreeCopy(Steps& steps) : steps_(steps) {}

    // Copies the entry `name` of `from` (as `st` found it) to `toName` of `to`;
    // `shown` is its path for `keptAt`.
    bool copyEntry(int from, const QByteArray& name, const struct stat& st, int to, const QByteArray& toName,
                   const QByteArray& shown) {
        struct stat there;
        const bool occupied = ::fstatat(to, toName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (!occupied && errno != ENOENT) return stop(errnoText(errno), shown);
        if (S_ISDIR(st.st_mode)) return copyFolder(from, name, st, to, toName, occupied ? &there : nullptr, shown);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return true;  // pipes, devices, sockets
        if (occupied && !clearWay(to, toName, there, shown)) return false;
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(from, name.constData(), target.data(), target.size());
            if (n <= 0 || n >= PATH_MAX) return stop(errnoText(n < 0 ? errno : ENAMETOOLONG), shown);
            target.truncate(n);
            if (::symlinkat(target.constData(), to, toName.constData()) != 0) return stop(errnoText(errno), shown);
            madeSome = true;
            return true;
        }
        const UniqueFd in(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now;
        if (!in || ::fstat(in.get(), &now) != 0 || idOf(now) != idOf(st))
            return stop(in ? kChanged : errnoText(errno), shown);
        const UniqueFd out(
            ::openat(to, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return stop(errnoText(errno), shown);
        madeSome = true;
        if (!copyBytes(in.get(), out.get(), false) || ::fchmod(out.get(), st.st_mode & 0777) != 0)
            return stop(errnoText(errno), shown);
        return true;
    }

    bool madeSome = false;
    QString error;
    QByteArray keptAt;

private:
    Steps& steps_;

    bool stop(const QString& why, const QByteArray& shown) {
        error = why;
        keptAt = shown;
        return false;
    }

    // Removes what stands at `name` of `to` (as `there` found it), a link as itself.
    bool clearWay(int to, const QByteArray& name, const struct stat& there, const QByteArray& shown) {
        const Outcome removed = removeFound(to, name, there, {});
        if (removed.gone()) return true;
        return stop(removed.error, shown);
    }

    bool copyFolder(int from, const QByteArray& name, const struct stat& st, int to, const QByteArray& toName,
                    const struct stat* there, const QByteArray& shown) {
        UniqueFd source(::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat now;
        if (!source || ::fstat(source.get(), &now) != 0 || idOf(now) != idOf(st))
            return stop(source ? kChanged : errnoText(errno), shown);
        if (there && !S_ISDIR(there->st_mode) && !clearWay(to, toName, *there, shown)) return false;
        if (!there || !S_ISDIR(there->st_mode)) {
            if (::mkdirat(to, toName.constData(), (st.st_mode & 0777) | 0700) != 0)
                return stop(errnoText(errno), shown);
            madeSome = true;
        }
        UniqueFd target(::openat(to, toName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat made;
        if (!target || ::fstat(target.get(), &made) != 0) return stop(errnoText(errno), shown);
        if (there && S_ISDIR(there->st_mode) && idOf(made) != idOf(*there)) return stop(kChanged, shown);
        // Never into itself (a folder reached again through the copy).
        if (idOf(made) == idOf(st)) return stop(QStringLiteral("into itself"), shown);
        const auto names = folderNames(source.get());
        if (!names) return stop(errnoText(errno), shown);
        for (const QByteArray& child : *names) {
            struct stat cst;
            if (::fstatat(source.get(), child.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return stop(errnoText(errno), shown + '/' + child);
            }
            // The folder made for the copy is never copied into itself.
            if (idOf(cst) == idOf(made)) continue;
            steps_.next();
            if (!copyEntry(source.get(), child, cst, target.get(), child, shown + '/' + child)) return false;
        }
        return true;
    }
};

}  // namespace

QByteArray hostBytes(const QString& macPath) { return encodeHostName(vb::root::hostPath(macPath)); }

std::optional<Identity> identityOf(const QByteArray& hostPath) {
    struct stat st;
    if (::lstat(hostPath.constData(), &st) != 0) return std::nullopt;
    return idOf(st);
}

void setStepHookForTests(std::function<void(int step)> hook) {
    std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

Outcome remove(const QByteArray& hostPath, const std::optional<Identity>& expected) {
    Start op(hostPath);
    if (!op.item) return op.out;
    op.steps.next();
    struct stat st;
    if (!lookAt(*op.item, expected, &st, &op.out)) return op.out;
    return removeFound(op.item->chain.folder(), op.item->name, st, hostPath.left(hostPath.lastIndexOf('/') + 1));
}

Outcome removeAt(int folderFd, const QByteArray& name, const std::optional<Identity>& expected) {
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return failed(QStringLiteral("not the name of an entry"));
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? missing() : failed(errnoText(errno));
    if (expected && idOf(st) != *expected) return failed(QStringLiteral("not the item that was found"));
    return removeFound(folderFd, name, st, {});
}

UniqueFd openFolder(const QByteArray& hostPath, bool make, QString* error, bool* made) {
    if (made) *made = false;
    const auto root = openRoot();
    const auto components = root ? root->below(hostPath) : std::nullopt;
    if (!components) {
        *error = root ? kOutOfRoot : QStringLiteral("no system root");
        return {};
    }
    Steps steps;
    Chain chain;
    Outcome out;
    bool madeLast = false;
    if (!walk(*root, chain, *components, make ? Make::Every : Make::Nothing, steps, &out, &madeLast)) {
        *error = out.state == State::Missing ? errnoText(ENOENT) : out.error;
        return {};
    }
    steps.next();
    UniqueFd fd(::openat(chain.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || idOf(st) != chain.folderId() || !chain.unchanged()) {
        *error = fd ? kChanged : errnoText(errno);
        return {};
    }
    if (made) *made = madeLast;
    return fd;
}

Outcome copy(const QByteArray& fromHostPath, const QByteArray& toHostPath) {
    Start op(fromHostPath);
    Target to;
    if (!op.item || !pinTarget(op, toHostPath, std::nullopt, QStringLiteral("no folder to copy it to"), &to))
        return op.out;
    TreeCopy tree(op.steps);
    if (tree.copyEntry(op.item->chain.folder(), op.item->name, to.st, to.item->chain.folder(), to.item->name,
                       to.item->name))
        return doneAt(toHostPath);
    const QByteArray base = toHostPath.left(toHostPath.lastIndexOf('/') + 1);
    return Outcome{tree.madeSome ? State::Partial : State::Failed, tree.error, {}, base + tree.keptAt};
}

Outcome moveToTrash(const QByteArray& hostPath, const QByteArray& trashHostPath,
                    const std::optional<Identity>& expected) {
    Start op(hostPath);
    if (!op.item) return op.out;
    const auto trashComponents = op.root->below(trashHostPath);
    Chain trash;
    if (!trashComponents || !walk(*op.root, trash, *trashComponents, Make::Last, op.steps, &op.out))
        return failed(QStringLiteral("no Trash folder"));
    op.steps.next();
    struct stat st;
    if (!lookAt(*op.item, expected, &st, &op.out)) return op.out;
    if (!trash.unchanged()) return failed(kChanged);
    if (trash.passes(idOf(st)) || op.item->chain.passes(trash.folderId()))
        return failed(QStringLiteral("holds the Trash or lies in it"));
    // A free name in the Trash: "name", "name 2.ext", "name 3.ext"...
    const qsizetype dot = op.item->name.lastIndexOf('.');
    const QByteArray base = dot > 0 ? op.item->name.left(dot) : op.item->name;
    const QByteArray extension = dot > 0 ? op.item->name.mid(dot) : QByteArray();
    QString error = QStringLiteral("cannot move it to the Trash");
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = n == 1 ? op.item->name : base + ' ' + QByteArray::number(n) + extension;
        const int result = place(*op.item, st, trash.folder(), name, &error);
        if (result == 0) return doneAt(trashHostPath + '/' + name);
        if (result != EEXIST) break;
    }
    return failed(error);
}

Outcome move(const QByteArray& fromHostPath, const QByteArray& toHostPath, const std::optional<Identity>& expected,
             int mode) {
    Start op(fromHostPath);
    Target to;
    if (!op.item || !pinTarget(op, toHostPath, expected, QStringLiteral("no folder to move it to"), &to)) return op.out;
    QString error;
    const int result = place(*op.item, to.st, to.item->chain.folder(), to.item->name, &error, mode);
    if (result == 0) return doneAt(toHostPath, error);
    return failed(result == EEXIST ? QStringLiteral("something is already there") : error);
}

UniqueFd openFile(const QByteArray& hostPath, QString* error, Identity* found) {
    Start op(hostPath);
    op.steps.next();
    struct stat st;
    if (!op.item || !lookAt(*op.item, std::nullopt, &st, &op.out)) {
        *error = op.out.state == State::Missing ? errnoText(ENOENT) : op.out.error;
        return {};
    }
    UniqueFd fd(
        ::openat(op.item->chain.folder(), op.item->name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now;
    if (!fd || ::fstat(fd.get(), &now) != 0 || idOf(now) != idOf(st) || !S_ISREG(now.st_mode)) {
        *error = QStringLiteral("not a plain file");
        return {};
    }
    if (found) *found = idOf(now);
    return fd;
}

std::optional<QByteArray> readFile(const QByteArray& hostPath, qint64 maxBytes, QString* error, Identity* found) {
    const UniqueFd fd = openFile(hostPath, error, found);
    struct stat now;
    if (!fd || ::fstat(fd.get(), &now) != 0) return std::nullopt;
    if (now.st_size > maxBytes) {
        *error = QStringLiteral("file too large");
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + n > maxBytes) {
            *error = n < 0 ? errnoText(errno) : QStringLiteral("file too large");
            return std::nullopt;
        }
        bytes.append(buffer, n);
    }
    return bytes;
}

Outcome replaceFile(const QByteArray& hostPath, const QByteArray& bytes, int newMode,
                    const std::optional<Identity>& expected) {
    Start op(hostPath);
    if (!op.item) return op.out;
    op.steps.next();
    struct stat st;
    const bool there = lookAt(*op.item, expected, &st, &op.out);
    if (!there && (op.out.state != State::Missing || newMode == 0)) return op.out;
    if (there && !S_ISREG(st.st_mode)) return failed(QStringLiteral("not a plain file"));
    const int folder = op.item->chain.folder();
    const mode_t mode = there ? (st.st_mode & 0777) : mode_t(newMode & 0777);
    QByteArray temporary;
    UniqueFd out;
    for (int attempt = 0; !out && attempt < 100; ++attempt) {
        temporary = ".velbrin-" + QByteArray::number(quint64(::getpid())) + '-' +
                    QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        out.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno != EEXIST) return failed(errnoText(errno));
    }
    if (!out) return failed(errnoText(EEXIST));
    // A file replaced keeps its owner, group and times (whoever runs this);
    // a new one is the process's own.
    bool ok = writeAll(out.get(), bytes.constData(), bytes.size()) &&
              (there ? keepMetadata(out.get(), st, mode) : ::fchmod(out.get(), mode) == 0) && ::fsync(out.get()) == 0;
    QString error = ok ? QString() : errnoText(errno);
    if (ok) {
        // The folder and the file must still be what they were when looked at.
        struct stat now;
        const bool same = op.item->chain.unchanged() &&
                          (there ? ::fstatat(folder, op.item->name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                                       idOf(now) == idOf(st)
                                 : true);
        ok = same && (there ? ::renameat(folder, temporary.constData(), folder, op.item->name.constData())
                            : ::renameat2(folder, temporary.constData(), folder, op.item->name.constData(),
                                          RENAME_NOREPLACE)) == 0;
        if (!ok) error = same ? errnoText(errno) : kChanged;
    }
    if (ok) return doneAt(hostPath);
    ::unlinkat(folder, temporary.constData(), 0);
    return failed(error);
}

}  // namespace vb::removal
