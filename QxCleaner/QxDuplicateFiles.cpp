#include "QxCleaner/QxDuplicateFiles.h"

#include "platform/dispatch/dispatch.h"
#include "platform/files/content_types.h"
#include "platform/files/file_compare.h"
#include "platform/files/mac_paths.h"
#include "platform/files/metadata_query.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr std::uint64_t kQuickDigestFrom = 1048576;  // files this big are told apart by their start first
constexpr std::size_t kReadBuffer = 256 * 1024;
constexpr std::uint64_t kKeepBytesUpTo = 64 * 1024 * 1024;  // contents of one size group kept in memory

// One read buffer per thread for digests, two for byte comparisons.
char* threadBuffer(int which) {
    thread_local std::unique_ptr<char[]> buffers[2];
    if (!buffers[which]) buffers[which].reset(new char[kReadBuffer]);
    return buffers[which].get();
}

class FileHandle {
public:
    // `path` is a host path as the file system names it.
    explicit FileHandle(const QByteArray& path) {
        if (!path.isEmpty()) fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Fills up to `size` bytes; fewer only at the end of the file. -1 on error.
    ssize_t readFull(char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd_, buffer + done, size - done);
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
    int fd_ = -1;
};

enum class Comparison { Equal, Different, FirstUnreadable, SecondUnreadable };

// Byte-for-byte comparison of two files (host paths).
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

struct FileRef {
    QString macPath;
    QByteArray hostPath;          // as the file system names it
    const char* bytes = nullptr;  // the whole content, when kept from digesting
    qsizetype length = -1;
};
using DigestDictionary = QHash<QString, QList<FileRef>>;

std::uint64_t readLimit(std::size_t chunkSizeForReadingData, std::int32_t maxChunks) {
    const std::size_t chunkSize = chunkSizeForReadingData ? chunkSizeForReadingData : 4096;
    constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    if (maxChunks == 0) return unlimited;
    // Reading stops right after the chunk at which the count so far exceeds the limit.
    const std::uint64_t chunks = std::uint64_t(std::max<std::int64_t>(1, std::int64_t(maxChunks) + 2));
    return chunks > unlimited / chunkSize ? unlimited : chunks * chunkSize;
}

// Room for the contents of one size group, reused from group to group so that
// digesting allocates nothing per file.
char* groupArena(std::size_t bytes) {
    thread_local std::unique_ptr<char[]> arena;
    thread_local std::size_t capacity = 0;
    if (bytes > capacity) {
        arena.reset();
        arena.reset(new char[bytes]);
        capacity = bytes;
    }
    return arena.get();
}

// MD5 of the first `limit` bytes of a file (all of it when shorter), as lower-case
// hexadecimal; a null string when it cannot be opened or read. With a `slot`
// one byte longer than the file's expected length, a file read whole stays there
// for the byte-for-byte check and `file` records it.
QString digestFile(const QByteArray& path, std::uint64_t limit, char* slot = nullptr, qsizetype slotSize = 0,
                   FileRef* file = nullptr) {
    FileHandle handle(path);
    if (!handle.isOpen()) return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (slot) {
        const ssize_t n = handle.readFull(slot, std::size_t(slotSize));
        if (n < 0) return {};
        md5.addData(QByteArrayView(slot, n));
        if (n < slotSize) {
            file->bytes = slot;
            file->length = n;
            return QString::fromLatin1(md5.result().toHex());
        }
        limit -= std::uint64_t(n);  // it grew meanwhile: the rest is read below, nothing kept
    }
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

// insertHashDictionary:files:hashTimes: — files whose digest fails are left out.
// With an `arena` of files.size() slots of `slotSize` bytes, the contents are kept.
void insertHashDictionary(DigestDictionary& dictionary, QList<FileRef>& files, std::int32_t hashTimes, char* arena,
                          qsizetype slotSize, const QxDuplicateFiles::DigestFilter& filter) {
    const std::uint64_t limit = readLimit(0, hashTimes);
    for (qsizetype i = 0; i < files.size(); ++i) {
        FileRef& file = files[i];
        QString digest = digestFile(file.hostPath, limit, arena ? arena + i * slotSize : nullptr, slotSize, &file);
        if (digest.isNull()) continue;
        if (filter) digest = filter(digest);
        QList<FileRef>& paths = dictionary[digest];
        if (paths.isEmpty()) paths.reserve(10);
        paths.append(std::move(file));
    }
}

Comparison compareContents(const FileRef& first, const FileRef& second) {
    if (first.bytes && second.bytes)
        return first.length == second.length && std::memcmp(first.bytes, second.bytes, std::size_t(first.length)) == 0
                   ? Comparison::Equal
                   : Comparison::Different;
    return compareBytes(first.hostPath, second.hostPath);
}

// Splits files of equal digest into sets of byte-for-byte equal files; a file
// that can no longer be read is left out.
std::vector<QList<FileRef>> splitByContent(const QList<FileRef>& files) {
    std::vector<QList<FileRef>> classes;
    for (const FileRef& file : files) {
        bool placed = false;
        for (QList<FileRef>& kind : classes) {
            const Comparison result = compareContents(kind.first(), file);
            if (result == Comparison::Equal) kind.append(file);
            if (result == Comparison::Equal || result == Comparison::SecondUnreadable) {
                placed = true;
                break;
            }
        }
        if (!placed) classes.push_back({file});
    }
    return classes;
}

QString listText(const QStringList& paths) {
    if (paths.isEmpty()) return QStringLiteral("(\n)");
    return QStringLiteral("(\n    \"") + paths.join(QStringLiteral("\",\n    \"")) + QStringLiteral("\"\n)");
}

}  // namespace

// ---------------------------------------------------------------------------
// Digests

QString FileMD5HashCreateWithPath(const QString& filePath, std::size_t chunkSizeForReadingData,
                                  std::int32_t maxChunks) {
    return digestFile(QFile::encodeName(filePath), readLimit(chunkSizeForReadingData, maxChunks));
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
// Size groups and the helpers that digest them ahead of the compare thread

struct QxDuplicateFiles::SizeGroupJob {
    QString key;
    QStringList paths;
    bool bundle = false;
    std::vector<QStringList> equal;  // filled by a digest thread
    bool done = false;               // guarded by the pool's mutex
};

// Digests the plain-file size groups on a few threads, in order and at most
// `window` groups ahead of what the compare thread has consumed.
class QxDuplicateFiles::DigestPool {
public:
    DigestPool(std::vector<SizeGroupJob>& jobs, int threadCount, const DigestFilter& filter,
               const QHash<QString, QByteArray>& hostPaths)
        : jobs_(jobs),
          digestFilter_(filter),
          hostPaths_(hostPaths),
          window_(std::size_t(std::max(4096, threadCount * 512))) {
        for (int i = 0; i < threadCount; ++i)
            threads_.push_back(vb::dispatch::startThread(QStringLiteral("Thread Digest"), [this] { work(); }));
    }

    ~DigestPool() {
        {
            std::lock_guard lock(mutex_);
            cancel_ = true;
        }
        workAvailable_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // Waits until the group at `index` has been digested.
    void waitFor(std::size_t index) {
        std::unique_lock lock(mutex_);
        jobDone_.wait(lock, [&] { return jobs_[index].done; });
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
                job.equal = hashCompare(job.paths, job.key.toULongLong(), digestFilter_, hostPaths_);
                lock.lock();
            }
            job.done = true;
            jobDone_.notify_all();
        }
    }

    // hashCompare:fileSize: without the reporting: the sets of equal files of one size group.
    static std::vector<QStringList> hashCompare(const QStringList& paths, std::uint64_t fileSize,
                                                const DigestFilter& filter,
                                                const QHash<QString, QByteArray>& hostPaths) {
        QList<FileRef> files;
        files.reserve(paths.size());
        for (const QString& path : paths) {
            const auto host = hostPaths.constFind(path);
            files.append({path, host != hostPaths.cend() ? *host : QFile::encodeName(vb::root::hostPath(path))});
        }

        // Files read whole keep their bytes when the group is small enough, so
        // the byte-for-byte check needs no second read.
        const qsizetype slotSize = qsizetype(fileSize) + 1;
        auto arenaFor = [&](qsizetype count) {
            return fileSize * std::uint64_t(count) <= kKeepBytesUpTo ? groupArena(std::size_t(count * slotSize))
                                                                     : nullptr;
        };
        std::vector<QStringList> equal;
        if (fileSize >= kQuickDigestFrom) {
            // Told apart by their first blocks; only those sharing them are read in full.
            DigestDictionary quick;
            insertHashDictionary(quick, files, 1, nullptr, 0, filter);
            for (QList<FileRef>& candidates : quick) {
                if (candidates.size() < 2) continue;
                DigestDictionary full;
                insertHashDictionary(full, candidates, 0, arenaFor(candidates.size()), slotSize, filter);
                collectEqual(full, equal);
            }
        } else {
            DigestDictionary digests;
            insertHashDictionary(digests, files, 0, arenaFor(files.size()), slotSize, filter);
            collectEqual(digests, equal);
        }
        return equal;
    }

    static void collectEqual(const DigestDictionary& digests, std::vector<QStringList>& equal) {
        for (const QList<FileRef>& sameDigest : digests) {
            if (sameDigest.size() < 2) continue;
            for (const QList<FileRef>& same : splitByContent(sameDigest)) {
                if (same.size() < 2) continue;
                QStringList group;
                group.reserve(same.size());
                for (const FileRef& file : same) group.append(file.macPath);
                equal.push_back(std::move(group));
            }
        }
    }

    std::vector<SizeGroupJob>& jobs_;
    const DigestFilter& digestFilter_;
    const QHash<QString, QByteArray>& hostPaths_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable workAvailable_, jobDone_;
    std::size_t next_ = 0, consumed_ = 0;
    bool cancel_ = false;
    std::vector<vb::dispatch::Thread> threads_;
};

// ---------------------------------------------------------------------------
// The engine

std::shared_ptr<QxDuplicateFiles> QxDuplicateFiles::initWithPath(const QStringList& paths) {
    return std::shared_ptr<QxDuplicateFiles>(new QxDuplicateFiles(paths));
}

QxDuplicateFiles::QxDuplicateFiles(const QStringList& paths) : searchScope_(paths) {
    excludedLibrary_ = vb::macpaths::userLibrary();
    excludedTrash_ = vb::macpaths::userTrash();
    digestThreads_ = std::clamp(QThread::idealThreadCount(), 1, 8);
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

QString QxDuplicateFiles::hostPathOf(const QString& path) const {
    const auto host = hostPaths_.constFind(path);
    return host != hostPaths_.cend() ? QFile::decodeName(*host) : vb::root::hostPath(path);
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
        const QString path = item.path();
        if (!size || path.isEmpty() || noScanPath(path)) continue;
        QString key = QString::number(*size);
        const QString type = item.contentType();
        if (vb::uti::conformsTo(type, QStringLiteral("com.apple.bundle")) ||
            vb::uti::conformsTo(type, QStringLiteral("com.apple.package")))
            key.prepend(QStringLiteral("F:"));
        if (hostPaths_.contains(path)) continue;
        hostPaths_.insert(path, item.hostPathBytes());
        sizeGroups_[key].append(path);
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

void QxDuplicateFiles::searchMatchesSizeOfFiles() {
    for (auto it = sizeGroups_.begin(); it != sizeGroups_.end();) {
        if (it->size() < 2)
            it = sizeGroups_.erase(it);
        else
            ++it;
    }
}

// "Thread Compare"
void QxDuplicateFiles::searchDuplicateFiles() {
    vb::log("searchDuplicateFiles start");
    std::vector<SizeGroupJob> jobs;
    jobs.reserve(std::size_t(sizeGroups_.size()));
    bool anyDigest = false;
    for (auto it = sizeGroups_.cbegin(); it != sizeGroups_.cend(); ++it) {
        SizeGroupJob job;
        job.key = it.key();
        job.paths = it.value();
        job.bundle = job.key.startsWith(QStringLiteral("F:"));
        anyDigest = anyDigest || !job.bundle;
        jobs.push_back(std::move(job));
    }
    const float step = (1.0f / float(jobs.size())) * 0.9f;
    {
        std::optional<DigestPool> pool;
        if (anyDigest && !isStoped_)
            pool.emplace(jobs, std::min<int>(digestThreads_, int(std::min<std::size_t>(jobs.size(), 64))),
                         digestFilter_, hostPaths_);
        for (std::size_t i = 0; i < jobs.size() && !isStoped_; ++i) {
            SizeGroupJob& job = jobs[i];
            if (job.bundle) {
                bundleCompare(job.paths, job.key.mid(2), 0);
            } else {
                pool->waitFor(i);
                reportEqualGroups(job);
                job.equal.clear();
            }
            if (pool) pool->setConsumed(i + 1);
            askToStop(delegate_->progressRate(step));
        }
    }
    setIsStoped(true);
    vb::log("searchDuplicateFiles end, count: %lu", (unsigned long)equalGroups_.size());
    delegate_.reset();
}

void QxDuplicateFiles::reportEqualGroups(const SizeGroupJob& job) {
    if (isStoped_) return;
    const std::uint64_t size = job.key.toULongLong();
    for (const QStringList& group : job.equal) {
        recordEqualGroup(job.key, 0, group);
        delegate_->addDuplicateFileRecord(group, size);
    }
}

void QxDuplicateFiles::recordEqualGroup(const QString& sizeText, int layer, const QStringList& paths) {
    equalGroups_.insert(QStringLiteral("%1-%2").arg(sizeText).arg(layer), paths);
}

void QxDuplicateFiles::bundleCompare(const QStringList& paths, const QString& sizeText, int searchLayer) {
    if (paths.isEmpty()) return;
    const QString first = paths.first();
    const QString firstHost = hostPathOf(first);
    QStringList equal;
    for (qsizetype i = 1; i < paths.size(); ++i) {
        if (isStoped_) return;
        if (vb::contentsEqualAtPath(firstHost, hostPathOf(paths.at(i)))) {
            if (equal.isEmpty()) equal.append(first);
            equal.append(paths.at(i));
        }
    }
    QStringList rest;
    if (equal.isEmpty()) {
        rest = paths.mid(1);
    } else {
        for (const QString& path : paths)
            if (!equal.contains(path)) rest.append(path);
        recordEqualGroup(sizeText, searchLayer, equal);
        delegate_->addDuplicateFileRecord(equal, sizeText.toULongLong());
        vb::log("[FIND-APP] %s\n%s\n", qPrintable(QStringLiteral("%1-%2").arg(sizeText).arg(searchLayer)),
                qPrintable(listText(equal)));
    }
    if (rest.size() >= 2) bundleCompare(rest, sizeText, searchLayer + 1);
}
