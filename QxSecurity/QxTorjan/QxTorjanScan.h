#pragma once
// The trojan scanner: a quick scan (the built-in family checks), a full scan
// (the family checks, then every file under the default roots), a path scan
// (every file under given paths) and a single-file check.
//
//   QxTorjanScan scanner;                       // owned by the page
//   scanner.startScan(std::nullopt, &page);     // full scan on its own thread
//   ...
//   scanner.stopCurrentScan();                  // blocks until the run has ended
//
// A file is a hit when a signature record matches it by size, by the digest of
// its first 1,048,576 bytes (only for larger files) and by the digest of the
// whole file (read in chunks), and the trust list does not hold its path with
// that digest. Records are loaded afresh from every active database at the
// start of each file pass and each single-file check.
//
// Runs: each start makes a run with its own stop request and its own delegate.
// A stopped run stays stopped whatever starts later, and a run reports only to
// the delegate it was started with. A new full or path scan stops the one
// running and waits for it to end (its end report reaches its own delegate
// first). A quick scan is refused while a full scan runs; it does not stop a
// path scan. The delegate must outlive its runs: stopCurrentScan(), and the
// scanner's destruction, wait for every run to end.
//
// A file pass: a lister on a global queue walks the roots depth first (hidden
// entries and package contents included, links to folders not followed,
// unreadable folders passed over) into a locked path queue; the run's thread
// takes each path, tests it when it is a regular file and reports it: progress
// 0.01 while the listing runs, then (paths taken before it) / (paths listed).
// The full scan's default roots are the entries of the system root but "/net",
// "/home", "/dev", "/Volumes" and the host's pseudo file systems ("/proc",
// "/sys", "/run"); it stays on the file system of the system root, and walks
// the user's home on its own when that lies on another one.
//
// With pauses on (every page scan; off for the single-file check) each file
// test (of a path that exists and is no folder) first pauses a nominal 1.5 to
// 1500 microseconds on the current clock; the pauses of a run are paced
// against the clock's monotonic time, so that what a sleep oversleeps is paid
// back from the next pauses and their sum stays at the nominal sum. Folders,
// links to folders and missing paths have no test and no pause. The family
// checks pause after each report.

#include "qxsecurity_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"

class QxAntiTrojan;
class QxTrustFileManager;

// Told about the runs it started; the defaults mean "does not respond".
class QXSECURITY_EXPORT QxTorjanScanDelegate {
public:
    virtual ~QxTorjanScanDelegate() = default;
    // One hit of a quick, full or path scan, on the run's thread.
    virtual void addTorjanPath(const QxTorjanResultItemsRef& hit) { (void)hit; }
    // Progress of a quick, full or path scan, on the run's thread: the item is
    // a Mac path, a family name or null; 1.0 with a null item ends the run.
    // The answer is not looked at.
    virtual bool scanTorjanProcess(float progress, const QString& item) {
        (void)progress;
        (void)item;
        return false;
    }
    // The answer of a single-file check (null when the file is clean), on the
    // caller's thread.
    virtual void addTorjanPathWithObj(const QxTorjanResultItemsRef& hit, void* senderObj) {
        (void)hit;
        (void)senderObj;
    }
};

class QXSECURITY_EXPORT QxTorjanScan {
public:
    // The trust list and family checks to use (the process-wide ones when null).
    explicit QxTorjanScan(QxTrustFileManager* trust = nullptr, QxAntiTrojan* anti = nullptr);
    ~QxTorjanScan();
    QxTorjanScan(const QxTorjanScan&) = delete;
    QxTorjanScan& operator=(const QxTorjanScan&) = delete;

    // The roots of a full scan (Mac paths), computed at creation.
    QStringList defaultScanPaths() const { return defaultScanPaths_; }

    // A full scan without paths, a path scan of the given Mac paths otherwise.
    // False (nothing done) without a delegate.
    bool startScan(const std::optional<QStringList>& paths, QxTorjanScanDelegate* delegate);
    bool startScan(QxTorjanScanDelegate* delegate) { return startScan(std::nullopt, delegate); }
    // The family checks alone, on a thread of their own. False without a
    // delegate or while a full scan runs.
    bool startQuickScan(QxTorjanScanDelegate* delegate);
    // Tests one file now, without pauses, and answers through the delegate.
    void startLitScan(const QString& path, QxTorjanScanDelegate* delegate, void* senderObj);
    // Stops every run and waits until all have ended.
    void stopCurrentScan();
    // Raises the stop of every run and returns at once; each run still sends
    // its end report (1.0 with a null item) when it has ended.
    void requestStop();
    // True when no full or path scan runs.
    bool isStopScan() const;

    // Every record of every active database, deciphered, in database and row order.
    static QList<QxTorjanItemRef> getCurrentTorjanItems();
    // The file test of one Mac path against the records; a new hit or null.
    QxTorjanResultItemsRef checkTorjan(const QString& path, const QList<QxTorjanItemRef>& records,
                                       bool needDelay) const;

    struct Run;

private:
    void scanByQuery(const std::shared_ptr<Run>& run);
    void quickScan(const std::shared_ptr<Run>& run);
    void scanBaseItem(const std::shared_ptr<Run>& run);

    QxTrustFileManager* trust_;
    QxAntiTrojan* anti_;
    QStringList defaultScanPaths_;
    mutable std::mutex mutex_;
    std::shared_ptr<Run> fileRun_;
    std::vector<std::shared_ptr<Run>> quickRuns_;
};
