#pragma once
// QxCleanerPageBook: the cleaner section's bookkeeping without widgets: which
// junk kinds run, for which scan (a whole-page scan of the start page, the
// quick scan or the check-up, or single kinds of the result list), which are
// being stopped, and the junk clean from the removal lists to the statistics.
// The section (QxCleanerViewController) owns one and is its sink; tests drive
// it with a scripted engine and a recording sink.
//
//   book.startScanByType(0x3E, false, false);   // a page scan: engine->startScan(...)
//   ... book.progressRate(kind) answers the engine, book.scanEnd(kind) ...
//   book.removeResultByType(0x3E, false);       // asks sink.askConfirmation, then cleans
//
// A stop never waits: it marks the kinds, whose next progress call is answered
// true (stop), and their scanEnd() takes them out. A removal asked for while a
// junk scan runs (or a junk removal while a junk clean runs) is answered no at
// once. The clean statistics count only the paths the core library reports
// removed, each with the bytes it had when it was handed over.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

#include "outside/QxCoreFunction/QxCleanDelegate.h"

namespace vb {
class UserDefaults;
}

// The cleaner sub-pages (tabs), also the numbers by which the section asks the
// main window to select or mark their navigation entries.
enum QxCleanerTab : int {
    QxCleanerShowMain = 0,
    QxCleanerShowDuplicate = 1,
    QxCleanerShowLogsCache = 2,
    QxCleanerShowLanguage = 3,
    QxCleanerShowBinaries = 4,
    QxCleanerShowBrowser = 5,
    QxCleanerShowLeftOver = 6,
    QxCleanerShowQuickCleaner = 7,
    QxCleanerShowCleanerFile = 8,
};

// The display states sent to the sub-pages (QxCleanerDisplayStat).
enum QxCleanerDisplayStat : int {
    QxCleanerDisplayStart = 0,
    QxCleanerDisplayPageScan = 1,
    QxCleanerDisplayCheckupScan = 2,
    QxCleanerDisplayScanEnd = 3,
    QxCleanerDisplayCleaning = 4,
    QxCleanerDisplayCleanEnd = 5,
};

// One path handed to the core library, with the bytes it held in the model.
struct QxCleanerRemovalEntry {
    QString path;
    std::uint64_t bytes = 0;
};

// The junk engine as the book uses it (QxCleanerManager in the program).
class QxCleanerPageEngine {
public:
    virtual ~QxCleanerPageEngine() = default;
    virtual void resetKinds(int kinds) = 0;  // each kind's reset call
    virtual void startScan(int kinds) = 0;
    virtual float rateWithFlagType(int kinds) const = 0;
    virtual std::uint64_t scanResultSizeWithType(int kinds) const = 0;
    virtual std::uint64_t kindSize(int kind) const = 0;  // logCacheSize() and the others
    // Takes the checked items of one kind out of the model (removeLogsCache()
    // and the others; languages by application when `languageByApp`), adding
    // paths to remove or, for executables, files to thin; answers the bytes.
    virtual std::uint64_t takeChecked(int kind, bool languageByApp, QList<QxCleanerRemovalEntry>& paths,
                                      QList<QxCleanerRemovalEntry>& executables) = 0;
    // startCleanWithThread() of the core library; its calls come back to
    // cleanProgressRate() and cleanEnd() of the book.
    virtual void startClean(const QStringList& paths, const QStringList& executables, int mode) = 0;
};

// Everything the book tells or asks: sub-pages, header, shell, broker, usage.
class QxCleanerPageSink {
public:
    virtual ~QxCleanerPageSink() = default;
    // Start page (junk-scan start page, tab 7).
    virtual void startPageDisplayStat(int stat) = 0;
    virtual void startPageProgress(float rate) = 0;
    virtual int startPageScanFlags() = 0;  // its switches (loaded from "QuickScanFlags")
    // Cleaner home page.
    virtual void homeDisplayStat(int stat) = 0;
    virtual void homeProgress(float rate) = 0;
    virtual void homeScanEnd(std::uint64_t bytes) = 0;
    virtual void homeCleanerEnd(std::uint64_t bytes) = 0;       // its text: "Cleaner-1-18-1" with the size
    virtual void homeCleanResultText(std::uint64_t bytes) = 0;  // "Cleaner-1-2" with the size
    // Result list (tabs 2 to 6).
    virtual void resultReloadDataView() = 0;
    virtual void resultDisplayStat(int tab, int stat, bool refresh) = 0;
    virtual void resultAllDisplayStat(int stat) = 0;  // every kind, then its refresh
    virtual void resultHomeScanStat(bool homeScan) = 0;
    virtual int resultSingleScan() = 0;  // the kind of the shown result tab, 0 for none
    virtual void resultProgress(float rate) = 0;
    virtual bool resultLanguageByApp() = 0;
    // The items a removal kept (state Failed, each with why), after its end.
    virtual void resultKeptItems(const QList<QxCleanPathResult>& kept) = 0;
    // Removal progress to the start page, the duplicate finder and the result list.
    virtual void cleanProgress(float progress) = 0;
    // Header description: the key's text, as a format filled with the size text
    // when a size is given.
    virtual void setDescription(const QString& key, std::optional<std::uint64_t> size) = 0;
    // Shell navigation: the running mark of a tab's entry.
    virtual void setAnimationItem(int tab, bool run) = 0;
    // Check-up broker, with the section as the participant.
    virtual void startUserOper() = 0;
    virtual void userOperEnd() = 0;
    virtual void postProgressInfo(float value) = 0;
    virtual void scanEndInfo(std::uint64_t bytes) = 0;
    virtual void cleanEndInfo(std::uint64_t bytes) = 0;
    // Usage reports.
    virtual void countUsage(const QString& counter) = 0;  // "stopScanJunk", "removeJunk"
    virtual void sendExperience(int type, std::int64_t count) = 0;
    // The confirmation sheet: `answer` is called once, with the user's choice.
    virtual void askConfirmation(std::function<void(bool)> answer) = 0;
    // "RefreshLastCleanerInfo" on the default centre.
    virtual void postRefreshLastCleanerInfo() = 0;
};

class QxCleanerPageBook {
public:
    QxCleanerPageBook(QxCleanerPageEngine& engine, QxCleanerPageSink& sink, vb::UserDefaults& defaults);

    // Kind-to-tab order: 8, 0x10, 2, 4, 0x20 -> 4, 5, 2, 3, 6.
    static QList<int> convertCleanType(int kinds);
    static int tabOfKind(int kind);  // 0 for no single kind
    static int kindOfTab(int tab);   // 0 for tabs 0, 1, 7, 8
    // A stored defaults value as a number; nothing when it is absent or of
    // another type (a text, a date, a list).
    static std::optional<double> storedNumber(const QVariant& value);

    // --- scans ---
    // A page scan (start page, result list): announces a page operation.
    void startScanByType(int kinds, bool single);
    void startScanByType(int kinds, bool single, bool homeScan);
    // Marks the kinds; returns at once.
    void stopScanByType(int kinds);
    // The engine's calls.
    void refreshDataView(int value);  // one kind or 255
    bool progressRate(int kind);
    void scanEnd(int kind);

    // --- check-up (the coordinator's notifications for this section) ---
    void startScanAll();
    void stopAllScan();
    void cleanerAll();
    void allScanEnd();

    // --- cleaner home page ---
    void setQuickCleaner(bool on) { quickCleaner_ = on; }  // before its quick scan or clean
    void quickScanStarted();                               // after the start page pressed its start button

    // --- clean ---
    void removeResultByType(int kinds, bool single);
    // The confirmation for any page; refused (answered no at once) while a junk scan runs.
    void showRemoveFilesWnd(std::function<void(bool)> answer);
    void startCleaner();
    bool cleanProgressRate(float increment);
    void cleanEnd(const QxCleanReport& report);
    // The sheet's choice: tag 1 moves to the Trash; any other deletes.
    int sheetInitialTag() const;
    void settingCleanupLocation(int tag);
    int removalMode() const;  // 1 for setting 1, else 3

    // --- state ---
    void setShownTab(int tab) { cleanTabView_ = tab; }
    int shownTab() const { return cleanTabView_; }
    int runThread() const { return runThread_; }
    int stopThreadType() const { return stopThreadType_; }
    int mainCleanType() const { return mainCleanType_; }
    int lastMainCleanType() const { return lastMainCleanType_; }
    int mainRunType() const { return mainRunType_; }
    int singleCleanType() const { return singleCleanType_; }
    int singleRunType() const { return singleRunType_; }
    int curScanFlags() const { return curScanFlags_; }
    bool userScan() const { return userScan_; }
    bool quickCleaner() const { return quickCleaner_; }
    bool singleRemove() const { return singleRemove_; }
    bool cleaning() const { return cleaning_; }
    int removeType() const { return removeType_; }
    std::uint64_t removeFileSize() const { return removeFileSize_; }
    float cleanProgressValue() const { return cleanProgress_; }

private:
    void finishClean(std::uint64_t removed);

    QxCleanerPageEngine& engine_;
    QxCleanerPageSink& sink_;
    vb::UserDefaults& defaults_;

    int cleanTabView_ = 0;
    int runThread_ = 0;
    int stopThreadType_ = 0;
    int mainCleanType_ = 0;
    int lastMainCleanType_ = 0;
    int mainRunType_ = 0;
    int singleCleanType_ = 0;
    int singleRunType_ = 0;
    int curScanFlags_ = 0;
    bool userScan_ = false;
    bool quickCleaner_ = false;

    bool singleRemove_ = false;
    bool cleaning_ = false;
    int removeType_ = 0;
    std::uint64_t removeFileSize_ = 0;
    float cleanProgress_ = 0;
    QHash<QString, std::uint64_t> handedOver_;  // path -> bytes, for the clean in progress
};
