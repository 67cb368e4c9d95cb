// The readings file under the system root: a kind with an entry comes from the
// file alone, one without comes from the host, "battery" false takes the
// battery away, and the file is read again when it changes.

#include <gtest/gtest.h>

#include <cerrno>

#include <QFile>

#include "platform/readings/readings.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"

using namespace vb::readings;

namespace {

QVariantMap fan(const char* id, double speed, double min) {
    return {{"id", id}, {"speed", speed}, {"min", min}, {"max", 6000}};
}

}  // namespace

TEST(ReadingsFile, EntriesReplaceTheHostKindByKind) {
    vb::test::FixtureRoot root;
    root.plist(kReadingsFile,
               QVariantMap{
                   {"memory", QVariantMap{{"free", 100}, {"inactive", 200}, {"active", 300}, {"wired", 400}}},
                   {"battery", QVariantMap{{"charge", 0.5}, {"charging", true}, {"cycles", 12}}},
                   {"fans", QVariantList{fan("Exhaust", 1800, 1200)}},
                   {"bootTime", 1600000000},
                   {"machine", QVariantMap{{"model", "MacBookPro8,1"}, {"serial", "C02TEST"}}},
               });
    Readings& r = shared();
    auto memory = r.memory();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->total, 1000u);
    auto battery = r.battery();
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->charge, 0.5);
    EXPECT_TRUE(battery->charging);
    EXPECT_EQ(battery->cycleCount, 12);
    EXPECT_EQ(battery->designCapacity, -1);
    auto fans = r.fans();
    ASSERT_TRUE(fans);
    ASSERT_EQ(fans->size(), 1);
    EXPECT_EQ(fans->at(0).id, "Exhaust");
    EXPECT_EQ(*r.bootTime(), 1600000000);
    EXPECT_EQ(r.machine()->model, "MacBookPro8,1");
    EXPECT_EQ(r.machine()->serial, "C02TEST");
    // No entry: the host answers.
    auto processor = r.processor();
    ASSERT_TRUE(processor);
    EXPECT_FALSE(processor->cores.isEmpty());

    // Fan minimums asked of the file's fans are kept, not applied to the host.
    ASSERT_TRUE(r.setFanMinimum(0, 1500));
    EXPECT_FALSE(r.setFanMinimum(3, 1500));
    EXPECT_EQ(r.fixtureFanRequests(), (QList<FanRequest>{{0, 1500}}));
    // ... and written down for other processes (the monitor's tests).
    EXPECT_EQ(vb::readPlistFile(root.host(kFanRequestsFile)).value,
              QVariant(QVariantList{QVariantMap{{"index", 0}, {"min", 1500.0}}}));
    r.clearFixtureFanRequests();
    EXPECT_FALSE(QFile::exists(root.host(kFanRequestsFile)));

    // A changed file is read again; "battery" false is a machine without one.
    root.plist(kReadingsFile, QVariantMap{{"battery", false}, {"fans", QVariantList{}}});
    auto none = r.battery();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ENOENT);
    EXPECT_TRUE(r.fans()->isEmpty());
    EXPECT_GT(r.memory()->total, 1000u);  // the host's again
}

TEST(ReadingsFile, MalformedEntriesAreErrorsAndAMalformedFileIsIgnored) {
    vb::test::FixtureRoot root;
    root.plist(kReadingsFile, QVariantMap{{"memory", "lots"},
                                          {"processes", QVariantMap{{"list", QVariantList{QVariantMap{
                                                                                 {"pid", 7},
                                                                                 {"name", "x"},
                                                                                 {"ticks", -5},
                                                                                 {"resident", 1.5e30},
                                                                             }}}}}});
    Readings& r = shared();
    auto memory = r.memory();
    ASSERT_FALSE(memory);
    EXPECT_EQ(memory.error().code, EINVAL);
    auto processes = r.processes();
    ASSERT_TRUE(processes);
    ASSERT_EQ(processes->list.size(), 1);
    EXPECT_EQ(processes->list[0].ticks, 0u);  // negative reads as nothing
    EXPECT_EQ(processes->list[0].residentBytes, UINT64_MAX);

    root.file(kReadingsFile, QByteArray("<plist><dict><key>memory"));
    EXPECT_TRUE(r.memory());  // the host's
}
