// The compact monitor on scripted readings and the manual clock: the
// temperature and battery warnings with their re-arming, the top-8 process
// lists and the reading notifications.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QObject>

#include <limits>
#include <memory>

#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

namespace {

// Drives one compact monitor through a fixture that owns its clock, its settings and a log of the
// warnings it posts. A reading goes in through feed(), which then turns the main queue, and what
// comes out is read back from the log, from a recording delegate or from notification observers.
// Time stands still unless a step advances the clock, so the wait between warnings can be checked
// to the second. Settings outlive a monitor within one test; the table-driven tests therefore
// write them again and drop the monitor between cases.
const QStringList kWarnings = {"WarningCPUTempNotication", "WarningBatteryTempNotication", "WarningGPUTempNotication",
                               "WarningDiskTempNotication", "WarningBatteryNotication"};

// Every warning posted on the default centre, as "<name> <object>".
class WarningLog {
public:
    // The observers capture this, so a log has to stay where it was built for as long as its
    // tokens live.
    WarningLog() {
        for (const QString& name : kWarnings)
            tokens_.push_back(vb::NotificationCenter::defaultCenter().observe(name, nullptr, [this](const auto& n) {
                // Two kinds of object arrive here. Temperature warnings carry a list of number and
                // unit, so 194 and "ºF" become "194ºF"; the battery warning carries a plain
                // number.
                const QVariant object = n.userInfo.value("object");
                // Cuts the common ending and the seven letters of "Warning", so
                // "WarningCPUTempNotication" is logged as "CPUTemp ".
                QString text = n.name.chopped(int(QStringLiteral("Notication").size())).mid(7) + ' ';
                if (object.typeId() == QMetaType::QVariantList)
                    text += QString::number(object.toList().value(0).toInt()) + object.toList().value(1).toString();
                else
                    text += QString::number(object.toDouble(), 'g', 3);
                posted_.append(text);
            }));
    }
    // Hands over the log and empties it in one go, so each check sees just what was posted since
    // the one before.
    QStringList take() { return std::exchange(posted_, {}); }

private:
    std::vector<vb::ObserverToken> tokens_;
    QStringList posted_;
};

class CompactMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }
    void SetUp() override { vb::setClock(clock); }
    // The monitor goes first, while the manual clock it ran on is still installed.
    void TearDown() override {
        monitor.reset();
        vb::setClock(nullptr);
    }

    // The new monitor is built before the old one is released. Tests that want no overlap reset
    // the member first.
    QxMinMonitor& make(bool hasBattery = true) {
        monitor = std::make_shared<QxMinMonitor>(hasBattery, &settings);
        return *monitor;
    }
    // A reading as the sampler hands it over, then the main queue's work.
    void feed(const QVariantMap& reading, int type) {
        monitor->refreshMonitorData(reading, type);
        vb::dispatch::processEvents();
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::test::FixtureRoot root;
    // Declared after root, whose folder holds its file, and before monitor, which keeps a pointer
    // to it. Members are destroyed in reverse, so the pointer stays valid for the monitor's whole
    // life.
    vb::UserDefaults settings{"com.velbrin.tarvon.monitor", root.host("~/Library/Preferences/monitor.plist")};
    std::shared_ptr<QxMinMonitor> monitor;
    WarningLog log;
};

// The defaults of 40 stay below the Celsius thresholds used here, so a test names just the sensors
// it wants hot. "NorthbgTemp" is the key behind the GPU warning.
QVariantMap temps(int cpu, int battery = 40, int gpu = 40, int disk = 40) {
    return {{"CpuTemp", cpu}, {"BatteryTemp", battery}, {"NorthbgTemp", gpu}, {"HddTemp", disk}};
}

// Each step waits `after` seconds, then feeds one temperature reading and
// expects the warnings listed.
struct TempStep {
    double after;
    QVariantMap reading;
    QStringList expected;
};
struct TempCase {
    const char* name;
    bool celsius;
    double threshold;
    bool hasBattery;
    std::vector<TempStep> steps;
};

TEST_F(CompactMonitorTest, TemperatureWarningsFollowTheThresholdAndTheirRearming) {
    // A threshold below 0 here: none stored, 90 registered (the monitor's
    // table in Celsius).
    const std::vector<TempCase> cases = {
        {"fahrenheit, threshold never set: 90 ºC in fahrenheit, so 40 ºC (104) does not warn",
         false,
         -1,
         true,
         {{0, temps(40), {}}, {0, temps(89), {}}, {0, temps(90), {"CPUTemp 194ºF"}}}},
        {"fahrenheit, 0 stored: likewise", false, 0, true, {{0, temps(40), {}}, {0, temps(90), {"CPUTemp 194ºF"}}}},
        {"celsius, threshold never set: 90", true, -1, true, {{0, temps(89), {}}, {0, temps(90), {"CPUTemp 90ºC"}}}},
        {"celsius, 0 stored means 90: 90 warns, 89 re-arms",
         true,
         0,
         true,
         {{0, temps(90), {"CPUTemp 90ºC"}},
          {0, temps(90), {}},
          {0, temps(89), {}},
          {0, temps(90), {}},  // armed again, but warnings wait for the timer
          {1800, temps(90), {"CPUTemp 90ºC"}}}},
        {"one warning per pass; the second sensor waits for the timer",
         true,
         90,
         true,
         {{0, temps(90, 40, 95), {"CPUTemp 90ºC"}},
          {0, temps(90, 40, 95), {}},
          {1799, temps(90, 40, 95), {}},
          {1, temps(90, 40, 95), {"GPUTemp 95ºC"}},
          {1800, temps(90, 40, 95), {}}}},
        {"fahrenheit against 194: 90 ºC is 194",
         false,
         194,
         true,
         {{0, temps(89), {}}, {0, temps(90), {"CPUTemp 194ºF"}}}},
        {"a missing reading is 0, in fahrenheit 32",
         false,
         32,
         true,
         {{0, QVariantMap{{"CpuTemp", -1}}, {"BatteryTemp 32ºF"}}}},
        {"a disk above 120 is no reading",
         true,
         100,
         true,
         {{0, temps(40, 40, 40, 150), {}}, {0, temps(40, 40, 40, 120), {"DiskTemp 120ºC"}}}},
        {"no battery: its temperature never warns", true, 50, false, {{0, temps(40, 99), {}}}},
        {"with a battery it does", true, 50, true, {{0, temps(40, 99), {"BatteryTemp 99ºC"}}}},
    };
    for (const TempCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setBool(true, QxKey::WhetherToWarningHightSensorFlag);
        settings.setBool(c.celsius, QxKey::tempSelectedType);
        if (c.threshold < 0) {
            // The settings object is shared by all cases, so a threshold stored by an earlier one
            // has to go before the registered 90 can count.
            settings.removeObjectForKey(QxKey::sensorToWarning);
            settings.registerDefaults({{"sensorToWarning", 90}});
        } else {
            settings.setDouble(c.threshold, QxKey::sensorToWarning);
        }
        // Built after the settings are written, so the monitor meets the case's values from its
        // first reading.
        make(c.hasBattery);
        int i = 0;
        for (const TempStep& step : c.steps) {
            SCOPED_TRACE(i++);
            // Time moves before the reading is fed, so a step of 1800 delivers its reading when
            // the wait has just run out.
            if (step.after > 0) clock->advanceSeconds(step.after);
            feed(step.reading, QxMonitorDataTemp);
            EXPECT_EQ(log.take(), step.expected);
        }
        // A warned sensor or a running wait must not leak into the next case, whose first reading
        // may have to warn at once. The log is emptied too, in case a step failed.
        monitor.reset();
        log.take();
    }
}

TEST_F(CompactMonitorTest, TheWarningSwitchStopsTheChecksAndRearmsEverythingWhenTurnedOn) {
    settings.setBool(false, QxKey::WhetherToWarningHightSensorFlag);
    settings.setBool(true, QxKey::tempSelectedType);
    settings.setDouble(90, QxKey::sensorToWarning);
    settings.setInteger(20, QxKey::batteryToWarning);
    make();
    feed(temps(95), QxMonitorDataTemp);
    // A charge of 10 % is under the level of 20, so the switch is the one thing keeping this
    // quiet.
    feed({{"percentage", 0.1}}, QxMonitorDataBattery);
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_FALSE(monitor->hasWarningTimer());

    settings.setBool(true, QxKey::WhetherToWarningHightSensorFlag);
    feed(temps(95), QxMonitorDataTemp);
    EXPECT_EQ(log.take(), QStringList{"CPUTemp 95ºC"});

    // Off and on again re-arms every sensor and allows a warning at once,
    // without waiting for the timer.
    settings.setBool(false, QxKey::WhetherToWarningHightSensorFlag);
    // This reading is fed while the switch is off, so that the monitor meets the off state between
    // the two on states. The log is not taken here, so a warning posted now would show up in the
    // last check.
    feed(temps(95, 40, 95), QxMonitorDataTemp);
    settings.setBool(true, QxKey::WhetherToWarningHightSensorFlag);
    feed(temps(95, 40, 95), QxMonitorDataTemp);
    // The processor had already warned at 95 and never cooled, so its second warning shows the
    // re-arming. The GPU is just as hot but is held back, as one pass gives one warning.
    EXPECT_EQ(log.take(), QStringList{"CPUTemp 95ºC"});
}

TEST_F(CompactMonitorTest, BatteryWarnsOncePerDischargeAndNeverOnPower) {
    struct Step {
        QVariantMap reading;
        QStringList expected;
    };
    // The charge is a fraction while the stored level is a whole percentage: 0.2 meets a level of
    // 20.
    auto battery = [](double charge, bool charging = false, bool plugged = false) {
        return QVariantMap{{"percentage", charge}, {"isCharging", charging}, {"externalPlug", plugged}};
    };
    struct Case {
        const char* name;
        qint64 level;
        std::vector<Step> steps;
    };
    // The clock is not advanced in these cases, so the second warning at 0.15 shows that the
    // battery does not wait for the temperature timer. Rising to 0.25 is what re-arms it. In the
    // last case a missing charge taken as 0 would warn on the first step and leave 0.3 silent.
    const std::vector<Case> cases = {
        {"at the level, then below, then recharged and down again",
         20,
         {{battery(0.2), {"Battery 0.2"}}, {battery(0.19), {}}, {battery(0.25), {}}, {battery(0.15), {"Battery 0.2"}}}},
        {"charging or on external power: never", 20, {{battery(0.1, true), {}}, {battery(0.05, false, true), {}}}},
        {"0 stored means 20 %", 0, {{battery(0.21), {}}, {battery(0.2), {"Battery 0.2"}}}},
        {"a reading without the charge decides nothing",
         30,
         {{QVariantMap{{"isCharging", false}}, {}}, {battery(0.3), {"Battery 0.3"}}}},
    };
    settings.setBool(true, QxKey::WhetherToWarningHightSensorFlag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setInteger(c.level, QxKey::batteryToWarning);
        make();
        int i = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(i++);
            feed(step.reading, QxMonitorDataBattery);
            EXPECT_EQ(log.take(), step.expected);  // the warning's object is the level
        }
        monitor.reset();
    }
}

// A process-panel stand-in that writes down what it is sent.
class ListRecorder : public QxMinMonitorDelegate {
public:
    void progressInfoBeginAdd(float, std::uint64_t memory) override {
        calls.append("begin " + QString::number(memory));
    }
    void progressInfoTopCpu(const QString& path, float, int pid) override {
        calls.append(QString("cpu %1 %2").arg(pid).arg(path));
    }
    void progressInfoTopMemory(const QString&, std::uint64_t memory, int pid) override {
        calls.append(QString("mem %1 %2").arg(pid).arg(memory));
    }
    void progressInfoEndAdd() override { calls.append("end"); }
    QStringList calls;
};

// Runs what the monitor has queued on the main thread so far.
void drainMainQueue() {
    bool drained = false;
    vb::dispatch::asyncMain([&] { drained = true; });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return drained; })) << "the main queue never turned";
}

// Wraps the record as an archivable value, the form in which the process lists carry their
// entries. The path follows from the pid: 7 gives "/bin/p7".
QVariant process(int pid, const QString& user, float cpu, std::uint32_t resident) {
    auto p = std::make_shared<QxProcessInfoData>();
    p->pid = pid;
    p->pUserName = user;
    p->pExecutePath = QString("/bin/p%1").arg(pid);
    p->cpuUsage = cpu;
    p->resident_size = resident;
    return vb::archivableValue(p);
}

TEST_F(CompactMonitorTest, TopListsShowTheUsersOwnEightBusiestProcesses) {
    const QString me = QxMinMonitor::currentUserName();
    // 20 processes; by processor share pids 1..20 in order, 3 of them (2, 5, 7)
    // another user's; by memory the other way round.
    QVariantList list;
    for (int pid = 1; pid <= 20; ++pid)
        list.append(
            process(pid, pid == 2 || pid == 5 || pid == 7 ? "other" : me, float(100 - pid), std::uint32_t(pid * 1000)));
    // The memory total is above what 32 bits can hold, so a narrowed value on the way to the panel
    // would show in the "begin" entry.
    const QVariantMap reading{{"kProcessInfoArray", list},
                              {"ProcessInfoTotalCPU", 0.5f},
                              {"ProcessInfoTotalMemory", QVariant::fromValue<qulonglong>(5000000000ULL)}};
    make();

    ListRecorder cpu, ram;
    monitor->setCpuDelegate(&cpu);
    monitor->setRamDelegate(&ram);
    monitor->refreshMonitorData(reading, QxMonitorDataProcess);
    EXPECT_TRUE(cpu.calls.isEmpty());  // handed over on the main queue
    drainMainQueue();
    QStringList cpuExpected{"begin 5000000000"};
    // Pids 2, 5 and 7 belong to the other user. Leaving them out before the cut to eight is what
    // brings 9, 10 and 11 into the list; cutting first would give five entries.
    for (int pid : {1, 3, 4, 6, 8, 9, 10, 11}) cpuExpected.append(QString("cpu %1 /bin/p%1").arg(pid));
    cpuExpected.append("end");
    EXPECT_EQ(cpu.calls, cpuExpected);
    QStringList ramExpected{"begin 5000000000"};
    // Memory is pid × 1000, so the largest eight are 20 down to 13, none of them the other user's.
    for (int pid = 20; pid >= 13; --pid) ramExpected.append(QString("mem %1 %2").arg(pid).arg(pid * 1000));
    ramExpected.append("end");
    EXPECT_EQ(ram.calls, ramExpected);

    // One panel for both lists: one begin, both lists, one end.
    ListRecorder both;
    monitor->setCpuDelegate(&both);
    monitor->setRamDelegate(&both);
    monitor->refreshMonitorData(reading, QxMonitorDataProcess);
    drainMainQueue();
    ASSERT_EQ(both.calls.size(), 1 + 8 + 8 + 1);
    EXPECT_EQ(both.calls.count("end"), 1);
    // Entry 0 is the "begin", so the processor list fills 1 to 8 and the memory list starts at 9.
    EXPECT_TRUE(both.calls[8].startsWith("cpu 11"));
    EXPECT_TRUE(both.calls[9].startsWith("mem 20"));

    // No list at all: begin and end with nothing between.
    both.calls.clear();
    // The totals are missing as well as the list, and the memory total then arrives as 0.
    monitor->refreshMonitorData(QVariantMap(), QxMonitorDataProcess);
    drainMainQueue();
    EXPECT_EQ(both.calls, (QStringList{"begin 0", "end"}));
    // The recorders are locals while the monitor lives until TearDown, so it must let go of them
    // here.
    monitor->setCpuDelegate(nullptr);
    monitor->setRamDelegate(nullptr);
}

// The sampler's lists are on their way to the main thread when the process
// panel closes: the closed panel is not called, the other one is.
TEST_F(CompactMonitorTest, APanelClosedWhileItsListsAreQueuedIsNotCalled) {
    make();
    // Static because a local class cannot use the automatic variables of the function around it,
    // and because the count has to outlive the panel.
    static int closedCalls = 0;
    // Being a QObject lets its destruction be noticed: the monitor is expected to report no
    // delegate once the panel is gone.
    struct ClosingPanel : QObject, QxMinMonitorDelegate {
        void progressInfoBeginAdd(float, std::uint64_t) override { ++closedCalls; }
        void progressInfoTopCpu(const QString&, float, int) override { ++closedCalls; }
        void progressInfoTopMemory(const QString&, std::uint64_t, int) override { ++closedCalls; }
        void progressInfoEndAdd() override { ++closedCalls; }
    };
    auto closing = std::make_unique<ClosingPanel>();
    ListRecorder ram;
    monitor->setCpuDelegate(closing.get());
    monitor->setRamDelegate(&ram);
    const QVariantMap reading{{"kProcessInfoArray", QVariantList{process(1, QxMinMonitor::currentUserName(), 1, 10)}}};
    auto sampler =
        vb::dispatch::startThread("sampler", [&] { monitor->refreshMonitorData(reading, QxMonitorDataProcess); });
    // Joined before the main queue is drained, so the lists are already queued when the panel is
    // destroyed on the next line.
    ASSERT_TRUE(sampler.joinFor(std::chrono::seconds(10)));
    closing.reset();
    EXPECT_EQ(monitor->cpuDelegate(), nullptr);
    drainMainQueue();
    EXPECT_EQ(closedCalls, 0);
    EXPECT_EQ(ram.calls, (QStringList{"begin 0", "mem 1 10", "end"}));
    monitor->setRamDelegate(nullptr);
}

TEST_F(CompactMonitorTest, EqualKeysKeepTheirOrder) {
    QList<std::shared_ptr<QxProcessInfoData>> list;
    for (int pid : {1, 2, 3, 4}) list.append(vb::archivableFrom<QxProcessInfoData>(process(pid, "u", 0.5f, 7)));
    // Entry 2 is pid 3. A NaN compares false with every number, so a plain "greater than" would
    // give the sort no consistent order; it needs a place of its own.
    list[2]->cpuUsage = std::numeric_limits<float>::quiet_NaN();
    QxMinMonitor::sortProcess(list, 2);
    QList<int> pids;
    for (const auto& p : list) pids.append(p->pid);
    EXPECT_EQ(pids, (QList<int>{1, 2, 4, 3}));  // not a number sorts last
    // Neither of these sorts may move anything: the order left by the first one, with pid 4 ahead
    // of pid 3, is expected again.
    QxMinMonitor::sortProcess(list, 4);
    QxMinMonitor::sortProcess(list, 9);
    pids.clear();
    for (const auto& p : list) pids.append(p->pid);
    EXPECT_EQ(pids, (QList<int>{1, 2, 4, 3}));
}

TEST_F(CompactMonitorTest, ReadingsBecomeNotifications) {
    QVariantMap seen;
    std::vector<vb::ObserverToken> tokens;
    for (const char* name :
         {"kCpuNotification", "kMemoryNotification", "kNetWorkInfoNotifiaction", "kTempInfoNotifiaction"})
        tokens.push_back(vb::NotificationCenter::defaultCenter().observe(
            name, nullptr, [&seen](const vb::Notification& n) { seen.insert(n.name, n.userInfo.value("object")); }));
    // The observers are registered before the monitor exists, so no notification can slip past
    // them.
    make();
    auto sizes = [](QVariantList list) { return QVariantMap{{"SizeArray", list}}; };
    feed({{"CpuUsage", 0.25}}, QxMonitorDataCpu);
    // The last of the five sizes is the total, so a usage of 0.5 stands for 8 of 16. One size is
    // passed as an unsigned 64-bit value to mix the integer types.
    feed(sizes({1, 2, QVariant::fromValue<qulonglong>(3), 5, 16}), QxMonitorDataMemory);
    feed({{"DownSpeed", 1.5}}, QxMonitorDataNet);
    feed(temps(40), QxMonitorDataTemp);
    EXPECT_DOUBLE_EQ(seen.value("kCpuNotification").toDouble(), 0.25);
    EXPECT_FLOAT_EQ(seen.value("kMemoryNotification").toMap().value("MemoryUsage").toFloat(), 0.5f);
    EXPECT_EQ(seen.value("kNetWorkInfoNotifiaction").toMap().value("DownSpeed"), 1.5);
    EXPECT_EQ(seen.value("kTempInfoNotifiaction").toMap().value("CpuTemp"), 40);

    // A memory reading without five sizes, or with a total of 0, tells nothing.
    seen.clear();
    feed(sizes({1, 2, 3, 4}), QxMonitorDataMemory);
    // A total of 0 would make the usage a division by zero.
    feed(sizes({1, 2, 3, 4, 0}), QxMonitorDataMemory);
    // Called directly because feed() takes a map and this reading is an invalid variant, with no
    // dictionary in it.
    monitor->refreshMonitorData(QVariant(), QxMonitorDataMemory);
    EXPECT_TRUE(seen.isEmpty());
}

// The sampler hands its readings to the compact monitor as a receiver of its
// own process: the dictionary itself, no archive.
TEST_F(CompactMonitorTest, TheSamplerServesItAsALocalReceiver) {
    make();
    QVariant got;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        "kNetWorkInfoNotifiaction", nullptr, [&](const vb::Notification& n) { got = n.userInfo.value("object"); });
    // The method is named by its selector text and gets its arguments as variants. Type 2 takes
    // the network path, which is why the network notification is the one observed.
    const vb::CallResult r = monitor->call("refreshMonitorData:type:", {QVariantMap{{"UpSpeed", 2.0}}, 2});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(got.toMap().value("UpSpeed"), 2.0);
}

}  // namespace
