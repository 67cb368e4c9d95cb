// The trojan scanner over fixture trees: size, head digest and whole digest,
// the trust list, the four runs with their reports and progress, the rules of
// stopping and starting, and the pauses on the clock.

#include "QxSecurity/QxTorjan/QxTorjanScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"
#include "QxSecurity/QxTorjan/QxKillTorjans.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxQueue.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"
#include "tests/support/wait.h"
#include "tools/sigdb/sigdb.h"

namespace {

constexpr qint64 kMiB = 1048576;

QByteArray pattern(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

std::atomic<int> sequence{0};

struct Event {
    int order;
    float progress;
    QString item;
    bool end;
};

class Recorder : public QxTorjanScanDelegate {
public:
    void addTorjanPath(const QxTorjanResultItemsRef& hit) override {
        std::lock_guard lock(mutex);
        hits.push_back(hit);
    }
    bool scanTorjanProcess(float progress, const QString& item) override {
        std::lock_guard lock(mutex);
        events.push_back({sequence++, progress, item, progress == 1.0f && item.isNull()});
        if (progress == 1.0f && item.isNull()) ++ends;
        return false;
    }
    void addTorjanPathWithObj(const QxTorjanResultItemsRef& hit, void* sender) override {
        std::lock_guard lock(mutex);
        litHits.push_back(hit);
        senders.push_back(sender);
    }
    QStringList hitPaths() {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const auto& h : hits) out << h->path();
        out.sort();
        return out;
    }
    ::testing::AssertionResult waitForEnd(int count = 1) {
        return vb::test::waitUntil([&] { return ends.load() >= count; }, std::chrono::seconds(60), "the scan's end");
    }

    std::mutex mutex;
    std::vector<QxTorjanResultItemsRef> hits, litHits;
    std::vector<void*> senders;
    std::vector<Event> events;
    std::atomic<int> ends{0};
};

// Wakes whoever sleeps on the manual clock, without moving its time, until the
// run of `recorder` has reported its end: a paced run then pauses again before
// each file, and a stop raised meanwhile is seen after the file it is on.
::testing::AssertionResult stepUntilEnd(vb::ManualClock& clock, Recorder& recorder, std::string_view what) {
    return vb::test::waitUntil(
        [&] {
            if (recorder.ends.load() > 0) return true;
            clock.releaseAll();
            return false;
        },
        std::chrono::seconds(60), what);
}

// A clock whose sleeps return at once and are remembered, while its monotonic
// time moves on by each sleep plus `oversleep` (a loaded machine's late wake-up).
class SleepClock : public vb::test::InstantClock {
public:
    TimePoint monotonic() const override {
        std::lock_guard lock(mutex_);
        return TimePoint() + std::chrono::hours(1) + elapsed_;
    }
    void sleepFor(Duration d) override {
        InstantClock::sleepFor(d);
        std::lock_guard lock(mutex_);
        if (d > Duration::zero()) elapsed_ += d + oversleep;
    }
    Duration elapsed() const {
        std::lock_guard lock(mutex_);
        return elapsed_;
    }
    Duration oversleep{0};

private:
    mutable std::mutex mutex_;
    Duration elapsed_{0};
};

// A fixture root with trojans known to a signature database in the product
// folder, and an in-memory trust list.
struct ScanRoot {
    vb::test::FixtureRoot root;
    QTemporaryDir samples;
    vb::UserDefaults defaults{"com.velbrin.tarvon", ""};
    QxTrustFileManager trust{defaults};
    QxAntiTrojan anti;
    std::shared_ptr<SleepClock> clock = std::make_shared<SleepClock>();
    vb::ScopedClock scoped{clock};

    ScanRoot() {
        QList<vb::sigdb::Entry> entries;
        auto sample = [&](const QString& name, const QByteArray& bytes) {
            QFile f(samples.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            entries.append({"OSX/" + name, f.fileName()});
        };
        sample("Small.A", pattern(1000, 'a'));
        sample("Exact.B", pattern(kMiB, 'b'));
        sample("Big.C", pattern(kMiB + 1, 'c'));
        root.folder("/Users/tester/Library/Application Support/Velbrin");
        EXPECT_TRUE(vb::sigdb::write(vb::root::productFolder() + "/trojans.sql", {}, entries));
    }
};

TEST(QxTorjanScan, MatchesBySizeThenHeadThenWholeDigest) {
    ScanRoot s;
    QByteArray headOnly = pattern(kMiB + 1, 'c');
    headOnly[kMiB] = char(headOnly[kMiB] + 1);  // same size and head, another tail
    QByteArray tailOnly = pattern(kMiB + 1, 'c');
    tailOnly[0] = char(tailOnly[0] + 1);  // same size and tail, another head
    QByteArray exactOther = pattern(kMiB, 'b');
    exactOther[kMiB - 1] = char(exactOther[kMiB - 1] + 1);
    struct Case {
        const char* path;
        QByteArray bytes;
        bool hit;
    };
    const Case cases[] = {
        {"/Users/tester/Downloads/small", pattern(1000, 'a'), true},
        {"/Users/tester/Downloads/small-other", pattern(1000, 'z'), false},
        {"/Users/tester/Downloads/small-longer", pattern(1001, 'a'), false},
        {"/Users/tester/Downloads/exact", pattern(kMiB, 'b'), true},
        {"/Users/tester/Downloads/exact-other", exactOther, false},
        {"/Users/tester/Downloads/big", pattern(kMiB + 1, 'c'), true},
        {"/Users/tester/Downloads/big-head-only", headOnly, false},
        {"/Users/tester/Downloads/big-tail-only", tailOnly, false},
        {"/Users/tester/Downloads/empty", QByteArray(), false},
    };
    QStringList expected;
    for (const Case& c : cases) {
        s.root.file(c.path, c.bytes);
        if (c.hit) expected << c.path;
    }
    // A link to a trojan is no hit; its target is.
    s.root.symlink("/Users/tester/Downloads/link", "small");
    expected.sort();

    QxTorjanScan scanner(&s.trust, &s.anti);
    Recorder recorder;
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Downloads"}, &recorder));
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(recorder.hitPaths(), expected);
    for (const auto& hit : recorder.hits) {
        SCOPED_TRACE(hit->path().toStdString());
        ASSERT_TRUE(hit->torjanItem());
        EXPECT_FALSE(hit->spec());
        EXPECT_TRUE(hit->torjanItem()->name().startsWith("OSX/"));  // deciphered
        EXPECT_EQ(hit->trojanProcess(), QxTorjanResultItems::kActionRemove) << "a new hit is offered for removal";
        EXPECT_EQ(qint64(hit->fileSize()), QFileInfo(s.root.host(hit->path())).size());
    }

    // The single-file check answers at once, without pauses.
    const std::size_t sleeps = s.clock->sleeps().size();
    int sender = 0;
    scanner.startLitScan("/Users/tester/Downloads/big", &recorder, &sender);
    scanner.startLitScan("/Users/tester/Downloads/big-head-only", &recorder, &sender);
    ASSERT_EQ(recorder.litHits.size(), 2u);
    ASSERT_TRUE(recorder.litHits[0]);
    EXPECT_EQ(recorder.litHits[0]->torjanItem()->name(), "OSX/Big.C");
    EXPECT_FALSE(recorder.litHits[1]);
    EXPECT_EQ(recorder.senders[0], &sender);
    EXPECT_EQ(s.clock->sleeps().size(), sleeps);
}

// Runs SQL on a database file behind the manager's back.
void alterDataBase(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << " " << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// The clean-up list [["d", folder, name], ["k", process]] in the Mac's own
// keyed-archive form (its XML property list), as SQL blob text.
std::string macCleanUpListBlob() {
    auto uid = [](qint64 i) { return QVariant(QVariantMap{{"CF$UID", i}}); };
    const QVariantMap arrayClass{{"$classname", "NSMutableArray"},
                                 {"$classes", QVariantList{"NSMutableArray", "NSArray", "NSObject"}}};
    const QVariantList objects{
        "$null",
        QVariantMap{{"NS.objects", QVariantList{uid(2), uid(6)}}, {"$class", uid(5)}},
        QVariantMap{{"NS.objects", QVariantList{uid(3), uid(4), uid(9)}}, {"$class", uid(5)}},
        "d",
        "/Users/tester/Library",
        arrayClass,
        QVariantMap{{"NS.objects", QVariantList{uid(7), uid(8)}}, {"$class", uid(5)}},
        "k",
        "BadAgent",
        "evil.plist",
    };
    const QVariantMap archive{{"$archiver", "NSKeyedArchiver"},
                              {"$version", 100000},
                              {"$top", QVariantMap{{"root", uid(1)}}},
                              {"$objects", objects}};
    return "x'" + vb::writePlist(archive, vb::PlistFormat::Xml, vb::kOwnPlistBound).toHex().toStdString() + "'";
}

// Every database whose records can be read takes part in the file test,
// whatever its description, and a read-only one is never written.
TEST(QxTorjanScan, RecordsOfEveryReadableDatabaseAreUsed) {
    const std::string shortTable =
        "create table t7 as select name, detail, level, version, filesize, headecode, code from test;"
        "drop table test; alter table t7 rename to test;";
    struct Case {
        const char* name;
        std::string sql;  // applied to a well-formed database
        bool readOnly;
        std::optional<QxKillList> kill;
        const char* logged = nullptr;
    };
    const Case cases[] = {
        {"well formed", "", false, {}},
        {"read-only", "", true, {}},
        {"read-only without a description table", "drop table description", true, {}},
        {"one-column description",
         "drop table description; create table description(name varchar[50]);"
         "insert into description values('one')",
         false,
         {},
         "too few columns"},
        {"seven-column test table", shortTable, false, {}, "7 of 8 columns"},
        {"read-only seven-column test table without description", shortTable + "drop table description", true, {}},
        {"clean-up list in the Mac's keyed-archive form", "update test set kill = " + macCleanUpListBlob(), false,
         QxKillList{{"d", "/Users/tester/Library", "evil.plist"}, {"k", "BadAgent"}}},
        {"unreadable clean-up list", "update test set kill = x'00ff'", false, {}, "clean-up list that cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::FixtureRoot root;
        vb::UserDefaults defaults{"com.velbrin.tarvon", ""};
        QxTrustFileManager trust{defaults};
        QxAntiTrojan anti;
        const QString bad = root.file("/Users/tester/Downloads/bad", pattern(1000, 'a'));
        root.file("/Users/tester/Downloads/good", pattern(1000, 'g'));
        root.folder("/Users/tester/Library/Application Support/Velbrin");
        const QString db = vb::root::productFolder() + "/case.sql";
        ASSERT_TRUE(vb::sigdb::write(db, {}, {{"OSX/Case.A", bad}}));
        if (!c.sql.empty()) alterDataBase(db, c.sql.c_str());
        if (c.readOnly) {
            ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0444), 0);
        }
        const QByteArray before = fileBytes(db);
        const QStringList filesBefore = QDir(vb::root::productFolder()).entryList(QDir::Files | QDir::Hidden);

        vb::LogCapture log;
        QxTorjanScan scanner(&trust, &anti);
        Recorder r;
        scanner.startLitScan("/Users/tester/Downloads/bad", &r, nullptr);
        scanner.startLitScan("/Users/tester/Downloads/good", &r, nullptr);
        ASSERT_EQ(r.litHits.size(), 2u);
        ASSERT_TRUE(r.litHits[0]);
        EXPECT_EQ(r.litHits[0]->torjanItem()->name(), "OSX/Case.A");
        EXPECT_EQ(r.litHits[0]->torjanItem()->killArray(), c.kill);
        EXPECT_FALSE(r.litHits[1]);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();
        }
        if (c.readOnly) {
            EXPECT_EQ(fileBytes(db), before);
            EXPECT_EQ(QDir(vb::root::productFolder()).entryList(QDir::Files | QDir::Hidden), filesBefore);
        }
    }
}

TEST(QxTorjanScan, TrustedFilesAreNotReportedAtTheirPathOnly) {
    ScanRoot s;
    s.root.file("/Users/tester/Downloads/trusted", pattern(1000, 'a'));
    s.root.file("/Users/tester/Downloads/copy", pattern(1000, 'a'));
    QxTorjanScan scanner(&s.trust, &s.anti);
    Recorder first;
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Downloads"}, &first));
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_EQ(first.hits.size(), 2u);
    for (const auto& hit : first.hits) {
        if (hit->path().endsWith("trusted")) {
            EXPECT_TRUE(s.trust.addTrustFile(*hit));
        }
    }

    Recorder second;
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Downloads"}, &second));
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.hitPaths(), QStringList{"/Users/tester/Downloads/copy"});
}

TEST(QxTorjanScan, PathScanReportsEveryListedPathThenTheEnd) {
    ScanRoot s;
    s.root.file("/Users/tester/Drop/a", 3);
    s.root.file("/Users/tester/Drop/sub/b", 3);
    s.root.file("/Users/tester/Drop/sub/.hidden", 3);
    s.root.file("/Users/tester/Drop/App.app/Contents/MacOS/App", pattern(1000, 'a'));
    s.root.symlink("/Users/tester/Drop/linked", "/Users/tester/Elsewhere");
    s.root.file("/Users/tester/Elsewhere/c", pattern(1000, 'a'));
    QxTorjanScan scanner(&s.trust, &s.anti);

    struct Case {
        const char* name;
        QStringList roots;
        int pathReports;
        QStringList hits;
    };
    const Case cases[] = {
        // a, sub, sub/b, sub/.hidden, linked, App.app and the three below it
        {"folder", {"/Users/tester/Drop"}, 9, {"/Users/tester/Drop/App.app/Contents/MacOS/App"}},
        {"one file", {"/Users/tester/Elsewhere/c"}, 1, {"/Users/tester/Elsewhere/c"}},
        {"missing", {"/Users/tester/none"}, 0, {}},
        {"nothing", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ASSERT_TRUE(scanner.startScan(c.roots, &r));
        ASSERT_TRUE(r.waitForEnd());
        scanner.stopCurrentScan();
        std::lock_guard lock(r.mutex);
        ASSERT_EQ(int(r.events.size()), c.pathReports + 1);
        EXPECT_TRUE(r.events.back().end);
        float last = 0;
        for (int i = 0; i < c.pathReports; ++i) {
            EXPECT_FALSE(r.events[i].item.isEmpty());
            EXPECT_TRUE(r.events[i].progress == 0.01f || r.events[i].progress >= last) << r.events[i].progress;
            EXPECT_LT(r.events[i].progress, 1.0f);
            if (r.events[i].progress != 0.01f) last = r.events[i].progress;
        }
        QStringList hits;
        for (const auto& h : r.hits) hits << h->path();
        EXPECT_EQ(hits, c.hits);
        // Depth first: a folder's whole contents come right after it.
        QStringList listed;
        for (int i = 0; i < c.pathReports; ++i) listed << r.events[i].item;
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const QString inside = listed[i] + "/";
            qsizetype j = i + 1;
            while (j < listed.size() && listed[j].startsWith(inside)) ++j;
            for (qsizetype k = j; k < listed.size(); ++k)
                EXPECT_FALSE(listed[k].startsWith(inside)) << listed.join(' ').toStdString();
        }
    }
    EXPECT_TRUE(scanner.isStopScan());
    // A run without a delegate is no run.
    EXPECT_FALSE(scanner.startScan(QStringList{"/Users/tester/Drop"}, nullptr));
    EXPECT_FALSE(scanner.startQuickScan(nullptr));
}

TEST(QxTorjanScan, FullScanRunsTheFamilyChecksFirstThenEveryFile) {
    ScanRoot s;
    const QString item = "/Users/tester/Library/LaunchAgents/com.apple.pixel.plist";
    s.root.plist(item, vb::Dict{{"Program", "/Users/tester/Library/Pixel_mator"}});
    s.root.file("/Users/tester/Library/Pixel_mator", 40);
    s.root.file("/Applications/Bad.app/Contents/MacOS/Bad", pattern(1000, 'a'));
    s.root.file("/Volumes/Disk/bad", pattern(1000, 'a'));

    QxTorjanScan scanner(&s.trust, &s.anti);
    EXPECT_FALSE(scanner.defaultScanPaths().contains("/Volumes"));
    EXPECT_TRUE(scanner.defaultScanPaths().contains("/Users"));
    Recorder r;
    ASSERT_TRUE(scanner.startScan(&r));
    ASSERT_TRUE(r.waitForEnd());
    scanner.stopCurrentScan();

    std::lock_guard lock(r.mutex);
    // Twelve family reports at progress 0 with the family names, then the paths.
    ASSERT_GT(r.events.size(), 13u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(r.events[i].progress, 0.0f);
        EXPECT_TRUE(r.events[i].item.startsWith("OSX/")) << r.events[i].item.toStdString();
    }
    EXPECT_TRUE(r.events[12].item.startsWith("/"));
    EXPECT_TRUE(r.events.back().end);
    for (const Event& e : r.events) EXPECT_FALSE(e.item.startsWith("/Volumes"));

    // Family hits come first, with their digests; then the file hits.
    ASSERT_EQ(r.hits.size(), 3u);
    EXPECT_TRUE(r.hits[0]->spec());
    EXPECT_EQ(r.hits[0]->torjanName(), "OSX/DevilRobberV3.A");
    EXPECT_EQ(r.hits[0]->path(), item);
    EXPECT_EQ(r.hits[0]->hashCode().size(), 32);
    EXPECT_EQ(r.hits[1]->path(), "/Users/tester/Library/Pixel_mator");
    EXPECT_EQ(r.hits[2]->path(), "/Applications/Bad.app/Contents/MacOS/Bad");

    // Pauses on the clock: after each family report and before each file test.
    const auto sleeps = s.clock->sleeps();
    EXPECT_GE(sleeps.size(), 12u + 3u);
    for (std::size_t i = 12; i < sleeps.size(); ++i) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(sleeps[i]).count();
        EXPECT_TRUE(us >= 1 && us <= 1500) << us;
    }
}

// The nominal pauses of the next `count` file tests after srand(seed).
std::vector<vb::Clock::Duration> nominalPauses(unsigned seed, int count) {
    std::srand(seed);
    std::vector<vb::Clock::Duration> out;
    for (int i = 0; i < count; ++i) out.push_back(std::chrono::microseconds((std::rand() % 1000 + 1) * 3 / 2));
    return out;
}

// One pause before each file test and none for folders, links to folders or
// missing paths; with late wake-ups the pauses still add up to their nominal sum.
TEST(QxTorjanScan, PausesComeBeforeFileTestsOnlyAndKeepToTheirNominalSum) {
    ScanRoot s;
    for (int i = 0; i < 10; ++i) s.root.file(QString("/Users/tester/Pace/a/b/f%1").arg(i), 5);
    s.root.symlink("/Users/tester/Pace/to-folder", "a/b");
    s.root.symlink("/Users/tester/Pace/to-file", "a/b/f0");
    s.root.symlink("/Users/tester/Pace/dangling", "nowhere");
    const int tests = 11;  // ten files and the link to one
    QxTorjanScan scanner(&s.trust, &s.anti);
    using std::chrono::milliseconds;
    for (const auto oversleep : {milliseconds(0), milliseconds(2)}) {
        SCOPED_TRACE(oversleep.count());
        auto clock = std::make_shared<SleepClock>();
        clock->oversleep = oversleep;
        vb::ScopedClock scoped(clock);
        Recorder r;
        std::srand(61);
        ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Pace", "/Users/tester/missing"}, &r));
        ASSERT_TRUE(r.waitForEnd());
        scanner.stopCurrentScan();
        const auto nominal = nominalPauses(61, tests);
        vb::Clock::Duration sum{0};
        for (const auto& d : nominal) sum += d;
        if (oversleep == milliseconds(0)) {
            EXPECT_EQ(clock->sleeps(), nominal);
        } else {
            // Paid back: at most the last oversleep beyond the nominal sum,
            // where eleven late wake-ups would have added 22 ms.
            EXPECT_GE(clock->elapsed(), sum);
            EXPECT_LE(clock->elapsed(), sum + oversleep);
            EXPECT_LT(clock->sleeps().size(), std::size_t(tests));
        }
    }
}

TEST(QxTorjanScan, QuickScanReportsTheChecksAndTheirHits) {
    ScanRoot s;
    s.root.file("/etc/launchd.conf", QByteArray("setenv DYLD_INSERT_LIBRARIES /Users/tester/.x\n"));
    QxTorjanScan scanner(&s.trust, &s.anti);
    Recorder r;
    ASSERT_TRUE(scanner.startQuickScan(&r));
    ASSERT_TRUE(r.waitForEnd());
    scanner.stopCurrentScan();
    std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.events.size(), 13u);
    EXPECT_FLOAT_EQ(r.events[1].progress, 0.5f / 9);
    EXPECT_FLOAT_EQ(r.events[11].progress, 1.0f);
    EXPECT_TRUE(r.events[12].end);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0]->path(), "/etc/launchd.conf");
    EXPECT_EQ(r.hits[0]->torjanName(), "OSX/Flashback");
}

TEST(QxTorjanScan, RunsKeepTheirOwnStopAndDelegate) {
    ScanRoot s;
    for (int i = 0; i < 20; ++i) s.root.file(QString("/Users/tester/Many/f%1").arg(i), 5);
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock manual(clock);
    QxTorjanScan scanner(&s.trust, &s.anti);

    // A full scan is held in a pause; a quick scan is refused meanwhile.
    Recorder full;
    ASSERT_TRUE(scanner.startScan(&full));
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(60)));
    EXPECT_FALSE(scanner.isStopScan());
    Recorder quick;
    EXPECT_FALSE(scanner.startQuickScan(&quick));

    // A path scan started meanwhile stops the full scan first: its end reaches
    // its own delegate before the new run reports anything, and nothing after.
    Recorder path;
    std::thread starter([&] { EXPECT_TRUE(scanner.startScan(QStringList{"/Users/tester/Many"}, &path)); });
    EXPECT_TRUE(stepUntilEnd(*clock, full, "the full scan's end"));
    starter.join();
    std::thread stepper([&] { EXPECT_TRUE(stepUntilEnd(*clock, path, "the path scan's end")); });
    ASSERT_TRUE(path.waitForEnd());
    stepper.join();
    scanner.stopCurrentScan();
    {
        std::lock_guard a(full.mutex), b(path.mutex);
        EXPECT_EQ(full.ends.load(), 1);
        EXPECT_TRUE(full.events.back().end);
        EXPECT_LT(full.events.size(), 12u + 20u);  // it did not run to its end
        ASSERT_FALSE(path.events.empty());
        EXPECT_LT(full.events.back().order, path.events.front().order);
        EXPECT_EQ(path.events.size(), 21u);  // the new run is whole
    }
    // The stopped run stays stopped: its delegate hears nothing more.
    const std::size_t fullEvents = full.events.size();
    Recorder again;
    std::thread stepper2([&] { EXPECT_TRUE(stepUntilEnd(*clock, again, "the next path scan's end")); });
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Many"}, &again));
    ASSERT_TRUE(again.waitForEnd());
    stepper2.join();
    scanner.stopCurrentScan();
    EXPECT_EQ(full.events.size(), fullEvents);
    EXPECT_EQ(path.ends.load(), 1);
    // Now the quick scan is taken.
    std::thread stepper3([&] { EXPECT_TRUE(stepUntilEnd(*clock, quick, "the quick scan's end")); });
    EXPECT_TRUE(scanner.startQuickScan(&quick));
    ASSERT_TRUE(quick.waitForEnd());
    stepper3.join();
}

TEST(QxTorjanScan, StopEndsARunWithItsEndReport) {
    ScanRoot s;
    for (int i = 0; i < 200; ++i) s.root.file(QString("/Users/tester/Many/f%1").arg(i), 5);
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock manual(clock);
    QxTorjanScan scanner(&s.trust, &s.anti);
    Recorder r;
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Many"}, &r));
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(60)));
    std::thread stopper([&] { scanner.stopCurrentScan(); });
    EXPECT_TRUE(stepUntilEnd(*clock, r, "the stopped scan's end"));
    stopper.join();
    EXPECT_TRUE(scanner.isStopScan());
    std::lock_guard lock(r.mutex);
    EXPECT_LT(r.events.size(), 201u);
    EXPECT_TRUE(r.events.back().end);
    EXPECT_EQ(r.ends.load(), 1);
}

// The page's stop: the request returns while the run still sleeps in its
// pause (the clock holds it), and the run's end report follows when it wakes.
TEST(QxTorjanScan, AStopRequestReturnsAtOnceAndTheEndReportFollows) {
    ScanRoot s;
    for (int i = 0; i < 200; ++i) s.root.file(QString("/Users/tester/Many/f%1").arg(i), 5);
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock manual(clock);
    QxTorjanScan scanner(&s.trust, &s.anti);
    Recorder r;
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Many"}, &r));
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(60)));
    scanner.requestStop();  // with the run asleep, only a request that does not wait returns here
    EXPECT_EQ(r.ends.load(), 0);
    EXPECT_TRUE(stepUntilEnd(*clock, r, "the stopped scan's end"));
    scanner.stopCurrentScan();
    std::lock_guard lock(r.mutex);
    EXPECT_LT(r.events.size(), 201u);
    EXPECT_TRUE(r.events.back().end);
    EXPECT_EQ(r.ends.load(), 1);
}

// Opens the write end of each pipe once without waiting, which lets a reader
// that is stuck in its open go on; so a scan that wrongly opened a pipe ends
// and the test fails instead of hanging.
struct PipeReleaser {
    QStringList pipes;
    ~PipeReleaser() {
        for (int round = 0; round < 4; ++round)
            for (const QString& pipe : pipes)
                if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
    }
};

// A named pipe as a launch item's program and as the library an environment
// file injects: the family checks find both, digest neither, and every scan
// ends; a stop returns at once.
TEST(QxTorjanScan, PipesNamedByLaunchItemsNeverHoldAScan) {
    ScanRoot s;
    const QString program = s.root.host("/Users/tester/Library/Pixel_mator.fifo");
    const QString library = s.root.host("/Users/tester/lib.fifo");
    s.root.folder("/Users/tester/Library");
    ASSERT_EQ(::mkfifo(QFile::encodeName(program).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(library).constData(), 0600), 0);
    s.root.plist("/Users/tester/Library/LaunchAgents/com.apple.pixel.plist",
                 vb::Dict{{"Program", "/Users/tester/Library/Pixel_mator.fifo"}});
    s.root.plist("/Users/tester/.MacOSX/environment.plist", vb::Dict{{"DYLD_INSERT_LIBRARIES", "~/lib.fifo"}});
    // The environment file itself a pipe is passed over as well.
    s.root.folder("/etc");
    ASSERT_EQ(::mkfifo(QFile::encodeName(s.root.host("/etc/launchd.conf")).constData(), 0600), 0);
    s.root.file("/Users/tester/Downloads/bad", pattern(1000, 'a'));

    QxTorjanScan scanner(&s.trust, &s.anti);
    PipeReleaser releaser{{program, library, s.root.host("/etc/launchd.conf")}};
    Recorder quick;
    ASSERT_TRUE(scanner.startQuickScan(&quick));
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return quick.ends.load() > 0; }, std::chrono::seconds(10), "the quick scan's end"));
    Recorder full;
    ASSERT_TRUE(scanner.startScan(&full));
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return full.ends.load() > 0; }, std::chrono::seconds(30), "the full scan's end"));
    // Neither pipe has a digest, so neither is a hit; the files naming them are.
    const QStringList named = {"/Users/tester/.MacOSX/environment.plist",
                               "/Users/tester/Library/LaunchAgents/com.apple.pixel.plist"};
    EXPECT_EQ(quick.hitPaths(), named);
    EXPECT_EQ(full.hitPaths(), QStringList({named[0], "/Users/tester/Downloads/bad", named[1]}));

    // A stop during a scan returns within a second.
    Recorder stopped;
    ASSERT_TRUE(scanner.startScan(&stopped));
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        scanner.stopCurrentScan();
        returned = true;
    });
    EXPECT_TRUE(vb::test::waitUntil([&] { return returned.load(); }, std::chrono::seconds(1), "the stop's return"));
    if (!returned) {
        PipeReleaser again{releaser.pipes};
    }
    stopper.join();
    EXPECT_EQ(stopped.ends.load(), 1);
}

// Removes a tree by its bytes (names that are not valid UTF-8 included).
void removeTree(const QByteArray& hostPath) {
    const auto removeOne = [](const char* path, const struct stat*, int, struct FTW*) {
        ::remove(path);
        return 0;
    };
    ::nftw(hostPath.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

bool presentBytes(const QByteArray& hostPath) {
    struct stat st;
    return ::lstat(hostPath.constData(), &st) == 0;
}

class KillRecorder : public QxKillTorjansDelegate {
public:
    bool killTorjansProgress(const QxTorjanResultItemsRef&, float, bool) override { return false; }
    void killTorjansEnd() override { ++ends; }
    std::atomic<int> ends{0};
};

// Whoever drops a file picks its name: a trojan named by bytes that are not
// valid UTF-8, or with a byte-order mark, a newline or a control character,
// alone or inside a folder so named, is found by the path and the full scan,
// and removal and quarantine act on that file and on no file whose name reads
// alike.
TEST(QxTorjanScan, FindsRemovesAndQuarantinesFilesByTheirNamesBytes) {
    ScanRoot s;
    struct Case {
        const char* what;
        QByteArray name;
        QByteArray alike;  // a clean file whose name reads (or once read) the same
    };
    const Case cases[] = {
        {"invalid UTF-8", "\xffhidden.bin", "\xef\xbf\xbdhidden.bin"},
        {"Latin-1", "caf\xe9.bin", "caf\xef\xbf\xbd.bin"},
        {"leading byte-order mark",
         "\xef\xbb\xbf"
         "evil.bin",
         "evil.bin"},
        {"doubled byte-order mark",
         "\xef\xbb\xbf\xef\xbb\xbf"
         "evil.bin",
         "\xef\xbb\xbf"
         "evil.bin"},
        {"newline", "new\nline.bin", "newline.bin"},
        {"control character", "ctl\x01.bin", "ctl.bin"},
    };
    const QByteArray downloads = vb::encodeHostName(s.root.host("/Users/tester/Downloads"));
    const QByteArray quarantine =
        vb::encodeHostName(s.root.host("/Users/tester/Library/Application Support/Velbrin/trojan_Quarantine"));
    struct Cleanup {
        QList<QByteArray> trees;
        ~Cleanup() {
            for (const QByteArray& t : trees) removeTree(t);
        }
    } cleanup{{downloads, quarantine}};
    auto plant = [](const QByteArray& path, const QByteArray& bytes) {
        const qsizetype slash = path.lastIndexOf('/');
        ::mkdir(path.left(slash).constData(), 0755);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.toHex().constData();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    ::mkdir(downloads.constData(), 0755);
    // Per case: a trojan so named in file<i>/, a trojan in a folder so named in
    // folder<i>/, and the clean look-alikes next to each.
    QSet<QByteArray> trojans;
    QList<QByteArray> alikes;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QByteArray file = downloads + "/file" + QByteArray::number(i) + '/';
        const QByteArray folder = downloads + "/folder" + QByteArray::number(i) + '/';
        ::mkdir(file.constData(), 0755);
        ::mkdir(folder.constData(), 0755);
        plant(file + cases[i].name, pattern(1000, 'a'));
        plant(file + cases[i].alike, pattern(1000, 'z'));
        plant(folder + cases[i].name + "/inner.bin", pattern(1000, 'a'));
        plant(folder + cases[i].alike + "/inner.bin", pattern(1000, 'z'));
        trojans << file + cases[i].name << folder + cases[i].name + "/inner.bin";
        alikes << file + cases[i].alike << folder + cases[i].alike + "/inner.bin";
    }
    auto hitBytes = [&](Recorder& r) {
        std::lock_guard lock(r.mutex);
        QSet<QByteArray> out;
        for (const auto& h : r.hits) out << vb::encodeHostName(vb::root::hostPath(h->path()));
        return out;
    };

    QxTorjanScan scanner(&s.trust, &s.anti);
    Recorder path;
    ASSERT_TRUE(scanner.startScan(QStringList{"/Users/tester/Downloads"}, &path));
    ASSERT_TRUE(path.waitForEnd());
    EXPECT_EQ(hitBytes(path), trojans);
    Recorder full;
    ASSERT_TRUE(scanner.startScan(&full));
    ASSERT_TRUE(full.waitForEnd());
    scanner.stopCurrentScan();
    EXPECT_EQ(hitBytes(full), trojans);
    // The single-file check of a hit's path tests that file.
    int sender = 0;
    scanner.startLitScan(path.hits.front()->path(), &path, &sender);
    ASSERT_EQ(path.litHits.size(), 1u);
    EXPECT_TRUE(path.litHits[0]);

    // The lone trojans are removed, the ones in folders quarantined.
    QList<QxTorjanResultItemsRef> removal, quarantined;
    for (const auto& hit : path.hits) (hit->path().endsWith("/inner.bin") ? quarantined : removal).append(hit);
    ASSERT_EQ(removal.size(), qsizetype(std::size(cases)));
    QxKillTorjans killer({}, &s.anti);
    KillRecorder killed;
    ASSERT_TRUE(killer.killTorjanItem(removal, &killed));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return killed.ends.load() > 0; }, std::chrono::seconds(60)));
    killer.waitForRemovals();
    s.root.folder("/Users/tester/Library/Application Support/Velbrin");
    const QString folder = "/Users/tester/Library/Application Support/Velbrin/trojan_Quarantine";
    {
        QxQuarantineFileManager manager(folder, [] { return QStringLiteral("10:15:30 AM"); });
        for (const auto& hit : quarantined)
            EXPECT_TRUE(manager.addQuarantineItem(*hit)) << vb::markHostName(hit->path()).toStdString();
    }
    for (const QByteArray& trojan : trojans) EXPECT_FALSE(presentBytes(trojan)) << trojan.toHex().constData();
    for (const QByteArray& alike : alikes) EXPECT_TRUE(presentBytes(alike)) << alike.toHex().constData();

    // Across a restart the records name the quarantined files exactly, and a
    // restore puts each back where it was.
    QxQuarantineFileManager manager(folder, [] { return QStringLiteral("10:15:30 AM"); });
    const QList<QxQuarantineFileItemRef> items = manager.allQuarantineItems();
    ASSERT_EQ(items.size(), qsizetype(std::size(cases)));
    for (const auto& item : items) {
        const QByteArray original = vb::encodeHostName(vb::root::hostPath(item->originalPath));
        EXPECT_TRUE(trojans.contains(original)) << original.toHex().constData();
        EXPECT_TRUE(presentBytes(vb::encodeHostName(vb::root::hostPath(item->filePath))));
        EXPECT_TRUE(manager.recoverItem(item));
        EXPECT_TRUE(presentBytes(original)) << original.toHex().constData();
    }
}

TEST(QxQueue, IsFirstInFirstOut) {
    QxQueue queue;
    EXPECT_FALSE(queue.dequeue());
    queue.enqueue("a");
    queue.enqueue("b");
    EXPECT_EQ(queue.count(), 2u);
    EXPECT_EQ(queue.dequeue(), "a");
    EXPECT_EQ(queue.dequeue(), "b");
    EXPECT_EQ(queue.count(), 0u);
}

}  // namespace
