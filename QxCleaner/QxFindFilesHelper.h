#pragma once
// The cleaner pages' file finder: the duplicate search (findType 2) and the
// big/old-file query (any other type).
//
//   finder.setFindType(2);
//   finder.setFilePaths({"/Users/tester"});
//   finder.setDelegate(page);
//   finder.findStart();                  // returns at once
//   ...
//   finder.findStop(2);                  // the user cancels
//
// The searches run on the global queue; every report reaches the delegate
// asynchronously on the main queue, and only while the finder and the
// delegate still exist (a delegate that is a QObject, a page, is held weakly).
// The finder itself is made, set up and deleted on the main thread.
//
// Duplicate search: a QxDuplicateFiles engine searches the folders for files
// between the minimum ("duplicateFileSizes" KiB of the standard user defaults;
// 409,600 bytes when missing or 0) and 209,715,200 bytes, mail messages and
// contact cards left out. Each group the engine finds becomes a
// QxDuplicateItem; every progress report hands the delegate the groups found
// since the previous report, each group once, so a report costs its new groups
// however many came before: the delegate keeps the list (it starts empty at
// findFilesDidStart, which comes before the search's first report). The
// search always ends with findFilesDidEnd.
//
// Big/old query: files larger than minSize, or (when latestTime, in seconds, is
// at least a day) files whose content last changed between 10,000 days and
// latestTime ago — an age set together with a size searches by age alone.
// Results come in batches of new QxFindItem records (never a plain folder),
// each file once; the end is reported no sooner than one second after the
// start, and a search that cannot run (no folders, no criterion, an age under a
// day, a query that cannot be made) ends with findFilesDidFail.

#include "qxcleaner_export.h"

#include "QxCleaner/QxCleanItem/QxDuplicateItem.h"
#include "QxCleaner/QxDuplicateFiles.h"
#include "QxCleaner/QxFindItem.h"

#include <QList>
#include <QStringList>

#include <cstdint>
#include <memory>

class QxFindFilesHelper;

// Implemented by the pages; a method left as it is means "does not respond".
class QXCLEANER_EXPORT QxFindFilesHelperDelegate {
public:
    virtual ~QxFindFilesHelperDelegate() = default;
    // The search has begun (both types).
    virtual void findFilesDidStart(QxFindFilesHelper* finder) { (void)finder; }
    // Duplicate search: the groups found since the previous report (possibly
    // none) and the progress (0 to 1).
    virtual void findFilesProgress(QxFindFilesHelper* finder, const QList<QxDuplicateItemPtr>& items, float progress) {
        (void)finder, (void)items, (void)progress;
    }
    // Big/old query: the next batch of new records; progress is 0.
    virtual void findFilesProgress(QxFindFilesHelper* finder, const QList<QxFindItemPtr>& items, float progress) {
        (void)finder, (void)items, (void)progress;
    }
    // The search has ended, normally or after a stop.
    virtual void findFilesDidEnd(QxFindFilesHelper* finder) { (void)finder; }
    // The big/old query could not be built or run.
    virtual void findFilesDidFail(QxFindFilesHelper* finder) { (void)finder; }
};

class QXCLEANER_EXPORT QxFindFilesHelper : public QxDuplicateFilesDelegate {
public:
    static constexpr std::int64_t kFindDuplicates = 2;

    QxFindFilesHelper();
    // Stops a running search; no report is delivered after this.
    ~QxFindFilesHelper() override;
    QxFindFilesHelper(const QxFindFilesHelper&) = delete;
    QxFindFilesHelper& operator=(const QxFindFilesHelper&) = delete;

    // Settings, all zero or empty after construction; read by findStart().
    std::int64_t findType() const;
    void setFindType(std::int64_t type);
    QStringList filePaths() const;  // Mac folder paths
    void setFilePaths(const QStringList& paths);
    std::uint64_t minSize() const;  // bytes; 0: not used
    void setMinSize(std::uint64_t bytes);
    double latestTime() const;  // seconds; 0 or less: not used
    void setLatestTime(double seconds);
    QxFindFilesHelperDelegate* delegate() const;  // not owned; null once a QObject delegate is deleted
    void setDelegate(QxFindFilesHelperDelegate* delegate);

    // Clears the stop flag and starts the search of the set type; returns at once.
    void findStart();
    // With 2 the running duplicate search is stopped first; any argument sets
    // the stop flag.
    void findStop(std::int64_t type);

    // The engine's reports (called on the engine's threads).
    bool progressRate(float rate) override;
    void addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize) override;
    void addDuplicateFileRecord(const QStringList& paths, std::uint64_t totalSize) override;

    struct State;

private:
    std::shared_ptr<State> d;
};
