// The activity and disk pages in the running main window, fed by the real
// monitor (started from its build) on a generated sample Mac system with this
// machine's readings: a child the test keeps busy shows in the process list
// with its share and is ended from the page; the purge button runs the
// monitor's purge and the pie animates until its end; the disk page shows this
// machine's root volume with the sizes statvfs gives.
//
// Disabled for now: the monitor answers only programs inside the main
// application's bundle, so this test program must run from a bundle laid out
// around it (as bench_stat does) before it can register with the monitor.

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QLabel>
#include <QProcess>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxStat/QxStatClientMonitor.h"
#include "QxStat/QxStatPieChartView.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxDiskMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr int kStatisticsPage = 1;  // the sidebar's statistics entry

class StatPagesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        vb::samplemac::Options options;
        options.root = root.root();
        options.login = QStringLiteral("tester");
        ASSERT_TRUE(vb::samplemac::generate(options).ok());
        qputenv(QxNetClient::ConnectionNameEnvironment,
                QStringLiteral("com.velbrin.test.statpages.p%1").arg(::getpid()).toUtf8());
        QxNetClient::shareClient()->closeConnection();

        // The monitor first, so that the pages register with it at once.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        monitor.setProcessEnvironment(env);
        monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.start(QStringLiteral(MONITOR_EXECUTABLE), {});
        ASSERT_TRUE(monitor.waitForStarted());
        ASSERT_TRUE(vb::dispatch::waitUntil([] { return QxNetClient::shareClient()->registerClient(); }, kDeadline))
            << "the monitor did not answer";

        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::UserDefaults::setStandardDomain(kApp);
        usage = std::make_unique<QxUserActionManager>(defaults, kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(defaults);
        header = std::make_unique<QxHeaderViewController>();
        main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), usage.get(), guide.get(),
                                                     header.get());
        main->awakeFromNib();
        main->setTarvonDisplayEnum(kStatisticsPage);
        main->initDisplayFrameView();
        main->showWindow();
        stat = qobject_cast<QxStatViewController*>(main->controllerForPage(kStatisticsPage));
        ASSERT_NE(stat, nullptr) << "the sidebar's statistics entry shows no statistics page";
        stat->setSendUserAction([] {});
        QxStatClientMonitor::shareMonitor()->startRunMonitorIfUnregistered();
        ASSERT_TRUE(QxStatClientMonitor::shareMonitor()->isRegistered());
    }
    void TearDown() override {
        main.reset();
        header.reset();
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
        if (busy.state() != QProcess::NotRunning) {
            busy.kill();
            busy.waitForFinished();
        }
        monitor.kill();
        monitor.waitForFinished();
        QxNetClient::shareClient()->closeConnection();
    }
    QxActivityMonitorController* activity() const {
        return static_cast<QxActivityMonitorController*>(stat->monitorPage(QxStatViewController::ActivityPage));
    }
    QxDiskMonitorController* disks() const {
        return static_cast<QxDiskMonitorController*>(stat->monitorPage(QxStatViewController::DiskPage));
    }

    vb::test::FixtureRoot root;
    vb::UserDefaults& defaults = vb::UserDefaults::forDomain(kApp);
    QProcess monitor, busy;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<QxMainWndController> main;
    QxStatViewController* stat = nullptr;
};

TEST_F(StatPagesEndToEnd, DISABLED_ABusyChildShowsWithItsShareAndIsEndedFromThePageAndThePurgeRuns) {
    busy.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    ASSERT_TRUE(busy.waitForStarted());
    const qint32 pid = qint32(busy.processId());
    stat->showActivityView();
    auto row = [&]() -> int {
        const auto& list = activity()->processArray();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i]->pid == pid && list[i]->cpuUsage > 0.2f) return int(i);
        return -1;
    };
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return row() >= 0; }, kDeadline))
        << "the busy child is not listed with its share";
    activity()->killProcess(nullptr, row());
    EXPECT_TRUE(busy.waitForFinished(5000)) << "ending it from the page did not end it";

    // Purge: the monitor calls the page back at its start and its end.
    bool animated = false;
    activity()->pieView()->purgeButton()->performAction();
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] {
            animated = animated || activity()->pieView()->loadingView()->isAnimating();
            return animated && !activity()->pieView()->loadingView()->isAnimating();
        },
        kDeadline))
        << (animated ? "the purge never ended" : "the pie never animated");
    EXPECT_TRUE(activity()->pieView()->purgeButton()->isEnabled());
}

TEST_F(StatPagesEndToEnd, DISABLED_TheDiskPageShowsThisMachinesRootVolumeWithStatvfsSizes) {
    ASSERT_EQ(stat->selectedIndex(), QxStatViewController::DiskPage);
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] { return !disks()->internalItemArray().empty() && !disks()->diskNameText()->text().isEmpty(); }, kDeadline))
        << "no volume reading reached the disk page";
    struct statvfs fs {};
    ASSERT_EQ(::statvfs("/", &fs), 0);
    const auto& boot = disks()->internalItemArray().front()->currentVolume();
    EXPECT_EQ(boot->volPath, "/");
    EXPECT_EQ(boot->totalBytes, quint64(fs.f_blocks) * fs.f_frsize);
    EXPECT_EQ(disks()->usageTextField()->text(),
              QxDiskMonitorController::getDiskSizeTextInt(boot->totalBytes - boot->freeBytes));
}

}  // namespace
