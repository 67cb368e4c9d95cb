// The cleaner section's bookkeeping, driven by a scripted engine and a
// recording sink: which kinds start, stop and end for whole-page, single-kind
// and check-up scans, where progress and ends go, the header texts, and the
// junk clean from the removal lists to the statistics in the preferences.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/qt_app.h"

namespace {

// Every call of the engine as text; sizes, rates and checked items scripted.
class ScriptedEngine : public QxCleanerPageEngine {
public:
    // Kinds are written in base 16 without a prefix, so a mask of 0x2e reads "reset 2e", while
    // modes, tabs and sizes are written in decimal.
    void resetKinds(int kinds) override { calls << QStringLiteral("reset %1").arg(kinds, 0, 16); }
    void startScan(int kinds) override { calls << QStringLiteral("start %1").arg(kinds, 0, 16); }
    // The rate is made from the mask itself, so an expected value shows which kinds the book asked
    // about: 0x06 gives 0.06, and 0x2e, which is 46, gives 0.46.
    float rateWithFlagType(int kinds) const override { return kinds == 0 ? 0.f : float(kinds) / 100.f; }
    // Adds the sizes of the kinds whose bit is set; a kind with no entry counts as 0. With 2 at
    // 1000 and 4 at 20, the mask 0x06 gives 1020.
    std::uint64_t scanResultSizeWithType(int kinds) const override {
        std::uint64_t sum = 0;
        for (int kind : {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries, QxCleanerScanBrowsers,
                         QxCleanerScanPreferences})
            if (kinds & kind) sum += size.value(kind);
        return sum;
    }
    std::uint64_t kindSize(int kind) const override { return size.value(kind); }
    // Hands over the ticked entries of one kind and returns their bytes. Entries are appended, so
    // the lists grow over the calls in the order in which the book asks for kinds.
    std::uint64_t takeChecked(int kind, bool byApp, QList<QxCleanerRemovalEntry>& paths,
                              QList<QxCleanerRemovalEntry>& executables) override {
        calls << QStringLiteral("take %1%2").arg(kind, 0, 16).arg(byApp ? " byApp" : "");
        std::uint64_t bytes = 0;
        // QHash::take removes the kind's list as it returns it, and gives an empty list for a kind
        // not set. A test that cleans the same kind twice must therefore fill `checked` again.
        for (const QxCleanerRemovalEntry& e : checked.take(kind)) {
            (kind == 8 ? executables : paths) << e;
            bytes += e.bytes;
        }
        return bytes;
    }
    // Only records the call. No end is reported from here, so a test has to call cleanEnd itself
    // to finish a clean that was started.
    void startClean(const QStringList& paths, const QStringList& executables, int mode) override {
        calls << QStringLiteral("clean [%1] [%2] mode %3").arg(paths.join(','), executables.join(',')).arg(mode);
    }
    // Returns the log and leaves it empty, so that each expectation sees only the calls made since
    // the last take.
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    QHash<int, std::uint64_t> size;
    // Used up by takeChecked, unlike `size`, which stays as set.
    QHash<int, QList<QxCleanerRemovalEntry>> checked;
};

// Every call of the sink as text.
class RecordingSink : public QxCleanerPageSink {
public:
    void startPageDisplayStat(int stat) override { note(QStringLiteral("start.stat %1").arg(stat)); }
    // The default format keeps six significant digits, which hides the float's rounding: 0.06f is
    // written as 0.06.
    void startPageProgress(float rate) override { note(QStringLiteral("start.progress %1").arg(double(rate))); }
    int startPageScanFlags() override { return scanFlags; }
    void homeDisplayStat(int stat) override { note(QStringLiteral("home.stat %1").arg(stat)); }
    void homeProgress(float rate) override { note(QStringLiteral("home.progress %1").arg(double(rate))); }
    void homeScanEnd(std::uint64_t bytes) override { note(QStringLiteral("home.scanEnd %1").arg(bytes)); }
    void homeCleanerEnd(std::uint64_t bytes) override { note(QStringLiteral("home.cleanerEnd %1").arg(bytes)); }
    void homeCleanResultText(std::uint64_t bytes) override { note(QStringLiteral("home.text %1").arg(bytes)); }
    void resultReloadDataView() override { note("result.reload"); }
    // Written as tab, state, refresh, with the bool as 1 or 0: "result.stat 5 3 1" is tab 5 put to
    // state 3 with a refresh.
    void resultDisplayStat(int tab, int stat, bool refresh) override {
        note(QStringLiteral("result.stat %1 %2 %3").arg(tab).arg(stat).arg(refresh));
    }
    void resultAllDisplayStat(int stat) override { note(QStringLiteral("result.all %1").arg(stat)); }
    void resultKeptItems(const QList<QxCleanPathResult>& kept) override {
        QStringList items;
        for (const QxCleanPathResult& item : kept) items << item.path + ": " + item.error;
        note(QStringLiteral("result.kept [%1]").arg(items.join(", ")));
    }
    void resultHomeScanStat(bool homeScan) override { note(QStringLiteral("result.homeScan %1").arg(homeScan)); }
    int resultSingleScan() override { return singleScan; }
    void resultProgress(float rate) override { note(QStringLiteral("result.progress %1").arg(double(rate))); }
    bool resultLanguageByApp() override { return languageByApp; }
    void cleanProgress(float progress) override { note(QStringLiteral("clean.progress %1").arg(double(progress))); }
    // A missing size leaves the number out, so a header without a size stays distinct from a
    // header with size 0: "desc Cleaner-1-2-2" against "desc Cleaner-1-18-1 0".
    void setDescription(const QString& key, std::optional<std::uint64_t> size) override {
        note(size ? QStringLiteral("desc %1 %2").arg(key).arg(*size) : QStringLiteral("desc ") + key);
    }
    void setAnimationItem(int tab, bool run) override { note(QStringLiteral("mark %1 %2").arg(tab).arg(run)); }
    void startUserOper() override { note("broker.start"); }
    void userOperEnd() override { note("broker.end"); }
    void postProgressInfo(float value) override { note(QStringLiteral("broker.progress %1").arg(double(value))); }
    void scanEndInfo(std::uint64_t bytes) override { note(QStringLiteral("broker.scanEnd %1").arg(bytes)); }
    void cleanEndInfo(std::uint64_t bytes) override { note(QStringLiteral("broker.cleanEnd %1").arg(bytes)); }
    void countUsage(const QString& counter) override { note("usage " + counter); }
    void sendExperience(int type, std::int64_t count) override {
        note(QStringLiteral("experience %1 %2").arg(type).arg(count));
    }
    // Keeps the answer function instead of calling it, so the test decides when the sheet is
    // answered and can look at the book in between.
    void askConfirmation(std::function<void(bool)> answer) override {
        note("sheet");
        pending = std::move(answer);
    }
    void postRefreshLastCleanerInfo() override { note("RefreshLastCleanerInfo"); }

    void note(const QString& call) { calls << call; }
    QStringList take() { return std::exchange(calls, {}); }
    // The calls whose text starts with `prefix`.
    QStringList only(const QString& prefix) const {
        // Filters the log without emptying it, so several prefixes can be checked on the same
        // calls; a test that wants a fresh start still needs take.
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(prefix)) out << c;
        return out;
    }

    QStringList calls;
    // Every kind but browser data, 0x2e; a check-up reads its kinds from here and not from an
    // argument.
    int scanFlags = QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries | QxCleanerScanPreferences;
    // The kind whose list is shown, as the book asks for it when progress arrives; 0 means no
    // single kind is shown.
    int singleScan = 0;
    bool languageByApp = false;
    // Empty until a sheet has been asked for, which lets tests tell "asked" from "not asked" by
    // its truth value.
    std::function<void(bool)> pending;
};

// Builds one book over a recorded engine and sink, with preferences in a temporary plist. Tests
// drive both ends: they make the page's requests, then play the engine by calling progressRate,
// scanEnd and cleanEnd.
class CleanerPageBookTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }

    // One result per path, the removed ones first; failed paths carry the error "busy", which
    // later shows up in the kept list.
    QxCleanReport report(const QStringList& removed, const QStringList& failed = {}) {
        QxCleanReport r;
        for (const QString& p : removed) r.results << QxCleanPathResult{p, QxCleanPathResult::State::Removed, {}};
        for (const QString& p : failed) r.results << QxCleanPathResult{p, QxCleanPathResult::State::Failed, "busy"};
        return r;
    }
    // A confirmed page removal of `kinds`; the clean is then running.
    void confirmRemoval(int kinds, bool single) {
        book.removeResultByType(kinds, single);
        ASSERT_TRUE(sink.pending) << "no confirmation asked for";
        // Empties `pending` before the answer runs, so a later check for a sheet can't be
        // satisfied by this old one.
        std::exchange(sink.pending, {})(true);
    }

    QTemporaryDir dir;
    // Members are made in the order of declaration: the plist path needs `dir`, `defaults` needs
    // the path, and `book` needs the three objects before it. Moving one of them up would use a
    // member not yet made.
    QString plist = dir.filePath("prefs.plist");
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.tarvon"), plist};
    ScriptedEngine engine;
    RecordingSink sink;
    QxCleanerPageBook book{engine, sink, defaults};
};

// The tabs come out in navigation order, not in the order of the bits: binaries 4, browsers 5,
// logs 2, languages 3, leftovers 6.
TEST_F(CleanerPageBookTest, KindsMapToTabsInNavigationOrder) {
    EXPECT_EQ(QxCleanerPageBook::convertCleanType(QxCleanerScanAll), (QList<int>{4, 5, 2, 3, 6}));
    // 0x24 is languages (0x04) plus leftovers (0x20), hence tabs 3 and 6.
    EXPECT_EQ(QxCleanerPageBook::convertCleanType(0x24), (QList<int>{3, 6}));
    // A flag that is no junk kind has no tab and is dropped, not mapped to a default.
    EXPECT_TRUE(QxCleanerPageBook::convertCleanType(QxQuickScanTrojans).isEmpty());
}

// A kind already running on its own is taken over by the whole-page scan: the engine is not asked
// for it again, yet the page counts it and stays unfinished until it ends.
TEST_F(CleanerPageBookTest, WholePageScanStartsOnlyIdleKindsAndWaitsForTheRunningOne) {
    book.startScanByType(QxCleanerScanBrowsers, true);
    book.startScanByType(QxCleanerScanAll, false);
    // The page asks for 0x3e; 0x10 already runs, so 0x2e is left to reset and start. The reset has
    // to come before the start of the same kinds.
    EXPECT_EQ(engine.take(), (QStringList{"reset 10", "start 10", "reset 2e", "start 2e"}));
    EXPECT_EQ(book.runThread(), QxCleanerScanAll);
    EXPECT_EQ(book.mainRunType(), QxCleanerScanAll);
    sink.take();
    for (int kind : {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries, QxCleanerScanPreferences})
        book.scanEnd(kind);
    // Four of five kinds have ended, but browsers, started singly, still belongs to the page, so
    // neither page state nor the end of the operation may be sent yet.
    EXPECT_TRUE(sink.only("start.stat").isEmpty()) << sink.calls.join('\n').toStdString();
    EXPECT_TRUE(sink.only("home.").isEmpty());
    EXPECT_TRUE(sink.only("broker.end").isEmpty());
    sink.take();
    book.scanEnd(QxCleanerScanBrowsers);
    // The last end brings everything together: both pages to state 3, tab 5 finished with a
    // refresh, the operation closed, then the marks of tab 5 and of the start page (7) switched
    // off.
    EXPECT_EQ(sink.take(),
              (QStringList{"start.stat 3", "home.stat 3", "result.stat 5 3 1", "broker.end", "mark 5 0", "mark 7 0"}));
    // The current set is cleared at the end while the last one is kept, since the summary in the
    // header is worked out from the last whole-page set.
    EXPECT_EQ(book.mainCleanType(), 0);
    EXPECT_EQ(book.lastMainCleanType(), QxCleanerScanAll);
}

// Single scans add up in one mask and end one by one. Each end puts the pages to finished, but
// "broker.end" comes only with the end after which nothing runs.
TEST_F(CleanerPageBookTest, SingleKindEndsPutPagesToFinishedAndEndTheOperationWhenNothingRuns) {
    book.startScanByType(QxCleanerScanLogsCaches, true);
    book.startScanByType(QxCleanerScanLanguages, true);
    EXPECT_EQ(book.singleCleanType(), QxCleanerScanLogsCaches | QxCleanerScanLanguages);
    sink.take();
    book.scanEnd(QxCleanerScanLogsCaches);
    // Languages still runs here, so the list has no "broker.end"; apart from the tab number, that
    // is the sole difference from the next end.
    EXPECT_EQ(sink.take(), (QStringList{"start.stat 3", "home.stat 3", "result.stat 2 3 1", "mark 2 0", "mark 7 0"}));
    book.scanEnd(QxCleanerScanLanguages);
    EXPECT_EQ(sink.take(),
              (QStringList{"start.stat 3", "home.stat 3", "result.stat 3 3 1", "broker.end", "mark 3 0", "mark 7 0"}));
    EXPECT_EQ(book.singleCleanType(), 0);
}

// The exact order of the calls is checked: the lists are reloaded, the five tabs go to state 1
// without a refresh, the marks are switched on in navigation order and then for 7, and the
// operation is announced last.
TEST_F(CleanerPageBookTest, ScanStartMarksKindsAndAnnouncesThePageOperation) {
    book.startScanByType(QxCleanerScanAll, false);
    EXPECT_EQ(sink.take(), (QStringList{"result.reload", "result.stat 2 1 0", "result.stat 3 1 0", "result.stat 6 1 0",
                                        "result.stat 5 1 0", "result.stat 4 1 0", "mark 4 1", "mark 5 1", "mark 2 1",
                                        "mark 3 1", "mark 6 1", "mark 7 1", "broker.start"}));
    EXPECT_TRUE(book.userScan());
    // Starting a kind that runs does nothing at all.
    engine.take();
    book.startScanByType(QxCleanerScanLogsCaches, true);
    EXPECT_TRUE(engine.take().isEmpty());
    EXPECT_TRUE(sink.take().isEmpty());
    // The refused request must not enter the single mask either; logs stays a whole-page kind.
    EXPECT_EQ(book.singleCleanType(), 0);
}

// A stop only marks the kind. The scan learns of it by the true returned from its next
// progressRate, and the mark is cleared when its scanEnd arrives, so until then the kind counts as
// running.
TEST_F(CleanerPageBookTest, StopReturnsAtOnceAndStopsOnlyItsKinds) {
    book.startScanByType(QxCleanerScanLogsCaches | QxCleanerScanLanguages, false);
    book.stopScanByType(QxCleanerScanLogsCaches);
    EXPECT_EQ(book.stopThreadType(), QxCleanerScanLogsCaches);
    EXPECT_TRUE(book.progressRate(QxCleanerScanLogsCaches));
    // Languages was started in the same request but was not asked to stop, so its progress still
    // answers false.
    EXPECT_FALSE(book.progressRate(QxCleanerScanLanguages));
    book.scanEnd(QxCleanerScanLogsCaches);
    EXPECT_EQ(book.stopThreadType(), 0);
    EXPECT_EQ(book.runThread(), QxCleanerScanLanguages);
    EXPECT_FALSE(book.progressRate(QxCleanerScanLanguages));
    // A stop of a kind that does not run only counts; that kind started later is not stopped.
    sink.take();
    // Binaries isn't running, so no stop mark may be left behind; it would otherwise end the scan
    // started two lines below at its first progress.
    book.stopScanByType(QxCleanerScanBinaries);
    EXPECT_EQ(sink.take(), QStringList{"usage stopScanJunk"});
    book.startScanByType(QxCleanerScanBinaries, true);
    EXPECT_FALSE(book.progressRate(QxCleanerScanBinaries));
}

// Progress of a whole-page kind goes to the start and home pages with the rate of the whole set.
// The list page gets progress only if the kind is the one shown, and then with that kind's own
// rate.
TEST_F(CleanerPageBookTest, ProgressGoesWhereTheKindBelongs) {
    struct Case {
        const char* name;
        // The first two are the masks started as page and as single scans, `shownKind` is what the
        // sink gives as the shown kind, and `kind` is the one reporting progress.
        int whole, single, shownKind, kind;
        bool checkup;
        QStringList expected;
    };
    const Case cases[] = {
        {"whole-page kind",
         QxCleanerScanLogsCaches | QxCleanerScanLanguages,
         0,
         0,
         QxCleanerScanLogsCaches,
         false,
         {"start.progress 0.06", "home.progress 0.06"}},
        {"single kind, other tab",
         QxCleanerScanLanguages,
         QxCleanerScanLogsCaches,
         QxCleanerScanLanguages,
         QxCleanerScanLogsCaches,
         false,
         {}},
        {"single kind on its tab",
         0,
         QxCleanerScanLogsCaches,
         QxCleanerScanLogsCaches,
         QxCleanerScanLogsCaches,
         false,
         {"result.progress 0.02"}},
        {"whole-page kind on its tab",
         QxCleanerScanLogsCaches | QxCleanerScanLanguages,
         0,
         QxCleanerScanLanguages,
         QxCleanerScanLanguages,
         false,
         {"start.progress 0.06", "home.progress 0.06", "result.progress 0.04"}},
        {"check-up",
         QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries | QxCleanerScanPreferences,
         0,
         0,
         QxCleanerScanBinaries,
         true,
         {"start.progress 0.46", "home.progress 0.46", "broker.progress 0.46"}},
    };
    // Each case has its own sink, engine and book, because kinds left running would change where
    // the next case's progress goes. In "whole-page kind on its tab" the pages get 0x06 as 0.06
    // and the list gets 0x04 as 0.04.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink s;
        ScriptedEngine e;
        QxCleanerPageBook b{e, s, defaults};
        if (c.checkup) {
            s.scanFlags = c.whole;
            b.startScanAll();
        } else {
            if (c.whole) b.startScanByType(c.whole, false);
            if (c.single) b.startScanByType(c.single, true);
        }
        // Set after the starts, and followed by a take, so that the compared calls come from
        // progressRate alone.
        s.singleScan = c.shownKind;
        s.take();
        EXPECT_FALSE(b.progressRate(c.kind));
        EXPECT_EQ(s.take(), c.expected);
    }
}

TEST_F(CleanerPageBookTest, CallsForKindsNotStartedChangeNothing) {
    book.startScanByType(QxCleanerScanLogsCaches, false);
    sink.take();
    EXPECT_FALSE(book.progressRate(QxCleanerScanLanguages));
    book.scanEnd(QxCleanerScanLanguages);
    // A mask that mixes a running kind with one not started is ignored as a whole; logs must not
    // be ended by it.
    book.scanEnd(QxCleanerScanLogsCaches | QxCleanerScanLanguages);
    EXPECT_TRUE(sink.take().isEmpty());
    EXPECT_EQ(book.runThread(), QxCleanerScanLogsCaches);
}

// Mark 7 depends on whole-page kinds only: it goes off with the second page kind although the
// single browsers scan is still running.
TEST_F(CleanerPageBookTest, StartPageMarkRunsUntilNoWholePageKindIsLeft) {
    book.startScanByType(QxCleanerScanLogsCaches | QxCleanerScanLanguages, false);
    book.startScanByType(QxCleanerScanBrowsers, true);
    sink.take();
    book.scanEnd(QxCleanerScanLogsCaches);
    EXPECT_TRUE(sink.only("mark 7").isEmpty());
    book.scanEnd(QxCleanerScanLanguages);
    EXPECT_EQ(sink.only("mark 7"), QStringList{"mark 7 0"});
    EXPECT_EQ(book.runThread(), QxCleanerScanBrowsers);
}

// On tab 0 or 7 the header sums up the last whole-page set; on a kind's own tab it shows that
// kind's size; on other tabs nothing is sent.
TEST_F(CleanerPageBookTest, HeaderDescriptionFollowsTheShownTab) {
    // Binaries gets no size, so a last scan of binaries alone is the "nothing found" case, whose
    // text carries no size and differs between tabs 0 and 7.
    engine.size = {{2, 1000}, {4, 20}};
    struct Case {
        const char* name;
        // `lastWhole` is a set scanned to its end beforehand, and `value` is the argument of
        // refreshDataView, either one kind or 255 for the summary. Logs on tab 0 still gives 1000
        // + 20 = 1020, the sum of the set and not of logs.
        int tab, lastWhole, value;
        bool quick;
        QStringList expected;
    };
    const Case cases[] = {
        {"logs on the logs tab", 2, 0, QxCleanerScanLogsCaches, false, {"desc Cleaner-3-2 1000"}},
        {"logs on the languages tab", 3, 0, QxCleanerScanLogsCaches, false, {}},
        {"logs on tab 0",
         0,
         QxCleanerScanLogsCaches | QxCleanerScanLanguages,
         QxCleanerScanLogsCaches,
         false,
         {"desc Cleaner-1-2 1020"}},
        {"summary on tab 7",
         7,
         QxCleanerScanLogsCaches | QxCleanerScanLanguages,
         255,
         false,
         {"desc Cleaner-1-2 1020"}},
        {"summary of a quick scan", 0, QxCleanerScanLogsCaches, 255, true, {"desc Cleaner-1-2 1000", "home.text 1000"}},
        {"nothing found, tab 0", 0, QxCleanerScanBinaries, 255, false, {"desc Cleaner-1-2-2"}},
        {"nothing found, tab 7", 7, QxCleanerScanBinaries, 255, false, {"desc Cleaner-9-6"}},
        {"duplicate finder", 1, QxCleanerScanLogsCaches | QxCleanerScanLanguages, 255, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink s;
        QxCleanerPageBook b{engine, s, defaults};
        if (c.lastWhole) {
            // The set has to be scanned and ended in full, since only then does it become the last
            // whole-page set that the summary uses.
            b.startScanByType(c.lastWhole, false);
            for (int kind : {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries,
                             QxCleanerScanBrowsers, QxCleanerScanPreferences})
                if (c.lastWhole & kind) b.scanEnd(kind);
        }
        b.setQuickCleaner(c.quick);
        b.setShownTab(c.tab);
        s.take();
        b.refreshDataView(c.value);
        EXPECT_EQ(s.take(), c.expected);
    }
}

// A check-up is no user operation: no "broker.start" is sent and userScan stays false. Its size
// goes to the broker once, after the last kind, and the pages wait for allScanEnd before they
// change to finished.
TEST_F(CleanerPageBookTest, CheckupScanReportsToTheBrokerOnly) {
    engine.size = {{2, 100}, {8, 5}, {QxCleanerScanBrowsers, 7}};
    // Logs (0x02) and binaries (0x08), so tabs 2 and 4 are the ones started.
    sink.scanFlags = 0x0A;
    book.startScanAll();
    EXPECT_EQ(sink.take(), (QStringList{"start.stat 2", "result.homeScan 0", "home.stat 2", "result.reload",
                                        "result.stat 2 1 0", "result.stat 4 1 0", "mark 4 1", "mark 2 1", "mark 7 1"}));
    EXPECT_FALSE(book.userScan());
    EXPECT_EQ(book.curScanFlags(), 0x0A);
    book.scanEnd(QxCleanerScanLogsCaches);
    book.scanEnd(QxCleanerScanBinaries);
    // 100 + 5 = 105, sent after the second end only; the 7 bytes of browsers were not part of the
    // check-up and are left out.
    EXPECT_EQ(sink.only("broker."), QStringList{"broker.scanEnd 105"});
    EXPECT_TRUE(sink.only("start.stat").isEmpty());
    EXPECT_TRUE(sink.only("home.").isEmpty());
    sink.take();
    book.allScanEnd();
    EXPECT_EQ(sink.take(), (QStringList{"start.stat 3", "home.stat 3", "result.homeScan 1"}));
}

// With nothing to start, no scanEnd would ever come from the engine, so the book has to report the
// end with 0 bytes by itself.
TEST_F(CleanerPageBookTest, CheckupWithNoJunkKindEndsAtOnceEmpty) {
    sink.scanFlags = QxQuickScanTrojans;
    book.startScanAll();
    EXPECT_TRUE(engine.take().isEmpty());
    EXPECT_EQ(sink.only("broker."), QStringList{"broker.scanEnd 0"});
    EXPECT_EQ(book.runThread(), 0);
}

// The stopped scans still have to end before the clean can be asked for. The clean then starts
// without a sheet and reports progress and its end to the broker, with 600 + 400 = 1000 bytes.
TEST_F(CleanerPageBookTest, CheckupStopAndCleanWithoutSheet) {
    sink.scanFlags = QxCleanerScanLogsCaches | QxCleanerScanLanguages;
    book.startScanAll();
    book.stopAllScan();
    EXPECT_TRUE(book.progressRate(QxCleanerScanLogsCaches));
    book.scanEnd(QxCleanerScanLogsCaches);
    book.scanEnd(QxCleanerScanLanguages);
    engine.checked = {{2, {{"/a", 600}, {"/b", 400}}}};
    sink.take();
    book.cleanerAll();
    EXPECT_FALSE(sink.pending);
    EXPECT_EQ(engine.take().last(), "clean [/a,/b] [] mode 3");
    // False lets the clean go on; the same 0.5 is what the broker receives.
    EXPECT_FALSE(book.cleanProgressRate(0.5f));
    book.cleanEnd(report({"/a", "/b"}));
    EXPECT_EQ(sink.only("broker."), (QStringList{"broker.progress 0.5", "broker.cleanEnd 1000"}));
    EXPECT_FALSE(book.userScan());
}

// The book asks for the kinds from the lowest bit up, whatever order they were filled in, so /log
// comes before /left. The grouping by app applies to languages only, and 1 + 2 + 3 gives the 6
// bytes.
TEST_F(CleanerPageBookTest, RemovalListsInKindOrderWithTheLanguageGrouping) {
    sink.languageByApp = true;
    engine.checked = {{QxCleanerScanPreferences, {{"/left", 1}}}, {8, {{"/bin", 2}}}, {2, {{"/log", 3}}}};
    confirmRemoval(QxCleanerScanAll, false);
    EXPECT_EQ(engine.take(), (QStringList{"take 2", "take 4 byApp", "take 8", "take 10", "take 20",
                                          "clean [/log,/left] [/bin] mode 3"}));
    EXPECT_EQ(book.removeFileSize(), 6u);
}

// Only a stored 1 selects cell 1 and mode 1. No value, 2 and the unknown 7 all lead to cell 2 and
// mode 3.
TEST_F(CleanerPageBookTest, SettingChoosesSheetCellAndMode) {
    struct Case {
        QVariant setting;
        int tag, mode;
    };
    for (const Case& c : {Case{{}, 2, 3}, Case{1, 1, 1}, Case{2, 2, 3}, Case{7, 2, 3}}) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        // An invalid QVariant stands for "nothing stored", so the key is removed and the value of
        // the case before can't leak in.
        if (c.setting.isValid())
            defaults.setObject(c.setting, QxKey::SettingCleanupLocationFlag);
        else
            defaults.removeObjectForKey(QxKey::SettingCleanupLocationFlag);
        EXPECT_EQ(book.sheetInitialTag(), c.tag);
        engine.checked = {{2, {{"/x", 1}}}};
        confirmRemoval(QxCleanerScanLogsCaches, true);
        EXPECT_EQ(engine.take().last(), QStringLiteral("clean [/x] [] mode %1").arg(c.mode));
        // Ends the clean before the next round; a clean still running would make the next removal
        // request be refused.
        book.cleanEnd(report({"/x"}));
    }
    book.settingCleanupLocation(1);
    // A second object on the same plist sees the value only if it has reached the file.
    vb::UserDefaults reread{QStringLiteral("com.velbrin.tarvon"), plist};
    EXPECT_EQ(reread.integerForKey(QxKey::SettingCleanupLocationFlag), 1) << "the choice is synchronised at once";
}

// The engine is asked for its ticked items but gets no startClean, so no cleanEnd can follow; the
// book closes the operation itself and stores 0 as the last size.
TEST_F(CleanerPageBookTest, NothingTickedEndsAtOnceWithZero) {
    confirmRemoval(QxCleanerScanAll, false);
    EXPECT_FALSE(engine.take().last().startsWith("clean"));
    EXPECT_FALSE(book.cleaning());
    EXPECT_EQ(sink.only("experience"), QStringList{"experience 12 0"});
    EXPECT_EQ(sink.only("desc"), QStringList{"desc Cleaner-1-18-1 0"});
    EXPECT_EQ(sink.only("broker.end"), QStringList{"broker.end"});
    EXPECT_EQ(defaults.objectForKey(QxKey::LastCleanerSize1).toLongLong(), 0);
}

TEST_F(CleanerPageBookTest, StatisticsCountOnlyRemovedPaths) {
    engine.checked = {{2, {{"/a", 1024}, {"/b", 512}, {"/c", 4096}}}};
    confirmRemoval(QxCleanerScanLogsCaches, false);
    // /a and /b give 1024 + 512 = 1536. /c failed and is not counted, and /elsewhere was not in
    // the removal list, so its result adds nothing.
    book.cleanEnd(report({"/a", "/b", "/elsewhere"}, {"/c"}));
    EXPECT_EQ(defaults.objectForKey(QxKey::LastCleanerSize).toULongLong(), 1536u);
    // The count is in whole units with the rest dropped: 1536 bytes are sent as 1 here, and 1023
    // bytes as 0 further down.
    EXPECT_EQ(sink.only("experience"), QStringList{"experience 12 1"});
    EXPECT_EQ(sink.only("home.cleanerEnd"), QStringList{"home.cleanerEnd 1536"});
    EXPECT_EQ(sink.only("result.kept"), QStringList{"result.kept [/c: busy]"}) << "the list shows what was kept";
    EXPECT_TRUE(defaults.contains("LastCleanerTime"));

    // A second, single-kind clean adds up and leaves the time alone.
    defaults.removeObjectForKey(QxKey::LastCleanerTime);
    sink.take();
    engine.checked = {{4, {{"/l", 1023}}}};
    confirmRemoval(QxCleanerScanLanguages, true);
    book.cleanEnd(report({"/l"}));
    // The total grows to 1536 + 1023 = 2559, while LastCleanerSize1 holds just the latest clean.
    EXPECT_EQ(defaults.objectForKey(QxKey::LastCleanerSize).toULongLong(), 2559u);
    EXPECT_EQ(defaults.objectForKey(QxKey::LastCleanerSize1).toLongLong(), 1023);
    EXPECT_FALSE(defaults.contains("LastCleanerTime"));
    EXPECT_EQ(sink.only("experience"), QStringList{"experience 12 0"});
    EXPECT_EQ(sink.only("RefreshLastCleanerInfo").size(), 1);

    // A quick clean records the time even when the last page request was single.
    book.setQuickCleaner(true);
    // The languages entry was used up by the clean before, so this one has nothing ticked and ends
    // at once, without cleanEnd. The time is written all the same, and the quick flag is reset.
    confirmRemoval(QxCleanerScanLanguages, true);
    EXPECT_TRUE(defaults.contains("LastCleanerTime"));
    EXPECT_FALSE(book.quickCleaner());
}

TEST_F(CleanerPageBookTest, RemovalRequestsAreRefusedWhileScanningOrCleaning) {
    book.startScanByType(QxCleanerScanLogsCaches, true);
    sink.take();
    int answers = 0;
    // Starts as true so that the false below must come from the callback; together with the count
    // it shows exactly one answer, given within the call.
    bool answer = true;
    book.showRemoveFilesWnd([&](bool yes) {
        ++answers;
        answer = yes;
    });
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer);
    book.removeResultByType(QxCleanerScanLogsCaches, true);
    EXPECT_TRUE(sink.only("sheet").isEmpty());
    book.scanEnd(QxCleanerScanLogsCaches);

    engine.checked = {{2, {{"/a", 1}}}};
    // Passes only because the scan's end lifted the refusal; from here on the running clean is
    // what refuses requests.
    confirmRemoval(QxCleanerScanLogsCaches, false);
    ASSERT_TRUE(book.cleaning());
    sink.take();
    book.removeResultByType(QxCleanerScanLanguages, false);
    EXPECT_TRUE(sink.only("sheet").isEmpty());
    // The refused request for languages must not replace the kinds of the running clean.
    EXPECT_EQ(book.removeType(), QxCleanerScanLogsCaches);
    // Cancel leaves everything as it was.
    book.cleanEnd(report({"/a"}));
    book.removeResultByType(QxCleanerScanLogsCaches, false);
    std::exchange(sink.pending, {})(false);
    EXPECT_FALSE(book.cleaning());
}

}  // namespace
