#pragma once
// The duplicate search engine: files of equal content below a set of folders.
//
//   auto engine = QxDuplicateFiles::initWithPath({"/Users/tester/Documents"});
//   engine->setSearchCondition("kMDItemFSSize >= '409600' && kMDItemFSSize <= '209715200'");
//   engine->start(delegate);                 // returns at once
//   ... wait until engine->isStoped() ...
//
// The engine asks the metadata query engine for every item of the folders that
// satisfies the condition, groups the results by size (bundles and packages in
// groups of their own, keyed "F:<size>") and, within each group of two or more,
// finds the equal ones:
// - plain files byte for byte: a pair is compared at once, up to the first
//   difference; among more files of one size, a hash of each file's first block
//   parts most, and what is left is read side by side (the last block right
//   after the first), each file only until it differs from all the others.
//   Sets too big for that are split by hashes of their last blocks and whole
//   contents first. Every reported group is equal byte for byte;
// - bundles and packages by a deep comparison of their trees, in layers: the
//   first bundle against each of the others, then the rest again without the
//   ones found equal (or without the first when none was). Only bundles whose
//   trees agree in names, kinds and sizes (and, among three or more such, in a
//   hash of their contents) are compared.
//
// Threads. start() runs the query on a thread named "Thread Search", which
// hands over to "Thread Compare" for the comparison; the two never run at the
// same time, and every delegate call is made on whichever of them is running.
// The size groups are compared ahead on helper threads ("Thread Digest"), but
// the groups are still reported one size group after the other, on "Thread
// Compare".
//
// The query delivers its results through the search thread's event loop, which
// needs a QCoreApplication; without one they are read (and the search phase's
// progress reported) on the query's own threads instead.
//
// Paths are Mac paths, as the query reports them (kMDItemPath); files are read
// where the query found them on this machine, by the bytes of their host paths,
// so names that are not valid UTF-8 are read too.

#include "qxcleaner_export.h"

#include "QxCleaner/QxCleanItem/QxFilePath.h"
#include "platform/files/metadata_query.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vb {
class MetadataQuery;
}

class QXCLEANER_EXPORT QxDuplicateFilesDelegate {
public:
    virtual ~QxDuplicateFilesDelegate() = default;
    // `rate` of the whole search has been done (the rates of one complete search
    // add up to 1); answering true asks the engine to stop.
    virtual bool progressRate(float rate) = 0;
    // Two or more files whose contents are equal, and the size of one of them.
    // Each file carries its host path's bytes: act on them, not on the Mac path
    // (names that are not valid UTF-8 have no exact text). By default the Mac
    // paths go on to addDuplicateFileRecord().
    virtual void addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize);
    // The same as Mac paths only, for delegates that merely show them.
    virtual void addDuplicateFileRecord(const QStringList& paths, std::uint64_t totalSize);
};

class QXCLEANER_EXPORT QxDuplicateFiles : public std::enable_shared_from_this<QxDuplicateFiles> {
public:
    // An engine searching the given folders (Mac paths).
    static std::shared_ptr<QxDuplicateFiles> initWithPath(const QStringList& paths);
    ~QxDuplicateFiles();
    QxDuplicateFiles(const QxDuplicateFiles&) = delete;
    QxDuplicateFiles& operator=(const QxDuplicateFiles&) = delete;

    QString searchCondition() const;
    void setSearchCondition(const QString& condition);

    // Keeps the delegate (until the search ends) and starts the search thread.
    // An engine serves one search.
    void start(std::shared_ptr<QxDuplicateFilesDelegate> delegate);
    // Asks the running thread to end at its next test of the flag (after the
    // current result, size group or bundle comparison).
    void stopThread();

    // Set when a stop is asked for, when the delegate answers true, and when the
    // search is complete: the caller's signal that the engine is done.
    bool isStoped() const;
    void setIsStoped(bool stoped);

    // Threads comparing size groups at once; set before start(). By default
    // one for every 128 MiB that the size groups may need read, up to the
    // machine's cores (at most 8).
    void setDigestThreadCount(int count);

    // Passes every hash that parts files (as 16 hexadecimal digits) through
    // `filter` first: a test maps hashes onto one another to show that a
    // collision never makes files equal. Set before start().
    using DigestFilter = std::function<QString(const QString& digest)>;
    void setDigestFilter(DigestFilter filter);

private:
    explicit QxDuplicateFiles(const QStringList& paths);

    struct SizeGroupJob;
    class ComparePool;

    void startQuery();
    void parseResultsOperation(const vb::MetadataQuery& query);
    void searchFinished();
    void searchMatchesSizeOfFiles();
    void searchDuplicateFiles();
    void reportEqualGroups(const SizeGroupJob& job);
    void bundleCompare(const std::vector<int>& bundles, const QString& sizeText, int searchLayer);
    void recordEqualGroup(const QString& sizeText, int layer);
    void askToStop(bool answer);
    bool noScanPath(const QString& path) const;
    bool isBundleOrPackage(const QString& contentType);

    QStringList searchScope_;
    mutable std::mutex conditionMutex_;
    QString searchCondition_;
    std::atomic<bool> isStoped_{false};
    std::atomic<bool> searchCompleted_{false};
    std::atomic<bool> started_{false};
    int digestThreads_ = 0;  // 0: chosen by the amount to read
    DigestFilter digestFilter_;

    // A result of the query, kept as the query's own item (its paths are made
    // when asked for: most results are dropped as the only file of their size).
    // The host path is as the file system names it (a name that is not valid
    // UTF-8 keeps its bytes).
    struct Found {
        vb::MetadataItem item;
        QString path() const { return item.path(); }
        QByteArray hostPath() const { return item.hostPathBytes(); }
        QxFilePath file() const { return {item.path(), item.hostPathBytes(), item.identity()}; }
    };
    // Written by the search thread, then read by the compare thread: the
    // results, and the size groups as indices into them, keyed by size and
    // whether they hold bundles and packages.
    std::deque<Found> found_;  // grows without moving what it holds
    QHash<std::pair<std::uint64_t, bool>, std::vector<int>> sizeGroups_;
    QHash<QString, bool> packageTypes_;
    // The keys ("<size>-<layer>") of the groups reported, for the log.
    QSet<QString> equalGroups_;
    int notificationCount_ = 0;
    int readIndex_ = 0;
    QString excludedLibrary_, excludedTrash_;

    std::shared_ptr<QxDuplicateFilesDelegate> delegate_;
};

// MD5 digest of the file at `filePath` (a host path) as 32 lower-case
// hexadecimal digits, read in chunks of `chunkSizeForReadingData` bytes (4096
// when 0). With a non-zero `maxChunks` reading stops after maxChunks + 2 chunks
// (3 chunks, 12,288 bytes, for 1). A null string when the file cannot be
// opened or read.
QXCLEANER_EXPORT QString FileMD5HashCreateWithPath(const QString& filePath, std::size_t chunkSizeForReadingData,
                                                   std::int32_t maxChunks);

// MD5 digest of the first `length` bytes of the file (all of it when `length` is
// below 1 or beyond the file's end) as 32 upper-case hexadecimal digits; a null
// string when the file cannot be read.
QXCLEANER_EXPORT QString FileMD5HashWithPath(const QString& path, std::int32_t length);
