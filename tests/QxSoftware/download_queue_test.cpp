// The installable record's download and install states, the download and
// install queues and the pause flag, over a scripted download service, a
// scripted installer and the manual clock.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAppLeftMonitor.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/QxSoftware/scripted_download.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;
using State = QxInstallSoft::DownState;
using Install = QxInstallSoft::InstallState;

namespace {

// Runs the real record, download queue and install queue with the two outer ends scripted:
// DownloadScript supplies services that the test finishes or fails by hand, and the installer is a
// lambda that notes its call. A record goes from startDownload() through a service to a finished
// file, then into the install queue and the installer's worker. The manual clock drives the
// queues' passes. The root and the clock are declared before the store and the queues because
// members are built in that order.
class DownloadQueueTest : public ::testing::Test, public vb::test::DownloadScript {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        QxInstallSoft::setUsageSender([this] { ++usageActions; });
        QxInstallSoft::setInstaller([this](const QString& bundle, const QString& file) {
            installed.append(bundle + " <- " + file);
            return installSucceeds;
        });
        posts.observe();
    }
    // Both hooks are static and their lambdas point into this fixture, so they are emptied before
    // it is destroyed.
    void TearDown() override {
        QxInstallSoft::setInstaller({});
        QxInstallSoft::setUsageSender({});
    }

    // The offered version 1.1 differs from the installed 1.0, and the link's last part gives the
    // file its name: "Mail" downloads to Mail-1.1.zip.
    QxInstallSoftRef record(const QString& name) {
        auto soft = std::make_shared<QxInstallSoft>();
        soft->setAppName(name);
        soft->setBundleID("com.example." + name.toLower());
        soft->setVersion("1.0");
        soft->setLatestVersion("1.1");
        soft->setBundlePath("/Applications/" + name + ".app");
        soft->setDownLink("https://dl.example.com/files/" + name + "-1.1.zip");
        return soft;
    }

    // Lets the installation's worker hand its end back to the main thread.
    void settleInstall(const QxInstallSoftRef& soft) {
        // The end arrives through the main event loop, which a plain sleep would not run. A failed
        // assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !soft->installing(); }, 10s)) << "installation never ended";
    }

    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    QxConfigManager store{root.host("~/Library/Preferences/com.velbrin.software.config.plist")};
    vb::UserDefaults defaults{"com.velbrin.tarvon", {}};
    QxDownHelper downloads{true};
    QxInstallHelper installs{true};
    QxDownFileManger files{&store, &defaults, QxWebDataCache(root.host("~/icons")), true};
    vb::test::InstallSoftPosts posts;
    QStringList installed;
    bool installSucceeds = true;
    int usageActions = 0;
};

// One line of the state table: the state to set up, the call, then what must hold afterwards. The
// posts field says whether the call itself sent a change.
struct Row {
    const char* name;
    State from;
    Install fromInstall;
    void (QxInstallSoft::*operation)();
    State to;
    Install toInstall;
    bool posts;
    bool serviceRuns;  // a download service runs afterwards
};

// The state table, one operation from each state. The queue is kept full by
// five running downloads, so a queued record stays waiting.
TEST_F(DownloadQueueTest, EachOperationMovesTheRecordAsTheStateTableSays) {
    // With all five slots taken, startDownload() on an idle record can only queue it, which makes
    // "waiting" a stable result.
    for (int i = 0; i < 5; ++i) record("Busy" + QString::number(i))->startDownload();
    ASSERT_EQ(running().size(), 5u);

    // Rules that the rows fix: waitDownload() and startDownload() put the install state back to
    // Idle even when the download state does not move, while stopDownload() leaves it alone.
    // Joining the queue posts nothing; a real start, a stop and a clean do. stopDownload() marks
    // even an idle record as stopped. resetDownloadStatus() clears flags only, so the service goes
    // on running under an Idle state; resetInstallStatus() touches the install side alone.
    const Row rows[] = {
        {"idle wait", State::Idle, Install::Failed, &QxInstallSoft::waitDownload, State::Waiting, Install::Idle, false,
         false},
        {"failed wait", State::Failed, Install::Idle, &QxInstallSoft::waitDownload, State::Waiting, Install::Idle,
         false, false},
        {"finished wait", State::Finish, Install::Finish, &QxInstallSoft::waitDownload, State::Waiting, Install::Idle,
         false, false},
        {"stopped wait", State::Stop, Install::Idle, &QxInstallSoft::waitDownload, State::Waiting, Install::Idle, false,
         false},
        {"waiting wait", State::Waiting, Install::Waiting, &QxInstallSoft::waitDownload, State::Waiting, Install::Idle,
         false, false},
        {"idle start", State::Idle, Install::Idle, &QxInstallSoft::startDownload, State::Waiting, Install::Idle, false,
         false},
        {"failed start", State::Failed, Install::Failed, &QxInstallSoft::startDownload, State::Waiting, Install::Idle,
         false, false},
        {"finished start", State::Finish, Install::Idle, &QxInstallSoft::startDownload, State::Waiting, Install::Idle,
         false, false},
        {"stopped start", State::Stop, Install::Idle, &QxInstallSoft::startDownload, State::Waiting, Install::Idle,
         false, false},
        {"waiting start", State::Waiting, Install::Finish, &QxInstallSoft::startDownload, State::Downloading,
         Install::Idle, true, true},
        {"downloading wait", State::Downloading, Install::Failed, &QxInstallSoft::waitDownload, State::Downloading,
         Install::Idle, false, true},
        {"downloading start", State::Downloading, Install::Failed, &QxInstallSoft::startDownload, State::Downloading,
         Install::Idle, false, true},
        {"idle stop", State::Idle, Install::Failed, &QxInstallSoft::stopDownload, State::Stop, Install::Failed, true,
         false},
        {"waiting stop", State::Waiting, Install::Idle, &QxInstallSoft::stopDownload, State::Stop, Install::Idle, true,
         false},
        {"downloading stop", State::Downloading, Install::Idle, &QxInstallSoft::stopDownload, State::Stop,
         Install::Idle, true, false},
        {"finished clean", State::Finish, Install::Failed, &QxInstallSoft::cleanDownload, State::Idle, Install::Idle,
         true, false},
        {"downloading clean", State::Downloading, Install::Idle, &QxInstallSoft::cleanDownload, State::Idle,
         Install::Idle, true, false},
        {"downloading reset", State::Downloading, Install::Failed, &QxInstallSoft::resetDownloadStatus, State::Idle,
         Install::Failed, false, true},
        {"finished reset install", State::Finish, Install::Failed, &QxInstallSoft::resetInstallStatus, State::Finish,
         Install::Idle, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QxInstallSoftRef soft = record("Row");
        if (row.from == State::Downloading) {
            // A real running download: waiting, then started by the call the queue makes.
            soft->setDownWaiting(true);
            // A waiting record starts without regard to the limit of five; an idle one would only
            // join the queue.
            soft->startDownload();
            ASSERT_TRUE(soft->hasDownloader());
        }
        switch (row.from) {
        case State::Waiting: soft->setDownWaiting(true); break;
        case State::Failed: soft->setDownFailed(true); break;
        case State::Finish: soft->setDownFinish(true); break;
        case State::Stop: soft->setDownStop(true); break;
        default: break;
        }
        // This comes after the start above, because startDownload() sets the install state back to
        // Idle and would wipe it.
        switch (row.fromInstall) {
        case Install::Waiting: soft->setInstallWaiting(true); break;
        case Install::Failed: soft->setInstallFailed(true); break;
        case Install::Finish: soft->setInstallFinish(true); break;
        default: break;
        }
        soft->setDownloadSpeed(5);
        const int before = posts.countFor(soft.get());
        ((*soft).*row.operation)();
        EXPECT_EQ(soft->downState(), row.to);
        EXPECT_EQ(soft->installState(), row.toInstall);
        // The flags add up as 0 or 1 each. A sum of 1 shows that the old flag was cleared when the
        // new one was set; the state getter alone could hide two set flags.
        const int downFlags =
            soft->downWaiting() + soft->downloading() + soft->downFailed() + soft->downFinish() + soft->downStop();
        const int installFlags =
            soft->installWaiting() + soft->installing() + soft->installFailed() + soft->installFinish();
        EXPECT_EQ(downFlags, row.to == State::Idle ? 0 : 1);
        EXPECT_EQ(installFlags, row.toInstall == Install::Idle ? 0 : 1);
        EXPECT_EQ(posts.countFor(soft.get()) > before, row.posts);
        EXPECT_EQ(soft->hasDownloader(), row.serviceRuns);
        if (row.to != State::Downloading && row.operation != &QxInstallSoft::resetInstallStatus) {
            EXPECT_EQ(soft->downloadSpeed(), 0) << "the speed goes with the download flags";
        }
        // Rows that end waiting or downloading are stopped, so the next record of the same name
        // starts without them.
        soft->stopDownload();
    }
    EXPECT_EQ(installed, QStringList{}) << "nothing here finishes a download";
}

TEST_F(DownloadQueueTest, FiveDownloadsRunAndTheSixthStartsAtThePassAfterOneEnded) {
    QList<QxInstallSoftRef> softs;
    for (int i = 0; i < 6; ++i) {
        softs.append(record("App" + QString::number(i)));
        softs.last()->startDownload();
        // Slots free at the call are used at once: 0 to 4 run, 5 waits for a pass.
        EXPECT_EQ(softs.last()->downloading(), i < 5) << i;
    }
    EXPECT_TRUE(softs[5]->downWaiting());
    clock->advanceSeconds(2.1);
    EXPECT_TRUE(softs[5]->downWaiting()) << "five still run";

    // One finishes: the record leaves the queue and the sixth starts only at the next pass.
    ScriptedDownload* first = serviceOf(softs[0].get());
    ASSERT_NE(first, nullptr);
    first->finishWith(QByteArray(100, 'z'));
    EXPECT_TRUE(softs[0]->downFinish());
    EXPECT_TRUE(softs[5]->downWaiting());
    clock->advanceSeconds(2.0);
    EXPECT_TRUE(softs[5]->downloading());
    EXPECT_FALSE(downloads.downTaskArray().contains(softs[0]));
    // Running records stay in the queue's list with the waiting ones; only the ended one is gone,
    // leaving App1 to App5.
    EXPECT_EQ(downloads.downTaskArray().size(), 5);

    // A waiting record that is stopped leaves at the next pass without starting.
    const QxInstallSoftRef seventh = record("App6");
    seventh->startDownload();
    ASSERT_TRUE(seventh->downWaiting());
    seventh->stopDownload();
    EXPECT_TRUE(seventh->downStop());
    // Frees a slot. Without it the queue would be full, and the seventh would stay out whether or
    // not its stop was respected.
    serviceOf(softs[1].get())->failWith({"http", 404, "Not Found"}, {});
    clock->advanceSeconds(2.0);
    EXPECT_TRUE(seventh->downStop());
    EXPECT_FALSE(seventh->hasDownloader());
    EXPECT_FALSE(downloads.downTaskArray().contains(seventh));

    // startDownload on a waiting record starts it at once, queue or not.
    const QxInstallSoftRef direct = record("Direct");
    direct->setDownWaiting(true);
    direct->startDownload();
    EXPECT_TRUE(direct->downloading());
    EXPECT_TRUE(direct->hasDownloader());
}

TEST_F(DownloadQueueTest, AStartedDownloadWritesIntoTheDownloadFolderUnderAFreeName) {
    const QxInstallSoftRef soft = record("Mail");
    soft->startDownload();
    ScriptedDownload* service = serviceOf(soft.get());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->url().toString(), soft->downLink());
    // The service is given the real path on the host, while the record keeps the path as the
    // user's account sees it, /Users/tester/Downloads.
    EXPECT_EQ(service->filePath(), root.host("~/Downloads"));
    EXPECT_TRUE(service->usesFreeName());
    // Known before the first byte: the chosen free name with .part behind it, set before begin()
    // is called.
    EXPECT_EQ(soft->tempFilePath(), "/Users/tester/Downloads/Mail-1.1.zip.part");

    service->begin(1000);
    EXPECT_EQ(soft->downFileSize(), 1000u);
    service->progress(0.25, 4096);
    EXPECT_TRUE(soft->downloading());
    EXPECT_DOUBLE_EQ(soft->downloadProgress(), 0.25);
    EXPECT_DOUBLE_EQ(soft->downloadSpeed(), 4096);

    // Stopped: the partial file stays, and the next start continues it.
    root.file("~/Downloads/Mail-1.1.zip.part", QByteArray(300, 'p'));
    const int stopsBefore = stops();
    soft->stopDownload();
    EXPECT_TRUE(soft->downStop());
    EXPECT_EQ(stops(), stopsBefore + 1) << "the service was told to stop";
    EXPECT_EQ(serviceOf(soft.get()), nullptr);
    soft->startDownload();
    ScriptedDownload* again = serviceOf(soft.get());
    ASSERT_NE(again, nullptr);
    // The service is handed the final name, without .part, and here a partial file of 300 bytes
    // lies beside it.
    EXPECT_EQ(again->continuedPath(), root.host("~/Downloads/Mail-1.1.zip"));

    // A link in the download folder is never taken for a partial file to go on with.
    soft->stopDownload();
    // The real partial file goes first, so that a link leading out of the folder can take its
    // name.
    QFile::remove(root.host("~/Downloads/Mail-1.1.zip.part"));
    root.symlink("~/Downloads/Mail-1.1.zip.part", root.host("~/elsewhere.part"));
    soft->startDownload();
    EXPECT_EQ(serviceOf(soft.get())->continuedPath(), QString());
}

TEST_F(DownloadQueueTest, AFailureIsAFinishedDownloadOnlyWithTheWholeAnnouncedFile) {
    struct Case {
        const char* name;
        qint64 announced;  // -1: no size announced
        int written;       // bytes at the destination; -1: nothing there
        bool finished;
    };
    // The file counts as whole only if its size equals the announced one: 500 of 500 passes, 499
    // and 501 fail, and 500 bytes without an announced size cannot be judged, so they fail too.
    const Case cases[] = {
        {"whole file of the announced size", 500, 500, true},
        {"short file", 500, 499, false},
        {"longer file", 500, 501, false},
        {"no size announced", -1, 500, false},
        {"nothing written", 500, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QxInstallSoftRef soft = record("Fail");
        soft->startDownload();
        ScriptedDownload* service = serviceOf(soft.get());
        ASSERT_NE(service, nullptr);
        if (c.announced >= 0) service->begin(c.announced);
        // Left-over partial bytes let the failed cases show that both files are deleted.
        root.file("~/Downloads/Fail-1.1.zip.part", QByteArray(10, 'p'));
        const QString destination = root.host("~/Downloads/Fail-1.1.zip");
        service->failWith({"http", -1, "connection lost"},
                          c.written >= 0 ? std::optional(QByteArray(c.written, 'x')) : std::nullopt);
        EXPECT_EQ(soft->downFinish(), c.finished);
        EXPECT_EQ(soft->downFailed(), !c.finished);
        EXPECT_FALSE(soft->hasDownloader());
        if (c.finished) {
            EXPECT_EQ(soft->downFilePath(), "/Users/tester/Downloads/Fail-1.1.zip");
            EXPECT_DOUBLE_EQ(soft->downloadProgress(), 1.0);
            EXPECT_EQ(soft->downDate(), clock->now());
            // A failure with the whole file takes the same way as a normal end: path, date, full
            // progress and then the installation.
            EXPECT_TRUE(soft->installing()) << "the installation was queued and started";
            settleInstall(soft);
            EXPECT_TRUE(soft->installFinish());
            EXPECT_TRUE(QFileInfo::exists(destination));
        } else {
            EXPECT_FALSE(QFileInfo::exists(destination)) << "a failed download leaves no file";
            EXPECT_FALSE(QFileInfo::exists(destination + ".part"));
            ASSERT_TRUE(soft->downError());
            EXPECT_EQ(soft->downError()->message, "connection lost");
            EXPECT_DOUBLE_EQ(soft->downloadProgress(), 0);
            EXPECT_EQ(soft->installState(), Install::Idle);
        }
        // Every case uses the same file name. Removing what the case left keeps Fail-1.1.zip free,
        // so the next download gets that name and not another.
        soft->cleanDownload();
        QFile::remove(destination + ".part");
        clock->advanceSeconds(2.0);
    }
    EXPECT_EQ(installed, QStringList{"/Applications/Fail.app <- /Users/tester/Downloads/Fail-1.1.zip"});
}

// Walks the sources from the last to the first: the bundle's 777 serves while there is no path, no
// file or an empty file; a file's 1234 bytes come before it; a size set on the record, 99, beats
// both.
TEST_F(DownloadQueueTest, TheFileSizeComesFromTheStoreTheFileOrTheBundle) {
    const QxInstallSoftRef soft = record("Size");
    soft->setBundleSize(777);
    EXPECT_EQ(soft->downFileSize(), 777u) << "no path: the bundle's size";
    soft->setDownFilePath("/Users/tester/Downloads/Size.zip");
    EXPECT_EQ(soft->downFileSize(), 777u) << "no file there";
    root.file("~/Downloads/Size.zip", qint64(0));
    EXPECT_EQ(soft->downFileSize(), 777u) << "an empty file";
    root.file("~/Downloads/Size.zip", qint64(1234));
    EXPECT_EQ(soft->downFileSize(), 1234u);
    soft->setDownFileSize(99);
    EXPECT_EQ(soft->downFileSize(), 99u);
}

TEST_F(DownloadQueueTest, CleanDownloadDeletesBothFilesOnlyInsideTheDownloadFolder) {
    const QxInstallSoftRef soft = record("Clean");
    soft->setDownFinish(true);
    soft->setInstallFailed(true);
    soft->setDownloadProgress(1);
    soft->setDownFilePath("/Users/tester/Downloads/Clean.zip");
    soft->setTempFilePath("/Users/tester/Downloads/Clean.zip.part");
    const QString file = root.file("~/Downloads/Clean.zip", qint64(10));
    const QString partial = root.file("~/Downloads/Clean.zip.part", qint64(5));
    soft->cleanDownload();
    EXPECT_EQ(soft->downState(), State::Idle);
    EXPECT_EQ(soft->installState(), Install::Idle);
    EXPECT_DOUBLE_EQ(soft->downloadProgress(), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(partial));
    // The paths are kept after cleaning; only the files, the states and the progress go.
    EXPECT_EQ(soft->downFilePath(), "/Users/tester/Downloads/Clean.zip");
    EXPECT_EQ(soft->tempFilePath(), "/Users/tester/Downloads/Clean.zip.part");

    // Paths that leave the folder, or pass through a link out of it, delete nothing.
    const QString outside = root.file("~/Documents/Keep.zip", qint64(10));
    root.symlink("~/Downloads/Linked", root.host("~/Documents"));
    root.symlink("~/Downloads/Keep-link.zip", outside);
    // The last three all begin with the download folder's path, so comparing the beginning is not
    // enough: one climbs out with "..", one passes through a linked folder, and one is itself a
    // link. Each leads to the same Keep.zip.
    const QString cases[] = {"/Users/tester/Documents/Keep.zip", "/Users/tester/Downloads/../Documents/Keep.zip",
                             "/Users/tester/Downloads/Linked/Keep.zip", "/Users/tester/Downloads/Keep-link.zip"};
    for (const QString& path : cases) {
        soft->setDownFilePath(path);
        soft->cleanDownload();
        EXPECT_TRUE(QFileInfo::exists(outside)) << path.toStdString();
    }
    // Not even the link is removed, though it lies inside the folder.
    EXPECT_TRUE(QFileInfo(root.host("~/Downloads/Keep-link.zip")).isSymLink());
}

TEST_F(DownloadQueueTest, OneInstallationAtATimeAndThePauseFlagOutlastsItByThreeSeconds) {
    // The monitor is shared by the whole process, so a pause left by an earlier test must be
    // cleared first.
    auto& pause = qxsoftware::QxAppLeftMonitor::sharedMonitor();
    pause.reSetCurStat();
    std::atomic<bool> release{false};
    // Replaces the fixture's installer. It runs on a worker and holds the first installation open
    // until release is set, which lets the test look at the queue meanwhile. It refers to locals
    // of this test, so both installations must end before the test returns.
    QxInstallSoft::setInstaller([&](const QString&, const QString& file) {
        while (!release) std::this_thread::sleep_for(1ms);
        // The worker writes the list and the test reads it only after settleInstall() saw the end,
        // so the two do not meet.
        installed.append(file);
        return !file.contains("Bad");
    });
    const QxInstallSoftRef good = record("Good"), bad = record("Bad");
    good->setDownFilePath("/Users/tester/Downloads/Good.zip");
    bad->setDownFilePath("/Users/tester/Downloads/Bad.zip");
    good->install();
    bad->install();
    EXPECT_TRUE(good->installing());
    EXPECT_TRUE(bad->installWaiting());
    EXPECT_TRUE(pause.isPausedMonitor());
    EXPECT_EQ(usageActions, 1);

    // The flag stays set, so the second installation, started by a later pass, ends without being
    // held.
    release = true;
    settleInstall(good);
    EXPECT_TRUE(good->installFinish());
    EXPECT_EQ(good->version(), "1.1") << "the installed version is the offered one";
    EXPECT_TRUE(bad->installWaiting()) << "the second starts at the next pass";
    EXPECT_TRUE(pause.isPausedMonitor());
    clock->advanceSeconds(2.0);
    EXPECT_TRUE(pause.isPausedMonitor()) << "a new installation within 3 s keeps the flag";
    EXPECT_TRUE(bad->installing());
    settleInstall(bad);
    EXPECT_TRUE(bad->installFailed());
    EXPECT_EQ(bad->version(), "1.0");
    EXPECT_EQ(installed, QStringList({"/Users/tester/Downloads/Good.zip", "/Users/tester/Downloads/Bad.zip"}));

    // The clearing armed by the first end was cancelled; the second's clears it 3 s after it.
    clock->advanceSeconds(2.0);
    EXPECT_TRUE(pause.isPausedMonitor());
    clock->advanceSeconds(1.0);
    EXPECT_FALSE(pause.isPausedMonitor());
    EXPECT_FALSE(installs.installTaskArray().contains(good));
}

}  // namespace
