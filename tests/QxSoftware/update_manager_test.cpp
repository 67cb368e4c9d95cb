// The update manager: its check timer against a server on the manual clock,
// the merge of answers, ignore marks, stopped downloads kept in the store,
// installs and removals taking records out, refresh, and the badge.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"

#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "tests/QxSoftware/sample_services.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

// The store keeps one map under this key, from bundle identifier to that application's entry;
// entry() reads single entries out of it and the restore test seeds it before a manager exists.
const QString kStoreKey = QString::fromLatin1(QxUpdateManager::kStoreKey);

// A connection to a name nobody vends: no last-use dates.
QxDaemonConnection& noDaemon() {
    // Built on first use and then shared by the whole test process. The random part of the name
    // keeps it from meeting a service that happens to be registered on the machine.
    static QxDaemonConnection connection(QStringLiteral("com.velbrin.test.nodaemon.u") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    return connection;
}

// The installed version is fixed at 1.0, so a latest version of "1.0" is no update and "1.1" is
// one. The application name is the last part of the identifier: com.maker.zip gives "zip".
QxInstallSoftRef offer(const QString& identifier, const QString& latest, const QString& link, bool store = false) {
    auto soft = std::make_shared<QxInstallSoft>();
    soft->setBundleID(identifier);
    soft->setAppName(identifier.section('.', -1));
    soft->setVersion("1.0");
    soft->setLatestVersion(latest);
    soft->setDownLink(link);
    soft->setIsAppstore(store);
    return soft;
}

QString zip(const QString& identifier, const QString& version) {
    return "https://dl.example.com/" + identifier + "-" + version + ".zip";
}

QStringList identifiers(const QxInstallSoftList& list) {
    QStringList out;
    for (const QxInstallSoftRef& soft : list) out << soft->bundleID();
    return out;
}

// An update query that keeps its handlers for the test to answer.
struct FakeQuery {
    // One element per query sent, so its size counts the checks and sent[i] holds the applications
    // of check i.
    QList<QList<QxSoftRef>> sent;
    // Handlers not yet answered, oldest first.
    QList<QxWebQuery::UpdateHandler> pending;
    QxUpdateManager::Query function() {
        // Captures this, so the FakeQuery must stay in place and outlive the manager that holds
        // the function. The tests declare it before the manager, which is therefore destroyed
        // first.
        return [this](const QList<QxSoftRef>& softs, QxWebQuery::UpdateHandler handler) {
            sent.append(softs);
            pending.append(std::move(handler));
        };
    }
    // Calls the oldest handler on the caller's thread, so the merge is done when this returns and
    // the tests can look at the lists at once. The handler leaves the queue before it runs. A
    // failed ASSERT here ends this helper only, not the test that called it.
    void answer(std::optional<QxInstallSoftList> list, bool success = true) {
        ASSERT_FALSE(pending.isEmpty());
        pending.takeFirst()(std::move(list), success);
    }
};

// What the manager posts: "changed", or "badge <count>".
struct Posts {
    // Declared before the two tokens, whose callbacks append to it: it is built before them and
    // destroyed after them.
    QStringList seen;
    vb::ObserverToken changed = vb::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(QxUpdateManagerChangedNotification), nullptr,
        [this](const vb::Notification&) { seen << "changed"; });
    vb::ObserverToken badge = vb::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(QxUpdateManager::kBadgeNotification), nullptr, [this](const vb::Notification& n) {
            // The badge is posted without a sender; its count travels in the user info under
            // "object".
            EXPECT_EQ(n.object, nullptr);
            seen << "badge " + n.userInfo.value("object").toString();
        });
    // Returns the posts and empties the list, so a check sees just what was posted since the take
    // before it.
    QStringList take() { return std::exchange(seen, {}); }
};

class UpdateManagerTest : public ::testing::Test {
protected:
    // Lays out the three bundles before SetUp makes the inventory that scans for them. "One"
    // becomes /Applications/One.app with the identifier com.maker.one.
    UpdateManagerTest() {
        vb::test::ensureApp();
        for (const char* name : {"One", "Two", "Three"}) {
            vb::test::AppBundleSpec spec;
            spec.identifier = QStringLiteral("com.maker.") + QString::fromLatin1(name).toLower();
            root.appBundle(QStringLiteral("/Applications/%1.app").arg(QLatin1String(name)), spec);
        }
    }
    // The manager sends the applications the inventory has found, so a test that began before the
    // scans ended would send too few. An inventory without an array counts as 0 here and stops the
    // test.
    void SetUp() override {
        inventory = std::make_unique<QxLocalManager>(&noDaemon());
        ASSERT_TRUE(vb::test::waitUntil([&] { return !inventory->loadingWithFlag(0); }, "the inventory's scans"));
        ASSERT_EQ(inventory->applicationArray().value_or(QxSoftList{}).size(), 3);
    }
    // Managers are locals of the test bodies and are gone by now, so the inventory they point to
    // can be released while the store, the files and the clock still exist.
    void TearDown() override { inventory.reset(); }

    // Without a FakeQuery the manager gets an empty function and asks the configured server over
    // HTTP, as the first test relies on. The manager is given plain pointers to fixture members
    // and must not outlive the fixture.
    std::unique_ptr<QxUpdateManager> manager(FakeQuery* query = nullptr) {
        return std::make_unique<QxUpdateManager>(inventory.get(), &store, &files,
                                                 query ? query->function() : QxUpdateManager::Query{});
    }
    // A path inside the download folder as the manager knows it. The tests hand it to root.file()
    // to create the file and check existence with the path that call returns.
    QString downloads(const QString& name) const { return files.downPath() + "/" + name; }
    // A missing key or a missing entry converts to an empty map, so isEmpty() on the result means
    // that nothing is stored for the identifier.
    QVariantMap entry(const QString& identifier) const {
        return store.configFromKey(kStoreKey).toMap().value(identifier).toMap();
    }

    // Member order matters from here on: the store, the defaults and the icon cache are built on
    // paths under root, the manual clock is installed before them, and files takes pointers to
    // store and defaults.
    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock scopedClock{clock};
    QxConfigManager store{root.host("~/Library/Preferences/com.velbrin.software.config.plist")};
    vb::UserDefaults defaults{"com.velbrin.tarvon", root.host("~/Library/Preferences/com.velbrin.tarvon.plist")};
    QxDownFileManger files{&store, &defaults, QxWebDataCache(root.host("~/icons")), false};
    std::unique_ptr<QxLocalManager> inventory;
};

// Walks the clock to 120 and 240 seconds with the server failing, to 360 with it answering, and
// then on by 18000 seconds to the first check on the long interval.
TEST_F(UpdateManagerTest, ChecksEvery120SecondsUntilOneSucceedsThenEvery5HoursWithTheWholeList) {
    vb::test::HttpTestServer server;
    // Atomic, so the route's handler may read it on another thread while the test sets it.
    std::atomic<bool> up{false};
    server.route("/update", [&](const HttpRequest&) {
        if (!up) return HttpResponse::text(500, "down");
        return HttpResponse::text(200,
                                  "<updates><app><bundleid>com.maker.two</bundleid><version>2.0</version>"
                                  "<downlink>https://dl.example.com/Two-2.0.zip</downlink></app></updates>");
    });
    vb::test::ScopedServiceAddresses addresses(
        root.plist("/addresses.plist", QVariantMap{{"urlSoftwareUpdate", server.url("/update").toString()}}));
    // The installed-software page shows store applications named "one" only.
    inventory->setFilterFlag(1);
    inventory->setFilterString("one");

    Posts posts;
    const auto updates = manager();
    EXPECT_EQ(updates->timerInterval(), 120);
    // Waits for both conditions because the request count alone is reached before the answer has
    // been merged; updateFlag falls once the check is over. A step that should start nothing meets
    // the condition straight away.
    const auto checkAt = [&](std::chrono::seconds step, int requests) {
        clock->advance(step);
        EXPECT_TRUE(vb::test::waitUntil([&] { return server.hits("/update") == requests && !updates->updateFlag(); },
                                        "the check's end"));
    };
    // One second short of the interval, then the last second: the check is due at 120 and not
    // before.
    checkAt(119s, 0);
    checkAt(1s, 1);
    // A failed answer posts the change only and keeps the interval.
    EXPECT_EQ(posts.take(), QStringList{"changed"});
    EXPECT_EQ(updates->timerInterval(), 120);
    EXPECT_TRUE(updates->updateArray().isEmpty());
    // The failed check at 120 seconds is followed by the next one at 240, a full interval later.
    checkAt(119s, 1);
    checkAt(1s, 2);

    up = true;
    checkAt(120s, 3);
    // The first "changed" belongs to the failed check at 240 seconds, whose post was not taken
    // yet. The second one and the badge come from the success at 360.
    EXPECT_EQ(posts.take(), QStringList({"changed", "changed", "badge 1"}));
    EXPECT_EQ(identifiers(updates->updateArray()), QStringList{"com.maker.two"});
    // Five hours in seconds: 5 * 3600 = 18000.
    EXPECT_EQ(updates->timerInterval(), 18000);
    checkAt(17999s, 3);
    checkAt(1s, 4);
    EXPECT_EQ(identifiers(updates->updateArray()), QStringList{"com.maker.two"}) << "listed once";

    // Every request carried every application, whatever the page's filters.
    for (const HttpRequest& request : server.requests()) {
        // The form field applist holds JSON text whose outer object has a member of the same name,
        // hence the two lookups. The field must be percent-decoded before the JSON is parsed.
        const QJsonArray list =
            QJsonDocument::fromJson(request.form().queryItemValue("applist", QUrl::FullyDecoded).toUtf8())
                .object()
                .value("applist")
                .toArray();
        QStringList sent;
        for (const QJsonValue& app : list) sent << app.toObject().value("bundleid").toString();
        // Sorted, because the order in which the inventory lists applications is not what is
        // tested.
        sent.sort();
        EXPECT_EQ(sent, QStringList({"com.maker.one", "com.maker.three", "com.maker.two"}));
    }
}

// Three rounds on one manager: the first answer fills the list, the second meets records that are
// idle, downloading or stopped, and the third fails. Lists hold shared pointers, so comparing
// elements tells whether the very same record was kept or another one took its place.
TEST_F(UpdateManagerTest, MergeListsNewerInstallableOffersOnceAndReplacesOnlyIdleRecords) {
    FakeQuery query;
    Posts posts;
    const auto updates = manager(&query);
    updates->timerMethod();
    ASSERT_EQ(query.sent.size(), 1);
    // The first query is still unanswered here, so this call must not send a second one.
    updates->timerMethod();
    EXPECT_EQ(query.sent.size(), 1) << "a check while one runs does nothing";
    EXPECT_TRUE(updates->loading());

    const QString storeLink = "macappstore://apps.store.example/app/id123456789";
    // Five of these eight are listed. "same" is no newer than the installed 1.0, "page" links to
    // nothing that can be installed, and the second "zip" repeats an identifier. The store offer
    // has no file to install but counts through its store flag.
    const QxInstallSoftList first = {
        offer("com.maker.same", "1.0", zip("same", "1.0")),
        offer("com.maker.zip", "1.1", zip("zip", "1.1")),
        offer("com.maker.page", "1.1", "https://www.example.com/page.html"),
        offer("com.maker.store", "1.1", storeLink, true),
        offer("com.maker.zip", "1.1", zip("zip", "1.1")),
        offer("com.maker.idle", "1.1", zip("idle", "1.1")),
        offer("com.maker.busy", "1.1", zip("busy", "1.1")),
        offer("com.maker.stopped", "1.1", zip("stopped", "1.1")),
    };
    query.answer(first);
    EXPECT_FALSE(updates->updateFlag());
    EXPECT_EQ(posts.take(), QStringList({"changed", "badge 5"}));
    EXPECT_EQ(identifiers(updates->updateArray()), QStringList({"com.maker.zip", "com.maker.store", "com.maker.idle",
                                                                "com.maker.busy", "com.maker.stopped"}));
    EXPECT_EQ(updates->updateArray()[0], first[1]) << "the first of two offers for one identifier";

    // One downloads; one was stopped with its partial file kept (and ignored).
    const QxInstallSoftRef busy = first[6], stopped = first[7];
    // From here the record must survive the merge, since a replacement would cut the running
    // download off from the object that the list shows.
    busy->setDownloading(true);
    // A real file of 100 bytes, so that its deletion by the second merge can be seen.
    const QString partial = root.file(downloads("stopped-1.1.zip.part"), 100);
    stopped->setTempFilePath(downloads("stopped-1.1.zip.part"));
    stopped->setDownloadProgress(0.3);
    stopped->setDownStop(true);
    // The manager listens for this post and writes progress and path into the store; the entry can
    // be read as soon as the post returns.
    stopped->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
    EXPECT_EQ(entry("com.maker.stopped").value("progress").toDouble(), 0.3);
    // Adds the mark to the entry that already holds the download's progress and path. The second
    // merge has to split them again: the download goes and the mark stays.
    updates->ignoreUpdate(stopped, true);
    posts.take();

    updates->timerMethod();
    // The store application is missing from this answer and still stays listed: the merge adds and
    // replaces, but absence from an answer removes nothing.
    const QxInstallSoftList second = {
        offer("com.maker.zip", "1.1", zip("zip", "1.1")),
        offer("com.maker.idle", "1.2", zip("idle", "1.2")),
        offer("com.maker.busy", "1.2", zip("busy", "1.2")),
        offer("com.maker.stopped", "1.2", zip("stopped", "1.2")),
        offer("com.maker.page", "1.2", "https://www.example.com/page.html"),
    };
    query.answer(second);
    // softList() holds ignored records too, in their places: "stopped" is ignored by now and still
    // comes fifth. The badge leaves it out, so 5 listed less 1 ignored gives 4.
    const QxInstallSoftList listed = updates->softList();
    ASSERT_EQ(identifiers(listed), QStringList({"com.maker.zip", "com.maker.store", "com.maker.idle", "com.maker.busy",
                                                "com.maker.stopped"}));
    EXPECT_EQ(listed[0], first[1]) << "an offer of the listed version changes nothing";
    EXPECT_EQ(listed[2], second[1]) << "an idle record is replaced by a newer offer";
    EXPECT_EQ(listed[3], busy) << "a downloading one is kept";
    // The 1.2 offer was dropped rather than copied into the running record, which goes on
    // describing the file being downloaded.
    EXPECT_EQ(busy->latestVersion(), "1.1");
    // The stopped download of 1.1 is not continued for 1.2; the ignore mark stays.
    EXPECT_EQ(listed[4], second[3]);
    EXPECT_FALSE(second[3]->downStop());
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_EQ(entry("com.maker.stopped"), QVariantMap({{"ignore", true}}));
    EXPECT_EQ(identifiers(updates->ignoredArray()), QStringList{"com.maker.stopped"});
    EXPECT_EQ(posts.take(), QStringList({"changed", "badge 4"}));

    // A failed answer changes nothing and posts the change only.
    updates->timerMethod();
    query.answer(std::nullopt, false);
    EXPECT_EQ(updates->softList(), listed);
    EXPECT_EQ(posts.take(), QStringList{"changed"});
}

// The mark is checked first within one manager, then across a relaunch in which only the store's
// file carries it over.
TEST_F(UpdateManagerTest, IgnoringMovesTheRecordPostsTheBadgeAndSurvivesANewManager) {
    const QxInstallSoftList answer = {offer("com.maker.one", "2.0", zip("one", "2.0")),
                                      offer("com.maker.two", "2.0", zip("two", "2.0"))};
    FakeQuery query;
    // Not const, unlike in the other tests: this manager is destroyed halfway, so that it no
    // longer takes part in the posts counted for the next one.
    auto updates = manager(&query);
    updates->timerMethod();
    query.answer(answer);

    Posts posts;
    updates->ignoreUpdate(answer[0], true);
    EXPECT_EQ(updates->updateArray(), QxInstallSoftList{answer[1]});
    EXPECT_EQ(updates->ignoredArray(), QxInstallSoftList{answer[0]});
    EXPECT_EQ(posts.take(), QStringList({"changed", "badge 1"}));

    // A relaunch: the store's file read again by a new store and manager.
    updates.reset();
    // Writes the mark to disk. The second store opens the same path and knows only what the file
    // says.
    ASSERT_TRUE(store.savaConfigInfo());
    QxConfigManager reread(store.filePath());
    FakeQuery again;
    // Declared after reread and again, both of which it uses, so it is destroyed before them.
    QxUpdateManager relaunched(inventory.get(), &reread, &files, again.function());
    relaunched.timerMethod();
    again.answer(QxInstallSoftList{offer("com.maker.one", "2.0", zip("one", "2.0")),
                                   offer("com.maker.two", "2.0", zip("two", "2.0"))});
    // The offers are new objects, so the mark can only have been matched by bundle identifier.
    EXPECT_EQ(identifiers(relaunched.ignoredArray()), QStringList{"com.maker.one"});
    EXPECT_EQ(identifiers(relaunched.updateArray()), QStringList{"com.maker.two"});
    posts.take();
    // Taking the mark off puts the record back in its old place, before "two" and not at the end,
    // and the badge goes from 1 to 2.
    relaunched.ignoreUpdate(relaunched.ignoredArray().first(), false);
    EXPECT_EQ(identifiers(relaunched.updateArray()), QStringList({"com.maker.one", "com.maker.two"}));
    EXPECT_EQ(posts.take(), QStringList({"changed", "badge 2"}));
}

// Three stored entries, of which only the first may be continued: the second points outside the
// download folder and the third to a file that does not exist.
TEST_F(UpdateManagerTest, AStoredPartialDownloadIsRestoredOnlyFromInsideTheDownloadFolder) {
    // Both files are really there, so "two" can be refused only for its folder. Gone.zip.part is
    // never created, so "three" is refused for the missing file.
    root.file(downloads("One-2.0.zip.part"), 400);
    root.file("/Users/tester/Elsewhere/Two-2.0.zip.part", 500);
    store.setConfig(
        QVariantMap{
            {"com.maker.one", QVariantMap{{"progress", 0.4}, {"tempFilePath", downloads("One-2.0.zip.part")}}},
            {"com.maker.two",
             QVariantMap{{"progress", 0.5}, {"tempFilePath", "/Users/tester/Elsewhere/Two-2.0.zip.part"}}},
            {"com.maker.three", QVariantMap{{"progress", 0.6}, {"tempFilePath", downloads("Gone.zip.part")}}},
        },
        kStoreKey);
    FakeQuery query;
    const auto updates = manager(&query);
    updates->timerMethod();
    query.answer(QxInstallSoftList{offer("com.maker.one", "2.0", zip("one", "2.0")),
                                   offer("com.maker.two", "2.0", zip("two", "2.0")),
                                   offer("com.maker.three", "2.0", zip("three", "2.0"))});
    const QxInstallSoftList listed = updates->updateArray();
    ASSERT_EQ(listed.size(), 3);
    // A restored download comes back as stopped, with the stored progress, so it can be continued
    // from the partial file.
    EXPECT_TRUE(listed[0]->downStop());
    EXPECT_EQ(listed[0]->downloadProgress(), 0.4);
    EXPECT_EQ(listed[0]->tempFilePath(), downloads("One-2.0.zip.part"));
    // mid(1) skips the restored record. The two refused ones must look like fresh offers, with no
    // trace of the stored progress or path.
    for (const QxInstallSoftRef& soft : listed.mid(1)) {
        EXPECT_FALSE(soft->downStop()) << soft->bundleID().toStdString();
        EXPECT_EQ(soft->downloadProgress(), 0.0);
        EXPECT_TRUE(soft->tempFilePath().isEmpty());
    }
    // The gone file's entry stays until the update is installed or the application removed.
    EXPECT_FALSE(entry("com.maker.three").isEmpty());
}

// Records leave by two routes: an install is reported by the listed record itself, a removal by an
// unrelated object that shares only the bundle identifier.
TEST_F(UpdateManagerTest, AnInstallOrARemovalTakesTheRecordAndItsStoredEntryAway) {
    const QxInstallSoftList answer = {offer("com.maker.one", "2.0", zip("one", "2.0")),
                                      offer("com.maker.two", "2.0", zip("two", "2.0"))};
    FakeQuery query;
    const auto updates = manager(&query);
    updates->timerMethod();
    query.answer(answer);
    // One has an ignore mark and a partial file in the download folder; two a
    // stored partial file elsewhere, which is not ours to delete.
    const QString partial = root.file(downloads("One-2.0.zip.part"), 10);
    answer[0]->setTempFilePath(downloads("One-2.0.zip.part"));
    answer[0]->setDownloadProgress(0.5);
    answer[0]->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
    updates->ignoreUpdate(answer[0], true);
    const QString foreign = root.file("/Users/tester/Elsewhere/Two.part", 10);
    answer[1]->setTempFilePath("/Users/tester/Elsewhere/Two.part");
    answer[1]->setDownloadProgress(0.5);
    answer[1]->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
    // Makes sure the entry was written, since the later check that it is gone would otherwise
    // prove nothing. A path outside the download folder is stored all the same.
    ASSERT_FALSE(entry("com.maker.two").isEmpty());

    Posts posts;
    // The flag alone is not enough for the manager; the post below tells it to look at the record.
    // Removal, store and file are all done when that post returns.
    answer[0]->setInstallFinish(true);
    answer[0]->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
    EXPECT_EQ(updates->softList(), QxInstallSoftList{answer[1]});
    EXPECT_TRUE(entry("com.maker.one").isEmpty()) << "the ignore mark went with it";
    EXPECT_FALSE(QFile::exists(partial));
    // The count was 1 before as well, since "one" was ignored; the badge is posted again anyway,
    // and without a "changed".
    EXPECT_EQ(posts.take(), QStringList{"badge 1"});

    // The application of two is removed: the uninstaller's record, another
    // object, posted on the removal's worker and gone after it; the list
    // changes on the main thread.
    auto worker = vb::dispatch::startThread("removal", [] {
        // Lives only as long as this thread function, so the manager has to take the identifier
        // during the post and cannot keep the object for later.
        QxSoft gone;
        gone.setBundleID("com.maker.two");
        gone.postNotification(QString::fromLatin1(QxUninstallSoftFinishNotification));
    });
    // After the join the post is over, but the main thread has not run its queue yet, so the list
    // must still be untouched.
    ASSERT_TRUE(worker.joinFor(std::chrono::seconds(10)));
    EXPECT_EQ(updates->softList(), QxInstallSoftList{answer[1]}) << "nothing changed on the worker";
    EXPECT_TRUE(posts.take().isEmpty());
    // Waiting lets the main thread run the work that the worker's post left for it.
    ASSERT_TRUE(vb::test::waitUntil([&] { return updates->softList().isEmpty(); }, "the removal on main"));
    EXPECT_TRUE(entry("com.maker.two").isEmpty());
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_EQ(posts.take(), QStringList({"changed", "badge 0"}));
    // A removal of something not listed changes nothing.
    QxSoft removed;
    removed.setBundleID("com.maker.two");
    removed.postNotification(QString::fromLatin1(QxUninstallSoftFinishNotification));
    EXPECT_TRUE(posts.take().isEmpty());
}

// The three records stand for a failed download, a finished download whose install failed, and a
// running download. Refresh resets the first two and leaves the third alone.
TEST_F(UpdateManagerTest, RefreshClearsFailuresAndTheRescansEndStartsACheck) {
    const QxInstallSoftList answer = {offer("com.maker.one", "2.0", zip("one", "2.0")),
                                      offer("com.maker.two", "2.0", zip("two", "2.0")),
                                      offer("com.maker.three", "2.0", zip("three", "2.0"))};
    FakeQuery query;
    const auto updates = manager(&query);
    updates->timerMethod();
    query.answer(answer);
    answer[0]->setDownFailed(true);
    // Two states to clear on one record: the finished download and the failed install. Both must
    // return to Idle, so the update starts over from the download.
    answer[1]->setDownFinish(true);
    answer[1]->setInstallFailed(true);
    answer[2]->setDownloading(true);

    updates->refresh();
    EXPECT_EQ(answer[0]->downState(), QxInstallSoft::DownState::Idle);
    EXPECT_EQ(answer[1]->downState(), QxInstallSoft::DownState::Idle);
    EXPECT_EQ(answer[1]->installState(), QxInstallSoft::InstallState::Idle);
    EXPECT_TRUE(answer[2]->downloading());
    // The only query sent so far has been answered, so loading here comes from the new scan.
    EXPECT_TRUE(updates->loading()) << "the applications are scanned again";
    // The clock is never advanced in this test, so the second query can come only from the end of
    // the scan and not from the timer.
    ASSERT_TRUE(vb::test::waitUntil([&] { return query.sent.size() == 2; }, "the check after the rescan"));
    EXPECT_EQ(query.sent[1].size(), 3);
}

// Stands outside the fixture because that one always creates three bundles; this root has none.
// The objects are declared in the fixture's order for the same reasons.
TEST(UpdateManagerEmpty, NoApplicationsSendNothing) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock scoped(clock);
    QxConfigManager store(root.host("~/Library/Preferences/com.velbrin.software.config.plist"));
    vb::UserDefaults defaults("com.velbrin.tarvon", root.host("~/Library/Preferences/com.velbrin.tarvon.plist"));
    QxDownFileManger files(&store, &defaults, QxWebDataCache(root.host("~/icons")), false);
    QxLocalManager inventory(&noDaemon());
    FakeQuery query;
    QxUpdateManager updates(&inventory, &store, &files, query.function());
    ASSERT_TRUE(vb::test::waitUntil([&] { return !inventory.loadingWithFlag(0); }, "the inventory's scans"));
    // Brings the timer to its first due time; the direct call after it covers the other way into a
    // check. Neither may send a query for an empty list.
    clock->advance(120s);
    updates.timerMethod();
    EXPECT_TRUE(query.sent.isEmpty());
    // A check with nothing to send must end at once, since no answer will ever come to end it.
    EXPECT_FALSE(updates.loading());
}

}  // namespace
