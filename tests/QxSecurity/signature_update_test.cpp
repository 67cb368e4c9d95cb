// The signature updater: seeding the product folder, update cycles against a
// local server (what is fetched, what counts as local, the list's date, failed
// cycles, the answer from a recent cycle), the checks on the list's webpaths
// and on downloads, staged databases reaching the product folder, and stopping.
#include "QxSecurity/QxTorjan/QxAddTorjanItems.h"
#include "QxSecurity/QxTorjan/QxTorjanScan.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/services/services.h"
#include "tools/sigdb/sigdb.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

// One call of the delegate. The thread is kept so that tests can check where the answer arrived,
// not just what it said.
struct Answer {
    bool success = false;
    QDateTime date;
    std::thread::id thread;
};

// Collects the updater's answers in the order they arrive. Answers stay in the list, so a test may
// ask for the same one repeatedly. The lock lets a call come from another thread while the test is
// reading.
class Recorder : public QxAddTorjanDelegate {
public:
    void updateTrojanData(bool success, const QDateTime& date) override {
        std::lock_guard lock(mutex_);
        answers_.append({success, date, std::this_thread::get_id()});
    }
    // Waits (real time, as a guard) for the n-th answer, turning the main
    // queue that answers come through.
    std::optional<Answer> waitFor(qsizetype n) {
        // count() takes the lock itself and releases it again, so the lock is not held while the
        // main queue turns; holding it here would block the very answer being waited for.
        if (!vb::dispatch::waitUntil([&] { return count() >= n; }, 20s)) return std::nullopt;
        std::lock_guard lock(mutex_);
        // n counts from one, so the first answer is at index 0.
        return answers_.at(n - 1);
    }
    qsizetype count() const {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }

private:
    // Mutable because the const count() has to lock it.
    mutable std::mutex mutex_;
    QList<Answer> answers_;
};

// Hashes the whole file and gives lower-case hex, the form that a digest in an offer is compared
// in.
QString md5Of(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

// A file that cannot be opened gives empty bytes, so comparing with known content also fails for
// an absent file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the updater against a local server, a temporary file tree and a clock moved by hand. Time
// stands still unless a test advances it, so the loop's waits can be counted in steps instead of
// seconds.
class SignatureUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        // Makes the parent folder only. The product folder below it is left for the updater to
        // create, which the seeding test checks.
        root_.folder("~/Library/Application Support");
        // The server picks its own address, so the settings file is written afresh with the
        // addresses of this test's server.
        settings_ = root_.plist("/settings.plist",
                                QVariantMap{{"urlTrojanUpdateXML", server_.url("/trojan/update.list").toString()},
                                            {"urlTrojanUpdate", server_.url("/trojan/").toString()}});
        previousSettings_ = qgetenv(QxGlobalManager::SettingsEnvironment);
        qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(settings_));
        // The manager is shared by the whole process and has to be told to read the new file;
        // TearDown does the same with the old setting.
        QxGlobalManager::sharedManager()->reload();
        // The handler looks up the answer at each request, so a test can change the list between
        // two cycles. The lock guards against a change made while a request is being served.
        server_.route("/trojan/update.list", [this](const HttpRequest&) {
            std::lock_guard lock(mutex_);
            return listAnswer_;
        });
    }
    void TearDown() override {
        // The loops must end before the settings are put back; an updater still running could
        // otherwise start a cycle with the restored addresses.
        for (auto& updater : updaters_) stop(*updater);
        updaters_.clear();
        qputenv(QxGlobalManager::SettingsEnvironment, previousSettings_);
        QxGlobalManager::sharedManager()->reload();
    }

    // A database with one record, written by the signature-database tool.
    QString database(const QString& folder, const QString& file, const QString& name, const QString& version) {
        QDir().mkpath(folder);
        // The sample's name and content include the database's name and version, so two versions
        // of one database carry records with different digests.
        const QString sample = scratch_.filePath("sample-" + name + version);
        QFile f(sample);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("bad bytes of " + name + version).toUtf8());
        // Closed before the writer digests it, so that buffered bytes are on disk.
        f.close();
        const QString path = folder + "/" + file;
        EXPECT_TRUE(vb::sigdb::write(path, {name, version}, {{"OSX/" + name, sample}}));
        return path;
    }
    // A database offered by the server under /trojan/<file>.
    QString serve(const QString& file, const QString& name, const QString& version) {
        const QString path = database(scratch_.filePath("served"), file, name, version);
        // The route keeps a copy of the bytes as they are now. A test that alters the served file
        // afterwards has to set the route again.
        const QByteArray bytes = fileBytes(path);
        server_.route("/trojan/" + file,
                      [bytes](const HttpRequest&) { return HttpResponse::data("application/octet-stream", bytes); });
        return path;
    }
    static QVariantMap offer(const QString& name, const QString& version, const QString& webpath,
                             const QString& md5 = {}) {
        QVariantMap map{{"name", name}, {"version", version}, {"webpath", webpath}};
        // Without a digest the key is left out entirely instead of being sent empty.
        if (!md5.isEmpty()) map.insert("md5", md5);
        return map;
    }
    void setList(const QVariantList& list) {
        // The list is a property list enciphered with the default key and eight bytes of g_iv,
        // which the updater must use as well to read it.
        const QByteArray cipher = QxWebUtility::cryptorData(
            vb::writePlist(list, vb::PlistFormat::Xml, vb::kOwnPlistBound), QxAddTorjanItems::kDefaultListKey,
            QByteArray(reinterpret_cast<const char*>(g_iv), 8), 0, 1);
        setListAnswer(HttpResponse::data("application/octet-stream", cipher));
    }
    // Replaces the raw answer, for tests that need an error, a stalled transfer or a list that is
    // not enciphered.
    void setListAnswer(const HttpResponse& answer) {
        std::lock_guard lock(mutex_);
        listAnswer_ = answer;
    }

    QxAddTorjanItems& makeUpdater(QStringList seeds = {}) {
        QxAddTorjanItems::Options options;
        options.seedPaths = seeds;
        // Held by pointer, so a reference returned earlier stays valid when the vector grows.
        // TearDown stops the updaters kept here.
        updaters_.push_back(std::make_unique<QxAddTorjanItems>(options));
        return *updaters_.back();
    }
    // Lets the loop, asleep on the manual clock, take `steps` wait steps.
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            // Time may move only once the loop is asleep. An advance made too early would not
            // count towards the wait that follows, and the tests that count steps would be off by
            // one.
            ASSERT_TRUE(clock_->waitForSleepers(1));
            clock_->advance(2s);
        }
        // Waits until the loop sleeps again, so whatever the last step set off, a whole cycle
        // included, is over on return. With a count of 0 this wait is all that happens.
        ASSERT_TRUE(clock_->waitForSleepers(1));
    }
    // Stops the updater while waking its sleeping loop.
    void stop(QxAddTorjanItems& updater) {
        // Stopping waits for the loop to end, and the loop may be asleep on the manual clock. So
        // the stop runs on a second thread while this one keeps waking sleepers.
        auto done = std::async(std::launch::async, [&] { updater.stopUpdateNotification(); });
        ASSERT_TRUE(vb::test::waitUntil(
            [&] {
                // Repeated on each pass because the loop may fall asleep after an earlier release.
                clock_->releaseAll();
                return done.wait_for(10ms) == std::future_status::ready;
            },
            30s, "the updater to stop"));
    }

    QString product() const { return vb::root::productFolder(); }
    QString temp() const { return product() + "/temp"; }
    // File names without folders, sorted, so that tests can compare them with a fixed list.
    QStringList activeFiles() const {
        QStringList names;
        for (const QString& p : QxSqliteManager::dataBasePaths()) names << QFileInfo(p).fileName();
        names.sort();
        return names;
    }
    QString versionAt(const QString& path) const {
        const auto info = QxSqliteManager::dataBaseForPath(path);
        // "none" stands for a file that is absent or has no readable description, so that case
        // cannot pass for a version.
        return info ? info->version() : QString("none");
    }

    vb::test::FixtureRoot root_;
    vb::test::HttpTestServer server_;
    std::shared_ptr<vb::ManualClock> clock_ = std::make_shared<vb::ManualClock>();
    // Declared after clock_, which it needs, and before updaters_, so the loops are gone before
    // the ordinary clock comes back.
    vb::ScopedClock useClock_{clock_};
    QTemporaryDir scratch_;
    QString settings_;
    QByteArray previousSettings_;
    std::mutex mutex_;
    // Until a test sets a list the server answers 404, so a cycle started without one fails.
    HttpResponse listAnswer_ = HttpResponse::text(404, "none");
    std::vector<std::unique_ptr<QxAddTorjanItems>> updaters_;
};

TEST(SignatureVersions, DigitRunsCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Plain text order would put 1.10 before 1.9; as numbers 9 is less than 10. Leading zeros do
    // not count (007 equals 7), a longer version wins over its own beginning (1.0.1 over 1.0), and
    // the empty version comes first.
    const Case cases[] = {
        {"1.9", "1.10", -1}, {"1.10", "1.10", 0}, {"2", "10", -1},    {"1.0.1", "1.0", 1},
        {"v10", "v9", 1},    {"007", "7", 0},     {"1.a", "1.b", -1}, {"", "1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QxAddTorjanItems::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the two sides must turn the sign, which catches a comparison that handles just
        // one side correctly.
        EXPECT_EQ(QxAddTorjanItems::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(SignatureUpdateList, OffersDateAndSkippedElements) {
    vb::LogCapture log;
    const QDateTime date = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    // Two elements are sound, Main and Mac. The others fail for one reason apiece: not a
    // dictionary, no webpath, a path that climbs, a subfolder, an absolute path, another suffix, a
    // malformed digest, no name, or a version given as a number.
    const QVariantList array{
        "a text",
        QVariantMap{{"name", "Main"}, {"version", "2.1"}, {"webpath", "main-2.1.sql"}},
        QVariantMap{{"name", "Mac"}, {"version", "1"}, {"webpath", "mac.sql"}, {"md5", QString(32, 'A')}},
        QVariantMap{{"name", "NoPath"}, {"version", "1"}},
        QVariantMap{{"name", "Climb"}, {"version", "1"}, {"webpath", "../../evil.sql"}},
        QVariantMap{{"name", "Deep"}, {"version", "1"}, {"webpath", "sub/deep.sql"}},
        QVariantMap{{"name", "Absolute"}, {"version", "1"}, {"webpath", "/tmp/x.sql"}},
        QVariantMap{{"name", "Other"}, {"version", "1"}, {"webpath", "other.sqlite"}},
        QVariantMap{{"name", "Digest"}, {"version", "1"}, {"webpath", "d.sql"}, {"md5", "not hex"}},
        QVariantMap{{"version", "1"}, {"webpath", "anonymous.sql"}},
        QVariantMap{{"name", "Number"}, {"version", 3}, {"webpath", "n.sql"}},
        date,
    };
    const auto list = QxAddTorjanItems::updateListFromArray(array);
    // A bad element is skipped on its own; it does not spoil the list around it.
    ASSERT_EQ(list.offers.size(), 2);
    EXPECT_EQ(list.offers[0].webpath, "main-2.1.sql");
    // The offer came with a digest in capitals. It is turned to lower case, the form that computed
    // digests have.
    EXPECT_EQ(list.offers[1].md5, QString(32, 'a'));
    EXPECT_EQ(list.date, date);
    EXPECT_TRUE(log.contains("Climb"));

    // A date anywhere but last is no list date.
    EXPECT_FALSE(QxAddTorjanItems::updateListFromArray({date, QVariantMap{}}).date.isValid());

    // Only a property list whose root is an array is a list.
    EXPECT_TRUE(QxAddTorjanItems::arrayWithContentsOfData(
        vb::writePlist(QVariantList{}, vb::PlistFormat::Binary, vb::kOwnPlistBound)));
    EXPECT_FALSE(QxAddTorjanItems::arrayWithContentsOfData(
        vb::writePlist(QVariantMap{{"a", 1}}, vb::PlistFormat::Xml, vb::kOwnPlistBound)));
    // The XML breaks off, so there is no root to judge and the answer is no list at all.
    EXPECT_FALSE(QxAddTorjanItems::arrayWithContentsOfData("<plist><array>"));
}

TEST_F(SignatureUpdate, SeedingCopiesMissingAndReplacesOnlyLowerVersions) {
    const QString seeds = scratch_.filePath("trojanDB");
    // The versions are set against those placed in the product folder below: 1.10 will meet 1.9,
    // and 1.9 will meet 1.10.
    QStringList seedPaths{database(seeds, "missing.sql", "Missing", "1.0"),
                          database(seeds, "lower.sql", "Lower", "1.10"), database(seeds, "higher.sql", "Higher", "1.9"),
                          database(seeds, "unknown.sql", "Unknown", "5")};
    // The product folder does not exist yet: seeding makes it.
    ASSERT_FALSE(QFileInfo::exists(product()));
    // Constructing the updater is enough to seed; no cycle is started in this test.
    makeUpdater(seedPaths);
    EXPECT_EQ(activeFiles(), QStringList({"higher.sql", "lower.sql", "missing.sql", "unknown.sql"}));

    database(product(), "lower.sql", "Lower", "1.9");
    database(product(), "higher.sql", "Higher", "1.10");
    QFile::remove(product() + "/unknown.sql");
    // A file that is there but has no version to compare with.
    root_.file(vb::root::macProductFolder() + "/unknown.sql", QByteArray("not a database"));
    QFile::remove(product() + "/missing.sql");

    makeUpdater(seedPaths);
    EXPECT_EQ(versionAt(product() + "/missing.sql"), "1.0");
    EXPECT_EQ(versionAt(product() + "/lower.sql"), "1.10");   // 1.9 < 1.10: replaced
    EXPECT_EQ(versionAt(product() + "/higher.sql"), "1.10");  // kept
    // With no readable version on the local side nothing proves it lower, so the file is kept even
    // though the seed has version 5.
    EXPECT_EQ(fileBytes(product() + "/unknown.sql"), "not a database");
    // Nothing left beside them.
    EXPECT_EQ(QDir(product()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"higher.sql", "lower.sql", "missing.sql", "unknown.sql"}));
}

TEST_F(SignatureUpdate, ACycleFetchesAbsentAndNewerDatabasesIntoTheProductFolder) {
    const QDateTime date = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    // Same is already current and Old is one step behind, while Absent is not there at all; the
    // three offers below cover these cases.
    database(product(), "same.sql", "Same", "1.0");
    database(product(), "old.sql", "Old", "1.9");
    const QString absent = serve("absent.sql", "Absent", "3.0");
    serve("same.sql", "Same", "1.0");
    serve("old.sql", "Old", "1.10");
    // Only Absent carries a digest, so the cycle has to accept a sound download with and without
    // one.
    setList({offer("Same", "1.0", "same.sql"), offer("Absent", "3.0", "absent.sql", md5Of(absent)),
             offer("Old", "1.10", "old.sql"), date});

    Recorder page;
    auto& updater = makeUpdater();
    // The first request starts the loop, which runs its first cycle without waiting for a step of
    // the clock.
    updater.startUpdate(&page);
    const auto answer = page.waitFor(1);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->success);
    EXPECT_EQ(answer->date, date);
    EXPECT_EQ(answer->thread, std::this_thread::get_id());  // on the main queue
    EXPECT_EQ(updater.updateDate(), date);

    // Equal versions are not fetched again. Old is fetched because 1.9 is lower than 1.10.
    EXPECT_EQ(server_.hits("/trojan/same.sql"), 0);
    EXPECT_EQ(server_.hits("/trojan/absent.sql"), 1);
    EXPECT_EQ(server_.hits("/trojan/old.sql"), 1);
    // Staged and then moved where the scanner reads.
    EXPECT_EQ(activeFiles(), QStringList({"absent.sql", "old.sql", "same.sql"}));
    EXPECT_EQ(versionAt(product() + "/old.sql"), "1.10");
    // Neither a staged database nor a partial download may remain once the move is done.
    EXPECT_TRUE(QDir(temp()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QxSqliteManager db;
    ASSERT_TRUE(db.openDataBase(product() + "/absent.sql"));
    ASSERT_EQ(db.TorjanItemArray().size(), 1);
    db.TorjanItemArray().first()->deCodeTrojanInfo();
    EXPECT_EQ(db.TorjanItemArray().first()->name(), "OSX/Absent");
}

TEST_F(SignatureUpdate, AStagedCopyCountsAsLocalAndIsMovedIntoTheProductFolder) {
    serve("staged.sql", "Staged", "2.0");
    // Both offers name the staged database: 2.0 equals its version and 1.5 is lower, so neither
    // calls for a download.
    setList({offer("Staged", "2.0", "staged.sql"), offer("Staged", "1.5", "staged.sql")});
    Recorder page;
    auto& updater = makeUpdater();
    // Put there after the updater was made, so it is the cycle that has to find it and move it.
    database(temp(), "staged.sql", "Staged", "2.0");  // staged by an earlier cycle
    updater.startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));
    EXPECT_TRUE(page.waitFor(1)->success);
    EXPECT_EQ(server_.hits("/trojan/staged.sql"), 0);
    EXPECT_EQ(activeFiles(), QStringList({"staged.sql"}));
    EXPECT_FALSE(QFileInfo::exists(temp() + "/staged.sql"));
}

TEST_F(SignatureUpdate, TheListDateStaysUntilAListCarriesANewOne) {
    const QDateTime first = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    // A list with nothing but a date is valid: there is nothing to fetch and the cycle succeeds.
    setList({first});
    Recorder page;
    auto& updater = makeUpdater();
    updater.startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));
    EXPECT_EQ(page.waitFor(1)->date, first);

    setList({first, QVariantMap{}});  // the last element is no date
    // Ten steps of two seconds. Any sooner and the request could be answered from the first cycle,
    // without reading the new list.
    steps(10);
    updater.startUpdate(&page);
    // The request is picked up when the sleeping loop next wakes, so one step is needed for the
    // cycle to run.
    steps(1);
    ASSERT_TRUE(page.waitFor(2));
    EXPECT_TRUE(page.waitFor(2)->success);
    // The date did stand in the second list, but not at its end. The value seen here is the one
    // kept from the first cycle.
    EXPECT_EQ(page.waitFor(2)->date, first);
}

TEST_F(SignatureUpdate, AFailedCycleAnswersNoWithTheLastDateAndRetriesOnRequest) {
    const QDateTime date = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    // The first cycle has to succeed so that there is a date for the failed ones to hand back.
    setList({date});
    Recorder page;
    auto& updater = makeUpdater();
    updater.startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));

    struct Case {
        const char* what;
        HttpResponse answer;
    };
    // The three fail at different stages: the transfer, the deciphering, and the shape of a list
    // that was deciphered properly.
    const Case failures[] = {
        {"no list", HttpResponse::text(404, "not found")},
        {"not enciphered",
         HttpResponse::data("application/octet-stream",
                            vb::writePlist(QVariantList{date}, vb::PlistFormat::Xml, vb::kOwnPlistBound))},
        {"no array", HttpResponse::data("application/octet-stream",
                                        QxWebUtility::cryptorData(
                                            vb::writePlist(QVariantMap{}, vb::PlistFormat::Xml, vb::kOwnPlistBound),
                                            "VbTrjUpd2013", QByteArray(reinterpret_cast<const char*>(g_iv), 8), 0, 1))},
    };
    qsizetype answers = 1;
    for (const auto& c : failures) {
        setListAnswer(c.answer);
        steps(10);  // past the answer from the last cycle
        updater.startUpdate(&page);
        steps(1);
        const auto failed = page.waitFor(++answers);
        ASSERT_TRUE(failed) << c.what;
        EXPECT_FALSE(failed->success) << c.what;
        EXPECT_EQ(failed->date, date) << c.what;
        // The updater's own flag follows the last cycle; it does not stay true because an earlier
        // one succeeded.
        EXPECT_FALSE(updater.updateSuccess());

        // Right after a failure a request starts a cycle rather than being answered at once.
        setList({date});
        // One step after a success a request is answered at once. The same single step after a
        // failure must not be, which the unchanged count below shows.
        steps(1);
        updater.startUpdate(&page);
        EXPECT_EQ(page.count(), answers) << c.what;
        steps(1);
        const auto retried = page.waitFor(++answers);
        ASSERT_TRUE(retried) << c.what;
        // This success also resets the state, so the next failure again starts from a cycle that
        // worked.
        EXPECT_TRUE(retried->success) << c.what;
    }
}

TEST_F(SignatureUpdate, ARequestSoonAfterASuccessIsAnsweredAtOnce) {
    const QDateTime date = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    setList({date});
    Recorder page;
    auto& updater = makeUpdater();
    updater.startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));
    // Once the loop sleeps the first cycle is fully over, so the steps below count from its end.
    ASSERT_TRUE(clock_->waitForSleepers(1));

    // Steps taken since the last cycle → answered at once from it?
    struct Case {
        int stepsSince;
        bool atOnce;
    };
    // With steps of two seconds, a request 2 to 18 seconds after a success is answered from it. At
    // 20 seconds a new cycle runs, and so it does with no step taken at all.
    const Case cases[] = {{0, false}, {1, true}, {9, true}, {10, false}};
    qsizetype answers = 1;
    for (const auto& c : cases) {
        steps(c.stepsSince);
        const int listFetches = server_.hits("/trojan/update.list");
        updater.startUpdate(&page);
        if (c.atOnce) {
            // The count has already risen when startUpdate returns, before the main queue has
            // turned, so the answer came from inside the call.
            ASSERT_EQ(page.count(), answers + 1) << c.stepsSince;
            EXPECT_EQ(page.waitFor(answers + 1)->thread, std::this_thread::get_id());
            EXPECT_EQ(page.waitFor(answers + 1)->date, date);
            // The quick answer must not cost a request to the server.
            EXPECT_EQ(server_.hits("/trojan/update.list"), listFetches);
            ++answers;
            // Start the next case right after a cycle.
            steps(10);
            // Ten more steps are past the window, so this request leads to a cycle and both
            // branches meet in the same state.
            updater.startUpdate(&page);
        } else {
            EXPECT_EQ(page.count(), answers) << c.stepsSince;
        }
        steps(1);
        ASSERT_TRUE(page.waitFor(answers + 1)) << c.stepsSince;
        EXPECT_TRUE(page.waitFor(++answers)->success);
        // Exactly one more fetch of the list in both branches, the quick answer having added none.
        EXPECT_EQ(server_.hits("/trojan/update.list"), listFetches + 1) << c.stepsSince;
    }
}

// The page closes while the cycle it asked for runs: its answer, queued for
// the main thread, is dropped; the page asking next is answered.
TEST_F(SignatureUpdate, APageClosedBeforeItsAnswerIsNotCalled) {
    setList({});
    // Static because a local class cannot use the test's ordinary local variables; it also
    // outlives the page that counts into it.
    static int closedCalls = 0;
    struct ClosingPage : QObject, QxAddTorjanDelegate {
        void updateTrojanData(bool, const QDateTime&) override { ++closedCalls; }
    };
    auto closing = std::make_unique<ClosingPage>();
    auto& updater = makeUpdater();
    updater.startUpdate(closing.get());
    ASSERT_TRUE(clock_->waitForSleepers(1));  // the cycle is over, its answer queued
    // The main queue has not turned since the request, so the answer is still waiting when the
    // page is destroyed.
    closing.reset();
    steps(10);  // past the answer from the last cycle
    Recorder page;
    updater.startUpdate(&page);
    steps(1);
    // This wait turns the main queue, so the answer meant for the closed page has had its chance
    // to be delivered before the count is checked.
    ASSERT_TRUE(page.waitFor(1));
    EXPECT_EQ(closedCalls, 0);
    EXPECT_EQ(server_.hits("/trojan/update.list"), 2);
}

TEST_F(SignatureUpdate, TheLoopRunsAgainByItselfAfterNineHundredSteps) {
    setList({});
    Recorder page;
    auto& updater = makeUpdater();
    updater.startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));
    // 899 steps of two seconds are 1798 seconds. The next one reaches 1800, half an hour, and
    // brings the cycle.
    steps(899);
    EXPECT_EQ(server_.hits("/trojan/update.list"), 1);
    steps(1);
    EXPECT_EQ(server_.hits("/trojan/update.list"), 2);
    EXPECT_EQ(page.count(), 1);  // nobody asked
}

TEST_F(SignatureUpdate, WebpathsThatAreNoPlainDatabaseNamesAreRefused) {
    vb::LogCapture log;
    // The climbing path below leads to this file, in a folder the test can inspect, so a download
    // that escaped would be seen.
    const QString outside = scratch_.filePath("evil.sql");
    setList({offer("Evil", "1", "../../../../../../.." + outside), offer("Up", "1", "../up.sql"),
             offer("Deep", "1", "sub/deep.sql"), offer("Hidden", "1", "..")});
    Recorder page;
    makeUpdater().startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));
    // The offers are refused before anything is requested, not after a download.
    EXPECT_EQ(server_.requests().size(), 1);  // the list only
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(product() + "/up.sql"));
    EXPECT_TRUE(activeFiles().isEmpty());
    EXPECT_TRUE(log.contains("Evil"));
}

TEST_F(SignatureUpdate, DownloadsThatAreCutOrDoNotMatchTheListLeaveNothing) {
    const QString good = serve("good.sql", "Good", "1.0");
    const QByteArray bytes = fileBytes(good);
    // Half of the file arrives and then the connection closes. The part that did arrive begins
    // like a real database, so its start alone must not be enough.
    server_.route("/trojan/cut.sql", [bytes](const HttpRequest&) {
        auto r = HttpResponse::data("application/octet-stream", bytes);
        r.stallAfter = bytes.size() / 2;
        r.closeAfterStall = true;
        return r;
    });
    server_.route("/trojan/garbage.sql",
                  [](const HttpRequest&) { return HttpResponse::data("application/octet-stream", "no database"); });
    // The file is sound, but its description says Another while the list offers Renamed; the two
    // names have to agree.
    serve("renamed.sql", "Another", "1.0");
    serve("digest.sql", "Digest", "1.0");
    // The digest of zeros is well formed but does not match the file, and gone.sql has no route on
    // the server. Good comes last, so it is reached only if the earlier failures do not end the
    // cycle.
    setList({offer("Cut", "1.0", "cut.sql"), offer("Garbage", "1.0", "garbage.sql"),
             offer("Renamed", "1.0", "renamed.sql"), offer("Digest", "1.0", "digest.sql", QString(32, '0')),
             offer("Gone", "1.0", "gone.sql"), offer("Good", "1.0", "good.sql", md5Of(good))});
    Recorder page;
    makeUpdater().startUpdate(&page);
    const auto answer = page.waitFor(1);
    ASSERT_TRUE(answer);
    // One database did arrive, but a cycle counts as a success only if the offers it set out to
    // fetch were all fetched.
    EXPECT_FALSE(answer->success);  // databases the list called for did not arrive
    EXPECT_EQ(server_.hits("/trojan/cut.sql"), 1);
    EXPECT_EQ(activeFiles(), QStringList({"good.sql"}));
    EXPECT_TRUE(QDir(temp()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A newer database offered without a digest whose description reads but whose
// records do not: nothing is installed, the cycle answers failure and the old
// database goes on detecting.
TEST_F(SignatureUpdate, ADownloadWhoseRecordsCannotBeReadReplacesNothing) {
    const QString installed = database(product(), "base.sql", "Base", "1.0");
    // The sample that database() wrote for version 1.0. Its digest identifies the old record at
    // the end of the loop.
    const QString sample = scratch_.filePath("sample-Base1.0");
    struct Case {
        const char* name;
        const char* sql;  // turns a well-formed database into one whose records cannot be read
    };
    // The second statement swaps the table for a view with the same eight columns. Its last column
    // takes abs() of the smallest 64-bit integer, which has no positive counterpart, so SQLite
    // reports an overflow when the row is read, not when the query is prepared.
    const Case cases[] = {
        {"no signature table", "drop table test"},
        {"rows that break off",
         "drop table test; create view test as select 'n', 'd', 1, 'v', 10, x'00', x'00', "
         "abs(-9223372036854775807 - 1)"},
    };
    Recorder page;
    auto& updater = makeUpdater();
    int answers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, since the statement of the case before has altered the file.
        const QString served = serve("base.sql", "Base", "2.0");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(served).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // serve() captured the bytes before the statement ran, so the route is set again with the
        // altered file.
        const QByteArray bytes = fileBytes(served);
        server_.route("/trojan/base.sql",
                      [bytes](const HttpRequest&) { return HttpResponse::data("application/octet-stream", bytes); });
        ASSERT_EQ(versionAt(served), "2.0");  // the description reads
        // Offered without a digest, so nothing but reading the records can show that the download
        // is unusable.
        setList({offer("Base", "2.0", "base.sql")});

        if (answers > 0) {
            // In the second round the loop already exists and sleeps. The last cycle failed, so a
            // single step is enough and there is no window to wait out.
            steps(1);
            updater.startUpdate(&page);
            steps(1);
        } else {
            updater.startUpdate(&page);
        }
        const auto answer = page.waitFor(++answers);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->success);
        // The download reads as version 2.0, so 1.0 here means that the installed file was not
        // replaced.
        EXPECT_EQ(versionAt(installed), "1.0");
        EXPECT_EQ(activeFiles(), QStringList({"base.sql"}));
        EXPECT_TRUE(QDir(temp()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // A new scanner is made in each round before the records are asked for, and the static
        // call must still give the record of version 1.0.
        QxTorjanScan scanner;
        const auto records = QxTorjanScan::getCurrentTorjanItems();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first()->name(), "OSX/Base");
        EXPECT_EQ(records.first()->TorjanCode(), md5Of(sample));
    }
}

TEST_F(SignatureUpdate, StoppingEndsTheLoopAndCancelsARunningRequest) {
    setList({});
    Recorder page;
    auto& updater = makeUpdater();
    // Constructing an updater starts no thread; the first request does.
    EXPECT_FALSE(updater.hasLoopThread());
    updater.startUpdate(&page);
    ASSERT_TRUE(page.waitFor(1));
    stop(updater);
    EXPECT_TRUE(updater.isLoopFinished());
    // After a stop nothing runs again: a request is answered with failure at once.
    updater.startUpdate(&page);
    // Checked without turning the main queue: the refusal is delivered inside the call.
    ASSERT_EQ(page.count(), 2);
    EXPECT_FALSE(page.waitFor(2)->success);
    EXPECT_EQ(server_.hits("/trojan/update.list"), 1);

    // A list that never finishes arriving does not hold the stop up.
    auto stalled = HttpResponse::data("application/octet-stream", QByteArray(4096, 'x'));
    // Ten of 4096 bytes are sent and then nothing more, which keeps the loop inside the transfer.
    stalled.stallAfter = 10;
    setListAnswer(stalled);
    auto& hanging = makeUpdater();
    Recorder other;
    hanging.startUpdate(&other);
    // The first updater made one request, so the second hit shows that this one is now waiting for
    // the rest of its list.
    ASSERT_TRUE(vb::test::waitUntil([&] { return server_.hits("/trojan/update.list") >= 2; }, 10s,
                                    "the second request of the list"));
    ASSERT_EQ(server_.hits("/trojan/update.list"), 2);
    // Called directly instead of through stop(): the loop is held by the transfer, not by the
    // clock, so waking sleepers would not help and the stop itself has to cancel the request.
    auto done = std::async(std::launch::async, [&] { hanging.stopUpdateNotification(); });
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    const auto answer = other.waitFor(1);
    ASSERT_TRUE(answer);
    // The page that asked is still answered, with failure, when its cycle is cut short by the
    // stop.
    EXPECT_FALSE(answer->success);
}

TEST_F(SignatureUpdate, AddItemByPathCopiesOnlyIntoAFreePlaceInsideTheProductFolder) {
    // Neither seeds nor a cycle have made the product folder in this test, so it is made by hand.
    QDir().mkpath(product());
    database(scratch_.filePath("add"), "add.sql", "Add", "1");
    const QString previous = QDir::currentPath();
    // The relative path serves twice: it is looked up from the current directory as the source and
    // placed under the product folder as the target. The current directory belongs to the whole
    // process, so it is put back at the end.
    QDir::setCurrent(scratch_.filePath("add"));
    auto& updater = makeUpdater();
    EXPECT_TRUE(updater.addItemByPath("add.sql"));
    EXPECT_EQ(versionAt(product() + "/add.sql"), "1");
    EXPECT_FALSE(updater.addItemByPath("add.sql"));  // something is there
    // A path that climbs out of the product folder is no target.
    EXPECT_FALSE(updater.addItemByPath("../../add.sql"));
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(product() + "/../../add.sql")));
    QDir::setCurrent(previous);
}

TEST_F(SignatureUpdate, TheStandInServesWhatTheSignatureToolWrites) {
    const QString folder = scratch_.filePath("signatures");
    database(folder, "velbrin-main.sql", "VelbrinSignatures", "1.1");
    const QDateTime date = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    // The list is written after the database, because its offers and digests are taken from the
    // files in the folder.
    ASSERT_TRUE(vb::sigdb::writeUpdateList(folder, "update.list", date));
    vb::services::StandInOptions options;
    options.signatureFolder = folder;
    vb::services::ServiceStandIn services(options);
    // Port 0 lets the system choose a free one, so the addresses in settings() are read after this
    // call.
    ASSERT_TRUE(services.listen(0));
    ASSERT_TRUE(vb::writePlistFile(settings_, services.settings(), vb::PlistFormat::Xml, vb::kOwnPlistBound));
    QxGlobalManager::sharedManager()->reload();

    Recorder page;
    makeUpdater().startUpdate(&page);
    // The stand-in answers on this thread: keep its loop turning.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page.count() == 1; }, 20s));
    EXPECT_TRUE(page.waitFor(1)->success);
    EXPECT_EQ(page.waitFor(1)->date, date);
    EXPECT_EQ(activeFiles(), QStringList({"velbrin-main.sql"}));
    EXPECT_EQ(versionAt(product() + "/velbrin-main.sql"), "1.1");
}

}  // namespace
