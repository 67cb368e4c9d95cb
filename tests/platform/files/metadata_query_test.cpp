// Metadata queries over a fixture root: what they find, how they announce it,
// stopping, and the items' attributes.

#include "platform/files/metadata_query.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"

#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/fixture_root.h"

namespace {

using namespace std::chrono_literals;

// What one run of a query announced, in order.
struct Run {
    // Guards both fields below. The observers write them and the test polls them, possibly from
    // different threads.
    std::mutex mutex;
    QStringList events;  // "progress:<count>" and "finish:<count>"
    bool finished = false;

    // Returns a copy made under the lock, so a test can index and compare the events while
    // observers may still append.
    QStringList snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// Couples a query with the record of what it announced. The observers are registered in the
// constructor, so a test that calls execute() afterwards misses no early notification. Members are
// destroyed in reverse order, so the tokens go before the query whose raw pointer the callbacks
// hold.
struct Observed {
    std::unique_ptr<vb::MetadataQuery> query;
    std::shared_ptr<Run> run = std::make_shared<Run>();
    vb::ObserverToken progress, finish;

    explicit Observed(std::unique_ptr<vb::MetadataQuery> q, std::function<void(vb::MetadataQuery&)> onProgress = {})
        : query(std::move(q)) {
        auto& center = vb::NotificationCenter::defaultCenter();
        vb::MetadataQuery* raw = query.get();
        // The callbacks capture a shared pointer to the record and not `this`, so they keep the
        // record alive themselves and do not depend on where the Observed object lies.
        auto r = run;
        progress = center.observe(vb::kMDQueryProgressNotification, raw, [r, raw, onProgress](const vb::Notification&) {
            {
                // The lock ends with this inner block, before onProgress runs. std::mutex is not
                // recursive, so a callback that led back to the record on the same thread would
                // otherwise deadlock.
                std::lock_guard<std::mutex> lock(r->mutex);
                // Records the total at the time of the announcement, not the size of the batch.
                // Batch sizes come from the difference between neighbouring events.
                r->events << QStringLiteral("progress:%1").arg(raw->resultCount());
            }
            if (onProgress) onProgress(*raw);
        });
        finish = center.observe(vb::kMDQueryDidFinishNotification, raw, [r, raw](const vb::Notification&) {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->events << QStringLiteral("finish:%1").arg(raw->resultCount());
            // Set under the same lock as the event, so whoever sees finished as true also finds
            // the finish entry in the list.
            r->finished = true;
        });
    }

    // Turns the wait into a poll of the flag, giving up after 10 s so that a lost finish fails the
    // test instead of hanging it.
    bool waitFinished() {
        return vb::dispatch::waitUntil(
            [this] {
                std::lock_guard<std::mutex> lock(run->mutex);
                return run->finished;
            },
            10s);
    }

    // Sorted, because the tests compare sets of paths and do not rely on the order in which the
    // walk finds them. Meant to be called once the count no longer changes.
    QStringList paths() const {
        QStringList out;
        for (int i = 0; i < query->resultCount(); ++i) out << query->resultAtIndex(i).path();
        out.sort();
        return out;
    }
};

// Runs a fresh query from creation to finish, since a query can be executed once. It uses EXPECT
// and not ASSERT because ASSERT cannot return from a function with a value; a text that fails to
// parse therefore gives an empty list after the recorded failure.
QStringList runQuery(const QString& text, const QStringList& scopes) {
    Observed o(vb::MetadataQuery::create(text));
    EXPECT_TRUE(o.query);
    if (!o.query) return {};
    o.query->setSearchScopes(scopes);
    EXPECT_TRUE(o.query->execute());
    EXPECT_TRUE(o.waitFinished());
    return o.paths();
}

// The size covers the executable alone. The bundle's Info.plist comes on top, so a bundle measured
// as a whole is larger than `bytes`.
vb::test::AppBundleSpec withExecutable(qint64 bytes) {
    vb::test::AppBundleSpec spec;
    spec.executableSize = bytes;
    return spec;
}

// Takes the list by value so that a braced list can be passed and brought into the same order as
// Observed::paths().
QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

TEST(MetadataQuery, SizeRangeWithTypeExclusions) {
    vb::test::FixtureRoot root;
    // 409600 is the lower bound in the query text below. The files sit around it: one byte less is
    // out, exactly this size is in.
    const qint64 kMin = 409600;
    root.file("~/Documents/small.pdf", kMin - 1);
    root.file("~/Documents/edge.pdf", kMin);
    root.file("~/Documents/big.mov", 3 * kMin);
    root.file("~/Documents/Sub/deep.zip", 2 * kMin);
    // One byte above the upper bound of 209715200, so this file must be missing from the result.
    root.file("~/Documents/too-big.dmg", 209715201);
    // At 819200 bytes this file and the vcf file are well inside the size range; the type
    // conditions alone keep them out.
    root.file("~/Documents/Mail/1234.emlx", 2 * kMin);
    root.file("~/Documents/card.vcf", 2 * kMin);
    root.file("~/Documents/noext", 2 * kMin);
    root.appBundle("~/Documents/Tool.app", withExecutable(kMin));  // one item, sized as a whole
    // Matches the size range by itself, yet it is not expected as a result, because what lies
    // inside a package belongs to the package's item.
    root.file("~/Documents/Tool.app/Contents/Resources/inside.bin", 2 * kMin);
    // The link's target matches and is listed under its own path; the link must not add a second
    // entry.
    root.symlink("~/Documents/link.mov", root.host("~/Documents/big.mov"));

    // The sizes are quoted but have to be compared as numbers. As text, big.mov's 1228800 would
    // sort before 409600 and drop out.
    const QString query = QStringLiteral(
        "kMDItemFSSize >= '409600' && kMDItemFSSize <= '209715200' && "
        "(kMDItemContentType != 'com.apple.mail.emlx') && (kMDItemContentType != 'public.vcard')");
    EXPECT_EQ(runQuery(query, {"~/Documents"}),
              sorted({"/Users/tester/Documents/edge.pdf", "/Users/tester/Documents/big.mov",
                      "/Users/tester/Documents/Sub/deep.zip", "/Users/tester/Documents/noext",
                      "/Users/tester/Documents/Tool.app"}));
}

TEST(MetadataQuery, BigFilesLeaveFoldersOutAndPackagesWhole) {
    vb::test::FixtureRoot root;
    root.file("/Volumes/Data/a/big.bin", 5000);
    root.file("/Volumes/Data/a/small.bin", 10);
    // Executable and resource together exceed 12000 bytes, so the bundle passes the limit of 1000
    // as one item. The resource, 6000 bytes by itself, must not be listed separately.
    root.appBundle("/Volumes/Data/Big.app", withExecutable(6000));
    root.file("/Volumes/Data/Big.app/Contents/Resources/x", 6000);
    root.appBundle("/Volumes/Data/Small.app", withExecutable(1));
    EXPECT_EQ(runQuery("(kMDItemContentType != 'public.folder') && kMDItemFSSize > '1000'", {"/Volumes/Data"}),
              sorted({"/Volumes/Data/a/big.bin", "/Volumes/Data/Big.app"}));
    EXPECT_EQ(runQuery("kMDItemContentTypeTree == 'com.apple.application'", {"/Volumes/Data"}),
              sorted({"/Volumes/Data/Big.app", "/Volumes/Data/Small.app"}));
    // Just the plain folder matches: the two bundles have a type of their own, the folders within
    // them are not visited as items, and the scope's own folder is not a result.
    EXPECT_EQ(runQuery("kMDItemContentType == 'public.folder'", {"/Volumes/Data"}), QStringList{"/Volumes/Data/a"});
}

TEST(MetadataQuery, ChangeDateWindowFollowsTheClock) {
    auto clock = std::make_shared<vb::ManualClock>(QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC));
    // Replaces the clock for this test, so that both the file dates and $time.today in the query
    // count from noon UTC on 15 June 2024.
    vb::ScopedClock use(clock);
    vb::test::FixtureRoot root;
    const QDateTime now = clock->now();
    root.file("~/Old/40-days", 1, now.addDays(-40));
    root.file("~/Old/20-days", 1, now.addDays(-20));
    root.file("~/Old/9000-days", 1, now.addDays(-9000));
    root.file("~/Old/11000-days", 1, now.addDays(-11000));
    root.file("~/Old/future", 1, now.addDays(3));
    // The window runs from 10000 to 30 days back. Ages of 40 and 9000 days fall inside, 20 days is
    // too recent, 11000 too old, and the future date lies past the upper end.
    const QString window = QStringLiteral("InRange(kMDItemFSContentChangeDate,$time.today(-10000),$time.today(-30))");
    EXPECT_EQ(runQuery(window, {"~/Old"}), sorted({"/Users/tester/Old/40-days", "/Users/tester/Old/9000-days"}));

    // The other files stay on their side of the window: 40 becomes 55 days, 9000 becomes 9015,
    // 11000 becomes 11015, and the future file is now 12 days old, still short of 30.
    clock->advance(std::chrono::hours(24 * 15));  // 20 days old is now 35 days old
    EXPECT_EQ(runQuery(window, {"~/Old"}),
              sorted({"/Users/tester/Old/40-days", "/Users/tester/Old/20-days", "/Users/tester/Old/9000-days"}));
}

TEST(MetadataQuery, SeveralScopesEachResultOnce) {
    vb::test::FixtureRoot root;
    root.file("~/Documents/a.txt", 5);
    root.file("~/Documents/Sub/b.txt", 5);
    root.file("~/Music/c.mp3", 5);
    root.file("~/Movies/d.mov", 5);  // not a scope
    // The scopes overlap on purpose: Sub lies inside the first one, the last spells the first
    // differently, and /Missing does not exist. Files reachable through several scopes must still
    // come out once.
    const QStringList scopes = {"~/Documents", "/Users/tester/Documents/Sub", "~/Music", "/Missing",
                                "/Users/tester/./Documents/"};
    EXPECT_EQ(
        runQuery("kMDItemFSSize > 0", scopes),
        sorted({"/Users/tester/Documents/a.txt", "/Users/tester/Documents/Sub/b.txt", "/Users/tester/Music/c.mp3"}));
    // Nothing at all to search: a finish, no results.
    EXPECT_EQ(runQuery("kMDItemFSSize > 0", {"/Missing"}), QStringList());
    // No scope: the whole Mac tree.
    EXPECT_EQ(runQuery("kMDItemFSName == 'c.mp3'", {}), QStringList{"/Users/tester/Music/c.mp3"});
}

TEST(MetadataQuery, BatchesGrowTheCountThenFinish) {
    vb::test::FixtureRoot root;
    // Sizes 100 to 109, so the ten files match from the limit upwards and the one-byte file added
    // next does not.
    for (int i = 0; i < 10; ++i) root.file(QStringLiteral("/Data/f%1/file%1.bin").arg(i), 100 + i);
    root.file("/Data/small", 1);

    for (auto delivery : {vb::MetadataQuery::Delivery::CallerLoop, vb::MetadataQuery::Delivery::GatheringThread}) {
        Observed o(vb::MetadataQuery::create("kMDItemFSSize >= 100"));
        o.query->setSearchScopes({"/Data"});
        o.query->setBatching(3, 1h);
        EXPECT_FALSE(o.query->isGathering());
        ASSERT_TRUE(o.query->execute(delivery));
        EXPECT_FALSE(o.query->execute(delivery));  // once only
        ASSERT_TRUE(o.waitFinished());
        // Batches of one to three results, each announced, then the finish.
        const QStringList events = o.run->snapshot();
        // Ten results in batches of at most three need at least four announcements (3+3+3+1), and
        // the finish makes five.
        ASSERT_GE(events.size(), 5);
        int count = 0;
        for (int i = 0; i + 1 < events.size(); ++i) {
            ASSERT_TRUE(events[i].startsWith("progress:")) << events[i].toStdString();
            // Skips the nine characters of "progress:", so "progress:3" gives 3. Subtracting the
            // previous total yields the size of this batch.
            const int now = events[i].mid(9).toInt();
            EXPECT_GE(now - count, 1);
            EXPECT_LE(now - count, 3);
            count = now;
        }
        EXPECT_EQ(count, 10);
        EXPECT_EQ(events.last(), QStringLiteral("finish:10"));
        EXPECT_TRUE(o.query->isGatheringComplete());
        EXPECT_FALSE(o.query->isGathering());
        const QStringList paths = o.paths();
        // A count of ten could hide a duplicate paired with a missing file; ten distinct paths
        // rule that out.
        EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 10);
        // Valid indexes run from 0 to 9. One past the end and a negative index give an invalid
        // item.
        EXPECT_FALSE(o.query->resultAtIndex(10).isValid());
        EXPECT_FALSE(o.query->resultAtIndex(-1).isValid());
    }
}

TEST(MetadataQuery, CallerLoopDeliversOnTheExecutingThread) {
    vb::test::FixtureRoot root;
    root.file("/Data/x", 5);
    Observed o(vb::MetadataQuery::create("kMDItemFSSize > 0"));
    o.query->setSearchScopes({"/Data"});
    // Starts as true and can only turn false, so it proves nothing without a notification. The
    // result count of 1 further down shows that something was delivered.
    bool onMain = true;
    vb::ObserverToken where = vb::NotificationCenter::defaultCenter().observe(
        {}, o.query.get(), [&](const vb::Notification&) { onMain = onMain && vb::dispatch::isMainThread(); });
    ASSERT_TRUE(o.query->execute());
    // Nothing is published until this thread turns its loop.
    ASSERT_TRUE(o.query->waitForWalk(10s));
    EXPECT_EQ(o.query->resultCount(), 0);
    EXPECT_TRUE(o.waitFinished());
    EXPECT_EQ(o.query->resultCount(), 1);
    EXPECT_TRUE(onMain);
}

TEST(MetadataQuery, StopMidwayEndsEverything) {
    vb::test::FixtureRoot root;
    for (int i = 0; i < 40; ++i) root.file(QStringLiteral("/Data/d%1/f").arg(i), 10);

    for (auto delivery : {vb::MetadataQuery::Delivery::CallerLoop, vb::MetadataQuery::Delivery::GatheringThread}) {
        // Stops the query from inside its own progress callback, at the first announcement.
        Observed o(vb::MetadataQuery::create("kMDItemFSSize > 0"), [](vb::MetadataQuery& q) { q.stop(); });
        o.query->setSearchScopes({"/Data"});
        // With one result per batch the first announcement carries a count of 1 while 39 files are
        // still outstanding.
        o.query->setBatching(1, 1h);
        ASSERT_TRUE(o.query->execute(delivery));
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !o.run->snapshot().isEmpty(); }, 10s));
        ASSERT_TRUE(o.query->waitForWalk(10s));
        // Gives deliveries that were already queued when the query stopped a chance to run. If
        // stop() let them through, a second progress or a finish would show up in the record.
        for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
        EXPECT_EQ(o.run->snapshot(), QStringList{"progress:1"});
        EXPECT_EQ(o.query->resultCount(), 1);
        EXPECT_TRUE(o.query->isStopped());
        EXPECT_FALSE(o.query->isGathering());
        // A stopped query is neither gathering nor complete, which lets a caller tell a partial
        // result from a full one.
        EXPECT_FALSE(o.query->isGatheringComplete());
    }
    // Stopped from outside before anything was read, and destroyed while gathering.
    auto q = vb::MetadataQuery::create("kMDItemFSSize > 0");
    q->setSearchScopes({"/Data"});
    ASSERT_TRUE(q->execute());
    // This thread has not turned its loop since execute(), so nothing can have been published yet
    // and the count must stay 0 afterwards.
    q->stop();
    for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
    EXPECT_EQ(q->resultCount(), 0);
    auto gone = vb::MetadataQuery::create("kMDItemFSSize > 0");
    gone->setSearchScopes({"/Data"});
    ASSERT_TRUE(gone->execute());
    // Destroys the query with its walk started and its loop not yet turned. The turns that follow
    // would run leftover deliveries; the test passes if none of them touches the dead query.
    gone.reset();
    for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
}

TEST(MetadataQuery, BadQueryIsNotCreated) {
    QString error;
    // Ends in an operator without a right-hand side. The next bad text leaves its quote open and
    // passes no error string, which is optional.
    EXPECT_EQ(vb::MetadataQuery::create("kMDItemFSSize >= '1' &&", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(vb::MetadataQuery::create("kMDItemContentType == 'public.folder"), nullptr);
    auto ok = vb::MetadataQuery::create("kMDItemFSSize >= '1'");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->queryText(), QStringLiteral("kMDItemFSSize >= '1'"));
}

TEST(MetadataQuery, ItemsCarryMacPathsAndTheirAttributes) {
    vb::test::FixtureRoot root;
    const QDateTime changed(QDate(2023, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QString host = root.file("~/Pictures/Photo.JPG", 321, changed);
    root.appBundle("/Applications/Mail.app", withExecutable(1000));
    // A package's size is the sum of its files: 1000 for the executable plus the Info.plist. The
    // latter is measured on disk, so the test does not depend on what the fixture writes into it.
    const qint64 appSize = 1000 + QFileInfo(root.host("/Applications/Mail.app/Contents/Info.plist")).size();

    Observed o(vb::MetadataQuery::create("kMDItemFSName == 'Photo.JPG'"));
    o.query->setSearchScopes({"~/Pictures"});
    ASSERT_TRUE(o.query->execute());
    ASSERT_TRUE(o.waitFinished());
    ASSERT_EQ(o.query->resultCount(), 1);
    const vb::MetadataItem photo = o.query->resultAtIndex(0);
    EXPECT_EQ(photo.path(), QStringLiteral("/Users/tester/Pictures/Photo.JPG"));
    EXPECT_EQ(photo.hostPath(), host);
    EXPECT_EQ(o.query->valueOfAttribute(vb::kMDItemPath, 0), photo.path());
    EXPECT_EQ(photo.value(vb::kMDItemFSSize).toULongLong(), 321u);
    // The extension is matched without regard to case: .JPG gives the same type as .jpg.
    EXPECT_EQ(photo.value(vb::kMDItemContentType).toString(), QStringLiteral("public.jpeg"));
    EXPECT_TRUE(photo.value(vb::kMDItemContentTypeTree).toStringList().contains("public.image"));
    EXPECT_EQ(photo.value(vb::kMDItemFSContentChangeDate).toDateTime(), changed);
    EXPECT_EQ(photo.value(vb::kMDItemLastUsedDate).toDateTime(), changed);  // the fixture sets atime too
    EXPECT_EQ(photo.value(vb::kMDItemDisplayName).toString(), QStringLiteral("Photo.JPG"));
    // An unknown attribute gives an invalid value, not an empty string or zero.
    EXPECT_FALSE(photo.value("kMDItemNoSuchThing").isValid());

    const vb::MetadataItem mail = vb::MetadataItem::forPath("/Applications/Mail.app");
    ASSERT_TRUE(mail.isValid());
    EXPECT_TRUE(mail.isPackage());
    EXPECT_EQ(mail.value(vb::kMDItemFSSize).toLongLong(), appSize);
    // The display name of an application loses its .app extension, whereas the photo above keeps
    // .JPG.
    EXPECT_EQ(mail.value(vb::kMDItemDisplayName).toString(), QStringLiteral("Mail"));
    EXPECT_EQ(mail.hostPath(), root.host("/Applications/Mail.app"));
    // A plain folder has no size attribute at all, unlike a package, which is measured as a whole.
    EXPECT_FALSE(vb::MetadataItem::forPath("/Applications").value(vb::kMDItemFSSize).isValid());
    EXPECT_FALSE(vb::MetadataItem::forPath("/Applications/Missing.app").isValid());
    root.symlink("/Applications/Link.app", root.host("/Applications/Mail.app"));
    // The link's target is a valid bundle, so this shows that the link itself is refused and not
    // followed.
    EXPECT_FALSE(vb::MetadataItem::forPath("/Applications/Link.app").isValid());
}

}  // namespace
