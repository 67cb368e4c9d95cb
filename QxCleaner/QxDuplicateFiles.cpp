#include "QxCleaner/QxDuplicateFiles.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/files/content_types.h"
#include "platform/files/file_compare.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/metadata_query.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/system/unique_fd.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBuffer = 128 * 1024;
// The first and the last block of each file tell most files of one size apart.
constexpr std::uint64_t kBlock = 4096;
// Files compared byte for byte side by side, each with a read buffer; bigger
// sets are first split by a hash of their whole contents.
constexpr int kSideBySide = 32;
// Room for the buffers of one side-by-side comparison, and the first and
// largest read of each file in it.
constexpr std::size_t kSideBySideBytes = 256 * 1024;
constexpr std::size_t kFirstRead = 16 * 1024, kLargestRead = 128 * 1024;

// One read buffer per thread for digests and hashes, two for byte comparisons.
char* threadBuffer(int which) {
    thread_local std::unique_ptr<char[]> buffers[2];
    if (!buffers[which]) buffers[which].reset(new char[kReadBuffer]);
    return buffers[which].get();
}

// Fills up to `size` bytes from `offset`; fewer only at the end of the file. -1 on error.
ssize_t readFullAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

class FileHandle {
public:
    // `path` is a host path as the file system names it.
    explicit FileHandle(const QByteArray& path) {
        if (!path.isEmpty()) fd_.reset(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    }

    bool isOpen() const { return fd_.valid(); }

    // Fills up to `size` bytes; fewer only at the end of the file. -1 on error.
    ssize_t readFull(char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd_.get(), buffer + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) break;
            done += std::size_t(n);
        }
        return ssize_t(done);
    }

private:
    vb::UniqueFd fd_;
};

// A fast 64-bit hash that tells contents apart; equal hashes never make files
// equal, the bytes do.
constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL, kP2 = 0xC2B2AE3D27D4EB4FULL, kP3 = 0x165667B19E3779F9ULL;

inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline std::uint64_t mixLane(std::uint64_t lane, std::uint64_t word) { return rotl(lane + word * kP2, 31) * kP1; }
inline std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t hashBytes(const char* data, std::size_t size, std::uint64_t seed) {
    std::uint64_t a = seed + kP1 + kP2, b = seed + kP2, c = seed, d = seed - kP1;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        a = mixLane(a, load64(data + i));
        b = mixLane(b, load64(data + i + 8));
        c = mixLane(c, load64(data + i + 16));
        d = mixLane(d, load64(data + i + 24));
    }
    std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + size;
    for (; i + 8 <= size; i += 8) h = rotl(h ^ mixLane(0, load64(data + i)), 27) * kP1 + kP3;
    for (; i < size; ++i) h = rotl(h ^ (std::uint64_t(std::uint8_t(data[i])) * kP3), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

enum class Comparison { Equal, Different, FirstUnreadable, SecondUnreadable };

// Byte-for-byte comparison of two files (host paths), up to the first difference.
Comparison compareBytes(const QByteArray& first, const QByteArray& second) {
    FileHandle a(first);
    if (!a.isOpen()) return Comparison::FirstUnreadable;
    FileHandle b(second);
    if (!b.isOpen()) return Comparison::SecondUnreadable;
    char* bufferA = threadBuffer(0);
    char* bufferB = threadBuffer(1);
    for (;;) {
        const ssize_t na = a.readFull(bufferA, kReadBuffer);
        if (na < 0) return Comparison::FirstUnreadable;
        const ssize_t nb = b.readFull(bufferB, kReadBuffer);
        if (nb < 0) return Comparison::SecondUnreadable;
        if (na != nb || std::memcmp(bufferA, bufferB, std::size_t(na)) != 0) return Comparison::Different;
        if (na == 0) return Comparison::Equal;
    }
}

std::uint64_t readLimit(std::size_t chunkSizeForReadingData, std::int32_t maxChunks) {
    const std::size_t chunkSize = chunkSizeForReadingData ? chunkSizeForReadingData : 4096;
    constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    if (maxChunks == 0) return unlimited;
    // Reading stops right after the chunk at which the count so far exceeds the limit.
    const std::uint64_t chunks = std::uint64_t(std::max<std::int64_t>(1, std::int64_t(maxChunks) + 2));
    return chunks > unlimited / chunkSize ? unlimited : chunks * chunkSize;
}

// MD5 of the first `limit` bytes of a file (all of it when shorter), as lower-case
// hexadecimal; a null string when it cannot be opened or read.
QString digestFile(const QByteArray& path, std::uint64_t limit) {
    FileHandle handle(path);
    if (!handle.isOpen()) return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    char* buffer = threadBuffer(0);
    std::uint64_t total = 0;
    while (total < limit) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kReadBuffer, limit - total));
        const ssize_t n = handle.readFull(buffer, want);
        if (n < 0) return {};
        md5.addData(QByteArrayView(buffer, n));
        total += std::uint64_t(n);
        if (std::size_t(n) < want) break;
    }
    return QString::fromLatin1(md5.result().toHex());
}

// Finds the sets of byte-for-byte equal files among files of one size.
//
// A pair is compared at once. Bigger sets are first split by a hash of each
// file's first block; what is left (most often the copies of one file) is
// compared side by side: every file of the set is read in step with the
// others, the set splitting wherever their bytes part, and a file stops being
// read as soon as it is alone. The last block is read right after the first
// one, so files that differ only at their end are parted early. Sets too big
// to read side by side are split by the hash of their last block, then of their
// whole contents, and compared side by side again (or, beyond that, each file
// against the first of every kind found so far).
//
// Files that cannot be opened or read, or whose size changed, are left out.
class SizeGroupSorter {
public:
    using Set = std::vector<int>;

    SizeGroupSorter(const std::vector<QByteArray>& files, std::uint64_t size,
                    const QxDuplicateFiles::DigestFilter& filter)
        : files_(files),
          size_(size),
          filter_(filter),
          keepOpen_(files.size() <= std::size_t(kSideBySide)),
          open_(files.size()) {}
    SizeGroupSorter(const SizeGroupSorter&) = delete;
    SizeGroupSorter& operator=(const SizeGroupSorter&) = delete;

    std::vector<Set> equalSets() {
        std::vector<Set> equal;
        Set all(files_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = int(i);
        if (all.size() <= 2) {
            compareSideBySide(all, equal);
            return equal;
        }
        for (Set& set : splitByBlock(all, 0, std::min(size_, kBlock))) sortOut(set, 0, equal);
        return equal;
    }

private:
    // `stage` 0: split by the first block already; 1: by the last block; 2: by the whole contents.
    void sortOut(const Set& set, int stage, std::vector<Set>& equal) {
        if (int(set.size()) <= kSideBySide) {
            compareSideBySide(set, equal);
        } else if (stage == 0 && size_ > kBlock) {
            const std::uint64_t from = std::max(kBlock, size_ - kBlock);
            for (Set& part : splitByBlock(set, from, size_ - from)) sortOut(part, 1, equal);
        } else if (stage < 2) {
            for (Set& part : splitByWholeContents(set)) sortOut(part, 2, equal);
        } else {
            compareWithFirstOfEachKind(set, equal);
        }
    }

    // A file open for reading (fd -1: it cannot be opened). A file of a small
    // group stays open in the sorter from its first read to the end; any other
    // is owned here and closed when this goes.
    struct Opened {
        int fd = -1;
        vb::UniqueFd owned;
    };
    Opened openFile(int index) {
        vb::UniqueFd& kept = open_[std::size_t(index)];
        if (kept) return {kept.get(), {}};
        vb::UniqueFd fd(::open(files_[std::size_t(index)].constData(), O_RDONLY | O_CLOEXEC));
        if (keepOpen_) {
            kept = std::move(fd);
            return {kept.get(), {}};
        }
        const int raw = fd.get();
        return {raw, std::move(fd)};
    }

    std::uint64_t keyOf(std::uint64_t hash) const {
        if (!filter_) return hash;
        return qHash(filter_(QString::asprintf("%016llx", static_cast<unsigned long long>(hash))));
    }

    // The parts of two or more files that agree in their hash, in the set's order.
    static std::vector<Set> partsOf(std::vector<std::pair<std::uint64_t, int>>& keyed) {
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Set> parts;
        for (std::size_t i = 0; i < keyed.size();) {
            std::size_t j = i + 1;
            while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
            if (j - i >= 2) {
                Set part;
                for (std::size_t k = i; k < j; ++k) part.push_back(keyed[k].second);
                std::sort(part.begin(), part.end());
                parts.push_back(std::move(part));
            }
            i = j;
        }
        return parts;
    }

    std::vector<Set> splitByBlock(const Set& set, std::uint64_t offset, std::uint64_t length) {
        std::vector<std::pair<std::uint64_t, int>> keyed;
        keyed.reserve(set.size());
        char* buffer = threadBuffer(0);
        for (int index : set) {
            const Opened file = openFile(index);
            if (file.fd < 0) continue;
            const ssize_t n = readFullAt(file.fd, buffer, length, offset);
            if (n != ssize_t(length)) continue;
            keyed.emplace_back(keyOf(hashBytes(buffer, std::size_t(n), offset)), index);
        }
        return partsOf(keyed);
    }

    std::vector<Set> splitByWholeContents(const Set& set) {
        std::vector<std::pair<std::uint64_t, int>> keyed;
        keyed.reserve(set.size());
        char* buffer = threadBuffer(0);
        for (int index : set) {
            FileHandle file(files_[std::size_t(index)]);
            if (!file.isOpen()) continue;
            std::uint64_t hash = 0, total = 0;
            ssize_t n;
            while ((n = file.readFull(buffer, kReadBuffer)) > 0) {
                hash = hashBytes(buffer, std::size_t(n), hash);
                total += std::uint64_t(n);
            }
            if (n < 0 || total != size_) continue;
            keyed.emplace_back(keyOf(hash), index);
        }
        return partsOf(keyed);
    }

    // Reads the files of `set` in step and keeps the sets of two or more that
    // never parted.
    void compareSideBySide(const Set& set, std::vector<Set>& equal) {
        struct Open {
            int index;
            Opened file;
        };
        std::vector<Open> open;
        open.reserve(set.size());
        for (int index : set) {
            Opened file = openFile(index);
            if (file.fd >= 0) open.push_back({index, std::move(file)});
        }
        if (open.size() < 2) return;

        const std::size_t count = open.size();
        const std::size_t largest = std::clamp(kSideBySideBytes / count, kFirstRead, kLargestRead);
        thread_local std::vector<char> buffers;
        if (buffers.size() < count * largest) buffers.resize(count * largest);
        auto slot = [&](std::size_t position) { return buffers.data() + position * largest; };

        // Positions into `open`; each kind holds files whose bytes agreed so far.
        std::vector<std::vector<std::size_t>> kinds(1);
        for (std::size_t i = 0; i < count; ++i) kinds[0].push_back(i);

        std::uint64_t next = 0, end = size_;
        std::size_t chunk = std::min(kFirstRead, largest);
        bool lastBlockRead = false;
        while (!kinds.empty() && next < end) {
            std::uint64_t offset;
            std::size_t length;
            if (!lastBlockRead && next > 0 && end - next > 2 * kBlock) {
                offset = end - kBlock;
                length = std::size_t(kBlock);
                end = offset;
                lastBlockRead = true;
            } else {
                offset = next;
                length = std::size_t(std::min<std::uint64_t>(chunk, end - next));
                next += length;
                chunk = std::min(chunk * 2, largest);
            }
            std::vector<std::vector<std::size_t>> parted;
            for (const auto& kind : kinds) {
                // Each new kind is named by its first file, whose bytes the others are held to.
                const std::size_t first = parted.size();
                for (std::size_t position : kind) {
                    if (readFullAt(open[position].file.fd, slot(position), length, offset) != ssize_t(length)) continue;
                    std::size_t k = first;
                    while (k < parted.size() && std::memcmp(slot(parted[k].front()), slot(position), length) != 0) ++k;
                    if (k == parted.size()) parted.emplace_back();
                    parted[k].push_back(position);
                }
            }
            kinds.clear();
            for (auto& kind : parted)
                if (kind.size() >= 2) kinds.push_back(std::move(kind));
        }
        // A file that grew meanwhile is no longer of this size.
        char extra;
        for (auto& kind : kinds) {
            std::erase_if(kind, [&](std::size_t position) {
                return ::pread(open[position].file.fd, &extra, 1, off_t(size_)) != 0;
            });
            if (kind.size() < 2) continue;
            Set found;
            for (std::size_t position : kind) found.push_back(open[position].index);
            equal.push_back(std::move(found));
        }
    }

    // Each file against the first file of every kind found so far.
    void compareWithFirstOfEachKind(const Set& set, std::vector<Set>& equal) {
        std::vector<Set> kinds;
        for (int index : set) {
            bool placed = false;
            for (Set& kind : kinds) {
                const Comparison result = compareBytes(files_[std::size_t(kind.front())], files_[std::size_t(index)]);
                if (result == Comparison::Equal) kind.push_back(index);
                if (result == Comparison::Equal || result == Comparison::SecondUnreadable) {
                    placed = true;
                    break;
                }
            }
            if (!placed) kinds.push_back({index});
        }
        for (Set& kind : kinds)
            if (kind.size() >= 2) equal.push_back(std::move(kind));
    }

    const std::vector<QByteArray>& files_;
    const std::uint64_t size_;
    const QxDuplicateFiles::DigestFilter& filter_;
    const bool keepOpen_;
    std::vector<vb::UniqueFd> open_;  // descriptors kept open, by file
};

// What two equal trees always share: the names, kinds and sizes of their
// entries, their links' targets and, with `contents`, the bytes of their
// files. Different signatures mean different trees; equal ones still have to
// be compared. An entry that cannot be read is signed by its inode: the
// comparison finds it equal only to itself.
class TreeSignature {
public:
    explicit TreeSignature(bool contents) : contents_(contents) {}

    std::uint64_t of(const QByteArray& hostPath) {
        hash_ = 0;
        entry(AT_FDCWD, hostPath.constData());
        return hash_;
    }

private:
    void add(const void* data, std::size_t size) { hash_ = hashBytes(static_cast<const char*>(data), size, hash_); }
    void addNumber(std::uint64_t value) { add(&value, sizeof value); }
    void addInode(const struct stat& st) {
        addNumber(st.st_dev);
        addNumber(st.st_ino);
    }

    void entry(int dirFd, const char* name) {
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            addNumber(0xFFFF);  // gone: no comparison finds it equal
            return;
        }
        addNumber(st.st_mode & S_IFMT);
        switch (st.st_mode & S_IFMT) {
        case S_IFREG:
            addNumber(st.st_size);
            if (contents_) fileContents(dirFd, name, st);
            break;
        case S_IFLNK: {
            std::string target(std::size_t(std::max<off_t>(st.st_size, 255)) + 1, '\0');
            const ssize_t n = ::readlinkat(dirFd, name, target.data(), target.size());
            if (n < 0 || std::size_t(n) >= target.size())
                addInode(st);
            else
                add(target.data(), std::size_t(n));
            break;
        }
        case S_IFDIR: folder(dirFd, name, st); break;
        case S_IFCHR:
        case S_IFBLK: addNumber(st.st_rdev); break;
        default: break;
        }
    }

    void fileContents(int dirFd, const char* name, const struct stat& st) {
        const vb::UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            addInode(st);
            return;
        }
        char* buffer = threadBuffer(0);
        std::uint64_t hash = 0, offset = 0;
        ssize_t n;
        while ((n = readFullAt(fd.get(), buffer, kReadBuffer, offset)) > 0) {
            hash = hashBytes(buffer, std::size_t(n), hash);
            offset += std::uint64_t(n);
        }
        if (n < 0)
            addInode(st);
        else
            addNumber(hash);
    }

    void folder(int dirFd, const char* name, const struct stat& st) {
        vb::UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
        if (!dir) {
            addInode(st);
            return;
        }
        fd.release();  // the folder stream owns it now
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            names.emplace_back(n);
        }
        if (errno != 0) {
            ::closedir(dir);
            addInode(st);
            return;
        }
        std::sort(names.begin(), names.end());
        addNumber(names.size());
        for (const std::string& n : names) {
            add(n.c_str(), n.size() + 1);
            entry(::dirfd(dir), n.c_str());
        }
        ::closedir(dir);
    }

    const bool contents_;
    std::uint64_t hash_ = 0;
};

QString listText(const QList<QxFilePath>& files) {
    QStringList paths;
    for (const QxFilePath& file : files) paths.append(file.displayPath());
    if (paths.isEmpty()) return QStringLiteral("(\n)");
    return QStringLiteral("(\n    \"") + paths.join(QStringLiteral("\",\n    \"")) + QStringLiteral("\"\n)");
}

}  // namespace

// ---------------------------------------------------------------------------
// Digests

QString FileMD5HashCreateWithPath(const QString& filePath, std::size_t chunkSizeForReadingData,
                                  std::int32_t maxChunks) {
    return digestFile(vb::encodeHostName(filePath), readLimit(chunkSizeForReadingData, maxChunks));
}

QString FileMD5HashWithPath(const QString& path, std::int32_t length) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return {};
    const qsizetype count = length < 1 || length > data.size() ? data.size() : qsizetype(length);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(data.constData(), count), QCryptographicHash::Md5).toHex().toUpper());
}

// ---------------------------------------------------------------------------
// Size groups and the helpers that compare them ahead of the compare thread

struct QxDuplicateFiles::SizeGroupJob {
    std::uint64_t size = 0;
    bool bundle = false;
    std::vector<int> members;             // indices into the results
    std::vector<std::vector<int>> equal;  // filled by a helper thread
    bool done = false;                    // guarded by the pool's mutex
};

// Compares the plain-file size groups on a few threads, in order and at most
// `window` groups ahead of what the compare thread has consumed.
class QxDuplicateFiles::ComparePool {
public:
    ComparePool(std::vector<SizeGroupJob>& jobs, int threadCount, const DigestFilter& filter,
                const std::deque<Found>& found)
        : jobs_(jobs), digestFilter_(filter), found_(found), window_(std::size_t(std::max(4096, threadCount * 512))) {
        for (int i = 0; i < threadCount; ++i)
            threads_.push_back(vb::dispatch::startThread(
                QStringLiteral("Thread Digest"), [this] { work(); }, vb::dispatch::Priority::Low));
    }

    ~ComparePool() {
        {
            std::lock_guard lock(mutex_);
            cancel_ = true;
        }
        workAvailable_.notify_all();
        for (auto& thread : threads_) vb::dispatch::joinLogged(thread, "a duplicate comparison");
    }

    // Waits until the group at `index` has been compared.
    void waitFor(std::size_t index) {
        std::unique_lock lock(mutex_);
        vb::dispatch::waitLogged(
            jobDone_, lock, [&] { return jobs_[index].done; }, "a duplicate comparison");
    }

    void setConsumed(std::size_t count) {
        {
            std::lock_guard lock(mutex_);
            consumed_ = count;
        }
        workAvailable_.notify_all();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [&] { return cancel_ || next_ >= jobs_.size() || next_ < consumed_ + window_; });
            if (cancel_ || next_ >= jobs_.size()) return;
            SizeGroupJob& job = jobs_[next_++];
            if (!job.bundle) {
                lock.unlock();
                job.equal = hashCompare(job);
                lock.lock();
            }
            job.done = true;
            jobDone_.notify_all();
        }
    }

    // hashCompare:fileSize: without the reporting: the sets of equal files of one size group.
    std::vector<std::vector<int>> hashCompare(const SizeGroupJob& job) const {
        std::vector<QByteArray> files;
        files.reserve(job.members.size());
        for (int index : job.members) files.push_back(found_[std::size_t(index)].hostPath());
        std::vector<std::vector<int>> equal = SizeGroupSorter(files, job.size, digestFilter_).equalSets();
        for (auto& set : equal)
            for (int& member : set) member = job.members[std::size_t(member)];
        return equal;
    }

    std::vector<SizeGroupJob>& jobs_;
    const DigestFilter& digestFilter_;
    const std::deque<Found>& found_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable workAvailable_, jobDone_;
    std::size_t next_ = 0, consumed_ = 0;
    bool cancel_ = false;
    std::vector<vb::dispatch::Thread> threads_;
};

// ---------------------------------------------------------------------------
// The engine

void QxDuplicateFilesDelegate::addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize) {
    QStringList paths;
    paths.reserve(files.size());
    for (const QxFilePath& file : files) paths.append(file.path);
    addDuplicateFileRecord(paths, totalSize);
}

void QxDuplicateFilesDelegate::addDuplicateFileRecord(const QStringList&, std::uint64_t) {}

std::shared_ptr<QxDuplicateFiles> QxDuplicateFiles::initWithPath(const QStringList& paths) {
    return std::shared_ptr<QxDuplicateFiles>(new QxDuplicateFiles(paths));
}

QxDuplicateFiles::QxDuplicateFiles(const QStringList& paths) : searchScope_(paths) {
    excludedLibrary_ = vb::macpaths::userLibrary();
    excludedTrash_ = vb::macpaths::userTrash();
}

QxDuplicateFiles::~QxDuplicateFiles() = default;

QString QxDuplicateFiles::searchCondition() const {
    std::lock_guard lock(conditionMutex_);
    return searchCondition_;
}

void QxDuplicateFiles::setSearchCondition(const QString& condition) {
    std::lock_guard lock(conditionMutex_);
    searchCondition_ = condition;
}

void QxDuplicateFiles::setDigestThreadCount(int count) { digestThreads_ = std::max(1, count); }
void QxDuplicateFiles::setDigestFilter(DigestFilter filter) { digestFilter_ = std::move(filter); }

void QxDuplicateFiles::start(std::shared_ptr<QxDuplicateFilesDelegate> delegate) {
    if (started_.exchange(true)) {
        vb::log("QxDuplicateFiles: an engine serves one search; start ignored");
        return;
    }
    delegate_ = std::move(delegate);
    auto self = shared_from_this();
    vb::dispatch::startThread(QStringLiteral("Thread Search"), [self] { self->startQuery(); });
}

void QxDuplicateFiles::stopThread() { isStoped_ = true; }
bool QxDuplicateFiles::isStoped() const { return isStoped_; }
void QxDuplicateFiles::setIsStoped(bool stoped) { isStoped_ = stoped; }

// A "no" from the delegate never clears a stop asked for in the meantime.
void QxDuplicateFiles::askToStop(bool answer) {
    if (answer) isStoped_ = true;
}

bool QxDuplicateFiles::noScanPath(const QString& path) const {
    // Whole path components: "/Users/<login>/Library2" is searched.
    for (const QString* folder : {&excludedLibrary_, &excludedTrash_}) {
        if (path.startsWith(*folder) && (path.size() == folder->size() || path.at(folder->size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

bool QxDuplicateFiles::isBundleOrPackage(const QString& contentType) {
    auto known = packageTypes_.constFind(contentType);
    if (known == packageTypes_.cend())
        known = packageTypes_.insert(contentType,
                                     vb::uti::conformsTo(contentType, QStringLiteral("com.apple.bundle")) ||
                                         vb::uti::conformsTo(contentType, QStringLiteral("com.apple.package")));
    return *known;
}

// "Thread Search"
void QxDuplicateFiles::startQuery() {
    std::unique_ptr<vb::MetadataQuery> query = vb::MetadataQuery::create(searchCondition());
    readIndex_ = 0;
    if (!query) {
        setIsStoped(true);
        delegate_.reset();
        return;
    }
    auto& center = vb::NotificationCenter::defaultCenter();
    const vb::MetadataQuery* observed = query.get();
    center.addObserver(this, QString::fromLatin1(vb::kMDQueryProgressNotification), observed,
                       [this, observed](const vb::Notification&) { parseResultsOperation(*observed); });
    center.addObserver(this, QString::fromLatin1(vb::kMDQueryDidFinishNotification), observed,
                       [this](const vb::Notification&) { searchFinished(); });
    query->setSearchScopes(searchScope_);
    // Results arrive through this thread's event loop, which needs an application object.
    const auto delivery = QCoreApplication::instance() ? vb::MetadataQuery::Delivery::CallerLoop
                                                       : vb::MetadataQuery::Delivery::GatheringThread;
    if (query->execute(delivery)) {
        while (!searchCompleted_ && !isStoped_)
            vb::dispatch::waitUntil([this] { return searchCompleted_ || isStoped_; }, std::chrono::seconds(1));
    }
    vb::log("Exit query");
    center.removeObserver(this);
    query->stop();
    query.reset();
    auto self = shared_from_this();
    vb::dispatch::startThread(QStringLiteral("Thread Compare"), [self] { self->searchDuplicateFiles(); });
}

void QxDuplicateFiles::parseResultsOperation(const vb::MetadataQuery& query) {
    if (++notificationCount_ <= 19) askToStop(delegate_->progressRate(0.005f));
    const int count = query.resultCount();
    int read = 0;
    for (int i = readIndex_; i < count && !isStoped_; ++i) {
        ++read;
        const vb::MetadataItem item = query.resultAtIndex(i);
        const std::optional<std::uint64_t> size = item.size();
        if (!size) continue;
        const QString path = item.path();
        if (path.isEmpty() || noScanPath(path)) continue;
        sizeGroups_[{*size, isBundleOrPackage(item.contentType())}].push_back(int(found_.size()));
        found_.push_back({item});
    }
    vb::log("total file: %d update count: %lu", read, (unsigned long)sizeGroups_.size());
    readIndex_ = count;
}

void QxDuplicateFiles::searchFinished() {
    searchMatchesSizeOfFiles();
    vb::log("search end, count:%lu", (unsigned long)sizeGroups_.size());
    if (notificationCount_ <= 19) askToStop(delegate_->progressRate(0.1f - 0.005f * float(notificationCount_)));
    searchCompleted_ = true;  // last: it lets the search thread hand over
}

// Drops the groups of one, and every path named twice in a group.
void QxDuplicateFiles::searchMatchesSizeOfFiles() {
    for (auto it = sizeGroups_.begin(); it != sizeGroups_.end();) {
        std::vector<int>& members = *it;
        if (members.size() >= 2) {
            // By the host path's bytes: Mac paths of names that are not valid
            // UTF-8 may read alike for different files.
            QSet<QByteArray> seen;
            seen.reserve(qsizetype(members.size()));
            std::erase_if(members, [&](int index) {
                const QByteArray path = found_[std::size_t(index)].hostPath();
                if (seen.contains(path)) return true;
                seen.insert(path);
                return false;
            });
        }
        if (members.size() < 2) {
            for (int index : members) found_[std::size_t(index)] = {};
            it = sizeGroups_.erase(it);
        } else {
            ++it;
        }
    }
}

// "Thread Compare"
void QxDuplicateFiles::searchDuplicateFiles() {
    vb::log("searchDuplicateFiles start");
    std::vector<SizeGroupJob> jobs;
    jobs.reserve(std::size_t(sizeGroups_.size()));
    bool anyDigest = false;
    std::uint64_t bytes = 0;  // at most this much is read
    for (auto it = sizeGroups_.begin(); it != sizeGroups_.end(); ++it) {
        SizeGroupJob job;
        job.size = it.key().first;
        job.bundle = it.key().second;
        job.members = std::move(*it);
        if (!job.bundle) {
            anyDigest = true;
            bytes += job.size * job.members.size();
        }
        jobs.push_back(std::move(job));
    }
    sizeGroups_.clear();
    // A helper thread for every 128 MiB to read, up to the processors but one
    // (at most 8): more threads than the reading needs only cost processor
    // time, and the one left keeps the main thread's wake-ups from waiting
    // behind the reading (a page shows the search's progress meanwhile).
    int threads = digestThreads_;
    if (threads <= 0)
        threads = int(std::clamp<std::uint64_t>(bytes / (128u << 20) + 1, 1,
                                                std::uint64_t(std::clamp(QThread::idealThreadCount() - 1, 1, 8))));
    const float step = (1.0f / float(jobs.size())) * 0.9f;

    {
        std::optional<ComparePool> pool;
        if (anyDigest && !isStoped_)
            pool.emplace(jobs, std::min<int>(threads, int(std::min<std::size_t>(jobs.size(), 64))), digestFilter_,
                         found_);
        for (std::size_t i = 0; i < jobs.size() && !isStoped_; ++i) {
            SizeGroupJob& job = jobs[i];
            if (job.bundle) {
                bundleCompare(job.members, QString::number(job.size), 0);
            } else {
                pool->waitFor(i);
                reportEqualGroups(job);
                job.equal.clear();
            }
            // A group compared and reported no longer needs its results.
            for (int index : job.members) found_[std::size_t(index)] = {};

            if (pool) pool->setConsumed(i + 1);
            askToStop(delegate_->progressRate(step));
        }
    }
    // The query's results (one per file found) are let go of here, on this
    // thread: the engine itself may be released on the main thread.
    std::deque<Found>().swap(found_);
    setIsStoped(true);
    vb::log("searchDuplicateFiles end, count: %lu", (unsigned long)equalGroups_.size());
    delegate_.reset();
}

void QxDuplicateFiles::reportEqualGroups(const SizeGroupJob& job) {
    if (isStoped_ || job.equal.empty()) return;
    recordEqualGroup(QString::number(job.size), 0);
    for (const std::vector<int>& set : job.equal) {
        QList<QxFilePath> group;
        group.reserve(qsizetype(set.size()));
        for (int index : set) group.append(found_[std::size_t(index)].file());
        delegate_->addDuplicateFiles(group, job.size);
    }
}

void QxDuplicateFiles::recordEqualGroup(const QString& sizeText, int layer) {
    equalGroups_.insert(QStringLiteral("%1-%2").arg(sizeText).arg(layer));
}

// The first bundle against each later one, then the rest again one layer
// deeper without the ones found equal (or without the first when none was).
// Bundles are first sorted by their tree signatures, so only bundles that can
// be equal are compared; the groups and their layers are those of comparing
// every pair.
void QxDuplicateFiles::bundleCompare(const std::vector<int>& bundles, const QString& sizeText, int searchLayer) {
    const std::size_t count = bundles.size();
    if (count < 2) return;
    auto file = [&](std::size_t i) { return found_[std::size_t(bundles[i])].file(); };
    std::vector<QByteArray> hosts(count);
    for (std::size_t i = 0; i < count; ++i) hosts[i] = found_[std::size_t(bundles[i])].hostPath();

    // Two bundles are simply compared. Among more, the names, kinds and sizes of
    // their trees part most; where three or more agree in them, their contents
    // are signed too.
    std::vector<std::uint64_t> layout(count, 0), contents(count, 0);
    if (count > 2) {
        TreeSignature ofLayout(false), ofContents(true);
        std::unordered_map<std::uint64_t, int> alike;
        for (std::size_t i = 0; i < count && !isStoped_; ++i) ++alike[layout[i] = ofLayout.of(hosts[i])];
        for (std::size_t i = 0; i < count && !isStoped_; ++i)
            if (alike[layout[i]] >= 3) contents[i] = ofContents.of(hosts[i]);
    }

    std::vector<bool> taken(count, false);
    std::size_t left = count;
    int layer = searchLayer;
    for (std::size_t first = 0; first < count && left >= 2; ++first) {
        if (taken[first]) continue;
        if (isStoped_) return;
        taken[first] = true;
        --left;
        QList<QxFilePath> equal;
        for (std::size_t later = first + 1; later < count; ++later) {
            if (taken[later] || layout[later] != layout[first] || contents[later] != contents[first]) continue;
            if (isStoped_) return;
            if (vb::contentsEqualAtPath(vb::decodeHostName(hosts[first]), vb::decodeHostName(hosts[later]))) {
                if (equal.isEmpty()) equal.append(file(first));
                equal.append(file(later));
                taken[later] = true;
                --left;
            }
        }
        if (!equal.isEmpty()) {
            recordEqualGroup(sizeText, layer);
            delegate_->addDuplicateFiles(equal, sizeText.toULongLong());
            vb::log("[FIND-APP] %s\n%s\n", qPrintable(QStringLiteral("%1-%2").arg(sizeText).arg(layer)),
                    qPrintable(listText(equal)));
        }
        ++layer;
    }
}
