// The disk page with fixture volume and speed readings: size and speed texts,
// the boot volume first, rows reused by path and dropped when their volume
// goes, the heights, the tool buttons with and without external volumes, the
// speed marks and the peak, a refused eject, Disk Utility started once and
// then brought forward, and pictures of the page with an
// internal volume and with an external one (tests/references/stat/disk).

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QThread>

#include "QxController/QxProgressBar.h"
#include "VelbrinTarvonZd/QxStat/QxDiskMonitorController.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"
#include "platform/workspace/volumes.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// Builds volume records and posts them, or a pair of speeds, to a disk page, then checks its rows,
// texts, buttons and marks. The volumes helper replaces the whole list with each post, so a volume
// left out of the next call counts as gone. The page lies in a shown window because its speed
// marks stop pulsing once it is taken out of one. Ejects and the start of Disk Utility run against
// recorders, and refusals are collected in alerts.
QxVolumeInfoRef volume(const QString& name, const QString& path, bool internal, quint64 total, quint64 free,
                       bool ejectable = false, const QString& device = QStringLiteral("/dev/sda1")) {
    auto v = std::make_shared<QxVolumeInfo>();
    v->volName = name;
    v->volPath = path;
    v->devName = device;
    v->totalBytes = total;
    v->freeBytes = free;
    v->internalDevice = internal;
    v->ejectable = ejectable;
    return v;
}

class StatDiskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    // The look is installed before the page loads its view. Alerts go to a list, so that a refused
    // eject can be checked without a dialog.
    void SetUp() override {
        vb::ui::look::install();
        page = std::make_unique<QxDiskMonitorController>(&center);
        page->loadView();
        page->setShowAlert([this](const QString& error) { alerts << error; });
        window =
            new vb::ui::Window(QRectF(QPointF(100, 100), page->view()->frame().size()), vb::ui::BorderlessWindowMask);
        window->contentView()->addSubview(page->view());
        window->show();
    }
    void TearDown() override {
        // Deleting a Qt parent deletes its children, so the view is taken out of the window first;
        // the page still refers to it and is destroyed later, with the fixture. Doing this twice
        // does no harm, as after the speed test, which detaches the view itself.
        page->view()->setParent(nullptr);
        delete window;
    }
    // Volumes travel as archived values in a list, in the order given, which lets a test post the
    // boot volume in second place.
    void volumes(const QList<QxVolumeInfoRef>& list) {
        QVariantList values;
        for (const auto& v : list) values << vb::archivableValue(v);
        center.postNotificationName(QStringLiteral("kDiskUsageInfoNotifiaction"), nullptr,
                                    {{QStringLiteral("object"), values}});
    }
    // The pair is read first, then write, in bytes per second: 2048 * 1024 is shown as 2.0 MB/s.
    void speeds(double read, double write) {
        center.postNotificationName(QStringLiteral("kDiskSpeedInfoNotifiaction"), nullptr,
                                    {{QStringLiteral("object"), QVariantList{read, write}}});
    }
    QStringList rowNames(const std::vector<std::unique_ptr<QxDiskItemController>>& rows) const {
        QStringList names;
        for (const auto& row : rows) names << row->currentVolume()->volName;
        return names;
    }

    vb::NotificationCenter center;
    vb::test::FixtureRoot root;
    std::unique_ptr<QxDiskMonitorController> page;
    vb::ui::Window* window = nullptr;
    QStringList alerts;
};

TEST(StatDiskTextsTest, DecimalSizesAndSpeeds) {
    // The unit is chosen before rounding: 999999999 is below 1000000000, so it stays in MB, and
    // 999.999999 rounds to 1000.0.
    EXPECT_EQ(QxDiskMonitorController::getDiskSizeTextInt(999999999ull), "1000.0MB");
    EXPECT_EQ(QxDiskMonitorController::getDiskSizeTextInt(1500000000ull), "1.5GB");
    // The argument is in KB/s and the step is 1024, unlike the decimal sizes: 1000 stays in KB,
    // while 1024.5 / 1024 rounds to 1.0 MB.
    EXPECT_EQ(QxDiskMonitorController::speedText(1000), "1000.0 KB/s");
    EXPECT_EQ(QxDiskMonitorController::speedText(1024.5), "1.0 MB/s");
}

TEST_F(StatDiskTest, BootVolumeFirstRowsReusedByPathAndTheToolButtons) {
    const quint64 g = 1000000000ull;
    // The boot volume is posted second and must still come first. The nameless one is external,
    // and since it gets no row, the tools below keep the look they have without external volumes.
    volumes({volume("data", "/data", true, 100 * g, 40 * g, false, "/dev/sdb1"),
             volume("/", "/", true, 500 * g, 125 * g, false, "/dev/sda2"),
             volume("", "/media/nameless", false, g, g, true)});
    EXPECT_EQ(rowNames(page->internalItemArray()), (QStringList{"/", "data"}));
    EXPECT_TRUE(page->otherItemArray().empty()) << "an external volume without a name gets no row";
    EXPECT_EQ(page->diskNameText()->text(), "/");
    EXPECT_EQ(page->diskInfoText()->text(), "/dev/sda2");
    // Used space is total less free: 500 - 125 = 375 GB, and 375 / 500 gives the bar's 0.75.
    EXPECT_EQ(page->usageTextField()->text(), "375.0GB");
    EXPECT_EQ(page->freeTextField()->text(), "125.0GB");
    EXPECT_FLOAT_EQ(page->diskBar()->percentage(), 0.75f);
    // The first row is 24 higher than the next and is the one that shows its head view.
    EXPECT_EQ(page->internalItemArray()[0]->view()->frame().height(), 95);
    EXPECT_EQ(page->internalItemArray()[1]->view()->frame().height(), 71);
    EXPECT_FALSE(page->internalItemArray()[0]->headView()->isHidden());
    EXPECT_TRUE(page->internalItemArray()[1]->headView()->isHidden());
    EXPECT_TRUE(page->edjectAllButton()->isHidden());
    // The tool button's picture and place go with the eject-all button: openDiskTool2 at x 67
    // while that is hidden, openDiskTool1 at x 63 once an external row exists.
    EXPECT_EQ(page->diskToolImageName(), "openDiskTool2");
    EXPECT_EQ(page->diskToolButton()->frame().x(), 67);
    EXPECT_EQ(page->diskToolView()->frame().y(), 95 + 71) << "the tools follow the last row";

    // The same paths again with new figures, and an external volume: rows are
    // reused (their icon read once), the new one appended.
    QxDiskItemController* boot = page->internalItemArray()[0].get();
    volumes({volume("/", "/", true, 500 * g, 100 * g), volume("data", "/data", true, 100 * g, 10 * g),
             volume("USB", "/media/usb", false, 16 * g, 8 * g, true, "/dev/sdc1")});
    // The row's address is compared, since a rebuilt row with the same name would pass a check by
    // name.
    EXPECT_EQ(page->internalItemArray()[0].get(), boot);
    EXPECT_EQ(boot->iconReads(), 1);
    // 100 GB with 10 GB free is 0.9 used, so the reused row has taken the new figures.
    EXPECT_FLOAT_EQ(page->internalItemArray()[1]->progressBar()->percentage(), 0.9f);
    ASSERT_EQ(rowNames(page->otherItemArray()), QStringList{"USB"});
    EXPECT_EQ(page->otherItemArray()[0]->view()->frame().height(), 71);
    EXPECT_FALSE(page->edjectAllButton()->isHidden());
    EXPECT_EQ(page->diskToolImageName(), "openDiskTool1");
    EXPECT_EQ(page->diskToolButton()->frame().x(), 63);
    EXPECT_EQ(page->diskToolView()->frame().y(), 95 + 71 + 71) << "the tools follow the last row";

    // "data" goes: its row with it.
    volumes({volume("/", "/", true, 500 * g, 100 * g), volume("USB", "/media/usb", false, 16 * g, 8 * g, true)});
    EXPECT_EQ(rowNames(page->internalItemArray()), QStringList{"/"});

    // No internal volume: the display stays as it was.
    volumes({volume("USB", "/media/usb", false, 16 * g, 1 * g, true)});
    EXPECT_EQ(rowNames(page->internalItemArray()), QStringList{"/"});
    EXPECT_EQ(page->diskNameText()->text(), "/");
}

TEST_F(StatDiskTest, SpeedMarksAndThePeakThatOnlyGrows) {
    // Nothing read and 2048 KB/s written: a mark is shown for a direction with traffic and hidden
    // at zero.
    speeds(0, 2048 * 1024.0);
    EXPECT_TRUE(page->readImageView()->isHidden());
    EXPECT_FALSE(page->writeImageView()->isHidden());
    EXPECT_EQ(page->readSpeedText()->text(), "0.0 KB/s");
    EXPECT_EQ(page->writeSpeedText()->text(), "2.0 MB/s");
    // 512 KB/s is below the earlier 2048, so the peak has to stay where the write put it.
    speeds(512 * 1024.0, 0);
    EXPECT_EQ(page->peakSpeedText()->text(), "2.0 MB/s");
    EXPECT_FALSE(page->readImageView()->isHidden());
    EXPECT_TRUE(page->writeImageView()->isHidden());
    EXPECT_FLOAT_EQ(page->maxPeak(), 2048.0f);
    // A shown mark pulses; a hidden one rests at full alpha.
    EXPECT_TRUE(page->markPulsing(false));
    // The argument picks the mark: false is the read mark, true the write mark.
    EXPECT_FALSE(page->markPulsing(true));
    // The pulse needs time to move the alpha, so this waits until it has dropped below 0.9, for
    // five seconds at most.
    EXPECT_TRUE(
        vb::dispatch::waitUntil([&] { return page->readImageView()->alphaValue() < 0.9; }, std::chrono::seconds(5)));
    speeds(0, 0);
    EXPECT_FALSE(page->markPulsing(false));
    EXPECT_TRUE(page->readImageView()->isHidden());
    // The pulse may be stopped halfway through a fade, so the alpha has to be put back to 1 for
    // the next time the mark is shown.
    EXPECT_DOUBLE_EQ(page->readImageView()->alphaValue(), 1.0);

    // A page that was left (out of its window) stops pulsing at the next
    // reading, however busy the disks are.
    speeds(512 * 1024.0, 512 * 1024.0);
    // Both marks must pulse at this point, or the checks after the view is detached would prove
    // nothing.
    ASSERT_TRUE(page->markPulsing(false));
    ASSERT_TRUE(page->markPulsing(true));
    page->view()->setParent(nullptr);
    speeds(512 * 1024.0, 512 * 1024.0);
    EXPECT_FALSE(page->markPulsing(false));
    EXPECT_FALSE(page->markPulsing(true));
}

TEST_F(StatDiskTest, AnEjectWaitsForTheBusOffTheMainThreadAndARefusalShowsTheAlert) {
    const quint64 g = 1000000000ull;
    // The external volumes differ in one respect: USB is ejectable and Net is not, yet both get a
    // row.
    volumes({volume("/", "/", true, 500 * g, 100 * g),
             volume("USB", "/media/usb", false, 16 * g, 8 * g, true, "/dev/sdc1"),
             volume("Net", "/media/net", false, 16 * g, 8 * g, false, "/dev/sdd1")});
    // The bus answers after 2 s; the main thread goes on meanwhile.
    vb::volumes::EjectRecorder recorder(QStringLiteral("Device busy"), std::chrono::seconds(2));
    page->internalItemArray()[0]->edjectAction();  // not ejectable: nothing
    page->otherItemArray()[0]->edjectAction();
    bool turned = false;
    // Queued work sets the flag only if no answer has come yet. Had the eject blocked the main
    // thread, this would run after the answer and leave the flag false.
    vb::dispatch::asyncMain([&] { turned = recorder.answered() == 0; });
    // The limit of 1.5 s is shorter than the bus's 2 s, so a success here falls before the answer
    // and the alert list can be checked as still empty.
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return turned; }, std::chrono::milliseconds(1500)))
        << "the main thread ran queued work before the bus answered";
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !alerts.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(recorder.devices(), QStringList{"/dev/sdc1"});
    EXPECT_EQ(alerts, QStringList{"Device busy"});
    // A refused eject leaves the row where it was.
    EXPECT_EQ(page->otherItemArray().size(), 2u);

    // Eject all asks every external row.
    page->edjectAllButton()->performAction();
    // One alert from the single eject and one for each of the two external rows make three.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return alerts.size() == 3; }, std::chrono::seconds(10)));
    // The recorder keeps the first request too, so /dev/sdc1 appears twice; the boot volume's
    // device is not among them.
    QStringList asked = recorder.devices();
    asked.sort();  // the rows' requests run side by side
    EXPECT_EQ(asked, (QStringList{"/dev/sdc1", "/dev/sdc1", "/dev/sdd1"}));

    // The tool button does nothing on a system without Disk Utility.
    page->diskToolButton()->performAction();
}

TEST_F(StatDiskTest, TheToolButtonStartsDiskUtilityOnceAndThenBringsItForward) {
    // The bundle's executable is a program that waits to be signalled; its
    // identifier is this test's own, so that no other run's copy answers.
    vb::test::AppBundleSpec spec;
    spec.identifier = QStringLiteral("com.velbrin.test.disk-tool.%1").arg(::getpid());
    spec.executable = QStringLiteral("Disk Utility");
    const QString bundle = root.appBundle(QStringLiteral("/Applications/Utilities/Disk Utility.app"), spec);
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Disk Utility");
    // QFile::copy does not overwrite an existing file, so whatever lies at this path goes first.
    QFile::remove(executable);
    ASSERT_TRUE(QFile::copy(QStringLiteral(WORKSPACE_PROBE), executable));
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Asks the system anew at each call, so the same lambda serves the wait, the clean-up and the
    // final count.
    auto running = [&] { return vb::workspace::runningApplicationsWithBundleIdentifier(spec.identifier); };

    vb::OpenRecorder recorder;
    page->diskToolButton()->performAction();
    QList<vb::RunningApplication> started;
    // The program may not be listed as soon as the click returns, so it is polled for up to five
    // seconds.
    QDeadlineTimer deadline(5000);
    while ((started = running()).isEmpty() && !deadline.hasExpired()) QThread::msleep(10);
    ASSERT_EQ(started.size(), 1);
    // From here on the started program is killed however the test ends, also when a later check
    // fails; it waits for a signal and would otherwise stay behind.
    const auto stop = qScopeGuard([&] {
        for (const auto& app : running()) vb::workspace::forceTerminate(app.pid);
    });
    // A first start is not recorded as bringing a process forward.
    EXPECT_TRUE(recorder.activatedProcesses().isEmpty());

    // Running: brought forward, and no second one.
    page->diskToolButton()->performAction();
    page->diskToolButton()->performAction();
    // Two clicks give the same process number twice, the one started above.
    EXPECT_EQ(recorder.activatedProcesses(), (QList<pid_t>{started[0].pid, started[0].pid}));
    // Gives a wrongly started second copy time to appear before the count.
    QThread::msleep(200);
    EXPECT_EQ(running().size(), 1);
}

TEST_F(StatDiskTest, PicturesOfThePageMatchTheirReferences) {
    const quint64 g = 1000000000ull;
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    auto shoot = [&](const char* name) {
        const QString file = dir + QStringLiteral("/disk-%1.png").arg(QString::fromLatin1(name));
        ASSERT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file));
        files << file;
    };
    volumes({volume("/", "/", true, 500 * g, 125 * g, false, "/dev/sda2")});
    shoot("internal");
    // The same page gets the second volume, so this picture shows an appended row and the
    // eject-all button.
    volumes({volume("/", "/", true, 500 * g, 125 * g, false, "/dev/sda2"),
             volume("USB", "/media/usb", false, 16 * g, 4 * g, true, "/dev/sdc1")});
    // 3 MB/s read and 200 KB/s written, so that both speed units and both marks are in the
    // picture.
    speeds(3 * 1024 * 1024.0, 200 * 1024.0);
    shoot("external");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/disk")));
}

}  // namespace
