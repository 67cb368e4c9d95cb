// The statistics pages in the running main window, fed by the real monitor
// (started from its build) on a generated sample Mac system:
// - activity: a child the test keeps busy shows in the process list with its
//   share and is ended from the page; the purge button runs the monitor's
//   purge, the pie animates until the monitor says the purge has ended and
//   the button comes back;
// - disk: this machine's root volume with the sizes statvfs gives;
// - network: the first reading carries the monitor's history and fills the
//   graph with it, then one column per reading; the public address of the
//   web-services stand-in shows in the address line, and the stand-in's
//   faulty answers (status 1, no "ip", garbage, an outside entity, a slow
//   answer) keep or take it away as the page's rules say;
// - temperatures, fans and battery: with this machine's readings (no sensors,
//   fans or battery) "--", no fans, the no-battery look and the battery page
//   passed over; with the readings file's battery and two fans both pages
//   show them, minimums set on the page reach the readings file's fan
//   requests through the monitor, and switching fan control off hands every
//   fan back (minimum 0).
//
// The monitor answers only programs inside the main application's bundle, so
// each test runs itself again, alone, from a bundle laid out around a copy of
// this program (tests/support/program_bundle.h).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <chrono>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxStat/QxStatClientMonitor.h"
#include "QxStat/QxStatPieChartView.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxBatteryMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxDiskMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "VelbrinTarvonZd/QxStat/QxTempMonitorController.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/readings/readings.h"
#include "platform/ui/cells.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/bundled_programs.h"
#include "tests/support/fixture_root.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

namespace {

using namespace std::chrono_literals;

const QString kApp = QStringLiteral("com.velbrin.tarvon");
constexpr auto kDeadline = 60s;
constexpr int kStatisticsPage = 1;  // the sidebar's statistics entry

bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDeadline) {
    return vb::dispatch::waitUntil(condition, limit);
}

// In a child: ends it when this process ends, also by a crash.
void endWithThisProcess() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

QVariantMap fan(const char* id, double speed, double min, double max) {
    return {{"id", id}, {"speed", speed}, {"min", min}, {"max", max}};
}

class StatPagesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (vb::test::monitorInsideBundle().isEmpty()) GTEST_SKIP() << "runs from the bundle only (see below)";
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        ASSERT_TRUE(vb::test::useSampleSystem(root.root(), QStringLiteral("com.velbrin.test.statpages")));
    }

    // The monitor, then the main window with the statistics page in front.
    void start() {
        ASSERT_TRUE(vb::test::startBundledMonitor(monitor)) << "the monitor did not answer";

        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::UserDefaults::setStandardDomain(kApp);
        usage = std::make_unique<QxUserActionManager>(vb::UserDefaults::standard(), kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(vb::UserDefaults::standard());
        header = std::make_unique<QxHeaderViewController>();
        main = std::make_unique<QxMainWndController>(vb::UserDefaults::standard(), QStringLiteral("2.0"), usage.get(),
                                                     guide.get(), header.get());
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

    // The web-services stand-in, before start(): every service address of
    // this process points at it.
    void standIn() {
        services = std::make_unique<vb::services::ServiceStandIn>();
        ASSERT_TRUE(services->listen(0));
        pointAddressAt(QStringLiteral("/service/ip.xml"));
    }
    void pointAddressAt(const QString& path) {
        QVariantMap settings = services->settings();
        settings.insert(QStringLiteral("urlGetIP"), services->baseUrl() + path);
        const QString file = root.host(QStringLiteral("/tmp/service-addresses.plist"));
        ASSERT_TRUE(vb::writePlistFile(file, settings, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(file));
        QxGlobalManager::sharedManager()->reload();
    }

    void TearDown() override {
        if (vb::test::monitorInsideBundle().isEmpty()) return;
        main.reset();
        header.reset();
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
        if (busy.state() != QProcess::NotRunning) {
            busy.kill();
            busy.waitForFinished();
        }
        vb::test::stopBundledMonitor(monitor);
        QxNetClient::shareClient()->closeConnection();
        services.reset();
        qunsetenv(QxGlobalManager::SettingsEnvironment);
    }

    template <class Page>
    Page* page(QxStatViewController::Page index) const {
        return static_cast<Page*>(stat->monitorPage(index));
    }
    QxActivityMonitorController* activity() const {
        return page<QxActivityMonitorController>(QxStatViewController::ActivityPage);
    }
    QxDiskMonitorController* disks() const { return page<QxDiskMonitorController>(QxStatViewController::DiskPage); }
    QxNetMonitorController* net() const { return page<QxNetMonitorController>(QxStatViewController::NetPage); }

    vb::test::FixtureRoot root;
    QProcess monitor, busy;
    std::unique_ptr<vb::services::ServiceStandIn> services;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<QxMainWndController> main;
    QxStatViewController* stat = nullptr;
};

TEST_F(StatPagesEndToEnd, ABusyChildShowsWithItsShareAndIsEndedFromThePageAndThePurgeRuns) {
    ASSERT_NO_FATAL_FAILURE(start());
    busy.setChildProcessModifier(endWithThisProcess);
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
    ASSERT_TRUE(until([&] { return row() >= 0; })) << "the busy child is not listed with its share";
    activity()->killProcess(nullptr, row());
    EXPECT_TRUE(busy.waitForFinished(10000)) << "ending it from the page did not end it";

    // Purge: the monitor calls the page back at its start, and at its end
    // once it has freed memory: the spinner stops and the button is back.
    QxStatPieChartView* pie = activity()->pieView();
    pie->purgeButton()->performAction();
    ASSERT_TRUE(until([&] { return pie->loadingView()->isAnimating(); })) << "the pie never animated";
    EXPECT_FALSE(pie->purgeButton()->isEnabled());
    EXPECT_TRUE(until([&] { return !pie->loadingView()->isAnimating(); })) << "the purge never ended";
    EXPECT_TRUE(pie->purgeButton()->isEnabled());
}

TEST_F(StatPagesEndToEnd, TheDiskPageShowsThisMachinesRootVolumeWithStatvfsSizes) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stat->selectedIndex(), QxStatViewController::DiskPage);
    ASSERT_TRUE(until([&] {
        return !disks()->internalItemArray().empty() && !disks()->diskNameText()->text().isEmpty();
    })) << "no volume reading reached the disk page";
    struct statvfs fs {};
    ASSERT_EQ(::statvfs("/", &fs), 0);
    const auto& boot = disks()->internalItemArray().front()->currentVolume();
    EXPECT_EQ(boot->volPath, "/");
    EXPECT_EQ(boot->totalBytes, quint64(fs.f_blocks) * fs.f_frsize);
    EXPECT_EQ(disks()->usageTextField()->text(),
              QxDiskMonitorController::getDiskSizeTextInt(boot->totalBytes - boot->freeBytes));
}

TEST_F(StatPagesEndToEnd, TheNetworkGraphTakesTheHistoryThenOneColumnPerReadingAndTheAddressComesFromTheStandIn) {
    ASSERT_NO_FATAL_FAILURE(standIn());
    // The monitor's history: the size of the first reading's.
    int history = -1;
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("kNetWorkInfoNotifiaction"), nullptr, [&](const vb::Notification& n) {
            const QVariantMap reading = n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)).toMap();
            if (history < 0 && reading.contains(QStringLiteral("NetSpeedArray")))
                history = int(reading.value(QStringLiteral("NetSpeedArray")).toList().size());
        });
    struct Unobserve {
        void* self;
        ~Unobserve() { vb::NotificationCenter::defaultCenter().removeObserver(self); }
    } unobserve{this};
    ASSERT_NO_FATAL_FAILURE(start());
    stat->minViewSelectedTemp(net());

    ASSERT_TRUE(until([&] { return history >= 0 && net()->loopCount() >= 1; }))
        << "no network reading carried the history";
    EXPECT_GT(history, 0);
    // One zero sample of the graph's own, the history in place of the first
    // reading's own sample, then one sample per reading (3600 at most).
    EXPECT_EQ(net()->netDataView()->netDataCount(),
              std::min(1 + history + int(net()->loopCount()) - 1, QxNetDataView::kRingSize))
        << "history " << history << ", readings " << net()->loopCount();

    // Then one column per reading, about one a second.
    const quint64 readings = net()->loopCount();
    const int count = net()->netDataView()->netDataCount();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return net()->loopCount() >= readings + 3; }));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1500ms) << "readings come about one a second";
    EXPECT_EQ(net()->netDataView()->netDataCount(),
              std::min(count + int(net()->loopCount() - readings), QxNetDataView::kRingSize));

    // The stand-in's answer: the address it saw us from, in the address line.
    ASSERT_TRUE(until([&] { return net()->internetIP().endsWith(QLatin1String(":127.0.0.1")); }))
        << net()->internetIP().toStdString();
    const QString shown = net()->internetIP();
    ASSERT_TRUE(until([&] { return net()->netWorkInfoText()->text().endsWith(shown); }))
        << net()->netWorkInfoText()->text().toStdString();

    // The stand-in's switches, in turn: a status other than "0" changes
    // nothing; a slow answer is waited for without holding the page; no "ip",
    // garbage and an outside entity take the address away.
    struct Case {
        const char* answer;
        bool kept;
    };
    const Case cases[] = {{"status1", true}, {"slow", true},     {"noip", false},
                          {"slow", true},    {"garbage", false}, {"entity", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        if (net()->internetIP().isEmpty()) {
            // Shown again first, so that taking it away can be seen.
            ASSERT_NO_FATAL_FAILURE(pointAddressAt(QStringLiteral("/service/ip.xml")));
            net()->getInternetIPaddress();
            ASSERT_TRUE(until([&] { return net()->internetIP() == shown; }));
        }
        ASSERT_NO_FATAL_FAILURE(pointAddressAt(QStringLiteral("/service/ip.xml?answer=%1&delay=1500").arg(c.answer)));
        const quint64 before = net()->loopCount();
        net()->getInternetIPaddress();
        if (c.kept) {
            // Readings keep coming while the answer is awaited; then the address stays.
            EXPECT_TRUE(until([&] { return net()->loopCount() >= before + 3; }));
            EXPECT_EQ(net()->internetIP(), shown);
        } else {
            EXPECT_TRUE(until([&] { return net()->internetIP().isEmpty(); }));
            EXPECT_TRUE(until([&] { return !net()->netWorkInfoText()->text().contains(QLatin1String("127.0.0.1:")); }));
        }
    }
}

TEST_F(StatPagesEndToEnd, WithoutSensorsFansOrBatteryTheTemperaturePageShowsDashesAndTheBatteryPageIsPassedOver) {
    // This machine's readings, with what a test machine may have taken away.
    root.plist(vb::readings::kReadingsFile,
               QVariantMap{{"battery", false}, {"fans", QVariantList{}}, {"temperatures", QVariantMap{}}});
    ASSERT_NO_FATAL_FAILURE(start());
    QxTempMonitorController* temp = stat->tempMonitor();
    stat->showTempView();
    // A few seconds of readings, among them a temperature reading (the
    // warning line is empty until the first one).
    ASSERT_TRUE(until([&] { return net()->loopCount() >= 3 && !temp->warningText()->text().isEmpty(); }))
        << "no temperature reading";
    for (QLabel* field : {temp->cpuField(), temp->gpuField(), temp->diskField()})
        EXPECT_EQ(field->text(), "--") << field->objectName().toStdString();
    EXPECT_EQ(temp->fanCount(), 0);
    EXPECT_EQ(temp->warningText()->text(), vb::localString(QStringLiteral("Stats-3-10"), kApp));

    QxBatteryMonitorController* battery = stat->batteryMonitor();
    EXPECT_FALSE(battery->isExistBattery());
    EXPECT_FALSE(battery->nonBatteryText()->isHidden());
    EXPECT_TRUE(battery->stateText()->text().isEmpty());
    // From the network page onwards the swipe passes over the battery page.
    stat->minViewSelectedTemp(net());
    const QxSnapshotPtr next = stat->nextItem(stat->touchView());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->info().value<QObject*>(), stat->monitorPage(QxStatViewController::DiskPage));
}

TEST_F(StatPagesEndToEnd, TheReadingsFilesBatteryAndFansReachBothPagesAndFanMinimumsReachTheFans) {
    root.plist(vb::readings::kReadingsFile,
               QVariantMap{{"battery", QVariantMap{{"charge", 0.85},
                                                   {"charging", false},
                                                   {"externalPower", false},
                                                   {"minutesRemaining", 150},
                                                   {"cycles", 12},
                                                   {"designCapacity", 5000},
                                                   {"maxCapacity", 4500},
                                                   {"serial", "BAT0001"}}},
                           // Only the processor at or above 90, in either unit.
                           {"temperatures", QVariantMap{{"cpu", 95}, {"gpu", 25}, {"disk", 20}, {"battery", 30}}},
                           {"fans", QVariantList{fan("Left", 2000, 1000, 6000), fan("Right", 2200, 1200, 6000)}}});
    const QString requests = root.host(QString::fromLatin1(vb::readings::kFanRequestsFile));
    auto recorded = [&] {
        QList<QPair<int, double>> list;
        for (const QVariant& r : vb::readPlistFile(requests).value.toList())
            list.append({r.toMap().value("index").toInt(), r.toMap().value("min").toDouble()});
        return list;
    };
    // The last minimum asked of each fan.
    auto lastOf = [&](int index) -> double {
        double last = -1;
        for (const auto& [i, min] : recorded())
            if (i == index) last = min;
        return last;
    };
    ASSERT_NO_FATAL_FAILURE(start());

    QxBatteryMonitorController* battery = stat->batteryMonitor();
    EXPECT_TRUE(battery->isExistBattery());
    ASSERT_TRUE(until([&] { return !battery->stateText()->text().isEmpty(); })) << "no battery reading";
    EXPECT_EQ(battery->stateText()->text(), "85%(02:30)");
    EXPECT_EQ(battery->serialText()->text(), "BAT0001");
    EXPECT_EQ(battery->cycleText()->text(), "12");

    QxTempMonitorController* temp = stat->tempMonitor();
    stat->showTempView();
    ASSERT_TRUE(until([&] { return temp->fanCount() == 2 && temp->fanView("Right")->currentSpeed() > 0; }))
        << "the fans did not reach the page";
    EXPECT_EQ(temp->cpuField()->text(), temp->isCelsius() ? "95ºC" : "203ºF");
    EXPECT_TRUE(temp->warningText()->text().contains(temp->cpuField()->text()))
        << temp->warningText()->text().toStdString();
    QxFanView* left = temp->fanView("Left");
    QxFanView* right = temp->fanView("Right");
    EXPECT_EQ(left->idx(), 0);
    EXPECT_EQ(right->idx(), 1);
    EXPECT_EQ(right->currentSpeed(), 2200);
    // Fan control is on until switched off.
    ASSERT_TRUE(until([&] { return left->control(); }));
    EXPECT_EQ(temp->fanControlButton()->state(), 1);

    // Minimums typed into the gauges go through the monitor to the fans.
    left->clickTextField()->setStringValue(QStringLiteral("2500"));
    left->returnClick();
    right->clickTextField()->setStringValue(QStringLiteral("3000"));
    right->returnClick();
    EXPECT_TRUE(until([&] { return lastOf(0) == 2500 && lastOf(1) == 3000; })) << "requests: " << recorded().size();

    // Fan control off: every fan handed back to the machine.
    temp->fanControlButton()->setState(0);  // a click has set the state when its action runs
    temp->fanControlSwitchClick();
    EXPECT_TRUE(until([&] { return lastOf(0) == 0 && lastOf(1) == 0; })) << "requests: " << recorded().size();
    EXPECT_TRUE(until([&] { return !left->control() && !right->control(); })) << "the gauges still offer a minimum";
    EXPECT_EQ(temp->fanControlButton()->state(), 0);
}

}  // namespace

// Outside the bundle, each test runs itself from one, alone (the statistics
// client asks for the network history once per process).
class StatPagesEndToEndFromBundle : public ::testing::TestWithParam<const char*> {};

TEST_P(StatPagesEndToEndFromBundle, RunsInsideTheMainApplicationsBundle) {
    if (!vb::test::monitorInsideBundle().isEmpty()) GTEST_SKIP() << "inside the bundle already";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    vb::test::ensureGuiApp();
    EXPECT_EQ(vb::test::runTestInsideBundle(QStringLiteral(TARVON_EXECUTABLE), QStringLiteral(MONITOR_EXECUTABLE),
                                            QStringLiteral("StatPagesEndToEnd.") + QLatin1String(GetParam())),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    EachTest, StatPagesEndToEndFromBundle,
    ::testing::Values("ABusyChildShowsWithItsShareAndIsEndedFromThePageAndThePurgeRuns",
                      "TheDiskPageShowsThisMachinesRootVolumeWithStatvfsSizes",
                      "TheNetworkGraphTakesTheHistoryThenOneColumnPerReadingAndTheAddressComesFromTheStandIn",
                      "WithoutSensorsFansOrBatteryTheTemperaturePageShowsDashesAndTheBatteryPageIsPassedOver",
                      "TheReadingsFilesBatteryAndFansReachBothPagesAndFanMinimumsReachTheFans"),
    [](const ::testing::TestParamInfo<const char*>& test) { return std::to_string(test.index); });
