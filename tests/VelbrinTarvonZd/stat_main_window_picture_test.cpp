// The statistics page as it lies in the main window, at the size the program
// opens the window with, over a generated sample Mac system whose readings
// file gives the machine a battery: each monitor page with fixed readings
// (disks, activity, temperatures and fans, network, battery), reached through
// the sidebar's entry and the page's row, pictured and compared with
// tests/references/stat/main-window. The content area there is larger than
// the monitor pages are laid out for; the pictures show whether each page's
// drawn views stay with its texts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <functional>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxStat/QxStatMoveOutlineView.h"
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
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/readings/readings.h"
#include "platform/ui/cells.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/bundled_programs.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// Builds the main window over a generated sample system, goes to its statistics page and takes a
// picture of each monitor page with fixed readings. SetUp replaces what would differ between runs
// or reach outside: settings, web panes, the address service, the clock and the sending of usage.
// The test then clicks a row, posts that page's readings, moves the clock on and renders. Since
// much of this state is shared by the whole process, TearDown puts it back after the window is
// gone.
const QString kApp = QStringLiteral("com.velbrin.tarvon");
constexpr int kStatisticsPage = 1;  // the sidebar's statistics entry
// Memory figures below are counted in binary megabytes and disk sizes in decimal gigabytes.
constexpr quint64 kMiB = 1048576ull, kGB = 1000000000ull;

// Posts to the process-wide center, because the pages are built by the main window and not handed
// a center by the test.
void post(const char* name, const QVariant& reading) {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr,
                                                                 {{QStringLiteral("object"), reading}});
}

QVariant volumes() {
    auto boot = std::make_shared<QxVolumeInfo>();
    boot->volName = QStringLiteral("Macintosh HD");
    boot->volPath = QStringLiteral("/");
    boot->devName = QStringLiteral("/dev/sda2");
    boot->totalBytes = 500 * kGB;
    boot->freeBytes = 180 * kGB;
    boot->internalDevice = true;
    return QVariantList{vb::archivableValue(boot)};
}

QVariant processes() {
    QVariantList list;
    const struct {
        qint32 pid;
        const char* name;
        // 32 bits hold less than 4096 MiB, so a row of that size or more would not compile here;
        // the largest, 540 MiB, is 566231040 bytes.
        quint32 memory;
        float cpu;
    } rows[] = {{101, "Finder", 180 * kMiB, 0.04f}, {102, "Dock", 60 * kMiB, 0.01f},
                {103, "Mail", 320 * kMiB, 0.12f},   {104, "Terminal", 90 * kMiB, 0.02f},
                {105, "Safari", 540 * kMiB, 0.31f}, {106, "WindowServer", 240 * kMiB, 0.08f}};
    for (const auto& row : rows) {
        auto p = std::make_shared<QxProcessInfoData>();
        p->pid = row.pid;
        p->pName = QString::fromLatin1(row.name);
        p->pExecutePath = QStringLiteral("/usr/bin/") + p->pName;
        p->resident_size = row.memory;
        p->cpuUsage = row.cpu;
        list << vb::archivableValue(p);
    }
    return QVariantMap{{QStringLiteral("kProcessInfoArray"), list}};
}

// Both fans share the valid range 1000 to 6000 and differ in speed and minimum, so the two gauges
// can be told apart.
QVariantMap fan(const char* id, double speed, double min) {
    return {{"fanId", id},
            {"fanSpeed", speed},
            {"fanMinSpeed", min},
            {"fanMinValidSpeed", 1000},
            {"fanMaxValidSpeed", 6000}};
}

QVariantMap network() {
    QVariantList history;
    // The history is computed and not random, so the graph is the same in each run: down swings
    // between 10 and 110, up between 2 and 18.
    for (int i = 0; i < 1800; ++i) {
        const QxNetSpeedSample sample{float(60 + 50 * std::sin(i / 30.0)), float(10 + 8 * std::cos(i / 20.0))};
        QByteArray bytes(sizeof sample, '\0');
        // A sample travels as the raw bytes of its struct, so a change to the struct's layout
        // changes what is posted here too.
        std::memcpy(bytes.data(), &sample, sizeof sample);
        history << bytes;
    }
    // The byte counts are whole binary megabytes: 52428800 is 50 MiB and 1048576000 is 1000 MiB.
    // The casts fix the variants' type as 64-bit unsigned.
    return {{"DownSpeed", 320.0f},
            {"UpSpeed", 45.0f},
            {"interfaceType", "Ethernet"},
            {"bytesRecv", QVariant::fromValue<qulonglong>(52428800)},
            {"bytesSend", QVariant::fromValue<qulonglong>(10485760)},
            {"DownFlowKey", QVariant::fromValue<qulonglong>(1048576000)},
            {"UpFlowKey", QVariant::fromValue<qulonglong>(209715200)},
            {"netLocation", "Wired connection 1"},
            {"ipAddr", "192.168.1.20"},
            {"NetSpeedArray", history}};
}

// The sample system's battery (its serial, cycles and capacity), on battery.
QVariantMap battery() {
    // Charge and serial repeat what SetUp writes to the readings file, so the posted reading and
    // the sample machine agree. The health fits the capacities as well: 5770 / 6200 is about 0.93.
    return {{"batSerial", "EXAMPLE-B0001"},
            {"percentage", 0.72f},
            {"isCharging", false},
            {"externalPlug", false},
            {"batRemain", 190},
            {"internetRemain", 240},
            {"musicRemain", 420},
            {"movieRemain", 150},
            {"standyRemain", 1500},
            {"batCycle", 312},
            {"batRemainTime", 190},
            {"health", 0.93f},
            {"batDesignCapacity", 6200},
            {"batMaxCapacity", 5770},
            {"manufactureDate", QDateTime(QDate(2024, 3, 5), QTime(12, 0))}};
}

class StatMainWindowPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // No monitor answers (a bus name of this test's own), and the public
        // address is asked of a port nobody listens on: the address line
        // stays without one.
        ASSERT_TRUE(vb::test::useSampleSystem(root.root(), QStringLiteral("com.velbrin.test.statwindow")));
        // The sample machine's battery, as the monitor would read it.
        root.plist(vb::readings::kReadingsFile,
                   QVariantMap{{"battery", QVariantMap{{"charge", 0.72}, {"serial", "EXAMPLE-B0001"}}},
                               {"fans", QVariantList{}},
                               {"temperatures", QVariantMap{}}});
        const QString settings = root.host(QStringLiteral("/tmp/service-addresses.plist"));
        ASSERT_TRUE(vb::writePlistFile(settings, QVariantMap{{"urlGetIP", "http://127.0.0.1:9/service/ip.xml"}},
                                       vb::PlistFormat::Xml, vb::kOwnPlistBound));
        // The variable is set before the reload, so that the manager reads its addresses with the
        // test's file named.
        qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(settings));
        QxGlobalManager::sharedManager()->reload();

        // Both factories are replaced before the main window is built, so that pages made with it
        // get the fake panes.
        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        // The domain has to be chosen before the standard defaults are fetched on the next line,
        // since the settings below are written through that reference.
        vb::UserDefaults::setStandardDomain(kApp);
        vb::UserDefaults& defaults = vb::UserDefaults::standard();
        defaults.setBool(true, QxKey::tempSelectedType);
        // The new user's guide already seen: its pictures would cover the pages.
        defaults.setObject(QVariantMap{{QxNoviceIntroduct::kVersionKey, 1},
                                       {QxNoviceIntroduct::kCurrentStat, QVariantList{1, 2, 6, 7, 8}}},
                           QString::fromLatin1(QxNoviceIntroduct::kIntroductName));
        usage = std::make_unique<QxUserActionManager>(defaults, kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(defaults);
        header = std::make_unique<QxHeaderViewController>();
        // The window controller gets plain pointers to usage, guide and header, which the fixture
        // owns and has to keep alive for as long as the controller lives.
        main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), usage.get(), guide.get(),
                                                     header.get());
        main->awakeFromNib();
        // The page is chosen before the display frame is set up and the window shown, so the
        // window opens on the statistics page.
        main->setTarvonDisplayEnum(kStatisticsPage);
        main->initDisplayFrameView();
        main->showWindow();
        stat = qobject_cast<QxStatViewController*>(main->controllerForPage(kStatisticsPage));
        // A fatal failure in SetUp keeps the test body from running, so the body can use stat
        // without a check; TearDown still runs.
        ASSERT_NE(stat, nullptr) << "the sidebar's statistics entry shows no statistics page";
        stat->setSendUserAction([] {});
    }

    void TearDown() override {
        // The window controller goes first because it was given the header and the guide; usage is
        // left to the fixture's own destruction, which comes later.
        main.reset();
        header.reset();
        guide.reset();
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
        QxNetClient::shareClient()->closeConnection();
        // The variable is removed before the reload, or the manager would go on with this
        // fixture's settings file.
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Declared after the clock, since members are initialised in order and this one takes it.
    vb::ScopedClock useClock{clock};
    vb::test::FixtureRoot root;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<QxMainWndController> main;
    // Not owned: the object was looked up through main and must not be used after main is reset.
    QxStatViewController* stat = nullptr;
};

TEST_F(StatMainWindowPictureTest, EachMonitorPageInTheMainWindowMatchesItsReference) {
    // The size the program opens its window with.
    ASSERT_EQ(main->mainWindow()->frame().size(), QSizeF(940, 640 + QxMainWndController::kExtraHeight));
    // Tells a battery that was not recognised apart from a mere difference in the picture.
    ASSERT_TRUE(stat->batteryMonitor()->isExistBattery()) << "the sample machine's battery is not seen";
    const QSizeF area = stat->contentView()->frame().size();
    // A content area no larger than the page would make the pictures pointless, as views could not
    // drift from their texts.
    EXPECT_GT(area.width(), QxStatMonitorViewController::kPageSize.width()) << "the content area is not larger";
    EXPECT_GT(area.height(), QxStatMonitorViewController::kPageSize.height()) << "the content area is not larger";

    // Each page's readings once it is in front (a page behind takes only its first).
    const std::function<void()> readings[] = {
        [] {
            post("kDiskUsageInfoNotifiaction", volumes());
            post("kDiskSpeedInfoNotifiaction", QVariantList{2.5 * 1024 * 1024, 180 * 1024.0});
        },
        [] {
            post("kCpuInfoNotifiaction", QVariantMap{{"BrandStr", "Sample CPU @ 2.40GHz"},
                                                     {"Count", 1},
                                                     {"Ticks", QVariantList{0.2, 0.1, 0.7, 0.2, 0.1}}});
            // The first four sizes add up to the fifth: 2048 + 1024 + 3072 + 2048 = 8192 MiB.
            post("kMemoryInfoNotifiaction",
                 QVariantMap{
                     {"SizeArray", QVariantList{2048 * kMiB, 1024 * kMiB, 3072 * kMiB, 2048 * kMiB, 8192 * kMiB}},
                     {"memPageInfo", QVariantList{200 * kMiB, 50 * kMiB, 0, 0}}});
            // This name is spelled unlike the others, without the leading k, and has to match
            // exactly.
            post("ProcessInfoNotifiction", processes());
        },
        [] {
            post("kTempInfoNotifiaction",
                 QVariantMap{{"CpuTemp", 48},
                             {"NorthbgTemp", 63},
                             {"HddTemp", 37},
                             {"BatteryTemp", 31},
                             {"fanSwitch", true},
                             {"fanArray", QVariantList{fan("Left", 2000, 1500), fan("Right", 4200, 1800)}}});
        },
        [] { post("kNetWorkInfoNotifiaction", network()); },
        [] { post("kBatteryStateInfoNotifiaction", battery()); },
    };
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // Names, readings and the rows of the page share one order; a change to one of them has to be
    // made in the others.
    const char* names[] = {"disks", "activity", "temperatures", "network", "battery"};
    for (int i = 0; i < 5; ++i) {
        // Adds the page's name to failures inside the loop, which would otherwise all point to the
        // same lines.
        SCOPED_TRACE(names[i]);
        stat->miniButton(i)->performAction();
        // The readings are meant for the page in front, so the switch must have happened before
        // they are posted.
        ASSERT_EQ(stat->selectedIndex(), i);
        readings[i]();
        // The fan gauges' needles and the graph run to their readings.
        clock->advanceSeconds(3);
        QCoreApplication::processEvents();
        const QString file = dir + QStringLiteral("/main-window-%1.png").arg(QString::fromLatin1(names[i]));
        ASSERT_TRUE(vb::ui::renderWidget(stat->view(), 1.0).save(file)) << file.toStdString();
        files << file;
        if (i == QxStatViewController::ActivityPage) {
            // The drawn views stay with the texts: the pie above the process
            // list, as laid out.
            auto* activity = static_cast<QxActivityMonitorController*>(stat->monitorPage(i));
            // Pie and list may have different parents, so both are mapped to the window before
            // their positions are compared.
            QWidget* window = stat->view()->window();
            const QRect pie(activity->pieView()->mapTo(window, QPoint(0, 0)), activity->pieView()->size());
            const QRect list(activity->memoryOutlineView()->mapTo(window, QPoint(0, 0)),
                             activity->memoryOutlineView()->size());
            // QRect::bottom() is the last row inside the rectangle, top + height - 1, so a pie
            // that ends right where the list begins still passes: 99 against 100.
            EXPECT_LT(pie.bottom(), list.top()) << "the pie lies over the process list";
        }
    }

    // Compared after the loop, so that one differing page does not keep the later pictures from
    // being made.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/main-window")));
}

}  // namespace
