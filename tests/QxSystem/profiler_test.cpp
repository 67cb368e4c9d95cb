// The profiler: runs of the tool with the cache and its waits, the parsing of
// the report's data types, and the machine model function.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <future>
#include <optional>

#include "QxSystem/QxSystemProfiler.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/readings/readings.h"
#include "tests/QxSystem/profile_fixture.h"
#include "tests/support/fixture_root.h"

namespace {

using vb::test::dataType;
using vb::test::reportBytes;

// The two reports differ only in cpu_type, so a test can tell from cpuInfo() whether the tool's
// output ("Quad") or the cached file ("Cached") was used.
const QVariantList kGoodReport{dataType("SPHardwareDataType", QVariantList{QVariantMap{{"cpu_type", "Quad"}}})};
const QVariantList kCachedReport{dataType("SPHardwareDataType", QVariantList{QVariantMap{{"cpu_type", "Cached"}}})};

// A file that cannot be opened gives "<missing>" and not an empty array, because empty output is
// itself written to a file in these tests and the two must not compare equal.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the profiler on a thread of its own under a manual clock, so that its
// waits are seen and stepped; every wait is released when the test ends.
class ClockedRun {
public:
    // The clock is put in use before the thread starts in the body, so even the first wait of the
    // run lands on clock_. The profiler is captured by reference and must outlive this object.
    explicit ClockedRun(QxSystemProfiler& profiler) : use_(clock_) {
        // The async policy is needed: a deferred future would never report ready, and the loop in
        // the destructor would not end.
        done_ = std::async(std::launch::async, [&profiler] { profiler.initSystemProfilerInfo(); });
    }
    // After a failed ASSERT the thread may still be waiting, and it may enter another wait after
    // each release. The release is therefore repeated every 50 ms until the run is done; a single
    // one could leave the thread asleep and the test hanging.
    ~ClockedRun() {
        clock_->releaseAll();
        while (done_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) clock_->releaseAll();
    }
    // True when the run is waiting on the clock.
    bool waiting() const { return clock_->waitForSleepers(1, std::chrono::seconds(10)); }
    void advance(std::chrono::seconds s) { clock_->advance(s); }
    std::size_t sleepers() const { return clock_->sleeperCount(); }
    // These ten seconds are real time, not time of the manual clock. A run that is still waiting
    // on the clock cannot finish by itself, so an unexpected wait shows up as false here.
    bool finished() const { return done_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

private:
    // The order of the members matters. clock_ must exist before use_ takes it, and done_ comes
    // last so that it is destroyed first, while the clock is still in use.
    std::shared_ptr<vb::ManualClock> clock_ = std::make_shared<vb::ManualClock>();
    vb::ScopedClock use_;
    std::future<void> done_;
};

class ProfilerRuns : public ::testing::Test {
protected:
    // This is the path to open with QFile, already mapped through the root, while cache() hands
    // the unmapped path to the root. The folder and file name must stay the same in both.
    QString systemXml() const { return root.host(vb::root::macPreferencesFolder() + "/system.xml"); }
    QString tempXml() const { return root.host(vb::root::macPreferencesFolder() + "/temp.xml"); }
    void cache(const QByteArray& bytes) { root.file(vb::root::macPreferencesFolder() + "/system.xml", bytes); }

    vb::test::FixtureRoot root;
};

// Each row gives the tool's outputs and the cache at the start, then the expected number of runs
// and waits, the report that results and the file left behind. The test thread steps the clock
// while the profiler runs on its own thread.
TEST_F(ProfilerRuns, RunsAndCacheFollowTheTable) {
    struct Case {
        const char* name;
        QList<QByteArray> outputs;  // one per run, the last repeated
        std::optional<QByteArray> cache;
        int runs;
        // A wait follows each failed run, the last one included: three empty runs make three
        // waits, while an empty run followed by a good one makes a single wait.
        int waits;
        const char* cpuType;  // nullptr: no report
        // No value means that "system.xml" must not exist after the run.
        std::optional<QByteArray> systemXmlAfter;
    };
    // The reports are kept as bytes because the cache is compared byte for byte with the output it
    // came from.
    const QByteArray good = reportBytes(kGoodReport);
    const QByteArray cached = reportBytes(kCachedReport);
    // The existence of a cache, not its content, decides whether the tool is run again. With one
    // present, a useless run is followed by no wait and no second run, even when the cache does
    // not parse; without one, the tool is run up to three times.
    const QList<Case> cases = {
        {"a good run becomes the cache", {good}, std::nullopt, 1, 0, "Quad", good},
        {"a good run replaces an old cache", {good}, cached, 1, 0, "Quad", good},
        {"empty output takes the cache at once", {""}, cached, 1, 0, "Cached", cached},
        {"an empty array counts as no output", {reportBytes({})}, cached, 1, 0, "Cached", cached},
        {"output that does not parse takes the cache", {"<plist><array><dict>"}, cached, 1, 0, "Cached", cached},
        {"three empty runs without a cache", {""}, std::nullopt, 3, 3, nullptr, std::nullopt},
        {"empty, then good", {"", good}, std::nullopt, 2, 1, "Quad", good},
        {"a cache that does not parse gives no report",
         {""},
         QByteArray("not a list"),
         1,
         0,
         nullptr,
         QByteArray("not a list")},
        {"a dictionary at the top is no report",
         {vb::writePlist(QVariantMap{{"a", 1}}, vb::PlistFormat::Xml, vb::kOwnPlistBound)},
         std::nullopt,
         3,
         3,
         nullptr,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one root, so both files are removed first. Otherwise the cache left by
        // one row would be found by a later row that expects none, and its three runs would shrink
        // to one.
        QFile::remove(systemXml());
        QFile::remove(tempXml());
        if (c.cache) cache(*c.cache);
        // The counter is raised on the profiler's thread. The test reads it only after waiting()
        // or finished() has shown that the thread is asleep or done.
        int runs = 0;
        vb::task::TaskRecorder recorder;
        // The index stops at the last output. With {"", good} run 0 gives "" and run 1 gives the
        // good report; with {""} runs 0, 1 and 2 all give index 0. The template argument is needed
        // because the int counter and the list size differ in type.
        vb::test::ScriptedProfiler tool([&](const QStringList&) {
            return vb::task::Outcome{0, c.outputs.at(std::min<qsizetype>(runs++, c.outputs.size() - 1)), {}};
        });
        // Each row needs a profiler of its own, since a second call on the same one runs nothing.
        QxSystemProfiler profiler;
        {
            // The inner block ends the run, and with it the thread, before the results below are
            // read.
            ClockedRun run(profiler);
            for (int wait = 0; wait < c.waits; ++wait) {
                ASSERT_TRUE(run.waiting()) << "wait " << wait;
                // The tool runs before the wait, so during wait 0 one run has been made and during
                // wait 2 three.
                EXPECT_EQ(runs, wait + 1);
                // Each wait lasts 10 s of the clock, no less.
                run.advance(std::chrono::seconds(9));
                // At 9 s the run must still be asleep; the next second completes the 10 s and lets
                // it go on.
                EXPECT_EQ(run.sleepers(), 1u);
                run.advance(std::chrono::seconds(1));
            }
            ASSERT_TRUE(run.finished()) << "the run waited more than " << c.waits << " times";
        }
        EXPECT_EQ(runs, c.runs);
        // This has to stop the test on a mismatch, because first() below needs a list that is not
        // empty. Each row expects at least one run.
        ASSERT_EQ(recorder.commands().size(), c.runs);
        EXPECT_EQ(recorder.commands().first(), (QStringList{"/usr/sbin/system_profiler", "-xml"}));
        if (c.cpuType)
            EXPECT_EQ(profiler.cpuInfo().value(CPU_CPU_TYPE).toString(), c.cpuType);
        else
            EXPECT_TRUE(profiler.cpuInfo().isEmpty());
        if (c.systemXmlAfter)
            EXPECT_EQ(contents(systemXml()), *c.systemXmlAfter);
        else
            EXPECT_FALSE(QFileInfo::exists(systemXml()));
        // "temp.xml" holds the latest output unless it became the cache.
        const QByteArray last = c.outputs.at(std::min<qsizetype>(c.runs, c.outputs.size()) - 1);
        // The last output is found by the same clamping: two runs of {"", good} give index 1,
        // three runs of {""} give index 0. Useless output is kept as well, so after empty runs
        // "temp.xml" must exist and be empty.
        if (last == good)
            EXPECT_FALSE(QFileInfo::exists(tempXml()));
        else
            EXPECT_EQ(contents(tempXml()), last);
    }
}

// A failure to start is treated differently from empty output: even without a cache there is no
// wait and no second run.
TEST_F(ProfilerRuns, AToolThatCannotStartTakesTheCacheWithoutFurtherRuns) {
    for (const bool withCache : {true, false}) {
        SCOPED_TRACE(withCache ? "with a cache" : "without a cache");
        // The second pass shares the root with the first and would otherwise still find its cache.
        QFile::remove(systemXml());
        if (withCache) cache(reportBytes(kCachedReport));
        vb::task::TaskRecorder recorder;
        auto tool = vb::test::ScriptedProfiler::missing();
        QxSystemProfiler profiler;
        {
            ClockedRun run(profiler);
            // Nobody advances the clock here, so a single wait would keep the run from finishing.
            ASSERT_TRUE(run.finished()) << "a start failure must not wait";
        }
        // The attempt is recorded even though the tool did not start.
        EXPECT_EQ(recorder.commands().size(), 1);
        // A missing key turns into empty text, so "" stands for no report at all.
        EXPECT_EQ(profiler.cpuInfo().value(CPU_CPU_TYPE).toString(), withCache ? "Cached" : "");
        EXPECT_EQ(QFileInfo::exists(systemXml()), withCache);
    }
}

TEST_F(ProfilerRuns, ASecondCallRunsNothingEvenAfterNoReport) {
    // A default outcome has no output, and no cache is written here, so the run goes through all
    // three waits and ends without a report.
    vb::test::ScriptedProfiler tool([](const QStringList&) { return vb::task::Outcome{}; });
    QxSystemProfiler profiler;
    EXPECT_FALSE(profiler.isInitProfiler());
    {
        ClockedRun run(profiler);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(run.waiting());
            run.advance(std::chrono::seconds(10));
        }
        ASSERT_TRUE(run.finished());
    }
    // The flag says that the call was completed, not that a report was found.
    EXPECT_TRUE(profiler.isInitProfiler());
    // The recorder is created after the first call, so it sees only what the second one starts.
    // That call is made directly on the test thread, as no waits are expected.
    vb::task::TaskRecorder recorder;
    profiler.initSystemProfilerInfo();
    EXPECT_TRUE(recorder.commands().isEmpty());
}

// --- parsing ------------------------------------------------------------------

QxSystemProfiler parsed(const QVariantList& report) {
    // The report is written out and read back instead of being passed on directly, so the parser
    // gets values of the types that a property list really yields. No tool and no cache take part.
    QxSystemProfiler profiler;
    const auto list = QxSystemProfiler::dictionaryWithContentsOfData(reportBytes(report));
    // An ASSERT cannot be used in a function that returns a value, hence the separate check before
    // the list is dereferenced.
    EXPECT_TRUE(list.has_value());
    if (list) profiler.parseReport(*list);
    return profiler;
}

TEST(ProfilerParsing, TopLevelMustBeAnArray) {
    // A well-formed list with a dictionary at the top is refused just like empty or truncated
    // data.
    EXPECT_FALSE(QxSystemProfiler::dictionaryWithContentsOfData(
                     vb::writePlist(QVariantMap{}, vb::PlistFormat::Xml, vb::kOwnPlistBound))
                     .has_value());
    EXPECT_FALSE(QxSystemProfiler::dictionaryWithContentsOfData("").has_value());
    EXPECT_FALSE(QxSystemProfiler::dictionaryWithContentsOfData("<plist><array>").has_value());
    // A document type is named, never fetched.
    const QByteArray withDoctype =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><array><dict/></array></plist>";
    const auto list = QxSystemProfiler::dictionaryWithContentsOfData(withDoctype);
    ASSERT_TRUE(list.has_value());
    // The empty dictionary still counts as an element; sorting out useless elements is left to
    // parseReport().
    EXPECT_EQ(list->size(), 1);
}

TEST(ProfilerParsing, HardwareTakesItsFieldsAndWritesCountsAsText) {
    const auto p =
        parsed({dataType("SPHardwareDataType", QVariantList{QVariantMap{{"machine_name", "MacBook Pro"},
                                                                        {"machine_model", "MacBookPro8,1"},
                                                                        {"cpu_type", "Intel Core i7"},
                                                                        {"current_processor_speed", "2.6 GHz"},
                                                                        {"l2_cache_core", "256 KB"},
                                                                        {"number_processors", 4},
                                                                        {"packages", "1"}}})});
    // Whole maps are compared here and in the tests below, so an extra key fails as surely as a
    // missing one.
    EXPECT_EQ(p.systemInfo(), (QVariantMap{{"machine_name", "MacBook Pro"}, {"machine_model", "MacBookPro8,1"}}));
    // The value of "l2_cache_core" is stored under "l2_cache", and the number 4 becomes the text
    // "4".
    EXPECT_EQ(p.cpuInfo(), (QVariantMap{{"cpu_type", "Intel Core i7"},
                                        {"current_processor_speed", "2.6 GHz"},
                                        {"l2_cache", "256 KB"},
                                        {"number_processors", "4"},
                                        {"packages", "1"}}));
    // "l2_cache" wins over "l2_cache_core" when both are there.
    const auto both = parsed(
        {dataType("SPHardwareDataType", QVariantList{QVariantMap{{"l2_cache", "6 MB"}, {"l2_cache_core", "256 KB"}}})});
    EXPECT_EQ(both.cpuInfo().value("l2_cache"), "6 MB");
}

TEST(ProfilerParsing, DisplaysOnlyFromAnArrayOfDrivers) {
    const QVariantMap controller{
        {"sppci_model", "Radeon"}, {"spdisplays_vram", "512 MB"}, {"spdisplays_vendor", "AMD"}};
    // With a dictionary where the array of drivers should be, the whole controller is passed over,
    // its model and memory included.
    QVariantMap notArray = controller;
    notArray.insert("spdisplays_ndrvs", QVariantMap{{"spdisplays_resolution", "1440 x 900"}});
    EXPECT_TRUE(parsed({dataType("SPDisplaysDataType", QVariantList{notArray})}).displayInfo().isEmpty());

    QVariantMap withDrivers = controller;
    withDrivers.insert("spdisplays_ndrvs",
                       QVariantList{QVariantMap{{"spdisplays_resolution", "1440 x 900"},
                                                {"_spdisplays_display-year", "2011"},
                                                {"_name", "Color LCD"}},
                                    "not a display", QVariantMap{{"spdisplays_depth", "32-Bit Color"}}});
    const auto p = parsed({dataType("SPDisplaysDataType", QVariantList{withDrivers})});
    EXPECT_EQ(p.displayInfo().value("sppci_model"), "Radeon");
    EXPECT_EQ(p.displayInfo().value("spdisplays_vram"), "512 MB");
    // The text between the two displays is skipped and "_name" is dropped. A field that a display
    // lacks is left out, so the second entry holds only its depth.
    EXPECT_EQ(p.displayInfo().value("spdisplay_displayArray").toList(),
              (QVariantList{QVariantMap{{"spdisplays_resolution", "1440 x 900"}, {"_spdisplays_display-year", "2011"}},
                            QVariantMap{{"spdisplays_depth", "32-Bit Color"}}}));
}

TEST(ProfilerParsing, MemorySkipsNonDictionariesAndKeepsAnEmptyList) {
    const QVariantMap module{{"_name", "BANK 0/DIMM0"}, {"dimm_size", "4 GB"}, {"dimm_speed", "1333 MHz"},
                             {"dimm_status", "ok"},     {"dimm_type", "DDR3"}, {"dimm_serial", "x"}};
    // The modules lie one level deeper than other items: the outer item has an "_items" list of
    // its own.
    const auto p =
        parsed({dataType("SPMemoryDataType", QVariantList{QVariantMap{{"_items", QVariantList{"junk", module}}}})});
    QVariantMap expected = module;
    expected.remove("dimm_serial");
    EXPECT_EQ(p.dimmInfo(), (QVariantMap{{"dmm_array", QVariantList{expected}}}));

    // An empty array still yields the key with an empty list, whereas a text in its place yields
    // no key. Readers can thus tell no modules from no list.
    const auto empty = parsed({dataType("SPMemoryDataType", QVariantList{QVariantMap{{"_items", QVariantList{}}}})});
    EXPECT_EQ(empty.dimmInfo(), (QVariantMap{{"dmm_array", QVariantList{}}}));
    const auto none = parsed({dataType("SPMemoryDataType", QVariantList{QVariantMap{{"_items", "4 GB"}}})});
    EXPECT_TRUE(none.dimmInfo().isEmpty());
}

TEST(ProfilerParsing, TheLastSerialAtaDeviceStandsWithItsNamedVolumes) {
    const QVariantMap first{{"_name", "FIRST DISK"},
                            {"device_serial", "S1"},
                            {"bsd_name", "disk0"},
                            {"size_in_bytes", qint64(120000000000)},
                            {"volumes", QVariantList{QVariantMap{{"_name", "Old"}}}}};
    // This disk has no serial on purpose: "S1" from the first disk must not carry over into the
    // result.
    const QVariantMap second{{"_name", "SECOND DISK"},
                             {"bsd_name", "disk1"},
                             {"spsata_rotational_rate", "Solid State"},
                             {"size_in_bytes", qint64(500107862016)},
                             {"volumes", QVariantList{QVariantMap{{"_name", "Macintosh HD"},
                                                                  {"file_system", "Journaled HFS+"},
                                                                  {"size_in_bytes", qint64(499763888128)},
                                                                  {"free_space_in_bytes", qint64(1000)},
                                                                  {"mount_point", "/"}},
                                                      QVariantMap{{"size_in_bytes", qint64(209715200)}}, "junk"}}};
    const auto p = parsed(
        {dataType("SPSerialATADataType", QVariantList{QVariantMap{{"_items", QVariantList{first, "junk", second}}}})});
    // The disk's size is renamed to "disk_total_size", while a volume keeps "size_in_bytes". The
    // volume without a name and the text are dropped, and so is the mount point. The sizes exceed
    // 32 bits and must stay 64-bit numbers.
    EXPECT_EQ(p.diskInfo(),
              (QVariantMap{{"_name", "SECOND DISK"},
                           {"bsd_name", "disk1"},
                           {"spsata_rotational_rate", "Solid State"},
                           {"disk_total_size", qint64(500107862016)},
                           {"volumes_array", QVariantList{QVariantMap{{"_name", "Macintosh HD"},
                                                                      {"file_system", "Journaled HFS+"},
                                                                      {"size_in_bytes", qint64(499763888128)},
                                                                      {"free_space_in_bytes", qint64(1000)}}}}}));
}

TEST(ProfilerParsing, BluetoothFieldsAreEmptyTextsWithoutTheLocalDevice) {
    const QVariantMap fiveEmpty{{"general_address", ""},
                                {"general_mfg", ""},
                                {"device_authentication", ""},
                                {"device_discoverable", ""},
                                {"device_power", ""}};
    // A missing device and a text in its place give the same result, five keys with empty texts.
    EXPECT_EQ(parsed({dataType("SPBluetoothDataType", QVariantList{QVariantMap{{"apple_bluetooth_version", "v2"}}})})
                  .bluetoothInfo(),
              fiveEmpty);
    EXPECT_EQ(parsed({dataType("SPBluetoothDataType", QVariantList{QVariantMap{{"local_device_title", "x"}}})})
                  .bluetoothInfo(),
              fiveEmpty);
    const auto p = parsed(
        {dataType("SPBluetoothDataType",
                  QVariantList{QVariantMap{{"local_device_title", QVariantMap{{"general_address", "00-1f-5b"},
                                                                              {"device_power", "attrib_Yes"}}}}})});
    // Once the device is a dictionary, fields it lacks are absent instead of empty, so only two of
    // the five keys remain.
    EXPECT_EQ(p.bluetoothInfo(), (QVariantMap{{"general_address", "00-1f-5b"}, {"device_power", "attrib_Yes"}}));
}

TEST(ProfilerParsing, SoftwareAndDiscBurningAsFound) {
    const auto p =
        parsed({dataType("SPSoftwareDataType", QVariantList{QVariantMap{{"os_version", "Mac OS X 10.7.5 (11G63)"},
                                                                        {"user_name", "Ann (ann)"},
                                                                        {"kernel_version", "Darwin 11.4.2"}}}),
                dataType("SPDiscBurningDataType",
                         QVariantList{QVariantMap{{"_name", "MATSHITA DVD-R"}, {"device_cache", "2048 KB"}}})});
    // The kernel version is in the report but is not taken over.
    EXPECT_EQ(p.softwareInfo(), (QVariantMap{{"os_version", "Mac OS X 10.7.5 (11G63)"}, {"user_name", "Ann (ann)"}}));
    EXPECT_EQ(p.discBurningInfo(), (QVariantMap{{"_name", "MATSHITA DVD-R"}, {"device_cache", "2048 KB"}}));
}

TEST(ProfilerParsing, PowerItemsByTheirCountAndKinds) {
    // The values sit in nested dictionaries, and the result is flat. Capacity and cycle count stay
    // numbers here, unlike the processor count, which becomes text.
    const QVariantMap battery{{"sppower_battery_charge_info", QVariantMap{{"sppower_battery_max_capacity", 5770}}},
                              {"sppower_battery_health_info",
                               QVariantMap{{"sppower_battery_cycle_count", 312}, {"sppower_battery_health", "Good"}}},
                              {"sppower_battery_installed", "TRUE"},
                              {"sppower_battery_model_info", QVariantMap{{"sppower_battery_serial_number", "B1"},
                                                                         {"sppower_battery_manufacturer", "DP"},
                                                                         {"sppower_battery_device_name", "bq20z451"},
                                                                         {"sppower_battery_firmware_version", "201"}}}};
    const QVariantMap charger{{"sppower_ac_charger_ID", "0x0100"},
                              {"sppower_ac_charger_family", "0x0085"},
                              {"sppower_ac_charger_revision", "0x0000"},
                              {"sppower_ac_charger_serial_number", "C1"},
                              {"sppower_ac_charger_watts", "85"}};
    // These are the result's own keys, which differ from the report's; their exact spelling is
    // part of what is checked.
    const QVariantMap chargerFields{{"ac_change_id", "0x0100"},
                                    {"ac_change_maily", "0x0085"},
                                    {"ac_change_reversion", "0x0000"},
                                    {"ac_change_serialno", "C1"},
                                    {"ac_change_watts", "85"}};
    struct Case {
        const char* name;
        QVariantList items;
        QVariantMap expected;
    };
    QVariantMap full = chargerFields;
    full.insert({{"battery_maxcapacity", 5770},
                 {"battery_cyclecount", 312},
                 {"battery_health", "Good"},
                 {"battery_installed", "TRUE"},
                 {"battery_searilno", "B1"},
                 {"battery_manufaturer", "DP"},
                 {"battery_name", "bq20z451"},
                 {"battery_version", "201"},
                 {"ups_installed", "FALSE"}});
    // Position decides the meaning. Of four items, index 0 is the battery, 2 the UPS and 3 the
    // charger; of three, index 0 is the charger and the battery at index 1 is ignored. A text at
    // index 0 of four voids everything, even a valid charger, while a text at index 3 only loses
    // the charger fields.
    const QList<Case> cases = {
        {"four items: battery, ups, charger",
         {battery, QVariantMap{}, QVariantMap{{"sppower_ups_installed", "FALSE"}}, charger},
         full},
        {"three items: the first is the charger", {charger, battery, QVariantMap{}}, chargerFields},
        {"four items with a text first", {"battery", QVariantMap{}, QVariantMap{}, charger}, {}},
        {"four items with a text as the charger",
         {QVariantMap{{"sppower_battery_installed", "TRUE"}}, QVariantMap{}, "ups", "charger"},
         {{"battery_installed", "TRUE"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed({dataType("SPPowerDataType", c.items)}).powerInfo(), c.expected);
    }
}

TEST(ProfilerParsing, ATypeGivenTwiceTakesTheLaterValues) {
    // The later element replaces the earlier one as a whole instead of being merged into it. The
    // text between them is skipped and does not end the parsing.
    const auto p = parsed(
        {dataType("SPSoftwareDataType", QVariantList{QVariantMap{{"os_version", "10.6"}, {"user_name", "first"}}}),
         "not a type", dataType("SPSoftwareDataType", QVariantList{QVariantMap{{"os_version", "10.7"}}}),
         dataType("SPHardwareDataType", QVariantList{"not an item"}),
         dataType("SPDiscBurningDataType", QVariantList{})});
    // The later element's missing value leaves its key absent.
    EXPECT_EQ(p.softwareInfo(), (QVariantMap{{"os_version", "10.7"}}));
    // An item that is not a dictionary and an empty item list both leave their maps empty.
    EXPECT_TRUE(p.cpuInfo().isEmpty());
    EXPECT_TRUE(p.discBurningInfo().isEmpty());
}

// --- the machine model ----------------------------------------------------------

TEST(MachineModel, FitsTheBufferWithItsTerminatorOrLeavesItUntouched) {
    vb::test::FixtureRoot root;
    struct Case {
        const char* name;
        // The type is open so that the last row can put a text where a dictionary belongs.
        QVariant machine;
        int length;
        int result;
        QByteArray buffer;  // the first bytes after the call
        // No value means that no model could be read, which differs from a model that is empty
        // text.
        std::optional<QString> modelName;
    };
    const QVariantMap known{{"model", "MacBookPro8,1"}};  // the property: 13 bytes and the NUL
    // For the 14-byte property a length of 15 succeeds and 14 fails, while the empty one succeeds
    // with 1. The byte counts are given explicitly because a NUL would otherwise end the expected
    // text early.
    const QList<Case> cases = {
        {"one more than the property", known, 15, 0, QByteArray("MacBookPro8,1\0", 14), "MacBookPro8,1"},
        {"just the property", known, 14, -1, QByteArray(14, 'x'), "MacBookPro8,1"},
        {"no room at all", known, 0, -1, QByteArray(14, 'x'), "MacBookPro8,1"},
        {"an empty property", QVariantMap{{"model", ""}, {"serial", "S"}}, 1, 0, QByteArray("\0xxx", 4), ""},
        {"no model to read", "not a machine", 200, -1, QByteArray(14, 'x'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.plist(vb::readings::kReadingsFile, QVariantMap{{"machine", c.machine}});
        char buffer[200];
        // The filler makes writes visible: after a failure the first 14 bytes must still be 'x',
        // and after the empty model only the first byte may have changed.
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        EXPECT_EQ(CqxGetMachineModel(buffer, c.length), c.result);
        EXPECT_EQ(QByteArray(buffer, c.buffer.size()), c.buffer);
        // The name does not depend on the buffer: it is available even where the copy above failed
        // for lack of room.
        EXPECT_EQ(QxSystemProfiler().modelName(), c.modelName);
    }
}

}  // namespace
