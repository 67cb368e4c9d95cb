#pragma once
// The one object through which the cleaner pages run the junk scan and read its
// results.
//
//   auto* manager = QxCleanerManager::shareManager();
//   manager->setDelegate(page);
//   manager->startScan(QxCleanerScanLogsCaches | QxCleanerScanBrowsers);
//   ... page->refreshDataView(kind), page->progressRate(kind, step), page->scanEnd(kind)
//   ... arrive on the main thread; the page reads manager->logsCacheArray() etc.
//
// The manager turns the scan threads' findings (libcleaner/QxCleanerLib.h) into
// the result items: every path passes the exclude list, is measured and filed
// under its group's display name; one result array per kind (two for language
// folders: by language and by application), with the kind's size and progress.
//
// Every path is measured on the scan thread that found it, and made into its
// result item there; the main thread only applies the exclude list's prefix
// rule and files the items, so no hand-off walks the disk. A path is offered
// once: groups that share a name (the private log groups) never take the same
// path twice.
//
// Hand-offs to the main thread: log and cache groups, browser groups, the
// executables of an application and the end of a kind are queued (asynchronous);
// language folders, leftovers and every progress step wait for the main thread
// (synchronous), so a main thread that waits for a scan must keep the main queue
// turning: use waitUntilScanEnd(), never a plain join.
//
// The result arrays and their items are changed on the main thread only. The
// removal lists (removeLogsCache() and the others) prune them when the user
// cleans; the engine deletes nothing itself: the cleaner page hands the lists to
// the core library. The lists carry each item's exact path
// (QxCleanDataItem::exactPath): a name that is not valid UTF-8 is listed, shown
// (with U+FFFD, its item named with the bytes marked) and removed as the file
// the scan found, never as another file whose name reads alike.
//
// The junk groups are named, pictured and checked after the group table of the
// path tables (QxCacheFiles::groupInfo and groupName): display names are the
// main application's texts of the groups' keys in its table
// "Localizable_Cleaner" (the key itself when the table has none); group images
// are the main application's images of the names the table gives.

#include "qxcleaner_export.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "QxCleaner/QxCleanItem/QxBinaryItem.h"
#include "QxCleaner/QxCleanItem/QxLanguageItem.h"
#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"
#include "QxCleaner/QxCleanItem/QxWebCachesItem.h"
#include "libcleaner/QxCleanerDisplayStrings.h"
#include "libcleaner/QxCleanerLib.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "platform/dispatch/weak_delegate.h"

class QxExcludeManager;

// Keys of the result arrays.
inline constexpr const char* kCleaner_LogsCache = "kCleaner_LogsCache";        // kind 0x02
inline constexpr const char* kCleaner_Language = "kCleaner_Language";          // kind 0x04, by language
inline constexpr const char* kCleaner_Language_App = "kCleaner_Language_App";  // kind 0x04, by application
inline constexpr const char* kCleaner_Binaries = "kCleaner_Binaries";          // kind 0x08
inline constexpr const char* Cleaner_Browsers = "Cleaner_Browsers";            // kind 0x10
inline constexpr const char* kCleaner_Preferences = "kCleaner_Preferences";    // kind 0x20

// The six result arrays. They are made once and never replaced, so a page may
// keep a reference to one.
struct QXCLEANER_EXPORT QxCleanerResultDictionary {
    QList<QxLogCachesItemPtr> logsCache;    // "kCleaner_LogsCache": log and cache groups
    QList<QxLanguageItemPtr> language;      // "kCleaner_Language": one item per language
    QList<QxLanguageItemPtr> languageApp;   // "kCleaner_Language_App": one item per application
    QList<QxBinaryItemPtr> binaries;        // "kCleaner_Binaries"
    QList<QxWebCachesItemPtr> browsers;     // "Cleaner_Browsers": one item per browser
    QList<QxLogCachesItemPtr> preferences;  // "kCleaner_Preferences": leftover groups

    // The array under one of the keys above, as base items; empty for any other key.
    QList<QxCleanBaseItemPtr> value(const QString& key) const;
};

// The receiving page. Every call arrives on the main thread.
class QXCLEANER_EXPORT QxCleanerManagerDelegate {
public:
    virtual ~QxCleanerManagerDelegate() = default;
    // The kind's array or size has changed.
    virtual void refreshDataView(int kind) = 0;
    // A progress step of the kind; true stops that kind.
    virtual bool progressRate(int kind, float rateValue) = 0;
    // The kind's scan has ended (to its end or stopped), after its last result.
    virtual void scanEnd(int kind) = 0;
};

class QXCLEANER_EXPORT QxCleanerManager : public QxCleanerDelegate {
public:
    // The process-wide manager over the shared exclude list, made once
    // (thread-safely) on first use and kept until the process ends.
    static QxCleanerManager* shareManager();

    // A manager of its own over the given exclude list (tests and benchmarks;
    // the list must outlive it). Made and destroyed on the main thread; the
    // destructor stops the kinds still running and waits for their end.
    explicit QxCleanerManager(QxExcludeManager& excludeManager);
    ~QxCleanerManager() override;
    QxCleanerManager(const QxCleanerManager&) = delete;
    QxCleanerManager& operator=(const QxCleanerManager&) = delete;

    // Not owned; the page clears it before it goes away.
    QxCleanerManagerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(QxCleanerManagerDelegate* delegate) { delegate_ = delegate; }

    // Main thread. Starts the flagged kinds. A kind still scanning (started and
    // its end not yet delivered) is left alone, neither restarted nor cleared;
    // every other flagged kind is reset (its arrays emptied, size and rate 0)
    // and started. Always true.
    bool startScan(int scanFlag);
    // The kinds started whose end has not been delivered yet (main thread).
    int scanningKinds() const { return scanningKinds_; }
    // Main thread: keeps the main queue turning until none of the flagged kinds
    // is scanning; false when `timeout` (real time) passed first. This is how a
    // page waits for a stop it asked for.
    bool waitUntilScanEnd(int scanFlag = QxCleanerScanAll,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

    void resetLogsCacheScan();
    void resetLanguageScan();  // both language arrays
    void resetBinariesScan();
    void resetBrowsersScan();
    void resetPreferencesScan();

    // The live arrays.
    QList<QxLogCachesItemPtr>& logsCacheArray() { return results_.logsCache; }
    QList<QxLanguageItemPtr>& languageArray() { return results_.language; }
    QList<QxLanguageItemPtr>& languageAppArray() { return results_.languageApp; }
    QList<QxBinaryItemPtr>& binaresArray() { return results_.binaries; }
    QList<QxWebCachesItemPtr>& browsersArray() { return results_.browsers; }
    QList<QxLogCachesItemPtr>& preferencesArray() { return results_.preferences; }
    QxCleanerResultDictionary& resultDictionary() { return results_; }

    // Bytes of each kind's results, recomputed when a record of the kind arrives:
    // logs and caches and leftovers count their checked groups, executables
    // their unsigned applications, browsers and languages everything.
    std::uint64_t logCacheSize() const { return logCacheSize_; }
    std::uint64_t languageSize() const { return languageSize_; }
    std::uint64_t binarySize() const { return binarySize_; }
    std::uint64_t browserSize() const { return browserSize_; }
    std::uint64_t preferencesSize() const { return preferencesSize_; }
    // The sum of the sizes of the flagged kinds.
    std::uint64_t scanResultSizeWithType(int scanFlag) const;

    // Progress of each kind: the sum of the steps reported since its reset.
    float logsCacheRate() const { return logsCacheRate_; }
    float languageRate() const { return languageRate_; }
    float binariesRate() const { return binariesRate_; }
    float browserRate() const { return browserRate_; }
    float preferencesRate() const { return preferencesRate_; }
    void setLogsCacheRate(float rate) { logsCacheRate_ = rate; }
    void setLanguageRate(float rate) { languageRate_ = rate; }
    void setBinariesRate(float rate) { binariesRate_ = rate; }
    void setBrowserRate(float rate) { browserRate_ = rate; }
    void setPreferencesRate(float rate) { preferencesRate_ = rate; }
    // The mean rate of the flagged kinds; 0 when no kind is flagged.
    float rateWithFlagType(int scanFlag) const;

    // The scan threads (tests reach their tables, clock-free sources and defaults).
    QxCleanerLib& libCleaner() { return *libCleaner_; }

    // --- scan reports (called by the scan threads) ---
    void addLogCacheRecord(int group, const std::optional<QxPathDict>& pathDict) override;
    void addBrowserCacheRecord(int group, const std::optional<QxPathDict>& pathDict) override;
    void addLanguageRecord(const QMap<QString, QString>& languages) override;
    void addBinaryCutRecord(const QString& appPath, const QStringList& machFiles,
                            const QList<std::uint64_t>& cutSizes) override;
    void addPreferencesRecord(int group, const QMap<QString, QStringList>* pathDict, const QString& path) override;
    bool progressRate(int kind, float rateValue) override;
    void scanEnd(int kind) override;

    // Marks a signed application (QxCodeSignature.h): unchecked, isSign, and its
    // name followed by four blanks and the signed note ("Cleaner-50-17"). An
    // unsigned one is left as it is. Any thread, before the item is shared.
    void setCodeSignInfo(const QxBinaryItemPtr& item) const;

    // --- display names of the junk groups ---
    // Loads every name from the main application's "Localizable_Cleaner" table.
    void initDisplayString();
    const QxCleanerDisplayStrings& displayStrings() const { return names_; }
    // The name of a log or cache group (0-9, 11-21); null for any other number.
    QString logsCacheKey(int group) const;
    // The name of a browser group (22-48), setting exactly one browser flag: the
    // browser that the group's table image names. Null with every flag false for
    // any other number. Flags may be nullptr.
    QString browsersKey(int group, bool* chrome, bool* safari, bool* opera, bool* fireFox) const;
    // The name of a leftover group (49-51); null otherwise.
    QString leftAppKey(int group) const;

    // --- removal lists (main thread) ---
    // Each appends the paths of the checked results of its kind to the caller's
    // list, prunes them from the arrays and answers the bytes they held. The
    // kind sizes and the remaining groups' sizes stay as they were.
    std::uint64_t removeLogsCache(QStringList& paths);
    std::uint64_t removeLanguage(QStringList& paths);           // by-language view's ticks
    std::uint64_t removeLanguageTypeApp(QStringList& paths);    // by-application view's ticks
    std::uint64_t removeBinariesFiles(QStringList& machFiles);  // executables to thin
    std::uint64_t removeWebCaches(QStringList& paths);
    std::uint64_t removeAppLeftOver(QStringList& paths);
    // The pruning step over a list of groups: moves every checked child's path
    // to `paths`; a group that lost children is unchecked, or leaves `groups`
    // when it has none left.
    std::uint64_t removeSubItems(QStringList& paths, QList<QxLogCachesItemPtr>& groups);
    // Removes those lproj folders from both language views, and every item left
    // without children.
    void removeItemFromLanguage(const QStringList& paths);

    // The group images, by the names the group table gives (null when the main
    // application has none, or for any other name).
    QImage groupImage(const QString& name) const;

private:
    std::uint64_t collectLanguage(QStringList& paths, QList<QxLanguageItemPtr>& grouping);
    // The name of a group of that scan kind; null for any other number.
    QString groupName(int group, int kind) const;

    void loadImages();
    void updateLogCacheSize();
    void updatePreferencesSize();

    QxExcludeManager& excludeManager_;
    std::unique_ptr<QxCleanerLib> libCleaner_;
    QxCleanerResultDictionary results_;
    std::uint64_t binarySize_ = 0, languageSize_ = 0, logCacheSize_ = 0, browserSize_ = 0, preferencesSize_ = 0;
    float logsCacheRate_ = 0, binariesRate_ = 0, languageRate_ = 0, browserRate_ = 0, preferencesRate_ = 0;
    QxCleanerDisplayStrings names_;
    QString signedNote_;
    QHash<QString, QImage> images_;  // by image name; read by the scan threads, written only while made
    vb::WeakDelegate<QxCleanerManagerDelegate> delegate_;  // a closed page is never called
    int scanningKinds_ = 0;                                // main thread only
    std::atomic<bool> stopping_{false};                    // set while the manager goes away
};
