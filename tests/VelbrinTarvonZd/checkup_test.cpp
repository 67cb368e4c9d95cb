// The check-up: the broker's notifications and the coordinator, driven by two
// scripted participants (a cleaner page and a trojan page) and a recording home
// page. The choice by "QuickScanFlags", one scan at a time in order, the
// overall progress and item texts, stopping, the parallel clean, joining twice,
// a check-up with nobody chosen, pages' own operations counted, and reports
// from worker threads handed to the main thread.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// Plays both pages by hand: a test calls the broker as a page would, the broker's notification
// goes through the shared centre to the coordinator, and the coordinator answers in two
// directions. Its calls to the home page end up as text in `home.calls`, and its notifications to
// the pages end up as "name:page" in `posts`. The numbers reported are the tests' own. The pages
// have to join through the broker before a check-up starts, and both logs are emptied when read,
// so an expectation covers what has happened since the previous read.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The participants: a cleaner page (the coordinator tells it by its class) and
// a trojan page (any other object).
class ScriptedCleaner : public QxCleanerViewController {
public:
    explicit ScriptedCleaner(vb::UserDefaults& defaults) : QxCleanerViewController(nullptr, defaults) {}
};

// The home page: every call, in order, as text.
class RecordingHome : public QxHomeScanNotifyDelegate {
public:
    void userStartScan() override { calls << "userStartScan"; }
    void userScanEnd() override { calls << "userScanEnd"; }
    void progress(float value, const QString& item) override {
        // The default number format keeps six significant digits, so the float nearest 0.15 reads
        // "0.15" and not its longer double value. A null item is written as "-", which tells it
        // from an empty text.
        calls << QStringLiteral("progress %1 %2").arg(double(value)).arg(item.isNull() ? "-" : item);
        // Once false it stays false: a single report on another thread is still seen at the end of
        // the test, whatever comes after it.
        onMain = onMain && QThread::currentThread() == mainThread;
    }
    void progressEnd(const QVariant& info, QObject* participant) override {
        // The value is turned to text, so a byte count of 4096 from the cleaner reads "progressEnd
        // 4096 cleaner".
        calls << QStringLiteral("progressEnd %1 %2").arg(info.toString(), participant->objectName());
        onMain = onMain && QThread::currentThread() == mainThread;
    }
    // The flag prints as a digit: 0 for a check-up that ran to its end, 1 for one that was
    // stopped.
    void progressAllEnd(bool stopped) override { calls << QStringLiteral("progressAllEnd %1").arg(stopped); }
    void allCleanEnd() override {
        calls << "allCleanEnd";
        onMain = onMain && QThread::currentThread() == mainThread;
    }
    void resetHomeViewDisplay() override { calls << "resetHomeViewDisplay"; }

    // Hands over the calls and leaves an empty list, so the next expectation doesn't see these
    // again.
    QStringList take() { return std::exchange(calls, {}); }
    QStringList calls;
    // Taken when the fixture is made, which happens on the thread that runs the test. The list of
    // calls has no lock and relies on the calls arriving on that thread.
    QThread* mainThread = QThread::currentThread();
    bool onMain = true;
};

class CheckupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the cleaner page is made, since widgets need a running application
        // object.
        vb::test::ensureGuiApp();  // the cleaner section makes its sub-pages
        vb::setMainBundleIdentifier(kApp);
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        cleaner = std::make_unique<ScriptedCleaner>(*defaults);
        cleaner->setObjectName("cleaner");
        trojan.setObjectName("trojan");
        coordinator = std::make_unique<QxHomeScanNotify>(*defaults, center);
        coordinator->setHomeScanDelegate(&home);
        // What the coordinator posts, in order, with the participant's name.
        for (const char* name : {"ReadlyStartScanNotify", "StartScanNotify", "StopScanNotify", "StartCleanNotify",
                                 "AllScanEnd", "ReloadIntrodutNotify"})
            center.addObserver(this, name, nullptr, [this](const vb::Notification& n) {
                // "-" stands for a notification sent for neither page, such as "AllScanEnd".
                QString who = "-";
                if (n.object == cleaner.get()) who = "cleaner";
                if (n.object == &trojan) who = "trojan";
                posts << n.name + ":" + who;
            });
    }
    // The observer writes to `posts` through `this`, so it is taken off while the members still
    // exist; `posts` is declared last and is the first of them to be destroyed.
    void TearDown() override { center.removeObserver(this); }

    // The cleaner joins first, and the expected lists of the tests keep that order: it is told
    // first and scans first.
    void joinBoth() {
        broker.updateOperObjs(cleaner.get());
        broker.updateOperObjs(&trojan);
    }
    void setFlags(qint64 flags) { defaults->setInteger(flags, QxKey::QuickScanFlags); }
    static QString local(const char* key) { return vb::localString(key, kApp); }
    QStringList takePosts() { return std::exchange(posts, {}); }

    // The order of the members matters: the broker and the coordinator refer to the centre, and
    // the coordinator also to the preferences and the home page. They are destroyed in reverse, so
    // the coordinator goes before what it refers to.
    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    vb::NotificationCenter center;
    QxUserOperManager broker{center};
    std::unique_ptr<ScriptedCleaner> cleaner;
    QObject trojan;
    RecordingHome home;
    std::unique_ptr<QxHomeScanNotify> coordinator;
    QStringList posts;
};

TEST_F(CheckupTest, QuickScanFlagsChooseTheParticipants) {
    struct Row {
        // Empty means that the key is absent from the preferences, which is not the same as a
        // stored 0.
        std::optional<qint64> flags;
        QStringList chosen;
        QStringList items;
    };
    const QString logs = local("Home-50-13"), languages = local("Home-50-12"), binaries = local("Home-50-11"),
                  leftovers = local("Home-50-14");
    // Makes sure that a real text was found. With a bare key on both sides, the comparisons of
    // items below would say nothing about the texts.
    ASSERT_NE(logs, "Home-50-13");
    // Without a stored value both pages take part, but the item list stays empty. The trojan scan
    // alone has no items either, because they name the cleaner's junk kinds. 0x46 chooses both
    // pages and gives the same two items as the row before it.
    const std::vector<Row> rows = {
        {std::nullopt, {"cleaner", "trojan"}, {}},
        {QxQuickScanTrojans, {"trojan"}, {}},
        {QxCleanerScanLogsCaches | QxCleanerScanLanguages, {"cleaner"}, {logs, languages}},
        {0x46, {"cleaner", "trojan"}, {logs, languages}},
        {QxQuickScanDefault, {"cleaner", "trojan"}, {logs, languages, binaries, leftovers}},
    };
    // Joined once for the whole table: the choice is made anew from the flags at each start, and a
    // page left out in one row is back in a later one.
    joinBoth();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags ? *row.flags : -1);
        if (row.flags)
            setFlags(*row.flags);
        else
            defaults->removeObjectForKey(QxKey::QuickScanFlags);
        // The flags are read here, so they have to be stored before the start.
        coordinator->startScanNotify();
        QStringList chosen;
        for (QObject* p : coordinator->needOperArray()) chosen << p->objectName();
        EXPECT_EQ(chosen, row.chosen);
        EXPECT_EQ(coordinator->scanProgressInfoArray(), row.items);
        // Every chosen one hears that the check-up is about to start; the first
        // one alone starts.
        QStringList expected;
        for (const QString& p : row.chosen) expected << "ReadlyStartScanNotify:" + p;
        expected << "StartScanNotify:" + row.chosen.first();
        EXPECT_EQ(takePosts(), expected);
        // Ends this row's check-up before the next one starts. The notifications of the stop are
        // dropped, or they would stand at the head of the next row's list.
        coordinator->stopScanNotify();
        takePosts();
    }
}

TEST_F(CheckupTest, ScansRunOneAtATimeWithOneOverallProgress) {
    joinBoth();
    broker.updateOperObjs(cleaner.get());  // joining twice counts once
    EXPECT_EQ(coordinator->notifyArray(), (QList<QObject*>{cleaner.get(), &trojan}));
    setFlags(0x46);
    coordinator->startScanNotify();
    EXPECT_EQ(coordinator->homeScanOper(), QxHomeScanNotify::Scanning);
    takePosts();

    // The cleaner's items come from the junk kinds: 0.3 lies in the first half.
    broker.postProgressInfo(0.3f, QString(), cleaner.get());
    broker.postProgressInfo(0.5f, QString(), cleaner.get());
    broker.postProgressInfo(0.7f, QString(), cleaner.get());
    broker.postProgressInfo(1.2f, QString(), cleaner.get());
    const QString logs = local("Home-50-13"), languages = local("Home-50-12");
    EXPECT_EQ(home.take(), (QStringList{"progress 0.15 " + logs, "progress 0.25 " + logs, "progress 0.35 " + languages,
                                        "progress 0.6 " + languages}));
    // Progress goes to the home page alone and must not start the next page.
    EXPECT_TRUE(takePosts().isEmpty());

    // The end of one scan starts the next: the cleaner leaves the list of pages still to scan, and
    // the trojan page, which had only been told to get ready, now gets its start.
    broker.scanEndInfo(qint64(4096), cleaner.get());
    EXPECT_EQ(takePosts(), QStringList{"StartScanNotify:trojan"});
    EXPECT_EQ(home.take(), QStringList{"progressEnd 4096 cleaner"});
    EXPECT_EQ(coordinator->scanArray(), QList<QObject*>{&trojan});

    // Other pages' items are their own, or none.
    broker.postProgressInfo(0.5f, "/Applications/Mail.app", &trojan);
    broker.postProgressInfo(0.6f, QString(), &trojan);
    EXPECT_EQ(home.take(), (QStringList{"progress 0.75 /Applications/Mail.app", "progress 0.8 -"}));

    broker.scanEndInfo(qint64(2), &trojan);
    EXPECT_EQ(takePosts(), QStringList{"AllScanEnd:-"});
    EXPECT_EQ(home.take(), (QStringList{"progressEnd 2 trojan", "progressAllEnd 0"}));
}

TEST_F(CheckupTest, StoppingEndsWithoutTheNextScanOrAnEndReport) {
    joinBoth();
    coordinator->startScanNotify();
    takePosts();
    coordinator->stopScanNotify();
    EXPECT_EQ(coordinator->homeScanOper(), QxHomeScanNotify::Idle);
    // Both pages are told to stop, including the trojan page, whose scan had not started yet.
    EXPECT_EQ(takePosts(), (QStringList{"StopScanNotify:cleaner", "StopScanNotify:trojan"}));

    // The cleaner still reports its end after the stop. That report closes the check-up with the
    // stopped flag set; its result is not passed on as a "progressEnd", and the trojan page gets
    // no start.
    broker.scanEndInfo(qint64(100), cleaner.get());
    EXPECT_EQ(takePosts(), QStringList{"AllScanEnd:-"});
    EXPECT_EQ(home.take(), QStringList{"progressAllEnd 1"});
}

TEST_F(CheckupTest, CleaningRunsInEveryChosenPageAtOnce) {
    joinBoth();
    coordinator->startScanNotify();
    // The clean goes to the pages chosen for the scan, so the test first takes a check-up through
    // to its end.
    broker.scanEndInfo(qint64(4096), cleaner.get());
    broker.scanEndInfo(qint64(1), &trojan);
    takePosts();
    home.take();

    coordinator->startCleanNotify();
    EXPECT_EQ(coordinator->homeScanOper(), QxHomeScanNotify::Cleaning);
    EXPECT_EQ(takePosts(), (QStringList{"StartCleanNotify:cleaner", "StartCleanNotify:trojan"}));
    // The mean of both pages' cleaning progress.
    broker.postProgressInfo(0.5f, QString(), cleaner.get());
    broker.postProgressInfo(1.0f, QString(), &trojan);
    EXPECT_EQ(home.take(), (QStringList{"progress 0.25 -", "progress 0.75 -"}));

    // The first end is silent; "allCleanEnd" waits for the last page.
    broker.cleanEndInfo(qint64(4096), cleaner.get());
    EXPECT_TRUE(home.take().isEmpty());
    broker.cleanEndInfo(QVariant(), &trojan);
    EXPECT_EQ(home.take(), QStringList{"allCleanEnd"});

    // A page that ends first takes its share with it: the one still cleaning
    // is the whole, and its reports beyond 1 count as 1.
    coordinator->startCleanNotify();
    takePosts();
    broker.postProgressInfo(0.5f, QString(), cleaner.get());
    broker.postProgressInfo(0.8f, QString(), &trojan);
    broker.cleanEndInfo(qint64(4096), cleaner.get());
    broker.postProgressInfo(0.9f, QString(), &trojan);
    broker.postProgressInfo(1.5f, QString(), &trojan);
    EXPECT_EQ(home.take(), (QStringList{"progress 0.25 -", "progress 0.65 -", "progress 0.9 -", "progress 1 -"}));
    broker.cleanEndInfo(QVariant(), &trojan);
    EXPECT_EQ(home.take(), QStringList{"allCleanEnd"});
    // An end of a page that is not cleaning changes nothing.
    broker.cleanEndInfo(QVariant(), &trojan);
    EXPECT_TRUE(home.take().isEmpty());
}

TEST_F(CheckupTest, CheckupWithNobodyChosenEndsAtOnce) {
    // The page that joined is not the one the flags choose, so the choice comes out empty although
    // somebody is there.
    broker.updateOperObjs(cleaner.get());
    setFlags(QxQuickScanTrojans);
    coordinator->startScanNotify();
    EXPECT_TRUE(coordinator->needOperArray().isEmpty());
    EXPECT_TRUE(takePosts().isEmpty());
    // The end is still reported, as not stopped; without it the home page would wait for a scan
    // that nobody runs.
    EXPECT_EQ(home.take(), QStringList{"progressAllEnd 0"});

    // Nobody joined at all: the same.
    QxHomeScanNotify alone(*defaults, center);
    alone.setHomeScanDelegate(&home);
    defaults->removeObjectForKey(QxKey::QuickScanFlags);
    alone.startScanNotify();
    EXPECT_EQ(home.take(), QStringList{"progressAllEnd 0"});
}

TEST_F(CheckupTest, PagesOwnOperationsAreCounted) {
    broker.startUserOper(cleaner.get());
    broker.startUserOper(cleaner.get());
    broker.userOperEnd(cleaner.get());
    // Two starts and one end: still running.
    EXPECT_EQ(coordinator->userOperCount(), 1);
    // An end that leaves something running is reported as "userStartScan" again, hence three of
    // them for two starts and one end.
    EXPECT_EQ(home.take(), (QStringList{"userStartScan", "userStartScan", "userStartScan"}));
    EXPECT_EQ(takePosts(), QStringList{"ReloadIntrodutNotify:-"});

    broker.startUserOper(&trojan);
    // The count is shared by the pages: it goes 2, 1, 0 here, and "userScanEnd" comes with the 0,
    // not with the end of the cleaner's own operations.
    broker.userOperEnd(cleaner.get());
    broker.userOperEnd(&trojan);
    EXPECT_EQ(home.take(), (QStringList{"userStartScan", "userStartScan", "userScanEnd"}));
    EXPECT_EQ(coordinator->userOperCount(), 0);

    broker.resetHomeView();
    EXPECT_EQ(home.take(), QStringList{"resetHomeViewDisplay"});
}

TEST_F(CheckupTest, ReportsFromWorkerThreadsReachTheHomePageOnTheMainThread) {
    joinBoth();
    coordinator->startScanNotify();
    takePosts();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        broker.postProgressInfo(0.5f, QString(), cleaner.get());
        broker.scanEndInfo(qint64(7), cleaner.get());
        broker.postProgressInfo(0.5f, "item", &trojan);
        broker.scanEndInfo(qint64(0), &trojan);
        done = true;
    });
    // The reports are handled on the main thread, which `join` would block, so the test waits here
    // first and joins when the worker has made its last call.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    worker.join();
    EXPECT_TRUE(home.onMain);
    // The order of the worker's calls is kept: the trojan page's 0.5 gives 0.75, so the cleaner's
    // end was counted before it. The first item is "-" because no flags are stored.
    EXPECT_EQ(home.take(), (QStringList{"progress 0.25 -", "progressEnd 7 cleaner", "progress 0.75 item",
                                        "progressEnd 0 trojan", "progressAllEnd 0"}));

    coordinator->startCleanNotify();
    done = false;
    std::thread cleaners([&] {
        broker.cleanEndInfo(qint64(7), cleaner.get());
        broker.cleanEndInfo(QVariant(), &trojan);
        done = true;
    });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    cleaners.join();
    EXPECT_TRUE(home.onMain);
    // Two ends from a worker still give a single "allCleanEnd".
    EXPECT_EQ(home.take(), QStringList{"allCleanEnd"});
}

}  // namespace
