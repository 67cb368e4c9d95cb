// The reading collectors: dictionaries from fixture readings (rates over the
// manual clock, reset counters, a battery that does not tell its charge, the
// slow disk temperature) and from this machine's own readings.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <QProcess>

#include <algorithm>
#include <optional>

#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "platform/dispatch/clock.h"
#include "platform/readings/readings.h"
#include "tests/support/fixture_root.h"

namespace {

QVariantMap cores(int user, int system, int idle) {
    const QVariantMap core{{"user", user}, {"system", system}, {"idle", idle}};
    return {{"brand", "Test CPU"}, {"cores", QVariantList{core, core}}};
}

QVariantMap network(qulonglong received, qulonglong sent) {
    return {{"interfaces", QVariantList{QVariantMap{{"name", "lo"}, {"type", "Loopback"}, {"received", 1u << 30}},
                                        QVariantMap{{"name", "eth0"},
                                                    {"received", received},
                                                    {"sent", sent},
                                                    {"address", "10.0.0.2"},
                                                    {"default", true}}}}};
}

class MonitorFuctionTest : public ::testing::Test {
protected:
    void SetUp() override { vb::setClock(clock); }
    void TearDown() override { vb::setClock(nullptr); }
    void write() { root.plist(vb::readings::kReadingsFile, readings); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::test::FixtureRoot root;
    QVariantMap readings;
    QxMonitorFuction collectors{vb::readings::shared()};
};

TEST_F(MonitorFuctionTest, RatesAreMeasuredBetweenCalls) {
    readings = {{"processor", cores(100, 100, 800)}, {"network", network(0, 0)}};
    write();
    QVariantMap cpu = collectors.cpuStateInfo();
    EXPECT_DOUBLE_EQ(cpu.value("CpuUsage").toDouble(), 0.2);  // since boot
    EXPECT_EQ(cpu.value("Count").toInt(), 2);
    EXPECT_EQ(cpu.value("Ticks").toList().size(), 9);  // two processors and the machine
    EXPECT_EQ(collectors.netStateInfo(true).value("DownSpeed").toFloat(), 0.0f);

    readings = {{"processor", cores(160, 120, 820)}, {"network", network(20480, 4096)}};
    write();
    clock->advance(std::chrono::seconds(2));
    cpu = collectors.cpuStateInfo();
    EXPECT_DOUBLE_EQ(cpu.value("CpuUsage").toDouble(), 0.8);  // (60 + 20) of 100 ticks
    const QVariantList ticks = cpu.value("Ticks").toList();
    EXPECT_DOUBLE_EQ(ticks[6].toDouble(), 0.6);  // the machine's user load at 3 × Count
    EXPECT_DOUBLE_EQ(ticks[7].toDouble(), 0.2);
    QVariantMap net = collectors.netStateInfo(false);
    EXPECT_EQ(net.value("bytesRecv").toULongLong(), 20480u);   // the loopback is not counted
    EXPECT_FLOAT_EQ(net.value("DownSpeed").toFloat(), 10.0f);  // KB/s
    EXPECT_FLOAT_EQ(net.value("UpSpeed").toFloat(), 2.0f);
    EXPECT_EQ(net.value("interfaceType").toString(), "Ethernet");
    EXPECT_EQ(net.value("ipAddr").toString(), "10.0.0.2");
    // The active NetworkManager connection's name, or without NetworkManager
    // (as here when the system bus has none) the default route's interface.
    if (!QDBusConnection::systemBus().interface() ||
        !QDBusConnection::systemBus().interface()->isServiceRegistered("org.freedesktop.NetworkManager"))
        EXPECT_EQ(net.value("netLocation").toString(), "eth0");
    else
        EXPECT_FALSE(net.value("netLocation").toString().isEmpty());

    // A counter that went back counts from zero, never as a huge wrap.
    readings["network"] = network(1024, 4096);
    write();
    clock->advance(std::chrono::seconds(1));
    net = collectors.netStateInfo(false);
    EXPECT_FLOAT_EQ(net.value("DownSpeed").toFloat(), 1.0f);
    EXPECT_FLOAT_EQ(net.value("UpSpeed").toFloat(), 0.0f);
}

TEST_F(MonitorFuctionTest, BatteryAndSensorsAsTheMachineHasThem) {
    readings = {{"battery", QVariantMap{{"charging", true}, {"designCapacity", 5000}, {"maxCapacity", 4000}}},
                {"temperatures", QVariantMap{{"cpu", 61.6}, {"disk", 38}}},
                {"fans", QVariantList{}}};
    write();
    QVariantMap battery = collectors.batteryStateInfo();
    EXPECT_FALSE(battery.contains("percentage"));  // not told: not 0 %
    EXPECT_EQ(battery.value("batSerial"), QVariant(-1));
    EXPECT_DOUBLE_EQ(battery.value("health").toDouble(), 0.8);

    QVariantMap temps = collectors.tempSateInfo(false);
    EXPECT_EQ(temps.value("CpuTemp"), QVariant(62));
    EXPECT_FALSE(temps.contains("HddTemp"));  // not read yet
    EXPECT_FALSE(temps.contains("BatteryTemp"));
    EXPECT_TRUE(temps.value("fanArray").toList().isEmpty());
    EXPECT_EQ(collectors.tempSateInfo(true).value("HddTemp"), QVariant(38));
    readings["temperatures"] = QVariantMap{{"cpu", 50}, {"disk", 45}};
    write();
    EXPECT_EQ(collectors.tempSateInfo(false).value("HddTemp"), QVariant(38));  // kept until the next disk read

    readings["battery"] = false;
    write();
    EXPECT_TRUE(collectors.batteryStateInfo().isEmpty());
}

TEST_F(MonitorFuctionTest, ProcessSharesOverTheClock) {
    auto process = [](int ticks) {
        return QVariantMap{
            {"list", QVariantList{QVariantMap{
                         {"pid", 7}, {"name", "worker"}, {"ticks", ticks}, {"resident", 8192}, {"user", "tester"}}}}};
    };
    readings = {{"processes", process(100)}, {"processor", cores(0, 0, 100)}};
    write();
    float cpu = -1;
    std::uint64_t memory = 0;
    auto first = QxCoreFunction::shareCoreFuction()->processInfo(&cpu, &memory);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1);
    EXPECT_EQ(first->at(0)->cpuUsage, 0.0f);          // no earlier listing
    EXPECT_EQ(first->at(0)->pExecutePath, "worker");  // the name when the path is unknown

    readings = {{"processes", process(150)}, {"processor", cores(50, 50, 200)}};
    write();
    clock->advance(std::chrono::seconds(2));
    auto second = QxCoreFunction::shareCoreFuction()->processInfo(&cpu, &memory);
    ASSERT_TRUE(second);
    EXPECT_FLOAT_EQ(second->at(0)->cpuUsage, 0.25f);  // 50 ticks of 200 in 2 s
    EXPECT_FLOAT_EQ(cpu, 0.5f);
    EXPECT_EQ(second->at(0)->resident_size, 8192u);
    EXPECT_GT(memory, 0u);
}

TEST(MonitorFuctionHost, ThisMachinesReadingsArePlausible) {
    QxMonitorFuction collectors(vb::readings::shared());
    collectors.cpuStateInfo();
    const QVariantMap cpu = collectors.cpuStateInfo();
    const double usage = cpu.value("CpuUsage").toDouble();
    EXPECT_GE(usage, 0.0);
    EXPECT_LE(usage, 1.0);
    const QVariantList sizes = collectors.memoryStateInfo().value("SizeArray").toList();
    ASSERT_EQ(sizes.size(), 5);
    EXPECT_EQ(sizes[0].toULongLong() + sizes[1].toULongLong() + sizes[2].toULongLong() + sizes[3].toULongLong(),
              sizes[4].toULongLong());
    EXPECT_TRUE(collectors.diskStateInfo().contains("Volumnes"));
    EXPECT_TRUE(collectors.netStateInfo(true).contains("bytesRecv"));
}

// "used" of `free -b` (total - available): bytes, or nothing when free(1)
// cannot be run or read.
std::optional<double> freeUsed() {
    QProcess free;
    free.start(QStringLiteral("free"), {QStringLiteral("-b")});
    if (!free.waitForFinished(10000) || free.exitCode() != 0) return std::nullopt;
    for (const QByteArray& line : free.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 3 && f[0] == "Mem:") return f[2].toDouble();
    }
    return std::nullopt;
}

// The memory gauge's used share (SizeArray: (active + wired) / total) agrees
// with free(1): the page cache is not counted as used. Other programs change
// the figure meanwhile, so ours must lie within 5 % of free's used as read
// just before or just after it; three tries.
TEST(MonitorFuctionHost, MemoryUsedAgreesWithFreeWithinFivePercent) {
    const auto host = vb::readings::makeHostReadings();
    QxMonitorFuction collectors(*host);
    QString tries;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto before = freeUsed();
        if (!before) GTEST_SKIP() << "free(1) cannot be run here";
        const QVariantList sizes = collectors.memoryStateInfo().value("SizeArray").toList();
        const auto after = freeUsed();
        ASSERT_EQ(sizes.size(), 5);
        ASSERT_TRUE(after);
        const double ours = sizes[2].toDouble() + sizes[3].toDouble();
        const double low = std::min(*before, *after) * 0.95, high = std::max(*before, *after) * 1.05;
        if (ours >= low && ours <= high) return;
        tries += QStringLiteral("ours %1, free %2 and %3; ").arg(ours).arg(*before).arg(*after);
    }
    ADD_FAILURE() << tries.toStdString();
}

}  // namespace
