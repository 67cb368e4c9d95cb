// The file finder: the duplicate search through the engine (size bounds from
// the defaults, excluded content types, group items, stop and restart) and the
// big/old query (failures, age windows, batches, the one-second floor), with
// every report on the main queue.

#include "QxCleaner/QxFindFilesHelper.h"

#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the page that shows the results. It writes down each delegate call as a short word
// in order of arrival, so tests can check both how often and in which order the finder reported.
// The two progress overloads are told apart as "progress" for duplicate groups and "batch" for
// big/old items.
class PageRecorder : public QxFindFilesHelperDelegate {
public:
    // A start empties the groups but leaves the events, progresses, report sizes and batches, so a
    // test that runs several searches has to clear those itself.
    void findFilesDidStart(QxFindFilesHelper* finder) override {
        note(finder, "start");
        groups.clear();
    }
    // Each report brings only groups not reported before; the page keeps them.
    void findFilesProgress(QxFindFilesHelper* finder, const QList<QxDuplicateItemPtr>& items, float progress) override {
        note(finder, "progress");
        // This compares pointers, not contents, and runs before the new items are appended. It
        // therefore counts a group that came in an earlier report, not one listed twice within the
        // same report.
        for (const auto& item : items)
            if (std::find(groups.cbegin(), groups.cend(), item) != groups.cend()) ++repeatedGroups;
        groups.append(items);
        reportSizes.push_back(items.size());
        progresses.push_back(progress);
        // The hook runs after the report is recorded, so it can look at the groups that have just
        // arrived and may call back into the finder.
        if (onDuplicateProgress) onDuplicateProgress();
    }
    void findFilesProgress(QxFindFilesHelper* finder, const QList<QxFindItemPtr>& items, float progress) override {
        note(finder, "batch");
        batches.push_back(items);
        // The big/old query gives no progress value; its batches come with zero.
        EXPECT_EQ(progress, 0.0f);
    }
    void findFilesDidEnd(QxFindFilesHelper* finder) override { note(finder, "end"); }
    void findFilesDidFail(QxFindFilesHelper* finder) override { note(finder, "fail"); }

    int count(const std::string& what) const { return int(std::count(events.begin(), events.end(), what)); }
    // Either outcome counts as the end. The events must be cleared before another run, or a wait
    // on this would return at once because of the previous one.
    bool ended() const { return count("end") + count("fail") > 0; }

    std::set<QString> groupPaths() const {
        std::set<QString> paths;
        for (const auto& group : groups)
            for (const auto& child : group->subItems()) paths.insert(child->filePath());
        return paths;
    }

    // A vector, unlike the set above, keeps repeats, so a file reported twice can be noticed.
    std::vector<QString> batchPaths() const {
        std::vector<QString> paths;
        for (const auto& batch : batches)
            for (const auto& item : batch) paths.push_back(item->filePath());
        return paths;
    }

    std::vector<std::string> events;
    QList<QxDuplicateItemPtr> groups;
    int repeatedGroups = 0;
    std::vector<qsizetype> reportSizes;
    std::vector<float> progresses;
    std::vector<QList<QxFindItemPtr>> batches;
    std::function<void()> onDuplicateProgress;
    // Once set it stays set, so a single check after the run covers each call recorded before it.
    bool offMain = false;
    QxFindFilesHelper* expectedFinder = nullptr;

private:
    void note(QxFindFilesHelper* finder, const char* what) {
        if (!vb::dispatch::isMainThread()) offMain = true;
        EXPECT_EQ(finder, expectedFinder);
        events.push_back(what);
    }
};

// The finder is declared after the page and the root, so it is destroyed first, while its delegate
// and the files it searches still exist.
class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        finder.setDelegate(&page);
        page.expectedFinder = &finder;
    }

    // Runs one duplicate search from start to end and checks the rules shared by these tests: one
    // start at the front, one end at the back, no failure, no call off the main thread and no
    // group repeated. A failed wait leaves just this helper, so the calling test goes on.
    void runDuplicates(const QStringList& scope = {"/Users/tester/Dup"}) {
        page.events.clear();
        finder.setFindType(2);
        finder.setFilePaths(scope);
        finder.findStart();
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page.ended(); }));
        // One more turn of the main queue lets a report that wrongly follows the end arrive, so
        // that the check on the last event can catch it.
        vb::dispatch::processEvents();
        EXPECT_EQ(page.count("start"), 1);
        EXPECT_EQ(page.count("end"), 1);
        EXPECT_EQ(page.count("fail"), 0);
        EXPECT_EQ(page.events.front(), "start");
        EXPECT_EQ(page.events.back(), "end");
        EXPECT_FALSE(page.offMain);
        EXPECT_EQ(page.repeatedGroups, 0);
    }

    vb::test::FixtureRoot root;
    PageRecorder page;
    QxFindFilesHelper finder;
};

// --- Duplicate search -----------------------------------------------------------

TEST_F(FindFilesTest, DuplicateSizeBoundsFollowTheDefaults) {
    // Pairs of zero-filled files, one pair per size.
    const qint64 sizes[] = {204799, 204800, 409599, 409600, 209715201};
    // The sizes sit at the edges: 204800 is 200 times 1024, 409600 is 400 times 1024, and
    // 209715201 is one byte more than 200 times 1024 times 1024. That last pair is not found in
    // any case, so there is an upper bound too.
    for (qint64 size : sizes) {
        root.file(QStringLiteral("~/Dup/%1-a").arg(size), size);
        root.file(QStringLiteral("~/Dup/%1-b").arg(size), size);
    }
    struct Case {
        const char* name;
        QVariant setting;  // invalid: key missing
        std::set<qint64> found;
    };
    const Case cases[] = {
        {"missing", QVariant(), {409600}},
        {"zero", 0, {409600}},
        {"200 KiB", 200, {204800, 409599, 409600}},
    };
    // A missing setting and a zero give the same lower bound of 409600 bytes. A setting of 200
    // counts in units of 1024 bytes and gives 204800, which is itself included while 204799 is
    // not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::UserDefaults::standard().setObject(c.setting, QxKey::duplicateFileSizes);
        runDuplicates();
        std::set<qint64> found;
        // A group's size is what removing the extra copies frees. With two copies that is one
        // file's size, so it can be compared directly with the sizes written above.
        for (const auto& group : page.groups) found.insert(qint64(group->fileSize()));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(FindFilesTest, MailMessagesAndContactCardsAreNeverOffered) {
    // The six files have the same content, and 420000 bytes is above the default lower bound of
    // 409600, so just the type of the file can keep four of them out.
    for (const char* name : {"a.emlx", "b.emlx", "a.vcf", "b.vcf", "a.txt", "b.txt"})
        root.file(QStringLiteral("~/Dup/") + name, QByteArray(420000, 'm'));
    runDuplicates();
    EXPECT_EQ(page.groupPaths(), (std::set<QString>{"/Users/tester/Dup/a.txt", "/Users/tester/Dup/b.txt"}));
}

TEST_F(FindFilesTest, EachGroupBecomesADuplicateItem) {
    const QByteArray data(500000, 'x');
    root.file("~/Dup/one", data);
    root.file("~/Dup/two", data);
    root.file("~/Dup/deep/three", data);
    runDuplicates();

    ASSERT_EQ(page.groups.size(), 1);
    const QxDuplicateItemPtr group = page.groups.first();
    // Three copies of 500000 bytes: one stays, so the group counts 1000000.
    EXPECT_EQ(group->fileSize(), 2u * 500000u);  // what keeping one copy frees
    EXPECT_EQ(group->checkStat(), 0);
    std::set<QString> children;
    for (const auto& child : group->subItems()) {
        // The name of a member is its full path, which tells copies with the same file name in
        // different folders apart.
        EXPECT_EQ(child->itemName(), child->filePath());
        EXPECT_EQ(child->fileSize(), 500000u);
        EXPECT_EQ(child->checkStat(), 0);
        children.insert(child->filePath());
    }
    EXPECT_EQ(children,
              (std::set<QString>{"/Users/tester/Dup/one", "/Users/tester/Dup/two", "/Users/tester/Dup/deep/three"}));
    // A group has no file of its own and takes the path of its first member.
    EXPECT_EQ(group->filePath(), group->subItems().first()->filePath());
    EXPECT_NEAR(page.progresses.back(), 1.0f, 1e-4);
    // Progress may stand still between two reports but must not fall.
    for (std::size_t i = 1; i < page.progresses.size(); ++i) EXPECT_GE(page.progresses[i], page.progresses[i - 1]);
}

// Copies whose names differ only in bytes that are not valid UTF-8, beside a
// different file whose valid name spells U+FFFD: the group item holds each
// copy once, and removing one member by its bytes removes exactly that file,
// also to the Trash.
TEST_F(FindFilesTest, RemovingAMemberWithAnInvalidNameRemovesExactlyThatFile) {
    root.folder("~/Dup");
    vb::test::ByteNamedFiles files(QFile::encodeName(root.host("~/Dup")));
    const QByteArray data(500000, 'x');
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8, so the first two names are invalid, and
    // they differ from each other in that one byte.
    for (const char* name : {"y\xff.bin", "y\xfe.bin", "ycopy.bin"}) files.write(name, data);
    // These three bytes are the valid UTF-8 form of U+FFFD, the character that decoders put in
    // place of invalid bytes. Had the names above been decoded to text and encoded again, both
    // could have ended up at this file, which has other content and must survive.
    files.write("y\xef\xbf\xbd.bin", QByteArray(500000, 'o'));
    runDuplicates();

    ASSERT_EQ(page.groups.size(), 1);
    const auto children = page.groups.first()->subItems();
    std::set<QByteArray> members;
    QxCleanDataItemPtr invalidFF, invalidFE;
    for (const auto& child : children) {
        // Members are compared by their bytes on disk, since text could make the two invalid names
        // look the same.
        members.insert(child->hostPathBytes());
        if (child->hostPathBytes() == files.path("y\xff.bin")) invalidFF = child;
        if (child->hostPathBytes() == files.path("y\xfe.bin")) invalidFE = child;
    }
    EXPECT_EQ(members,
              (std::set<QByteArray>{files.path("y\xff.bin"), files.path("y\xfe.bin"), files.path("ycopy.bin")}));
    ASSERT_TRUE(invalidFF && invalidFE);
    // For display, the invalid byte is written out as a backslash, an x and two hex digits.
    EXPECT_EQ(invalidFF->itemName(), "/Users/tester/Dup/y\\xFF.bin");

    // lstat takes the raw bytes of the name as they are and looks at the entry itself without
    // following a link.
    auto exists = [](const QByteArray& path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0;
    };
    QxCoreFunction* core = QxCoreFunction::shareCoreFuction();
    // The last argument chooses what happens to the file: with 3 it is gone, with 0, as further
    // down, it turns up in the Trash under the same bytes.
    const QxCleanReport deleted = core->startCleanHostPaths({invalidFF->hostPathBytes()}, nullptr, 3);
    EXPECT_EQ(deleted.removed().size(), 1);
    EXPECT_FALSE(exists(files.path("y\xff.bin")));
    for (const char* name : {"y\xfe.bin", "ycopy.bin", "y\xef\xbf\xbd.bin"})
        EXPECT_TRUE(exists(files.path(name))) << name;

    const QByteArray trashed = QFile::encodeName(root.host("~/.Trash")) + "/y\xfe.bin";
    files.track(trashed);
    const QxCleanReport moved = core->startCleanHostPaths({invalidFE->hostPathBytes()}, nullptr, 0);
    EXPECT_EQ(moved.removed().size(), 1);
    EXPECT_FALSE(exists(files.path("y\xfe.bin")));
    EXPECT_TRUE(exists(trashed));
    for (const char* name : {"ycopy.bin", "y\xef\xbf\xbd.bin"}) EXPECT_TRUE(exists(files.path(name))) << name;

    // Gone already, or outside the system root: nothing is touched.
    const QxCleanReport again = core->startCleanHostPaths({invalidFF->hostPathBytes(), "/etc/hostname"}, nullptr, 3);
    // There is one result for each path, in the order given. The file deleted earlier is reported
    // as missing, while the path outside the root is a failure.
    ASSERT_EQ(again.results.size(), 2);
    EXPECT_EQ(again.results[0].state, QxCleanPathResult::State::Missing);
    EXPECT_EQ(again.results[1].state, QxCleanPathResult::State::Failed);
}

TEST_F(FindFilesTest, StopEndsTheDuplicateSearchAndKeepsReportedGroups) {
    // Each pair has a size of its own, from 409600 to 409629 bytes, so the pairs form 30 separate
    // groups and none falls below the default lower bound.
    for (int i = 0; i < 30; ++i) {
        root.file(QStringLiteral("~/Dup/%1-a").arg(i), 409600 + i);
        root.file(QStringLiteral("~/Dup/%1-b").arg(i), 409600 + i);
    }
    QList<QxDuplicateItemPtr> kept;
    page.onDuplicateProgress = [&] {
        // The check on the kept list makes sure that stop is called once, from inside the first
        // report that brings groups.
        if (kept.isEmpty() && !page.groups.isEmpty()) {
            kept = page.groups;
            finder.findStop(2);
        }
    };
    // The helper expects one end and no failure, so a stopped duplicate search must still finish
    // like a complete one.
    runDuplicates();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_FALSE(page.groups.isEmpty());  // the page's list outlives the search
    // The kept items must still have both members after the search that produced them has ended.
    for (const auto& group : kept) EXPECT_EQ(group->subItems().size(), 2);
}

// Groups found while the main thread was busy come in reports of at most
// 500, in order, each once, and the end only after the last of them.
TEST_F(FindFilesTest, GroupsThatPiledUpComeInBoundedReportsBeforeTheEnd) {
    // A setting of 1 lowers the bound to 1024 bytes, the size of the smallest pair below, so that
    // many small files can be used.
    vb::UserDefaults::standard().setInteger(1, QxKey::duplicateFileSizes);
    // 1100 groups are more than two full reports of 500 can hold.
    for (int i = 0; i < 1100; ++i) {
        root.file(QStringLiteral("~/Dup/%1-a").arg(i), 1024 + i);
        root.file(QStringLiteral("~/Dup/%1-b").arg(i), 1024 + i);
    }
    bool blocked = false;
    page.onDuplicateProgress = [&] {
        // The exchange returns the old value: false on the first report, which goes on to sleep,
        // and true on later ones, which return at once.
        if (std::exchange(blocked, true)) return;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the engine goes on meanwhile
    };
    runDuplicates();
    // The standard defaults are shared beyond this test, so the lowered bound is taken out again
    // before the checks. A failed wait inside the helper does not skip this line.
    vb::UserDefaults::standard().removeObjectForKey(QxKey::duplicateFileSizes);
    EXPECT_EQ(page.groups.size(), 1100);
    // The largest report must not pass 500. The check after it wants at least one report of
    // exactly 500, which shows that the limit really came into play.
    EXPECT_LE(*std::max_element(page.reportSizes.begin(), page.reportSizes.end()), 500);
    // How many groups pile up while the main thread sleeps follows the
    // machine's speed; more than one report's worth did, on any machine.
    EXPECT_GE(std::count(page.reportSizes.begin(), page.reportSizes.end(), 500), 1) << "the pile came in batches";
}

TEST_F(FindFilesTest, ASecondSearchStartsAfresh) {
    root.file("~/Dup/a", QByteArray(450000, 'a'));
    root.file("~/Dup/b", QByteArray(450000, 'a'));
    runDuplicates();
    ASSERT_EQ(page.groups.size(), 1);
    // A start does not clear the progress values, so without this the last one could be left over
    // from the first search.
    page.progresses.clear();
    runDuplicates();
    // Neither the groups nor the progress of the first search carry over.
    EXPECT_EQ(page.groups.size(), 1);
    // Reading the last element of an empty vector is undefined, hence the hard stop here.
    ASSERT_FALSE(page.progresses.empty());
    EXPECT_NEAR(page.progresses.back(), 1.0f, 1e-4);
}

TEST_F(FindFilesTest, StartingAgainWithoutAStopReplacesTheSearch) {
    for (int i = 0; i < 20; ++i) {
        root.file(QStringLiteral("~/Dup/%1-a").arg(i), 409600 + i);
        root.file(QStringLiteral("~/Dup/%1-b").arg(i), 409600 + i);
    }
    finder.setFindType(2);
    finder.setFilePaths({"/Users/tester/Dup"});
    finder.findStart();
    // The main queue has had no turn between the two calls, so the reports of the first search are
    // still waiting when the second one replaces it.
    finder.findStart();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page.ended(); }));
    // Whatever the first search still had queued is dropped; one end, one full list.
    vb::dispatch::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(page.count("end"), 1);
    EXPECT_EQ(page.events.back(), "end");
    // One group for each pair: reports from both searches mixed together would give more than 20
    // or miss some.
    EXPECT_EQ(page.groups.size(), 20);
    EXPECT_EQ(page.repeatedGroups, 0);
    EXPECT_NEAR(page.progresses.back(), 1.0f, 1e-4);
}

TEST_F(FindFilesTest, NoReportReachesADelegateAfterTheFinderIsGone) {
    root.file("~/Dup/a", QByteArray(450000, 'a'));
    root.file("~/Dup/b", QByteArray(450000, 'a'));
    // This recorder lives outside the inner block and so outlives the finder. A late report would
    // be written down here instead of reaching a destroyed object.
    PageRecorder other;
    {
        QxFindFilesHelper shortLived;
        other.expectedFinder = &shortLived;
        shortLived.setDelegate(&other);
        shortLived.setFindType(2);
        shortLived.setFilePaths({"/Users/tester/Dup"});
        shortLived.findStart();
    }
    // Whatever the search queued for the main queue finds no finder any more.
    vb::dispatch::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // Not even the start may show up, because it too goes through the main queue, which first
    // turns after the finder is gone.
    EXPECT_TRUE(other.events.empty());
}

// --- Big/old query ------------------------------------------------------------

class BigOldTest : public FindFilesTest {
protected:
    void SetUp() override {
        FindFilesTest::SetUp();
        // A fixed moment makes file ages exact: the dates from daysAgo and the query's own idea of
        // now come from the same value.
        today = QDateTime(QDate(2024, 6, 1), QTime(12, 0));
        clock = std::make_shared<vb::ManualClock>(today);
        // The clock must be in place before a query starts, since the query reads the time and
        // sleeps on whichever clock is current.
        useClock = std::make_unique<vb::ScopedClock>(clock);
    }
    void TearDown() override {
        // A query may still be sleeping on the manual clock, which nobody moves any more. It is
        // released first, and the usual clock comes back after that.
        clock->releaseAll();
        useClock.reset();
    }

    QDateTime daysAgo(int days) const { return today.addDays(-days); }

    // Starts the query and lets it end: the end is held back until one second
    // after the start.
    void runQuery(const QStringList& scope, std::uint64_t minSize, double latestTime) {
        finder.setFindType(0);
        finder.setFilePaths(scope);
        finder.setMinSize(minSize);
        finder.setLatestTime(latestTime);
        finder.findStart();
        // A sleeper shows that the query has done its search and is waiting for its second to
        // pass. Moving the clock before that could shift the start time as well.
        ASSERT_TRUE(clock->waitForSleepers(1));
        // At 999 ms the end must still be missing and the sleeper still there; the one millisecond
        // added further down completes the second and lets the end through.
        clock->advance(std::chrono::milliseconds(999));
        vb::dispatch::processEvents();
        EXPECT_FALSE(page.ended());
        EXPECT_EQ(clock->sleeperCount(), 1u);
        clock->advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page.ended(); }));
        vb::dispatch::processEvents();
        EXPECT_EQ(page.count("start"), 1);
        // Failures are held back in the same way, so this helper serves both outcomes and leaves
        // it to the test to say which one it expects.
        EXPECT_EQ(page.count("end") + page.count("fail"), 1);
        EXPECT_EQ(page.events.front(), "start");
        EXPECT_FALSE(page.offMain);
    }

    QDateTime today;
    std::shared_ptr<vb::ManualClock> clock;
    std::unique_ptr<vb::ScopedClock> useClock;
};

// The page closes while its reports wait on the main queue (the query is held
// at its one-second floor): none of them reaches it, and the finder goes on
// with the next delegate.
TEST_F(BigOldTest, APageClosedWhileItsReportsAreQueuedIsNotCalled) {
    root.file("~/Big/a", 5000);
    // It is static because the member functions of a local class cannot use ordinary local
    // variables of the enclosing function.
    static int closedCalls = 0;
    // Being a QObject lets the finder notice that the page has been destroyed, as the null
    // delegate below shows. The using line is needed because overriding one progress overload
    // would hide the other.
    struct ClosingPage : QObject, QxFindFilesHelperDelegate {
        using QxFindFilesHelperDelegate::findFilesProgress;
        void findFilesDidStart(QxFindFilesHelper*) override { ++closedCalls; }
        void findFilesProgress(QxFindFilesHelper*, const QList<QxFindItemPtr>&, float) override { ++closedCalls; }
        void findFilesDidEnd(QxFindFilesHelper*) override { ++closedCalls; }
    };
    auto closing = std::make_unique<ClosingPage>();
    finder.setDelegate(closing.get());
    finder.setFindType(0);
    finder.setFilePaths({"/Users/tester/Big"});
    finder.setMinSize(1000);
    finder.findStart();
    ASSERT_TRUE(clock->waitForSleepers(1));  // the start and the batch are queued
    // The page goes away before the main thread has had a chance to deliver the waiting reports.
    closing.reset();
    EXPECT_EQ(finder.delegate(), nullptr);
    bool drained = false;
    // This marker joins the main queue behind the waiting reports, so once it has run they have
    // had their turn.
    vb::dispatch::asyncMain([&] { drained = true; });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return drained; })) << "the main queue never turned";
    EXPECT_EQ(closedCalls, 0);

    page.events.clear();
    finder.setDelegate(&page);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page.ended(); })) << "the end never came";
    // The start and the batch were used up while there was no delegate and are not repeated for
    // the new page, which gets just the end.
    EXPECT_EQ(page.events, std::vector<std::string>{"end"});
}

TEST_F(BigOldTest, FailsWithoutScopeCriterionOrADayOfAge) {
    // The file is old enough and large enough to match a valid query, so the absence of batches
    // below comes from the refusal and not from an empty folder.
    root.file("~/Old/file", 10, daysAgo(100));
    struct Case {
        const char* name;
        QStringList scope;
        std::uint64_t minSize;
        double latestTime;
    };
    // Each case breaks one condition. The first has a size but no folder. The last asks for 86399
    // seconds, one short of a full day, and the valid size beside it does not save the query.
    const Case cases[] = {
        {"no folder", {}, 1, 0},
        {"no criterion", {"/Users/tester/Old"}, 0, 0},
        {"negative age", {"/Users/tester/Old"}, 0, -86400 * 30},
        {"an hour", {"/Users/tester/Old"}, 0, 3600},
        {"under a day, with a size", {"/Users/tester/Old"}, 1, 86399},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.events.clear();
        runQuery(c.scope, c.minSize, c.latestTime);
        EXPECT_EQ(page.count("fail"), 1);
        EXPECT_EQ(page.count("batch"), 0);
    }
}

TEST_F(BigOldTest, AgeWindows) {
    const int ages[] = {20, 40, 4000, 6000, 10001};
    // The files are 10 bytes each and differ in age, so the sets found below show where each
    // window begins and ends.
    for (int age : ages) root.file(QStringLiteral("~/Old/%1").arg(age), 10, daysAgo(age));
    root.folder("~/Old/folder");
    // At 40 days the folder fits the first window by its age, so its absence from the results
    // shows that folders are left out.
    root.setModified("~/Old/folder", daysAgo(40));
    struct Case {
        const char* name;
        std::uint64_t minSize;
        double latestTime;
        std::set<QString> found;
    };
    // Asking for 30 days finds 40, 4000 and 6000, but not 10001, so the window also ends at the
    // old side. Asking for 10,000 days still finds 6000, so so large an age is held to a lower
    // value, one that shuts out 4000. In the third case no file comes near the size asked for, yet
    // the age finds the same three.
    const Case cases[] = {
        {"30 days", 0, 30 * 86400.0, {"40", "4000", "6000"}},
        {"10,000 days", 0, 10000 * 86400.0, {"6000"}},
        {"an age with a size searches by age alone", 1000000, 30 * 86400.0 + 5, {"40", "4000", "6000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.events.clear();
        // A start leaves the batches alone, so the files of the case before would otherwise be
        // counted again.
        page.batches.clear();
        runQuery({"/Users/tester/Old"}, c.minSize, c.latestTime);
        EXPECT_EQ(page.count("end"), 1);
        std::set<QString> found;
        for (const QString& path : page.batchPaths()) found.insert(path.section('/', -1));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(BigOldTest, BigFilesComeOnceEachAndNeverAsFolders) {
    root.file("~/Big/small", 999);
    root.file("~/Big/folder/inner", 5000, daysAgo(3));
    // The sizes run from 1001 to 3500, above the 1000 asked for. With the inner file that makes
    // 2501 results, while the file of 999 bytes stays out.
    for (int i = 0; i < 2500; ++i) root.file(QStringLiteral("~/Big/many/%1").arg(i), 1001 + i);
    runQuery({"/Users/tester/Big"}, 1000, 0);
    EXPECT_EQ(page.count("end"), 1);

    const std::vector<QString> paths = page.batchPaths();
    // The list and the set must have the same count; a file that came in two batches would make
    // the list longer.
    const QSet<QString> unique(paths.begin(), paths.end());
    EXPECT_EQ(paths.size(), 2501u);
    EXPECT_EQ(unique.size(), 2501);
    EXPECT_TRUE(unique.contains("/Users/tester/Big/folder/inner"));
    EXPECT_FALSE(unique.contains("/Users/tester/Big/folder"));
    EXPECT_FALSE(unique.contains("/Users/tester/Big/small"));
    for (const auto& batch : page.batches) {
        for (const auto& item : batch) {
            // Results arrive unselected, so nothing is marked for removal until something selects
            // it.
            EXPECT_FALSE(item->isSelected());
            if (item->filePath() == QLatin1String("/Users/tester/Big/folder/inner")) {
                EXPECT_EQ(item->fileSize(), 5000u);
                EXPECT_EQ(item->contentChangeDate().toSecsSinceEpoch(), daysAgo(3).toSecsSinceEpoch());
            }
        }
    }
}

// Big files whose names differ only in bytes that are not valid UTF-8 come as
// items of their own, each with its bytes to act on and shown marked.
TEST_F(BigOldTest, FilesWithInvalidNamesKeepTheirBytes) {
    root.folder("~/Big");
    vb::test::ByteNamedFiles files(QFile::encodeName(root.host("~/Big")));
    // The third name is valid and spells U+FFFD, so a lossy decoding of the first two would make
    // the three look alike.
    for (const char* name : {"b\xff.bin", "b\xfe.bin", "b\xef\xbf\xbd.bin"}) files.write(name, QByteArray(5000, 'b'));
    runQuery({"/Users/tester/Big"}, 1000, 0);
    EXPECT_EQ(page.count("end"), 1);

    std::set<QByteArray> bytes;
    std::set<QString> shown;
    for (const auto& batch : page.batches)
        for (const auto& item : batch) {
            bytes.insert(item->hostPathBytes());
            shown.insert(item->displayPath());
        }
    EXPECT_EQ(bytes, (std::set<QByteArray>{files.path("b\xff.bin"), files.path("b\xfe.bin"),
                                           files.path("b\xef\xbf\xbd.bin")}));
    const QString fffd(QChar(0xfffd));
    // The real U+FFFD is shown as itself, and just the invalid bytes are spelled out, so the three
    // remain distinct on screen as well.
    EXPECT_EQ(shown, (std::set<QString>{"/Users/tester/Big/b\\xFF.bin", "/Users/tester/Big/b\\xFE.bin",
                                        "/Users/tester/Big/b" + fffd + ".bin"}));
}

TEST_F(BigOldTest, AStoppedQueryEndsNormally) {
    root.file("~/Big/file", 5000);
    finder.setFindType(0);
    finder.setFilePaths({"/Users/tester/Big"});
    finder.setMinSize(1000);
    finder.findStart();
    // The stop comes right after the start, with the query's type as its argument, and may reach
    // the query before it has found anything.
    finder.findStop(0);
    // Stopping does not shorten the one-second wait, so the clock has to be moved here as well
    // before the end can come.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page.ended(); }));
    EXPECT_EQ(page.count("end"), 1);
    EXPECT_EQ(page.count("fail"), 0);
}

}  // namespace
