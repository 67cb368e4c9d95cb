/*
 * Tracks the junk work in progress as bit sets of kinds and turns each request or engine call into
 * sink messages. A scan request enters its kinds in the running sets before the engine starts.
 * Each kind's progress and end calls then come back here, and a page scan closes when its last
 * kind has ended. A clean moves the checked items out of the engine, remembers their bytes by
 * path, and adds up what the final report confirms. One flag tells whether a page or the check-up
 * asked, and so which of them hears of progress and end.
 */
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"

#include <QDateTime>
#include <QVariant>

#include <bit>

#include "libcleaner/QxCleanerScanFlag.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include "platform/defaults/keys.h"
namespace {

const char* const kCategory = "cleaner";
// Scan requests are masked with this before they enter the running sets, so a bit that is no kind
// cannot stay there waiting for an end.
constexpr int kAllKinds = QxCleanerScanAll;

// The order in which the kinds' removal lists are made.
constexpr int kRemovalOrder[] = {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries,
                                 QxCleanerScanBrowsers, QxCleanerScanPreferences};
// The order in which started kinds are marked running on the result list.
constexpr int kResultStateOrder[] = {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanPreferences,
                                     QxCleanerScanBrowsers, QxCleanerScanBinaries};

// Refuses zero, combinations such as 6 (2 and 4), and bits outside the kinds. The cast is needed
// because std::has_single_bit takes only unsigned types.
bool isOneKind(int value) { return (value & kAllKinds) == value && std::has_single_bit(static_cast<unsigned>(value)); }

// Null for anything but the five kinds, so refreshDataView() checks the value with isOneKind()
// before it asks.
const char* descriptionKey(int kind) {
    switch (kind) {
    case QxCleanerScanLogsCaches: return "Cleaner-3-2";
    case QxCleanerScanLanguages: return "Cleaner-4-2";
    case QxCleanerScanBinaries: return "Cleaner-6-2";
    case QxCleanerScanBrowsers: return "Cleaner-5-2";
    case QxCleanerScanPreferences: return "Cleaner-7-2";
    default: return nullptr;
    }
}

}  // namespace

// The engine, sink and defaults are held by reference and not owned, so they must outlive the
// book.
QxCleanerPageBook::QxCleanerPageBook(QxCleanerPageEngine& engine, QxCleanerPageSink& sink, vb::UserDefaults& defaults)
    : engine_(engine), sink_(sink), defaults_(defaults) {}

// The list follows the order of the loop, not the bit values: 0x14 gives 5, then 3. Bits that are
// no kind are passed over.
QList<int> QxCleanerPageBook::convertCleanType(int kinds) {
    QList<int> tabs;
    for (int kind : {QxCleanerScanBinaries, QxCleanerScanBrowsers, QxCleanerScanLogsCaches, QxCleanerScanLanguages,
                     QxCleanerScanPreferences})
        if (kinds & kind) tabs << tabOfKind(kind);
    return tabs;
}

// The 0 for "no kind" is also the number of QxCleanerShowMain, so check the kind before comparing
// the answer with a tab.
int QxCleanerPageBook::tabOfKind(int kind) {
    switch (kind) {
    case QxCleanerScanLogsCaches: return QxCleanerShowLogsCache;
    case QxCleanerScanLanguages: return QxCleanerShowLanguage;
    case QxCleanerScanBinaries: return QxCleanerShowBinaries;
    case QxCleanerScanBrowsers: return QxCleanerShowBrowser;
    case QxCleanerScanPreferences: return QxCleanerShowLeftOver;
    default: return 0;
    }
}

int QxCleanerPageBook::kindOfTab(int tab) {
    switch (tab) {
    case QxCleanerShowLogsCache: return QxCleanerScanLogsCaches;
    case QxCleanerShowLanguage: return QxCleanerScanLanguages;
    case QxCleanerShowBinaries: return QxCleanerScanBinaries;
    case QxCleanerShowBrowser: return QxCleanerScanBrowsers;
    case QxCleanerShowLeftOver: return QxCleanerScanPreferences;
    default: return 0;
    }
}

// Decides by the stored type instead of trying a conversion, because QVariant would also turn a
// text such as "12" into a number.
std::optional<double> QxCleanerPageBook::storedNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double: return value.toDouble();
    default: return std::nullopt;
    }
}

// --- scans ---

void QxCleanerPageBook::startScanByType(int kinds, bool single) {
    kinds &= kAllKinds;
    // With 6 running, a single request for 4 ends here, while one for 0x0C goes on for the sake of
    // 8. An empty request ends here too.
    if (single && (kinds & ~runThread_) == 0) return;  // every kind asked for runs already
    startScanByType(kinds, single, false);
    userScan_ = true;
}

void QxCleanerPageBook::startScanByType(int kinds, bool single, bool homeScan) {
    // f is what was asked for, g the part that does not run yet. If a single scan of 4 runs and a
    // page scan asks for 6, g is 2: the engine starts only 2, but the page scan waits for both.
    const int f = kinds & kAllKinds;
    const int g = f & ~runThread_;
    if (single) {
        singleCleanType_ |= g;
        runThread_ |= g;
        singleRunType_ = singleCleanType_;
    } else {
        mainCleanType_ |= f;  // kinds running already are waited for
        runThread_ |= g;
        mainRunType_ = mainCleanType_;
        // Kept after scanEnd() clears mainCleanType_, so that refreshDataView() can still add up
        // the sizes of the last page scan.
        lastMainCleanType_ = mainCleanType_;
    }
    if (g != 0) {
        // Only the newly started kinds are reset; one that runs already must not lose its results
        // midway.
        engine_.resetKinds(g);
        sink_.resultReloadDataView();
        for (int kind : kResultStateOrder)
            if (g & kind) sink_.resultDisplayStat(tabOfKind(kind), QxCleanerDisplayPageScan, false);
        for (int tab : convertCleanType(g)) sink_.setAnimationItem(tab, true);
    }
    sink_.setAnimationItem(QxCleanerShowQuickCleaner, true);
    // Must follow the updates of the running sets: progressRate() and scanEnd() ignore a kind that
    // is not in runThread_.
    if (g != 0) engine_.startScan(g);
    if (!homeScan) sink_.startUserOper();
}

void QxCleanerPageBook::stopScanByType(int kinds) {
    sink_.countUsage(QStringLiteral("stopScanJunk"));
    // Only running kinds are marked: a kind started later must not be stopped
    // by an old request. Each one's next progress call is answered "stop".
    stopThreadType_ |= kinds & runThread_;
}

// A single kind whose own tab is shown updates that tab's text. Otherwise only tabs 0 and 7
// change, and they show the total: value 4 sets the language text on tab 3, the total on tab 0 and
// nothing on tab 2.
void QxCleanerPageBook::refreshDataView(int value) {
    if (isOneKind(value) && cleanTabView_ == tabOfKind(value)) {
        sink_.setDescription(QString::fromLatin1(descriptionKey(value)), engine_.kindSize(value));
        return;
    }
    if (cleanTabView_ != QxCleanerShowMain && cleanTabView_ != QxCleanerShowQuickCleaner) return;
    const std::uint64_t found = engine_.scanResultSizeWithType(lastMainCleanType_);
    if (found != 0) {
        sink_.setDescription(QStringLiteral("Cleaner-1-2"), found);
        if (quickCleaner_) sink_.homeCleanResultText(found);
    } else {
        sink_.setDescription(
            cleanTabView_ == QxCleanerShowMain ? QStringLiteral("Cleaner-1-2-2") : QStringLiteral("Cleaner-9-6"),
            std::nullopt);
    }
}

bool QxCleanerPageBook::progressRate(int kind) {
    if (!isOneKind(kind) || !(runThread_ & kind)) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "progress of kind 0x%x, which this page did not start; ignored",
                  kind);
        return false;
    }
    // Answered before any sink call, so a kind being stopped moves no progress bar. The mark stays
    // until scanEnd(), so repeated calls get the same answer.
    if (stopThreadType_ & kind) return true;
    // The rate covers the whole page scan, not just the calling kind: with 6 in the set, a call
    // for 2 reports 2 and 4 together.
    const float rate = engine_.rateWithFlagType(mainCleanType_);
    if (mainCleanType_ & kind) {
        sink_.startPageProgress(rate);
        sink_.homeProgress(rate);
    }
    if (kind == sink_.resultSingleScan()) sink_.resultProgress(engine_.rateWithFlagType(kind));
    if (!userScan_) sink_.postProgressInfo(rate);
    return false;
}

void QxCleanerPageBook::scanEnd(int kind) {
    if (!isOneKind(kind) || !(runThread_ & kind)) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "end of kind 0x%x, which this page did not start; ignored", kind);
        return;
    }
    // Without this, the next scan of the kind would be stopped at its first progress call.
    stopThreadType_ &= ~kind;
    runThread_ &= ~kind;
    mainRunType_ &= ~kind;
    singleRunType_ &= ~kind;
    if (mainRunType_ == 0) {
        // Page scans add to this set, so it has to be emptied here or the next one would include
        // these kinds again.
        mainCleanType_ = 0;
        if (userScan_)
            sink_.startPageDisplayStat(QxCleanerDisplayScanEnd);
        else
            sink_.scanEndInfo(engine_.scanResultSizeWithType(curScanFlags_));
        if (quickCleaner_) {
            sink_.homeScanEnd(engine_.scanResultSizeWithType(curScanFlags_));
            quickCleaner_ = false;
        } else if (userScan_) {
            sink_.homeDisplayStat(QxCleanerDisplayScanEnd);
        }
    }
    sink_.resultDisplayStat(tabOfKind(kind), QxCleanerDisplayScanEnd, true);
    if (singleRunType_ == 0) singleCleanType_ = 0;
    // Waits for every running kind, single ones included, whereas the page scan above closes on
    // its own set alone.
    if (runThread_ == 0 && userScan_) sink_.userOperEnd();
    sink_.setAnimationItem(tabOfKind(kind), false);
    if (mainRunType_ == 0) sink_.setAnimationItem(QxCleanerShowQuickCleaner, false);
}

// --- check-up ---

void QxCleanerPageBook::startScanAll() {
    // Stays false because the three-argument startScanByType() used below does not touch it;
    // progress and end therefore go to the check-up.
    userScan_ = false;
    sink_.startPageDisplayStat(QxCleanerDisplayCheckupScan);
    sink_.resultHomeScanStat(false);
    sink_.homeDisplayStat(QxCleanerDisplayCheckupScan);
    // The switches are read once, here. Stopping, the reported size and the later clean all use
    // this copy, so a switch changed meanwhile has no effect on them.
    curScanFlags_ = sink_.startPageScanFlags() & kAllKinds;
    if (curScanFlags_ == 0) {
        // No junk kind is included: nothing to scan, and the coordinator waits
        // for this page's end, so it ends at once, empty.
        sink_.scanEndInfo(0);
        return;
    }
    startScanByType(curScanFlags_, false, true);
}

void QxCleanerPageBook::stopAllScan() { stopScanByType(curScanFlags_); }

void QxCleanerPageBook::cleanerAll() {
    userScan_ = false;
    if (cleaning_) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "check-up clean asked for while a clean runs; refused");
        sink_.cleanEndInfo(0);
        return;
    }
    sink_.countUsage(QStringLiteral("removeJunk"));
    removeType_ = curScanFlags_;
    startCleaner();
}

void QxCleanerPageBook::allScanEnd() {
    sink_.startPageDisplayStat(QxCleanerDisplayScanEnd);
    sink_.homeDisplayStat(QxCleanerDisplayScanEnd);
    sink_.resultHomeScanStat(true);
}

// scanEnd() reports the size found for these kinds to the home page, so they must be noted when
// the scan starts.
void QxCleanerPageBook::quickScanStarted() { curScanFlags_ = sink_.startPageScanFlags() & kAllKinds; }

// --- clean ---

void QxCleanerPageBook::removeResultByType(int kinds, bool single) {
    if (runThread_ != 0 || cleaning_) {
        vb::logAt(vb::LogLevel::Info, kCategory, "removal of kinds 0x%x refused: a junk %s runs", kinds,
                  cleaning_ ? "clean" : "scan");
        return;
    }
    removeType_ = kinds & kAllKinds;
    singleRemove_ = single;
    showRemoveFilesWnd([this](bool confirmed) {
        if (!confirmed) return;
        // Checked again because the answer may come much later than the question, and a scan or
        // clean may have started in between. The callback holds this object, which must still
        // exist when the sheet is answered.
        if (cleaning_ || runThread_ != 0) {
            vb::logAt(vb::LogLevel::Info, kCategory, "confirmed removal refused: a junk clean or scan runs");
            return;
        }
        userScan_ = true;
        sink_.startUserOper();
        startCleaner();
    });
}

// A refusal still calls the answer, with false, so the asking page is not left waiting.
void QxCleanerPageBook::showRemoveFilesWnd(std::function<void(bool)> answer) {
    if (runThread_ != 0) {
        vb::logAt(vb::LogLevel::Info, kCategory, "confirmation refused: a junk scan runs");
        if (answer) answer(false);
        return;
    }
    sink_.askConfirmation(std::move(answer));
}

// Works on removeType_, which the caller sets beforehand. It does not check for a running scan or
// clean itself.
void QxCleanerPageBook::startCleaner() {
    cleaning_ = true;
    removeFileSize_ = 0;
    cleanProgress_ = 0;
    handedOver_.clear();
    QList<QxCleanerRemovalEntry> paths, executables;
    for (int kind : kRemovalOrder) {
        if (!(removeType_ & kind)) continue;
        const bool byApp = kind == QxCleanerScanLanguages && sink_.resultLanguageByApp();
        removeFileSize_ += engine_.takeChecked(kind, byApp, paths, executables);
    }
    QStringList pathList, executableList;
    for (const QxCleanerRemovalEntry& e : paths) {
        pathList << e.path;
        // Adds instead of assigning, so a path listed twice keeps all its bytes: 100 here and 40
        // among the executables make 140.
        handedOver_[e.path] += e.bytes;
    }
    for (const QxCleanerRemovalEntry& e : executables) {
        executableList << e.path;
        handedOver_[e.path] += e.bytes;
    }
    sink_.resultAllDisplayStat(QxCleanerDisplayCleaning);
    sink_.startPageDisplayStat(QxCleanerDisplayCleaning);
    sink_.homeDisplayStat(QxCleanerDisplayCleaning);
    // Nothing goes to the engine, so no cleanEnd() would follow; finishing here takes the pages
    // out of the cleaning state sent just above.
    if (pathList.isEmpty() && executableList.isEmpty()) {
        finishClean(0);
        return;
    }
    sink_.countUsage(QStringLiteral("removeJunk"));
    sink_.setDescription(QStringLiteral("Cleaner-50-27"), std::nullopt);
    engine_.startClean(pathList, executableList, removalMode());
}

// The argument is a step, not a total: three calls with 0.25 show 0.75.
bool QxCleanerPageBook::cleanProgressRate(float increment) {
    if (!cleaning_) return false;
    cleanProgress_ += increment;
    sink_.cleanProgress(cleanProgress_);
    if (!userScan_) sink_.postProgressInfo(cleanProgress_);
    return false;
}

// Only results marked Removed count. If A held 100 bytes and B 50, and A is reported removed twice
// and B failed, the total is 100 and B is passed on as kept.
void QxCleanerPageBook::cleanEnd(const QxCleanReport& report) {
    if (!cleaning_) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "removal end with no clean running; ignored");
        return;
    }
    std::uint64_t removed = 0;
    QList<QxCleanPathResult> kept;
    for (const QxCleanPathResult& r : report.results) {
        if (r.state == QxCleanPathResult::State::Failed) {
            vb::logAt(vb::LogLevel::Warning, kCategory, "cannot remove %s: %s", qPrintable(r.path),
                      qPrintable(r.error));
            kept.append(r);
        }
        if (r.state != QxCleanPathResult::State::Removed) continue;
        // take(): a path is counted once, and one never handed over adds nothing.
        removed += handedOver_.take(r.path);
    }
    // Comes before the kept items, so the result list gets them after its end state.
    finishClean(removed);
    sink_.resultKeptItems(kept);
}

void QxCleanerPageBook::finishClean(std::uint64_t removed) {
    cleaning_ = false;
    handedOver_.clear();
    sink_.homeDisplayStat(QxCleanerDisplayCleanEnd);
    sink_.startPageDisplayStat(QxCleanerDisplayCleanEnd);
    sink_.resultAllDisplayStat(QxCleanerDisplayCleanEnd);
    sink_.setDescription(QStringLiteral("Cleaner-1-18-1"), removed);

    // One entry accumulates over all cleans, the other holds this clean alone: with 500 stored,
    // removing 100 leaves 600 and 100.
    const quint64 before = defaults_.objectForKey(QxKey::LastCleanerSize).toULongLong();
    defaults_.setObject(QVariant::fromValue<quint64>(before + removed), QxKey::LastCleanerSize);
    defaults_.setObject(QVariant::fromValue<qint64>(static_cast<qint64>(removed)), QxKey::LastCleanerSize1);
    if (userScan_)
        sink_.userOperEnd();
    else
        sink_.cleanEndInfo(removed);
    // A single removal leaves the last-clean time as it was, unless it belongs to a quick clean.
    // The time is stored in seconds with a fraction.
    if (!singleRemove_ || quickCleaner_) {
        defaults_.setDouble(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0, QxKey::LastCleanerTime);
        quickCleaner_ = false;
    }
    sink_.postRefreshLastCleanerInfo();
    sink_.homeCleanerEnd(removed);
    // Whole units of 1024 bytes, rounded down: 1536 bytes are sent as 1.
    sink_.sendExperience(12, static_cast<std::int64_t>(removed / 1024));
}

int QxCleanerPageBook::sheetInitialTag() const {
    return defaults_.integerForKey(QxKey::SettingCleanupLocationFlag) == 1 ? 1 : 2;
}

void QxCleanerPageBook::settingCleanupLocation(int tag) {
    defaults_.setInteger(tag == 1 ? 1 : 2, QxKey::SettingCleanupLocationFlag);
    defaults_.synchronize();
}

// The mode is not the sheet's tag: a setting of 2 shows tag 2 but cleans with mode 3. Only 1 is
// the same in both.
int QxCleanerPageBook::removalMode() const {
    return defaults_.integerForKey(QxKey::SettingCleanupLocationFlag) == 1 ? 1 : 3;
}
