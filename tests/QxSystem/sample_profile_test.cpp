// End to end: the groups of a generated sample system through the profiler's
// stand-in, measured in the suite's face with the main application's labels
// and images; with the sample's profiler report, and without it (this
// machine).

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTemporaryDir>

#include <cmath>

#include "QxSystem/QxFillSystemData.h"
#include "platform/bundles/resources.h"
#include "platform/files/rootpath.h"
#include "platform/readings/readings.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"

namespace {

class SampleProfile : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    void TearDown() override { vb::setMainBundleIdentifier({}); }

    // Generates the sample under a folder of its own and makes it the root.
    void generate(bool profileFixture) {
        vb::samplemac::Options options;
        options.root = dir.path();
        options.profileFixture = profileFixture;
        ASSERT_TRUE(vb::samplemac::generate(options).ok());
        scope.emplace(dir.path(), options.login);
    }

    // Every detail line of a group that holds " : " has its value after the
    // blanks that carry it past the widest label: the starts differ by less
    // than one blank.
    static void expectAligned(const QxSystemData& group) {
        const QxFontMeasurer measurer;
        double lowest = 1e9, highest = -1;
        for (const QString& line : group.subItems()) {
            const qsizetype colon = line.indexOf(QLatin1String(" : "));
            if (colon < 0) continue;
            qsizetype start = colon + 3;
            while (start < line.size() && line[start] == u' ') ++start;
            const double x = measurer.widthOfString(line.left(start));
            lowest = std::min(lowest, x);
            highest = std::max(highest, x);
        }
        EXPECT_LT(highest - lowest, measurer.widthOfString(QStringLiteral(" ")) + 1.0)
            << group.displayName().toStdString();
    }

    QTemporaryDir dir;
    std::optional<vb::root::ScopedRoot> scope;
};

TEST_F(SampleProfile, GroupsOfTheSamplesReport) {
    generate(true);
    QxFillSystemData fill;
    fill.initSytemDataInfo();
    const auto header = [&](const QString& key) {
        const auto group = fill.systemDataWithDict(key);
        return group ? group->displayName() : QStringLiteral("<no group>");
    };
    EXPECT_EQ(header(MACHINE_MODEL_INFO), "Model Identifier :  MacBookPro8,2");
    EXPECT_EQ(header(MACHINE_CPU_INFO), "Processor :  Intel Core i7");
    EXPECT_EQ(header(MACHINE_MEMORY_INFO), "Memory :  8GB");
    EXPECT_EQ(header(MACHINE_DISK_INFO), "Disk :  EXAMPLE SSD AA256E (Maker A)");
    EXPECT_EQ(header(MACHINE_CDROOM_INFO), "Optical Drive :  EXAMPLE DVD-RW DRIVE");
    EXPECT_EQ(header(MACHINE_BLUETOOTH_INFO), "Bluetooth Address :  00-1f-5b-00-00-01");
    EXPECT_EQ(header(MACHINE_DISPLAY_INFO), "Graphics :  Example Graphics 6750M");
    // The battery group follows the machine's power sources, not the report.
    EXPECT_EQ(fill.systemDataWithDict(MACHINE_POWER_INFO) != nullptr, fill.checkBatteryExist());

    const auto memory = fill.systemDataWithDict(MACHINE_MEMORY_INFO);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->subItems().size(), 11);
    const auto disk = fill.systemDataWithDict(MACHINE_DISK_INFO);
    ASSERT_TRUE(disk);
    EXPECT_TRUE(disk->subItems().last().endsWith(" 256GB")) << disk->subItems().last().toStdString();
    const auto bluetooth = fill.systemDataWithDict(MACHINE_BLUETOOTH_INFO);
    ASSERT_TRUE(bluetooth);
    EXPECT_TRUE(bluetooth->subItems()[1].endsWith(" No")) << bluetooth->subItems()[1].toStdString();
    EXPECT_TRUE(bluetooth->subItems()[2].endsWith(" Yes")) << bluetooth->subItems()[2].toStdString();

    for (const QString& key : {MACHINE_MODEL_INFO, MACHINE_CPU_INFO, MACHINE_MEMORY_INFO, MACHINE_DISK_INFO,
                               MACHINE_CDROOM_INFO, MACHINE_BLUETOOTH_INFO, MACHINE_DISPLAY_INFO}) {
        const auto group = fill.systemDataWithDict(key);
        ASSERT_TRUE(group) << key.toStdString();
        EXPECT_EQ(group->iconImage().size(), QSize(16, 16)) << key.toStdString();
        expectAligned(*group);
    }
    // The run kept its report as the cache.
    EXPECT_TRUE(QFileInfo::exists(vb::root::hostPath(vb::root::macPreferencesFolder() + "/system.xml")));
}

TEST_F(SampleProfile, GroupsOfThisMachine) {
    generate(false);
    QxFillSystemData fill;
    fill.initSytemDataInfo();
    const QxSystemProfiler* profiler = fill.systemProfiler();
    ASSERT_TRUE(profiler);
    // The stand-in described this machine: at least its hardware, memory and
    // software, and the readings' model.
    EXPECT_FALSE(profiler->cpuInfo().isEmpty());
    EXPECT_FALSE(profiler->dimmInfo().value(DIMM_ARRAY).toList().isEmpty());
    EXPECT_EQ(profiler->softwareInfo().value(SOFTWARE_USERNAME), "demo");
    EXPECT_EQ(profiler->softwareInfo().value(SOFTWARE_OS_VERSION), "Mac OS X 10.8.5 (12F45)");
    const auto machine = vb::readings::shared().machine();
    EXPECT_EQ(profiler->systemInfo().value(MACHINE_MODEL).toString(), machine ? machine->model : QString());

    const auto processor = vb::readings::shared().processor();
    ASSERT_TRUE(processor.ok());
    ASSERT_TRUE(fill.systemDataWithDict(MACHINE_CPU_INFO));
    EXPECT_EQ(fill.systemDataWithDict(MACHINE_CPU_INFO)->displayName(), "Processor :  " + processor->brand);
    const auto memory = vb::readings::shared().memory();
    ASSERT_TRUE(memory.ok());
    const double gigabytes = double(memory->total) / double(1ULL << 30);
    ASSERT_TRUE(fill.systemDataWithDict(MACHINE_MEMORY_INFO));
    if (gigabytes >= 1) {
        EXPECT_EQ(fill.systemDataWithDict(MACHINE_MEMORY_INFO)->displayName(),
                  QStringLiteral("Memory :  %1GB").arg(std::llround(gigabytes)));
    }
    EXPECT_EQ(fill.systemDataWithDict(MACHINE_POWER_INFO) != nullptr, fill.checkBatteryExist());
    for (const QString& key :
         {MACHINE_MODEL_INFO, MACHINE_MEMORY_INFO, MACHINE_DISK_INFO, MACHINE_BLUETOOTH_INFO, MACHINE_DISPLAY_INFO}) {
        ASSERT_TRUE(fill.systemDataWithDict(key)) << key.toStdString();
        expectAligned(*fill.systemDataWithDict(key));
    }
}

}  // namespace
