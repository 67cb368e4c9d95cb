#pragma once
// The junk scan: one worker thread per scan kind (QxCleanerScanFlag), each
// walking its groups of the path tables or its applications and reporting every
// finding, every progress step and its end to the scan delegate.
//
//   kind 0x02 logs and caches  groups 2, 3, 0, 1, 4, 5, ..., 21, a 100 ms pause
//                              after each group (through vb::sleepFor, so a test
//                              clock can stand in)
//   kind 0x04 language folders applications under "/Applications", the folders
//                              of the languages the user does not keep
//   kind 0x08 executables      applications whose executables can be thinned
//   kind 0x10 browser data     groups 22 to 48, no pause
//   kind 0x20 leftovers        preference files and support folders of absent
//                              applications
//
// The delegate's progressRate() answer stops the kind that reported it (true
// means stop); a stopped kind still reports scanEnd(). The increments of a kind
// that runs to its end add up to 1. All delegate calls are made on the scan
// threads; the delegate decides how to hand them to the main thread.
//
// The scan keeps no results of its own. One instance lives as long as its
// caller (the cleaner manager keeps one for the process).

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "libcleaner/QxApplicationFiles.h"
#include "libcleaner/QxCacheFiles.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "libcleaner_export.h"
#include "platform/dispatch/dispatch.h"

namespace vb {
class UserDefaults;
}

// Receiver of the scan's reports, called on the scan threads. Every method has
// a default that does nothing (and answers "go on").
class LIBCLEANER_EXPORT QxCleanerDelegate {
public:
    virtual ~QxCleanerDelegate() = default;

    // One log or cache group (0-21) with its answer of QxCacheFiles::cacheFiles
    // (nullopt when the group has no result).
    virtual void addLogCacheRecord(int group, const std::optional<QxPathDict>& pathDict) {
        (void)group, (void)pathDict;
    }
    // One browser data group (22-48), likewise.
    virtual void addBrowserCacheRecord(int group, const std::optional<QxPathDict>& pathDict) {
        (void)group, (void)pathDict;
    }
    // The removable language folders of one application: language identifier
    // -> lproj folder. Only valid during the call.
    virtual void addLanguageRecord(const QMap<QString, QString>& languages) { (void)languages; }
    // One application with executables to thin and the bytes each would free.
    virtual void addBinaryCutRecord(const QString& appPath, const QStringList& machFiles,
                                    const QList<std::uint64_t>& cutSizes) {
        (void)appPath, (void)machFiles, (void)cutSizes;
    }
    // One leftover finding: group 49 (broken preference file) or 50 (preference
    // file of an absent application) with `path`, or 51 with `pathDict` ({name of
    // an absent application: its support folders}, only valid during the call).
    virtual void addPreferencesRecord(int group, const QMap<QString, QStringList>* pathDict, const QString& path) {
        (void)group, (void)pathDict, (void)path;
    }
    // A progress step of `kind`; true stops that kind.
    virtual bool progressRate(int kind, float rateValue) {
        (void)kind, (void)rateValue;
        return false;
    }
    // The kind's scan has finished (to its end or stopped).
    virtual void scanEnd(int kind) { (void)kind; }
};

class LIBCLEANER_EXPORT QxCleanerLib : public QxApplicationFilesDelegate {
public:
    // The pause after each log and cache group.
    static constexpr std::chrono::milliseconds kLogGroupPause{100};
    // The kinds, in the order a start visits them.
    static constexpr std::array<int, 5> kKinds{QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries,
                                               QxCleanerScanBrowsers, QxCleanerScanPreferences};

    QxCleanerLib();
    // Waits for the kinds still running (see waitUntilFinished).
    ~QxCleanerLib() override;
    QxCleanerLib(const QxCleanerLib&) = delete;
    QxCleanerLib& operator=(const QxCleanerLib&) = delete;

    // Makes `delegate` the receiver of every report (it must outlive the scans)
    // and starts each flagged kind on a new thread, in the order of kKinds. A
    // kind that is still running is left alone: it is neither restarted nor
    // reported twice, and the other flagged kinds start. Answers the kinds
    // started.
    int startScan(QxCleanerDelegate* delegate, int scanFlag);

    QxCleanerDelegate* scanDelegate() const { return scanDelegate_.load(); }
    void setScanDelegate(QxCleanerDelegate* delegate) { scanDelegate_.store(delegate); }

    // The kinds whose thread has been started and has not yet reached its end
    // report.
    int runningKinds() const;

    // Waits until none of the flagged kinds runs any more; false when `timeout`
    // (real time) passed first. On the main thread the wait keeps the main queue
    // turning, so a scan thread waiting there for the main thread goes on.
    bool waitUntilFinished(int scanFlag = QxCleanerScanAll,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The last thread started for each kind (invalid until the kind first runs).
    vb::dispatch::Thread logThread() const { return thread(QxCleanerScanLogsCaches); }
    vb::dispatch::Thread languageThread() const { return thread(QxCleanerScanLanguages); }
    vb::dispatch::Thread binaryThread() const { return thread(QxCleanerScanBinaries); }
    vb::dispatch::Thread browserThread() const { return thread(QxCleanerScanBrowsers); }
    vb::dispatch::Thread preferencesThread() const { return thread(QxCleanerScanPreferences); }

    // The path tables and the application scan the threads use (tests adjust
    // their sources of running applications and executable sizes).
    QxCacheFiles& cacheFiles() { return cacheFiles_; }
    QxApplicationFiles& applicationFiles() { return applicationFiles_; }

    // Where the language kind reads the user's choices: the main application's
    // defaults ("VelbrinLanguages") and the global domain ("AppleLanguages").
    // The standard and global defaults unless set; nullptr restores them.
    void setLanguageDefaults(vb::UserDefaults* appDefaults, vb::UserDefaults* globalDefaults);
    // The language identifiers the language kind offers for removal, from those
    // defaults: the entries of "VelbrinLanguages" whose "IsChecked_Column" is
    // NO, less the first language of "AppleLanguages" and the languages always
    // kept ("en", "ja", "fr", "de", "es", "it", "zh-Hans", "ko").
    QStringList removeLanguages() const;

    // The group orders of the log-and-cache and browser kinds.
    const QList<int>& scanCacheFilesEnums() const { return scanCacheFilesEnums_; }
    const QList<int>& scanBrowsersEnums() const { return scanBrowsersEnums_; }

    // As the application scan's delegate (leftover thread only): each forwards
    // the finding, then reports its increment as a progress step of 0x20 and
    // answers that step's answer.
    bool brokePreferences(const QString& path, float progress) override;
    bool unExistAppPreferences(const QString& path, float progress) override;
    bool unExistApp(const QMap<QString, QStringList>& apps, float progress) override;

private:
    static int kindIndex(int kind);
    vb::dispatch::Thread thread(int kind) const;
    void runKind(int kind);
    void scanLogsCaches();
    void scanLanguages();
    void scanBinaries();
    void scanBrowsers();
    void scanPreferences();
    bool forwardLeftover(int group, const QMap<QString, QStringList>* apps, const QString& path, float progress);

    std::atomic<QxCleanerDelegate*> scanDelegate_{nullptr};
    mutable std::mutex mutex_;  // guards threads_
    std::array<vb::dispatch::Thread, 5> threads_;
    std::array<std::atomic<bool>, 5> running_{};
    QxCacheFiles cacheFiles_;
    QxApplicationFiles applicationFiles_;
    QList<int> scanCacheFilesEnums_;
    QList<int> scanBrowsersEnums_;
    float preferProgress_ = 0;  // leftover thread only
    std::atomic<vb::UserDefaults*> appDefaults_{nullptr};
    std::atomic<vb::UserDefaults*> globalDefaults_{nullptr};
};
