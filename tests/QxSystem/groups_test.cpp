// The display groups built from a scripted report: aligned lines, value
// texts, the memory total, the disk maker suffixes, the groups that depend on
// the data, and a group that meets a value it cannot show.

#include <gtest/gtest.h>

#include <QVariantList>

#include "QxSystem/QxFillSystemData.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"
#include "tests/QxSystem/profile_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"

namespace {

using vb::test::dataType;

// The test's own label table (resources/en.lproj/Localizable_System.strings).
const QString kTestMain = QStringLiteral("com.velbrin.test.systemmain");

// Blanks are those after the " : " separator, so a value starts at label length + 3 + blanks. The
// widest label of a group takes one blank, and a label n characters shorter takes n more.
QString padded(const QString& label, int blanks, const QString& value) {
    return label + " : " + QString(blanks, QLatin1Char(' ')) + value;
}

// Each test gets a fresh root, clock and fill. Tests that build several reports make their own
// QxFillSystemData for each, because a second initSytemDataInfo on the same object does not run
// the tool again.
class Groups : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so fill already exists when the test's
    // identifier is set. The groups are made only later, by build, when the identifier is in
    // place.
    Groups() { vb::setMainBundleIdentifier(kTestMain); }
    // The identifier is global to the process, so it is cleared here to keep this label table out
    // of the tests that run next.
    ~Groups() override { vb::setMainBundleIdentifier({}); }

    // Builds the groups from a report the tool prints; the readings file says
    // whether the machine has a battery.
    QxFillSystemData& build(const QVariantList& report, bool battery = false) {
        // Written before the groups are built. A machine without a battery is a plain false under
        // "battery", one with a battery is a map with its charge.
        root.plist(vb::readings::kReadingsFile,
                   QVariantMap{{"battery", battery ? QVariant(QVariantMap{{"charge", 0.5}}) : QVariant(false)}});
        // The scripted tool answers any arguments with the same bytes and exit code 0. It lives
        // only until build returns, so a test that runs the tool again later does not get this
        // report.
        vb::test::ScriptedProfiler tool([bytes = vb::test::reportBytes(report)](const QStringList&) {
            return vb::task::Outcome{0, bytes, {}};
        });
        fill.initSytemDataInfo();
        return fill;
    }
    // A missing group gives a marker text, so a comparison fails with a readable difference
    // instead of dereferencing null.
    QStringList lines(const QString& key) const {
        const auto group = fill.systemDataWithDict(key);
        return group ? group->subItems() : QStringList{"<no group>"};
    }
    QString header(const QString& key) const {
        const auto group = fill.systemDataWithDict(key);
        return group ? group->displayName() : QStringLiteral("<no group>");
    }

    // Declared before clock_ and fill, so it is constructed first and destroyed last, and the
    // files outlast the object that is filled from them.
    vb::test::FixtureRoot root;
    // A report that does not parse never makes a test wait.
    vb::ScopedClock clock_{std::make_shared<vb::test::InstantClock>()};
    // Widths come out as character counts, which lets the tests state the padding as exact numbers
    // of blanks, independent of any font.
    QxFillSystemData fill{std::make_shared<vb::test::CharacterMeasurer>()};
};

TEST_F(Groups, LabelsArePaddedToTheWidestAndHeadersReadLabelColonValue) {
    // The speed's leading blanks are dropped in the expected line, and the numbers 2 and 1 become
    // plain text. The cache size is left out, yet its line stays with an empty value.
    build({dataType("SPHardwareDataType", QVariantList{QVariantMap{{"cpu_type", "Intel Core i7"},
                                                                   {"current_processor_speed", "  2.6 GHz"},
                                                                   {"number_processors", 2},
                                                                   {"packages", 1}}})});
    // "Processors" (10) is the widest of 9..13: every value starts at 10 + 4.
    EXPECT_EQ(header(MACHINE_CPU_INFO), "Processor :  Intel Core i7");
    // Speed: 5 + 3 + 6 = 14, L2 Cache: 8 + 3 + 3 = 14, Processors: 10 + 3 + 1 = 14. The header is
    // not aligned with them: "Processor" has 9 characters and its value starts at 13.
    EXPECT_EQ(lines(MACHINE_CPU_INFO), (QStringList{padded("Speed", 6, "2.6 GHz"), padded("L2 Cache", 3, ""),
                                                    padded("Cores", 6, "2"), "Processors :  1"}));
    // One more than the 10 characters of "Processors", which is the single blank the widest label
    // gets after the separator.
    EXPECT_EQ(fill.systemDataWithDict(MACHINE_CPU_INFO)->dipslayAttributeName().labelLength, 11);

    // The model group: "Boot volume" (11) is the widest; missing values end
    // in the blanks after " : ".
    EXPECT_EQ(header(MACHINE_MODEL_INFO), "Model :  ");
    EXPECT_EQ(lines(MACHINE_MODEL_INFO),
              (QStringList{padded("Name", 8, ""), padded("User", 8, ""), padded("System", 6, ""), padded("Host", 8, ""),
                           "Boot volume :  "}));
}

TEST_F(Groups, ValueTexts) {
    // The disk sits one level down, in the "_items" of its controller's entry, while the Bluetooth
    // values sit in a map under "local_device_title".
    build({dataType("SPSerialATADataType",
                    QVariantList{QVariantMap{{"_items", QVariantList{QVariantMap{{"_name", "Disk One"},
                                                                                 {"device_serial", 2},
                                                                                 {"bsd_name", "   disk0"},
                                                                                 {"size_in_bytes", 499.9e9}}}}}}),
           dataType("SPBluetoothDataType",
                    QVariantList{QVariantMap{{"local_device_title", QVariantMap{{"general_address", "00-1f-5b"},
                                                                                {"device_authentication", "attrib_No"},
                                                                                {"device_discoverable", ""}}}}})});
    EXPECT_EQ(header(MACHINE_DISK_INFO), "Disk :  Disk One");
    // The capacity counts decimal gigabytes and is cut, not rounded: 499.9e9 / 1e9 = 499.9 gives
    // 499GB. Dividing by 1024 three times would give 465.
    EXPECT_EQ(lines(MACHINE_DISK_INFO),
              (QStringList{padded("Serial", 3, "2"), "BSD name :  disk0", padded("Rate", 5, ""), "Capacity :  499GB"}));
    // "attrib_No" shows "No"; any other present value, the empty text too,
    // "Yes"; an absent flag nothing.
    EXPECT_EQ(header(MACHINE_BLUETOOTH_INFO), "Address :  00-1f-5b");
    // "Authentication" (14) sets the column at 18. The absent maker and power flag keep their
    // lines with nothing after the blanks.
    EXPECT_EQ(lines(MACHINE_BLUETOOTH_INFO), (QStringList{padded("Maker", 10, ""), "Authentication :  no",
                                                          padded("Discoverable", 3, "yes"), padded("Power", 10, "")}));
}

TEST_F(Groups, MemoryTotalsTheModulesInTheirUnits) {
    struct Case {
        const char* name;
        QVariantList modules;
        const char* header;
        int lines;
    };
    const QVariantMap fourGb{{"_name", "BANK 0"},
                             {"dimm_size", "4 GB"},
                             {"dimm_speed", "1333 MHz"},
                             {"dimm_status", "ok"},
                             {"dimm_type", "DDR3"}};
    // The totals: 4 + 4 = 8GB, and 512 + 512 = 1024 MB = 1GB. A module always takes five lines,
    // even when it has only its size, so two modules give 5 + 1 + 5 = 11 and a single one 5. No
    // modules still make a group, with a header and no lines.
    const QList<Case> cases = {
        {"two 4 GB modules", {fourGb, fourGb}, "Memory :  8GB", 11},
        {"two 512 MB modules",
         {QVariantMap{{"dimm_size", "512 MB"}}, QVariantMap{{"dimm_size", "512 MB"}}},
         "Memory :  1GB",
         11},
        {"a number counts gigabytes", {QVariantMap{{"dimm_size", 2}}}, "Memory :  2GB", 5},
        {"no modules", {}, "Memory :  0GB", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QxFillSystemData one(std::make_shared<vb::test::CharacterMeasurer>());
        vb::test::ScriptedProfiler tool([&](const QStringList&) {
            return vb::task::Outcome{
                0,
                vb::test::reportBytes({dataType("SPMemoryDataType", QVariantList{QVariantMap{{"_items", c.modules}}})}),
                {}};
        });
        one.initSytemDataInfo();
        const auto group = one.systemDataWithDict(MACHINE_MEMORY_INFO);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->displayName(), c.header);
        // An assertion rather than an expectation, since the indexes read below need the lines to
        // be there.
        ASSERT_EQ(group->subItems().size(), c.lines);
        if (c.lines == 11) {
            // The separator stands between the modules and not after the last one: indexes 0 to 4
            // are the first module, 5 is the empty line, 6 to 10 are the second.
            EXPECT_EQ(group->subItems()[5], "");
            // "Status" (6) is the widest of the measured labels.
            EXPECT_EQ(group->subItems()[1], padded("Size", 3, c.modules[0].toMap().value("dimm_size").toString()));
        }
    }
}

TEST_F(Groups, DiskMakersByExampleModel) {
    // The suffix goes into the header after the full model name. A model that matches no maker is
    // shown as it is, without empty brackets.
    const QList<std::pair<QString, QString>> cases = {
        {"EXAMPLE SSD AA256E", "Disk :  EXAMPLE SSD AA256E (Maker A)"},
        {"EXAMPLE SSD BB512", "Disk :  EXAMPLE SSD BB512 (Maker B)"},
        {"EXAMPLE HDD CC", "Disk :  EXAMPLE HDD CC"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        QxFillSystemData one(std::make_shared<vb::test::CharacterMeasurer>());
        vb::test::ScriptedProfiler tool([&](const QStringList&) {
            const QVariantMap disk{{"_items", QVariantList{QVariantMap{{"_name", name}}}}};
            return vb::task::Outcome{
                0, vb::test::reportBytes({dataType("SPSerialATADataType", QVariantList{disk})}), {}};
        });
        one.initSytemDataInfo();
        EXPECT_EQ(one.systemDataWithDict(MACHINE_DISK_INFO)->displayName(), expected);
    }
}

TEST_F(Groups, OpticalAndBatteryGroupsOnlyWithTheirData) {
    // The report holds none of the data the groups read. Six groups are built all the same, with
    // empty values, while the drive and battery groups are left out altogether.
    build({dataType("SPUSBDataType", QVariantList{})});
    for (const QString& key : {MACHINE_MODEL_INFO, MACHINE_CPU_INFO, MACHINE_MEMORY_INFO, MACHINE_DISK_INFO,
                               MACHINE_BLUETOOTH_INFO, MACHINE_DISPLAY_INFO})
        EXPECT_TRUE(fill.systemDataWithDict(key)) << key.toStdString();
    EXPECT_FALSE(fill.systemDataWithDict(MACHINE_CDROOM_INFO));
    EXPECT_FALSE(fill.systemDataWithDict(MACHINE_POWER_INFO));
    // The column is 14, set by "Resolution" (10) although no such line is shown: the labels are
    // measured whether or not their lines appear. The last line is one blank, unlike the empty
    // text between memory modules.
    EXPECT_EQ(lines(MACHINE_DISPLAY_INFO), (QStringList{padded("VRAM", 7, ""), padded("Vendor", 5, ""), " "}));

    QxFillSystemData other(std::make_shared<vb::test::CharacterMeasurer>());
    // Replaces the reading that build wrote, and must come before initSytemDataInfo below so that
    // this object finds a battery.
    root.plist(vb::readings::kReadingsFile, QVariantMap{{"battery", QVariantMap{{"charge", 0.5}}}});
    vb::test::ScriptedProfiler tool([](const QStringList&) {
        // Health and charge are nested maps in the first entry of the power list. The empty
        // entries after it add nothing the test expects.
        const QVariantMap power{{"sppower_battery_health_info", QVariantMap{{"sppower_battery_health", "Good"}}},
                                {"sppower_battery_charge_info", QVariantMap{{"sppower_battery_max_capacity", 5770}}}};
        return vb::task::Outcome{
            0,
            vb::test::reportBytes(
                {dataType("SPDiscBurningDataType", QVariantList{QVariantMap{{"_name", "DVD-RW"}}}),
                 dataType("SPPowerDataType", QVariantList{power, QVariantMap{}, QVariantMap{}, QVariantMap{}})}),
            {}};
    });
    other.initSytemDataInfo();
    ASSERT_TRUE(other.checkBatteryExist());
    EXPECT_EQ(other.systemDataWithDict(MACHINE_CDROOM_INFO)->displayName(), "Drive :  DVD-RW");
    const auto battery = other.systemDataWithDict(MACHINE_POWER_INFO);
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->displayName(), "Health :  Good");
    EXPECT_EQ(battery->subItems().first(), "Capacity :  5770");
    EXPECT_EQ(battery->subItems().size(), 6);
}

TEST_F(Groups, DisplaysListOnlyTheKeysEachEntryHas) {
    build({dataType("SPDisplaysDataType",
                    QVariantList{QVariantMap{
                        {"sppci_model", "Radeon HD 6750M"},
                        {"spdisplays_vram", "512 MB"},
                        {"spdisplays_ndrvs", QVariantList{QVariantMap{{"spdisplays_resolution", "1440 x 900"},
                                                                      {"_spdisplays_display-year", "2011"}},
                                                          QVariantMap{{"spdisplays_depth", "32-Bit Color"}}}}}})});
    EXPECT_EQ(header(MACHINE_DISPLAY_INFO), "Graphics :  Radeon HD 6750M");
    // The missing vendor keeps its line, but a display adds lines only for its own keys: year and
    // resolution from the first, depth from the second. Nothing separates the two displays.
    EXPECT_EQ(lines(MACHINE_DISPLAY_INFO),
              (QStringList{padded("VRAM", 7, "512 MB"), padded("Vendor", 5, ""), " ", padded("Year", 7, "2011"),
                           "Resolution :  1440 x 900", padded("Depth", 6, "32-Bit Color")}));
}

TEST_F(Groups, AValueOfAnUnexpectedKindLeavesOnlyItsGroupOut) {
    // Must exist before build, because the message is logged while the groups are being made.
    vb::LogCapture log;
    // The memory size is a map where a text is expected. The hardware data comes after it in the
    // report, so the CPU header below also shows that building goes on past the failed group.
    build({dataType("SPDisplaysDataType", QVariantList{QVariantMap{{"sppci_model", "Radeon"},
                                                                   {"spdisplays_vram", QVariantMap{{"a", 1}}},
                                                                   {"spdisplays_ndrvs", QVariantList{}}}}),
           dataType("SPHardwareDataType", QVariantList{QVariantMap{{"cpu_type", "Intel Core i7"}}})});
    EXPECT_FALSE(fill.systemDataWithDict(MACHINE_DISPLAY_INFO));
    EXPECT_TRUE(log.contains("system Exception")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(header(MACHINE_CPU_INFO), "Processor :  Intel Core i7");
    for (const QString& key : {MACHINE_MODEL_INFO, MACHINE_MEMORY_INFO, MACHINE_DISK_INFO, MACHINE_BLUETOOTH_INFO})
        EXPECT_TRUE(fill.systemDataWithDict(key)) << key.toStdString();
}

TEST_F(Groups, BuiltOnceAndNothingBefore) {
    // Asking for a group before the build gives null, and does not start one.
    EXPECT_FALSE(fill.systemDataWithDict(MACHINE_MODEL_INFO));
    build({dataType("SPUSBDataType", QVariantList{})});
    // Made after build, so the first run of the tool is not counted and the list starts empty.
    vb::task::TaskRecorder recorder;
    fill.initSytemDataInfo();
    EXPECT_TRUE(recorder.commands().isEmpty());
    // Building afresh runs the tool again.
    fill.fillDataToSystemData();
    // The count covers both calls since the recorder was made: none from the repeated
    // initSytemDataInfo and one from fillDataToSystemData.
    EXPECT_EQ(recorder.commands().size(), 1);
}

}  // namespace
