// The cleaner manager over a fixture root: a scan of every kind end to end
// (groups, sizes per kind, progress, the end after the last result), stops,
// starts while a kind still runs, and a stop asked from the main thread while a
// scan thread waits in a hand-off.

#include <atomic>
#include <functional>
#include <thread>

#include "QxCleaner/QxCleanPaths.h"
#include "platform/files/macho.h"
#include "tests/QxCleaner/manager_fixture.h"
#include "tests/support/wait.h"

namespace {

using managertest::ManagerTest;
using managertest::Page;
using namespace std::chrono_literals;

// Paths in the tests are written as the scanned system names them; the fixture maps them into its
// own root, so no real home directory is touched.
const QString kHome = QStringLiteral("/Users/tester");

// Keeps the order of the list, so comparing the result with a literal list also checks the order
// in which items were filed.
QStringList namesOf(const auto& items) {
    QStringList out;
    for (const auto& item : items) out << item->itemName();
    return out;
}

// Sorted, because the order in which a folder's entries are found is not part of what the tests
// check; expected lists must therefore be written in sorted order.
QStringList childPaths(const QxLogCachesItemPtr& group) {
    QStringList out;
    for (const auto& child : group->realSubItems()) out << child->filePath();
    out.sort();
    return out;
}

class ManagerScanTest : public ManagerTest {
protected:
    // Junk of every kind, with sizes that tell the rules apart.
    void buildSystem() {
        // The sizes are chosen so that a wrongly counted file shows in the total. Logs and caches
        // must come to 1000 + 200 + 40 + 50 = 1290; the 300 and 100 bytes of the system groups are
        // listed but left out.
        f.file(kHome + "/Library/Caches/com.maker.app/cache.db", 1000);
        f.file(kHome + "/Library/Caches/com.rovio.mac.badpiggies/level", 500);  // never offered
        f.file("/Library/Caches/com.maker.sys/c", 300);
        f.file(kHome + "/Library/Logs/app.log", 200);
        // A hidden file with bytes and a visible one without: each is dropped by a different rule,
        // and app.log alone must remain in the group.
        f.file(kHome + "/Library/Logs/.DS_Store", 6);
        f.file(kHome + "/Library/Logs/empty.log", 0);
        f.file("/Library/Logs/sys.log", 100);
        f.file("/private/var/log/install.log", 40);
        f.file("/private/var/log/system.log", 50);

        // Two files of one browser that end up under a single child, "Page History", with 60 + 15
        // bytes.
        f.file(kHome + "/Library/Application Support/Google/Chrome/Default/History", 60);
        f.file(kHome + "/Library/Application Support/Google/Chrome/Default/Archived History", 15);
        f.file(kHome + "/Library/Cookies/Cookies.binarycookies", 70);
        f.file(kHome + "/Library/Safari/Downloads.plist", 30);

        // Names the languages offered for removal. "en" is not among them, so the English folders
        // below must not appear in the results.
        removeLanguages({"sv", "pl"});
        using vb::macho::ImageOptions, vb::macho::kCpuTypeX86, vb::macho::kCpuTypeX86_64;
        fatApp = vb::macho::universalBytes({ImageOptions{kCpuTypeX86}, ImageOptions{kCpuTypeX86_64}});
        app("/Applications/One.app", {"en", "sv", "pl"}, fatApp);
        // Built without the universal executable, so it counts for the languages but is absent
        // from the list of executables.
        app("/Applications/Tools/Two.app", {"en", "sv"});
        // Has no language folders, which keeps it out of both language views, and carries the
        // signature command in both slices.
        app("/Applications/Signed.app", {},
            vb::macho::universalBytes({ImageOptions{kCpuTypeX86, true}, ImageOptions{kCpuTypeX86_64, true}}));
        // The signature command alone does not make a bundle signed; this sealed resources file is
        // the other half.
        f.plist("/Applications/Signed.app/Contents/_CodeSignature/CodeResources",
                QVariantMap{{"files", QVariantMap{}}});

        f.file(kHome + "/Library/Preferences/com.maker.tool.plist.ab12C", 30);
        // No application with this identifier is installed. The support folder written next bears
        // the last part of the identifier, and the two end up in separate groups, both unchecked.
        f.file(kHome + "/Library/Preferences/com.gone.Writer.plist", 20);
        f.file("/Library/Application Support/Writer/data", 50);
    }
    // Kept so that the test can work out the expected saving from the real size of the file.
    QByteArray fatApp;
};

TEST_F(ManagerScanTest, EveryKindEndToEnd) {
    buildSystem();
    EXPECT_TRUE(manager->startScan(QxCleanerScanAll));
    // Read before the main queue is served, so the kinds must be marked as running by the start
    // itself.
    EXPECT_EQ(manager->scanningKinds(), QxCleanerScanAll);
    // An assertion, since the checks below read results that are complete only after the end of
    // every kind.
    ASSERT_TRUE(manager->waitUntilScanEnd(QxCleanerScanAll, 30s));

    // Progress adds up to 1 per kind, and the end comes once, after the last result.
    for (int kind : {QxCleanerScanLogsCaches, QxCleanerScanLanguages, QxCleanerScanBinaries, QxCleanerScanBrowsers,
                     QxCleanerScanPreferences}) {
        // The kinds run side by side and their calls may interleave, so order is checked only
        // within the calls of one kind.
        SCOPED_TRACE(kind);
        const auto calls = page.of(kind);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().type, Page::Call::End);
        EXPECT_EQ(page.count(kind, Page::Call::End), 1);
        EXPECT_GT(page.count(kind, Page::Call::Refresh), 0);
        EXPECT_NEAR(page.progressSum(kind), 1.f, 1e-4);
        EXPECT_NEAR(manager->rateWithFlagType(kind), 1.f, 1e-4);
    }
    // The log scan advances by 1/22 per step and pauses after a step; the other kinds add no
    // pauses, so a full scan sleeps 22 times.
    EXPECT_EQ(clock->sleeps().size(), 22u);

    // Logs and caches: groups in scan order, by name; the system's logs and
    // caches unchecked and not counted; filtered, hidden and empty files absent.
    const auto& logs = manager->logsCacheArray();
    EXPECT_EQ(namesOf(logs),
              (QStringList{"User Caches", "System Caches", "User Logs", "System Logs", "System Private Logs"}));
    EXPECT_EQ(childPaths(logs[0]), QStringList{kHome + "/Library/Caches/com.maker.app"});
    EXPECT_EQ(childPaths(logs[2]), QStringList{kHome + "/Library/Logs/app.log"});
    EXPECT_EQ(childPaths(logs[4]), (QStringList{"/private/var/log/install.log", "/private/var/log/system.log"}));
    // The two system groups arrive unchecked, and the child checked below shows that the state
    // reaches the entries as well as the group.
    EXPECT_EQ(logs[1]->checkStat(), 0);
    EXPECT_EQ(logs[3]->checkStat(), 0);
    EXPECT_EQ(logs[3]->realSubItems().first()->checkStat(), 0);
    EXPECT_EQ(manager->logCacheSize(), 1000u + 200 + 40 + 50);

    // Browsers: one item per browser, counted whole.
    const auto& browsers = manager->browsersArray();
    // An assertion, because the next lines index into the list.
    ASSERT_EQ(namesOf(browsers), (QStringList{"Chrome", "Safari"}));
    EXPECT_EQ(namesOf(browsers[0]->realSubItems()), QStringList{"Page History"});
    EXPECT_EQ(namesOf(browsers[1]->realSubItems()), (QStringList{"Cookies", "Downloads List"}));
    EXPECT_EQ(manager->browserSize(), 60u + 15 + 70 + 30);

    // Languages: both views, counted whole.
    QStringList byLanguage;
    // Sorted before comparing, as the order in which languages and applications are found is left
    // open.
    for (const auto& item : manager->languageArray()) byLanguage << item->languageKey();
    byLanguage.sort();
    EXPECT_EQ(byLanguage, (QStringList{"pl", "sv"}));
    QStringList byApp;
    for (const auto& item : manager->languageAppArray()) byApp << item->appPath();
    byApp.sort();
    EXPECT_EQ(byApp, (QStringList{"/Applications/One.app", "/Applications/Tools/Two.app"}));
    // One.app has "sv" and "pl", Two.app has "sv": three folders of 64 bytes, 192 in all.
    EXPECT_EQ(manager->languageSize(), 3u * 64);

    // Executables: the signed application is listed unchecked with its note and not counted.
    const auto& binaries = manager->binaresArray();
    // The order of the two entries is not fixed, so they are told apart by path. Two.app is not
    // listed.
    ASSERT_EQ(binaries.size(), 2);
    const auto one = binaries[0]->appPath() == "/Applications/One.app" ? binaries[0] : binaries[1];
    const auto signedApp = one == binaries[0] ? binaries[1] : binaries[0];
    EXPECT_FALSE(one->isSign());
    EXPECT_EQ(one->checkStat(), 1);
    EXPECT_EQ(one->itemName(), "One.app");
    EXPECT_EQ(one->getMachPaths(), QStringList{executableOf("/Applications/One.app")});
    EXPECT_EQ(one->fileSize(), std::uint64_t(fatApp.size() - 4096));  // all but the kept x86-64 slice
    EXPECT_TRUE(signedApp->isSign());
    EXPECT_EQ(signedApp->checkStat(), 0);
    EXPECT_EQ(signedApp->itemName(), "Signed.app    (signed)");
    // The signed entry has a size of its own, which gives the next check its meaning: the total
    // must equal the size of One.app alone.
    EXPECT_GT(signedApp->fileSize(), 0u);
    EXPECT_EQ(manager->binarySize(), one->fileSize());

    // Leftovers: only the broken preference files are checked and counted.
    const auto& leftovers = manager->preferencesArray();
    ASSERT_EQ(namesOf(leftovers), (QStringList{"Broken Preferences", "Preferences of Removed Applications",
                                               "Support Files of Removed Applications"}));
    // The order is the one asserted above: broken preferences checked, the other two groups
    // unchecked. That leaves 30 bytes in the total, without the 20 and the 50.
    EXPECT_EQ((QList<qint64>{leftovers[0]->checkStat(), leftovers[1]->checkStat(), leftovers[2]->checkStat()}),
              (QList<qint64>{1, 0, 0}));
    EXPECT_EQ(childPaths(leftovers[2]), QStringList{"/Library/Application Support/Writer"});
    EXPECT_EQ(manager->preferencesSize(), 30u);

    // The five kinds are disjoint, so the size of the full set is their plain sum.
    EXPECT_EQ(manager->scanResultSizeWithType(QxCleanerScanAll), manager->logCacheSize() + manager->languageSize() +
                                                                     manager->binarySize() + manager->browserSize() +
                                                                     manager->preferencesSize());
    // The same two applications as in languageAppArray(), reached through the dictionary.
    EXPECT_EQ(manager->resultDictionary().value(kCleaner_Language_App).size(), 2);
    EXPECT_EQ(manager->scanningKinds(), 0);
}

TEST_F(ManagerScanTest, UncheckingAGroupDuringTheScanLowersTheSizeAtTheNextRecord) {
    buildSystem();
    // The page unchecks the user caches as soon as they arrive.
    page.stopAt = [this](int, int) {
        // Called at each progress report, so the group may already be unchecked; setting 0 again
        // changes nothing.
        for (const auto& group : manager->logsCacheArray())
            if (group->itemName() == "User Caches") group->setCheckStat(0);
        // Answering true here would stop the scan and hide the effect on later records.
        return false;
    };
    manager->startScan(QxCleanerScanLogsCaches);
    ASSERT_TRUE(manager->waitUntilScanEnd(QxCleanerScanAll, 30s));
    // The total is worked out anew when a record arrives, so the 1000 bytes counted at first drop
    // out and 290 remain.
    EXPECT_EQ(manager->logCacheSize(), 200u + 40 + 50);
}

// The page is asked after a group has been filed and before the pause that follows. A stop at the
// first question therefore leaves one group, one progress call of 1/22 and no sleep, and the end
// is still reported.
TEST_F(ManagerScanTest, StopAtTheFirstGroup) {
    buildSystem();
    page.stopAt = [](int kind, int) { return kind == QxCleanerScanLogsCaches; };
    manager->startScan(QxCleanerScanLogsCaches);
    ASSERT_TRUE(manager->waitUntilScanEnd(QxCleanerScanAll, 30s));
    EXPECT_EQ(namesOf(manager->logsCacheArray()), QStringList{"User Caches"});
    EXPECT_FLOAT_EQ(manager->logsCacheRate(), 1.f / 22);
    EXPECT_EQ(page.count(QxCleanerScanLogsCaches, Page::Call::Progress), 1);
    EXPECT_EQ(page.of(QxCleanerScanLogsCaches).back().type, Page::Call::End);
    EXPECT_TRUE(clock->sleeps().empty());
}

// The rate of a set is the mean over the kinds it names: (0.5 + 1) / 2 = 0.75, and (0.5 + 0) / 2 =
// 0.25 with a kind that has not run. A set naming no known kind answers 0 instead of dividing by
// zero.
TEST_F(ManagerScanTest, RatesAndSizesOfFlagSets) {
    manager->setLogsCacheRate(0.5f);
    manager->setBrowserRate(1.f);
    EXPECT_FLOAT_EQ(manager->rateWithFlagType(QxCleanerScanLogsCaches | QxCleanerScanBrowsers), 0.75f);
    EXPECT_FLOAT_EQ(manager->rateWithFlagType(QxCleanerScanLogsCaches | QxCleanerScanLanguages), 0.25f);
    EXPECT_FLOAT_EQ(manager->rateWithFlagType(0), 0.f);
    EXPECT_FLOAT_EQ(manager->rateWithFlagType(~QxCleanerScanAll), 0.f);
    EXPECT_EQ(manager->scanResultSizeWithType(0), 0u);
}

// A kind still running when a start names it again is neither restarted nor
// cleared; the other kinds of that start run.
TEST_F(ManagerScanTest, StartLeavesARunningKindAlone) {
    buildSystem();
    // Sleeps on this clock last until the test moves it, which holds the log scan at a known
    // point. It must be in place before the start.
    auto manual = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useManual(manual);
    manager->startScan(QxCleanerScanLogsCaches);
    // The log thread sleeps after its first group.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return manual->sleeperCount() == 1; }, 10s));
    ASSERT_EQ(namesOf(manager->logsCacheArray()), QStringList{"User Caches"});
    // Held to compare identity later: a list that was cleared and filled again could look the same
    // but would hold another item.
    const auto first = manager->logsCacheArray().first();

    manager->startScan(QxCleanerScanLogsCaches | QxCleanerScanBrowsers);
    // Waits for the browsers only. The log thread is asleep on the manual clock, so waiting for
    // all kinds would run into the timeout.
    ASSERT_TRUE(manager->waitUntilScanEnd(QxCleanerScanBrowsers, 30s));
    EXPECT_EQ(manager->browsersArray().size(), 2);
    EXPECT_EQ(manager->scanningKinds(), QxCleanerScanLogsCaches);
    ASSERT_EQ(manager->logsCacheArray().size(), 1);
    EXPECT_EQ(manager->logsCacheArray().first(), first);
    // The second start must not have reset the rate of the running kind either.
    EXPECT_FLOAT_EQ(manager->logsCacheRate(), 1.f / 22);

    // Let the log thread finish its pauses: one end, every group.
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] {
            // The condition drives the clock as well as testing for the end: each time a thread is
            // found asleep, time moves on, until the bit of the kind is cleared.
            if (manual->sleeperCount() > 0) manual->advance(100ms);
            return !(manager->scanningKinds() & QxCleanerScanLogsCaches);
        },
        30s));
    EXPECT_EQ(page.count(QxCleanerScanLogsCaches, Page::Call::End), 1);
    EXPECT_EQ(manager->logsCacheArray().size(), 5);
    EXPECT_NEAR(manager->logsCacheRate(), 1.f, 1e-4);

    // Ended, the kind starts afresh.
    manager->startScan(QxCleanerScanLogsCaches);
    // No events are served between the start and these two checks, so they see what startScan()
    // itself cleared, before any new group can be filed.
    EXPECT_TRUE(manager->logsCacheArray().isEmpty());
    EXPECT_FLOAT_EQ(manager->logsCacheRate(), 0.f);
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] {
            if (manual->sleeperCount() > 0) manual->advance(100ms);
            return !(manager->scanningKinds() & QxCleanerScanLogsCaches);
        },
        30s));
    // Five and not ten: the second scan replaced the groups of the first.
    EXPECT_EQ(manager->logsCacheArray().size(), 5);
}

// Records handed to the manager as the scan threads hand them, one rule of
// counting or filing per case.
struct RecordCase {
    const char* name;
    // Writes the files a record names, then hands the records over. Sizes are measured from the
    // fixture, so the files must exist first.
    std::function<void(ManagerTest&, QxCleanerManager&)> feed;
    std::function<void(QxCleanerManager&)> check;
};

// Runs the main-queue hand-offs of the records given so far.
void settle() {
    // More than one pass, so that work queued by a hand-off is served too.
    for (int i = 0; i < 3; ++i) vb::dispatch::processEvents();
}

const QString kCookies = kHome + "/Library/Cookies";
const QString kSafari = kHome + "/Library/Safari";
const QString kSupport = QStringLiteral("/Library/Application Support");

// The rows get a new manager each but share the fixture root and the exclude list. Files of
// earlier rows stay on disk, which is harmless because a record names its own entries. The row
// that fills the exclude list must stay last: it excludes the whole support folder, and the row
// about a group of size 0 would then pass for the wrong reason.
const std::vector<RecordCase> kRecordCases = {
    {"a browser is counted whatever its check state",
     [](ManagerTest& t, QxCleanerManager& m) {
         t.f.file(kCookies + "/c", 70);
         t.f.file(kSafari + "/Downloads.plist", 30);
         m.addBrowserCacheRecord(29, QxPathDict{{kCookies, {"c"}}});
         settle();
         // Unchecked between two records, because the total is worked out again when the second
         // one arrives. It must still be 70 + 30.
         m.browsersArray().first()->setCheckStat(0);
         m.addBrowserCacheRecord(30, QxPathDict{{kSafari, {"Downloads.plist"}}});
         settle();
     },
     [](QxCleanerManager& m) { EXPECT_EQ(m.browserSize(), 100u); }},
    {"languages are counted in full",
     [](ManagerTest& t, QxCleanerManager& m) {
         for (const char* l : {"sv", "pl"}) t.f.file(ManagerTest::lproj("/Applications/One.app", l) + "/L.strings", 64);
         // No settle() is needed: language records are handed over synchronously, so the items
         // exist on the next line.
         m.addLanguageRecord({{"sv", ManagerTest::lproj("/Applications/One.app", "sv")}});
         // Both views are unchecked before the second record, so neither state may lower the total
         // of 2 * 64 = 128.
         m.languageArray().first()->setCheckStat(0);
         m.languageAppArray().first()->setCheckStat(0);
         m.addLanguageRecord({{"pl", ManagerTest::lproj("/Applications/One.app", "pl")}});
     },
     [](QxCleanerManager& m) { EXPECT_EQ(m.languageSize(), 128u); }},
    {"a partly checked group is not counted",
     [](ManagerTest& t, QxCleanerManager& m) {
         t.f.file(kHome + "/Library/Logs/a.log", 200);
         t.f.file(kHome + "/Library/Caches/com.maker.app/c", 1000);
         m.addLogCacheRecord(0, QxPathDict{{kHome + "/Library/Logs", {"a.log"}}});
         settle();
         // -1 stands for a group of which only some entries are checked. Its 200 bytes are left
         // out whole, and the 1000 of the second group remain.
         m.logsCacheArray().first()->setCheckStat(-1);
         m.addLogCacheRecord(2, QxPathDict{{kHome + "/Library/Caches", {"com.maker.app"}}});
         settle();
     },
     [](QxCleanerManager& m) {
         EXPECT_EQ(m.logsCacheArray().size(), 2);
         EXPECT_EQ(m.logCacheSize(), 1000u);
     }},
    {"a browser group left without children makes no browser",
     [](ManagerTest& t, QxCleanerManager& m) {
         t.f.file(kCookies + "/empty", 0);
         // Both entries fall away, one for its size and one for its name, so the group has nothing
         // to show.
         m.addBrowserCacheRecord(29, QxPathDict{{kCookies, {"empty", ".DS_Store"}}});
         settle();
     },
     [](QxCleanerManager& m) {
         EXPECT_TRUE(m.browsersArray().isEmpty());
         EXPECT_EQ(m.browserSize(), 0u);
     }},
    {"a support folder group of size 0 is not listed",
     [](ManagerTest& t, QxCleanerManager& m) {
         // A folder without files measures 0, so the group has nothing to free.
         t.f.folder(kSupport + "/Writer");
         const QMap<QString, QStringList> folders{{"Writer", {kSupport + "/Writer"}}};
         m.addPreferencesRecord(51, &folders, {});
     },
     [](QxCleanerManager& m) { EXPECT_TRUE(m.preferencesArray().isEmpty()); }},
    {"leftovers pass the exclude list",
     [](ManagerTest& t, QxCleanerManager& m) {
         const QString prefs = kHome + "/Library/Preferences";
         t.f.file(prefs + "/com.kept.tool.plist.ab12C", 30);
         t.f.file(prefs + "/com.kept.Gone.plist", 20);
         t.f.file(kSupport + "/Gone/data", 50);
         t.f.file(prefs + "/com.maker.tool.plist.ab12C", 10);
         // Two files are excluded by their own paths, and the support folder by its parent, which
         // must cover "Gone" below it.
         t.exclude.addNewFilePath({prefs + "/com.kept.tool.plist.ab12C", prefs + "/com.kept.Gone.plist", kSupport});
         m.addPreferencesRecord(49, nullptr, prefs + "/com.kept.tool.plist.ab12C");
         m.addPreferencesRecord(50, nullptr, prefs + "/com.kept.Gone.plist");
         const QMap<QString, QStringList> folders{{"Gone", {kSupport + "/Gone"}}};
         m.addPreferencesRecord(51, &folders, {});
         // The one record that is not excluded. Without it, an empty list could also mean that the
         // records were never taken in.
         m.addPreferencesRecord(49, nullptr, prefs + "/com.maker.tool.plist.ab12C");
     },
     [](QxCleanerManager& m) {
         ASSERT_EQ(m.preferencesArray().size(), 1);
         EXPECT_EQ(childPaths(m.preferencesArray().first()),
                   QStringList{kHome + "/Library/Preferences/com.maker.tool.plist.ab12C"});
         EXPECT_EQ(m.preferencesSize(), 10u);
     }},
};

TEST_F(ManagerScanTest, RecordsAreCountedAndFiledByTheirRules) {
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.name);
        // Replaces the manager of the previous row, so lists and totals start from nothing.
        manager.emplace(exclude);
        c.feed(*this, *manager);
        c.check(*manager);
    }
}

// Reports when a language record reaches the manager, before its hand-off.
class ProbeManager : public QxCleanerManager {
public:
    using QxCleanerManager::QxCleanerManager;
    // Raised on the scan thread while the main thread polls it, hence atomic.
    std::atomic<int> languageRecords{0};
    void addLanguageRecord(const QMap<QString, QString>& languages) override {
        // Counted before the base method, which blocks until the main thread serves the hand-off.
        // Counted afterwards, the number would stay 0 while the test waits for it.
        ++languageRecords;
        QxCleanerManager::addLanguageRecord(languages);
    }
};

// Holds the scan thread inside its first hand-off, asks for a stop, and only then serves the
// queue. The waiting record is still filed, the progress call after it gets the stop, and the scan
// must end without a deadlock or a second record.
TEST_F(ManagerScanTest, StopFromTheMainThreadWhileAScanWaitsInAHandOff) {
    removeLanguages({"sv"});
    // Three applications with one removable language each, so one application is a third of the
    // progress.
    for (const char* name : {"A", "B", "C"}) app(QStringLiteral("/Applications/%1.app").arg(name), {"en", "sv"});
    ProbeManager probe(exclude);
    // The test builds this manager itself, so it must be pointed at the defaults of the fixture
    // that hold the language choice.
    probe.libCleaner().setLanguageDefaults(&appDefaults, &globalDefaults);
    Page stopper;
    bool stopRequested = false;
    stopper.stopAt = [&](int, int) { return stopRequested; };
    probe.setDelegate(&stopper);
    probe.startScan(QxCleanerScanLanguages);

    // The main thread does not serve its queue while the scan thread reaches
    // the synchronous hand-off of its first application.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (probe.languageRecords.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(probe.languageRecords.load(), 1);

    // Set while the scan thread is still blocked, so the very first progress call already sees it.
    stopRequested = true;
    // This wait serves the main queue, which releases the blocked hand-off.
    ASSERT_TRUE(probe.waitUntilScanEnd(QxCleanerScanLanguages, 10s));
    EXPECT_EQ(probe.languageRecords.load(), 1);
    EXPECT_EQ(probe.languageAppArray().size(), 1);
    EXPECT_EQ(stopper.count(QxCleanerScanLanguages, Page::Call::Progress), 1);
    EXPECT_EQ(stopper.of(QxCleanerScanLanguages).back().type, Page::Call::End);
    EXPECT_FLOAT_EQ(probe.languageRate(), 1.f / 3);
}

// The destructor has to wait for threads that may themselves be asleep or waiting for the main
// thread. A helper thread ends the sleeps while the main thread is busy inside the destructor.
TEST_F(ManagerScanTest, DestroyingAManagerStopsItsScans) {
    buildSystem();
    auto manual = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useManual(manual);
    manager->startScan(QxCleanerScanAll);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return manual->sleeperCount() == 1; }, 10s));
    // The log thread sleeps; the others may be anywhere. Destruction stops
    // them at their next step and waits, serving their hand-offs.
    std::atomic<bool> done{false};
    std::thread wake([&] {
        EXPECT_TRUE(vb::test::waitUntil(
            [&] {
                // Repeated until the destructor returns, since a thread can fall asleep again
                // after one release.
                if (manual->sleeperCount() > 0) manual->releaseAll();
                return done.load();
            },
            30s, "the manager's destruction"));
    });
    manager.reset();
    // Must come before join(): the helper loops until it sees this flag or its 30 seconds run out.
    done.store(true);
    wake.join();
    EXPECT_FALSE(page.calls.empty());
}

}  // namespace

namespace {

// One hand-off measures each path once: inside a memo scope a path answers the
// size it had when first measured there; outside, it is measured afresh.
TEST(QxSizeMemoTest, MeasuresEachPathOncePerScope) {
    vb::test::FixtureRoot f;
    f.file("/Library/Logs/a.log", 10);
    {
        QxSizeMemo memo;
        EXPECT_EQ(qxSizeAtPath("/Library/Logs/a.log"), 10u);
        // Changes the size on disk behind the memo, so that a remembered answer, 10, differs from
        // a fresh one, 25.
        f.file("/Library/Logs/a.log", 25);
        {
            // A nested scope joins the outer one: it answers the remembered 10, and its end does
            // not make the outer scope forget.
            QxSizeMemo inner;
            EXPECT_EQ(qxSizeAtPath("/Library/Logs/a.log"), 10u);
        }
        EXPECT_EQ(qxSizeAtPath("/Library/Logs/a.log"), 10u);
        // The folder itself was not measured before in this scope, so it gets its present size,
        // although the file inside still answers 10.
        EXPECT_EQ(qxSizeAtPath("/Library/Logs"), 25u);
    }
    EXPECT_EQ(qxSizeAtPath("/Library/Logs/a.log"), 25u);
}

}  // namespace
