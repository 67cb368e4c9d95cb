// The download monitor end to end inside the process: the file monitor's
// device served on a socket, downloads reported through the file-system
// scopes, the loop fetching and answering them, the quick check against a
// signature database of the fixture root, the log and the alert.

#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_device.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"
#include "QxMonitor/QxMonitor/TrojanQuickScan/QxTorjanLiteScan.h"
#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/kauth.h"
#include "platform/kernel/simulator.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/sigdb/sigdb.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Samples of kMiB + 1 bytes lie one byte above 1 MiB, to have a large file in the database besides
// the small one.
constexpr qint64 kMiB = 1048576;
constexpr pid_t kOpera = 400;

// Contents for samples and downloads alike, fixed by size and seed. Different seeds shift each
// byte by the same amount, so 'a' and 'z' differ by 25 at each position, and a clean download
// shares no byte with the sample of the same size.
QByteArray pattern(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

// Records the alerts in order, with a null result for a clean download. count takes the mutex
// because it is polled while alerts may still arrive. The tests read shown directly once the
// checks have settled.
class Alerts : public QxFileMonOperDelegate {
public:
    void showFileMonAlert(const QxFileMonItemRef& item, const QxTorjanResultItemsRef& result) override {
        // Thrown before anything is recorded, so count stays 0 for a failing delegate.
        if (fail) throw std::runtime_error("the alert window is gone");
        std::lock_guard lock(mutex);
        shown.push_back({item, result});
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return shown.size();
    }
    bool fail = false;
    std::mutex mutex;
    std::vector<std::pair<QxFileMonItemRef, QxTorjanResultItemsRef>> shown;
};

// Joins the real parts in one process: a reported download goes through the device socket to the
// monitor's loop, which answers it, has the file checked and passes the outcome to the log and the
// alerts. Each test starts the loop itself.
class FileMonOperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApp();
        qputenv("VELBRIN_KERNELHOST", "true");  // the host is served here
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }

    void SetUp() override {
        kernel.addProcess(1, 0, "/sbin/launchd");
        kernel.addProcess(kOpera, 1, "/Applications/Opera.app/Contents/MacOS/Opera");
        root.folder(QStringLiteral("/Users/tester/Library/Application Support/Velbrin"));
        root.folder(QStringLiteral("/Users/tester/Downloads"));
        // An ASSERT inside writeDatabase returns just from that function. A failure there is
        // recorded, but SetUp goes on.
        writeDatabase({{"OSX/Small.A", pattern(1000, 'a')}, {"OSX/Big.C", pattern(kMiB + 1, 'c')}});
        ASSERT_EQ(QxFileMonDrv_start(), 0);
        const QString devicePath = root.host(QStringLiteral("/dev/qxfilemondev"));
        ASSERT_EQ(server.serve(QXFM_DEVICE_NAME, devicePath.toStdString()), 0);
        link = std::make_unique<QxFileMonComm>(devicePath);
        logs = std::make_unique<QxFileMonLogsOper>(QxFileMonLogsOper::logFilePath());
        // The monitor is given references to the link and the log store, so both must outlive it.
        monitor = std::make_unique<QxFileMonOper>(*link, *logs);
        monitor->setMonOperDelegate(&alerts);
        monitor->setUserActionSink(
            [this](const std::shared_ptr<QxExperienceInfo>& action) { actions.append(action->type); });
    }

    void TearDown() override {
        // The monitor goes first, and explicitly. It holds the address of alerts and a sink that
        // appends to actions, and both are declared after it, so they would be destroyed before it
        // if this were left to the destructor.
        monitor.reset();
        link.reset();
        server.stop();
        EXPECT_EQ(QxFileMonDrv_unload(), 1);
    }

    void writeDatabase(const QList<std::pair<QString, QByteArray>>& samples) {
        QList<vb::sigdb::Entry> entries;
        for (const auto& [name, bytes] : samples) {
            // The slash in a record name would be taken for a folder, so "OSX/Small.A" is stored
            // as "OSX_Small.A". The record itself keeps the real name.
            const QString file = sampleFolder.filePath(QString(name).replace('/', '_'));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            // Closed here because the database is made from the files after the loop, when
            // buffered bytes must be on disk.
            out.close();
            entries.append({name, file});
        }
        ASSERT_TRUE(vb::sigdb::write(vb::root::productFolder() + "/trojans.sql", {}, entries));
    }

    // Opera finishes a download: the file is written, then its close is
    // reported; answers when the operation was let go.
    std::future<int> download(const QString& name, const QByteArray& bytes) {
        const QString path = "/Users/tester/Downloads/" + name;
        // The file is written below the fixture root, while the path reported to the device is the
        // one of the simulated system, without the root.
        root.file(path, bytes);
        return std::async(std::launch::async, [path] {
            const std::string text = path.toStdString();
            // A close has one path, so the source argument is 0. The text is a local of the lambda
            // and stays alive until the operation is let go.
            return kern::kauthAuthorizeFileop({kOpera, 501, "Opera"}, kern::kFileopClose, 0,
                                              reinterpret_cast<uintptr_t>(text.c_str()), kern::kFileopCloseModified);
        });
    }

    static bool allAnswered() {
        bool all = true;
        g_stat.pool_lock->lock();
        qx_filerequest* request;
        // True when each request in the pool has state 12, and so also for an empty pool. The loop
        // runs to its end without an early return, because the lock is released by hand below it.
        TAILQ_FOREACH(request, &g_stat.pool, link) all = all && request->state == 12u;
        g_stat.pool_lock->unlock();
        return all;
    }

    // Puts a limit on the wait and leaves the future unread, so the caller can still use it.
    static bool answeredSoon(std::future<int>& operation) {
        return operation.wait_for(5s) == std::future_status::ready;
    }

    // Waits for at least this many alerts and for no check to be running. More alerts would
    // satisfy it too, so the tests compare the exact number afterwards.
    bool settle(size_t alertsExpected) {
        return vb::dispatch::waitUntil(
            [&] { return alerts.count() >= alertsExpected && monitor->checksRunning() == 0; }, 10s);
    }

    FixtureRoot root;
    QTemporaryDir sampleFolder;
    kern::SimulatedKernel kernel;
    kern::DeviceServer server{getuid()};
    std::unique_ptr<QxFileMonComm> link;
    std::unique_ptr<QxFileMonLogsOper> logs;
    std::unique_ptr<QxFileMonOper> monitor;
    Alerts alerts;
    QList<qint64> actions;  // usage actions, by type
};

// The first download is settled before the second begins, which fixes the order: index 0 is the
// trojan and index 1 the clean file, in the alerts and in the log.
TEST_F(FileMonOperTest, CheckedDownloadsAreLoggedAndAlerted) {
    ASSERT_TRUE(monitor->startRunFileMon());
    auto trojan = download("small.zip", pattern(1000, 'a'));
    ASSERT_TRUE(answeredSoon(trojan)) << "answered at once";
    ASSERT_TRUE(settle(1));
    auto clean = download("clean.zip", pattern(1000, 'z'));
    ASSERT_TRUE(answeredSoon(clean));
    ASSERT_TRUE(settle(2));

    ASSERT_EQ(alerts.shown.size(), 2u);
    const auto& [hitItem, hit] = alerts.shown[0];
    EXPECT_EQ(hitItem->dstPath, "/Users/tester/Downloads/small.zip");
    EXPECT_EQ(hitItem->processName, "Opera");
    // The fixture root has no Opera.app, so the path of the executable is not shortened to its
    // bundle.
    EXPECT_EQ(hitItem->appPath, "/Applications/Opera.app/Contents/MacOS/Opera") << "no bundle in the root";
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->path(), "/Users/tester/Downloads/small.zip");
    EXPECT_EQ(hit->torjanItem()->name(), "OSX/Small.A");
    EXPECT_EQ(alerts.shown[1].second, nullptr) << "clean";

    const auto entries = logs->fileMonLogsArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->trojanName, "OSX/Small.A");
    EXPECT_EQ(entries[0]->processName, "Opera");
    EXPECT_TRUE(entries[1]->trojanName.isNull());
    // Two checks were made but the records were loaded once.
    EXPECT_EQ(monitor->liteScan().loads(), 1) << "the records are kept between checks";
    EXPECT_EQ(actions, QList<qint64>({13, 13})) << "one usage action per checked download";
}

// A download named by bytes that are not valid UTF-8 is checked as that file,
// and its log entry names it exactly after a save and a reading back.
TEST_F(FileMonOperTest, ADownloadIsCheckedByItsNamesBytes) {
    ASSERT_TRUE(monitor->startRunFileMon());
    // The name begins with the three bytes of a UTF-8 byte order mark, which a decoder may drop,
    // followed by 0xff, which is not valid UTF-8. The literal is split because the "e" of "evil"
    // would otherwise be read as another digit of the \xff escape.
    const QByteArray path =
        "/Users/tester/Downloads/\xef\xbb\xbf\xff"
        "evil.zip";
    // "/Users/tester/Downloads" has 23 characters, so mid(23) leaves the slash and the raw name.
    // They are appended as bytes to the host's folder, and fopen takes them without any conversion
    // to text.
    const QByteArray host = vb::encodeHostName(root.host("/Users/tester/Downloads")) + path.mid(23);
    FILE* out = std::fopen(host.constData(), "wb");
    ASSERT_TRUE(out);
    const QByteArray bytes = pattern(1000, 'a');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fclose(out);
    auto trojan = std::async(std::launch::async, [path] {
        return kern::kauthAuthorizeFileop({kOpera, 501, "Opera"}, kern::kFileopClose, 0,
                                          reinterpret_cast<uintptr_t>(path.constData()), kern::kFileopCloseModified);
    });
    ASSERT_TRUE(answeredSoon(trojan));
    ASSERT_TRUE(settle(1));
    ::unlink(host.constData());
    ASSERT_EQ(alerts.shown.size(), 1u);
    ASSERT_TRUE(alerts.shown[0].second) << "the trojan is found";
    // Compared as bytes: text that merely looks alike would not show that the odd bytes survived.
    EXPECT_EQ(vb::encodeHostName(alerts.shown[0].second->path()), path);
    logs->saveFileMonToDisk();
    // A second store reads the saved file, so the name has passed through the file format and not
    // just through memory.
    QxFileMonLogsOper reread(QxFileMonLogsOper::logFilePath());
    const auto entries = reread.fileMonLogsArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(vb::encodeHostName(entries[0]->filePath), path);
}

TEST_F(FileMonOperTest, WhatIsNotChecked) {
    ASSERT_TRUE(monitor->startRunFileMon());
    auto empty = download("empty.dmg", QByteArray());
    ASSERT_TRUE(answeredSoon(empty)) << "a 0-byte download is answered";
    // The listener for writes is switched on so that the next call makes a request of another kind
    // for the loop.
    qx_set_vnode_active(1);
    kern::kauthAuthorizeVnode({kOpera, 0, "installer"}, kern::kVnodeWriteData,
                              {"/Library/LaunchAgents/x.plist", kern::kVreg}, nullptr);
    // One byte over 1 MiB like the sample of OSX/Big.C, but filled from 'x' instead of 'c'. The
    // size alone must not make it a hit.
    auto bigOther = download("big.bin", pattern(kMiB + 1, 'x'));  // the size of a record, another head
    ASSERT_TRUE(answeredSoon(bigOther));
    ASSERT_TRUE(settle(1));
    // The launch-folder write has no future to wait for, so its answer is looked up in the pool.
    EXPECT_TRUE(vb::dispatch::waitUntil([] { return allAnswered(); }, 5s)) << "the launch-folder write too";
    EXPECT_EQ(alerts.shown.size(), 1u) << "only the non-empty download was checked";
    EXPECT_EQ(alerts.shown[0].second, nullptr) << "the head digest differs";
    EXPECT_EQ(actions.size(), 1) << "only the checked download counts as a use";

    // Stopping pauses the loop and switches the download listener off, but keeps the loop for a
    // later start.
    EXPECT_TRUE(monitor->stopRunFileMon());
    EXPECT_TRUE(monitor->isLoopThreadPause());
    EXPECT_EQ(g_stat.fileop_active.load(), 0) << "paused: the download listener is off";
    // Stands for a download already under way when the listener went off. The paused loop must
    // still answer it, or the process that made it would stay blocked.
    qx_set_fileop_active(1);  // one that comes all the same
    auto paused = download("paused.zip", pattern(1000, 'a'));
    ASSERT_TRUE(answeredSoon(paused)) << "answered while paused";
    // One alert is already there from before the pause, so this waits only for running checks. The
    // counts below then show that no second check took place.
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(alerts.count(), 1u) << "and not checked";
    EXPECT_EQ(logs->logsFileCount(), 1);

    ASSERT_TRUE(monitor->startRunFileMon()) << "resumes";
    EXPECT_FALSE(monitor->isLoopThreadPause());
    EXPECT_EQ(g_stat.fileop_active.load(), 1);
}

TEST_F(FileMonOperTest, RecordsReloadWhenADatabaseChanges) {
    // A scan of its own, without the monitor, so that loads counts the checks of this test alone.
    QxTorjanLiteScan scan;
    root.file("/Users/tester/Downloads/new.zip", pattern(2000, 'n'));
    EXPECT_EQ(scan.checkTorjan("/Users/tester/Downloads/new.zip"), nullptr);
    EXPECT_EQ(scan.checkTorjan("/Users/tester/Downloads/new.zip"), nullptr);
    // Two checks without a hit share one load: finding nothing does not make the records be read
    // again.
    EXPECT_EQ(scan.loads(), 1);
    writeDatabase({{"OSX/New.N", pattern(2000, 'n')}});
    // A rewrite within the file time's granularity looks the same but for
    // its contents: give the new database a later time.
    QFile database(vb::root::productFolder() + "/trojans.sql");
    // The file time can be set only on an open file, hence the reopening.
    ASSERT_TRUE(database.open(QIODevice::ReadWrite));
    ASSERT_TRUE(database.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    database.close();
    const auto hit = scan.checkTorjan("/Users/tester/Downloads/new.zip");
    ASSERT_NE(hit, nullptr) << "the new database is read";
    EXPECT_EQ(scan.loads(), 2);
    // A device is not a file to be checked and gives null, as a clean file does.
    EXPECT_EQ(scan.checkTorjan("/dev/null"), nullptr);
}

TEST_F(FileMonOperTest, RemovesAFile) {
    // The host path is kept for the check, while removeFile gets the path of the simulated system
    // and has to find the file under the root.
    const QString file = root.file("/Users/tester/Downloads/evil.zip", pattern(10, 'e'));
    monitor->removeFile("/Users/tester/Downloads/evil.zip");
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(FileMonOperTest, AFailingDelegateIsDropped) {
    alerts.fail = true;
    ASSERT_TRUE(monitor->startRunFileMon());
    auto trojan = download("small.zip", pattern(1000, 'a'));
    ASSERT_TRUE(answeredSoon(trojan));
    // settle cannot be used here: a failing delegate records no alert, so the count would never
    // reach 1. The log entry shows that the hit is kept although the alert failed.
    ASSERT_TRUE(
        vb::dispatch::waitUntil([&] { return logs->logsFileCount() == 1 && monitor->checksRunning() == 0; }, 10s));
    EXPECT_EQ(monitor->monOperDelegate(), nullptr);
}

TEST_F(FileMonOperTest, StartReleaseAndStartAgain) {
    // Holds the device first, so that the monitor's start fails at the opening. No loop may be
    // left running after such a start.
    QxFileMonComm other(root.host(QStringLiteral("/dev/qxfilemondev")));
    ASSERT_TRUE(other.initFileMonitor());
    EXPECT_FALSE(monitor->startRunFileMon()) << "the device is held elsewhere";
    EXPECT_FALSE(monitor->isLoopRunning());
    other.releaseHandle();

    ASSERT_TRUE(monitor->startRunFileMon());
    EXPECT_TRUE(monitor->isLoopRunning());
    // Unlike stopRunFileMon, which pauses, this closes the device and ends the loop. The loop ends
    // on its own thread, so the test waits before it looks at the handles.
    monitor->releaseHandle();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !monitor->isLoopRunning(); }, 5s)) << "the loop ends";
    EXPECT_EQ(qxfm::g_nopen_handles.load(), 0);

    ASSERT_TRUE(monitor->startRunFileMon()) << "a new loop on a reopened device";
    EXPECT_TRUE(monitor->isLoopRunning());
    // A running flag alone would not show that the new loop is joined to the reopened device, so
    // one download is taken all the way through.
    auto later = download("small.zip", pattern(1000, 'a'));
    ASSERT_TRUE(answeredSoon(later));
    ASSERT_TRUE(settle(1));
}

}  // namespace
}  // namespace vb::test
