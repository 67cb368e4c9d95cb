// The monitor's settings at start: the default table when the main application
// has never run, the copy rules from its preferences otherwise, the day-record
// merge and the version reset.

#include <gtest/gtest.h>

#include <QSet>

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// Plants preference files in a fixture root, runs QxMonitorUserDefaults::registerUserDefaults over
// them and compares what the monitor's defaults hold afterwards. Cases write the monitor's own
// file, the main application's, both or neither, and then read the result in one of two ways:
// stored() shows what was persisted, while the typed getters also see values that were merely
// registered. The bundle path, the clock and the global manager's version are process-wide, so the
// fixture or the case that changes them has to put them back.
const QString kMonitorDomain = QStringLiteral("com.velbrin.tarvon.monitor");
const QString kMainPrefs = QStringLiteral("~/Library/Preferences/com.velbrin.tarvon.plist");
const QString kMonitorPrefs = QStringLiteral("~/Library/Preferences/com.velbrin.tarvon.monitor.plist");
const QDateTime kNow(QDate(2013, 5, 3), QTime(10, 0));

// The version given here is the one a stored LastAppVersion is measured against; the identifier
// stays the same in all cases.
vb::test::AppBundleSpec tarvon(const QString& version) {
    vb::test::AppBundleSpec spec;
    spec.identifier = QStringLiteral("com.velbrin.tarvon");
    spec.shortVersion = version;
    return spec;
}

class MonitorDefaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        vb::UserDefaults::setStandardDomain(kMonitorDomain);
        QxGlobalManager::initializeWithVersion(0);
    }
    // The clock stands still at 10:00 on 3 May 2013, so "today" in the day-record case and the
    // time written by a version reset are known values.
    void SetUp() override {
        vb::setClock(clock);
        bundle = root.appBundle("/Applications/VelbrinTarvonZd.app", tarvon("2.1"));
        QxMonitorUserDefaults::setTarvonBundlePath(bundle);
    }
    // Both settings outlive the fixture object. Left in place, they would give later tests a
    // bundle path into a finished fixture and a clock that does not move.
    void TearDown() override {
        QxMonitorUserDefaults::setTarvonBundlePath({});
        vb::setClock(nullptr);
    }
    vb::UserDefaults& monitor() { return vb::UserDefaults::standard(); }
    // Leaves out registered defaults. A key can therefore be missing here while integerForKey
    // still answers the table's value for it.
    QVariantMap stored() { return monitor().persistentDictionary(); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>(kNow);
    vb::test::FixtureRoot root;
    QString bundle;
};

TEST_F(MonitorDefaultsTest, FirstRunRegistersTheTableWithoutStoringIt) {
    QxMonitorUserDefaults::registerUserDefaults();

    EXPECT_EQ(monitor().integerForKey(QxKey::LogsKeepDay), 60);
    EXPECT_EQ(monitor().integerForKey(QxKey::pasterToRefreshTime), 2);
    EXPECT_EQ(monitor().integerForKey(QxKey::sensorToWarning), 90);
    EXPECT_TRUE(monitor().boolForKey(QxKey::tempSelectedType));
    EXPECT_TRUE(monitor().boolForKey(QxKey::MinWindowDisplayStat));
    // Only the version is stored, and the registered version equals the
    // bundle's, so the notice state is not reset.
    EXPECT_EQ(stored(), (QVariantMap{{"LastAppVersion", "2.1"}}));
}

TEST_F(MonitorDefaultsTest, CopiesFromTheMainApplicationKeepingOrReplacing) {
    root.plist(kMonitorPrefs, QVariantMap{{"tempSelectedType", true},
                                          {"MiniDisplayMode", 0},
                                          {"batteryToWarning", 5},
                                          {"SaveWeatherCity", "Lyon"},
                                          {"LastAppVersion", "2.1"}});
    // tempSelectedType false selects Fahrenheit and no sensorToWarning is given, so the last
    // expectation of this case is 90 * 9 / 5 + 32 = 194. LogsKeepDay and batteryToWarning are left
    // out too, to show that the table's value is then stored even over an existing one.
    root.plist(kMainPrefs, QVariantMap{{"tempSelectedType", false},
                                       {"MiniDisplayMode", 2},
                                       {"SaveWeatherCity", "Oslo"},
                                       {"kQxFeedBackInstallMail", "a@b.c"},
                                       {"pasterToRefreshTime", 7}});
    QxMonitorUserDefaults::registerUserDefaults();

    const QVariantMap s = stored();
    EXPECT_EQ(s.value("tempSelectedType"), QVariant(false));  // replaced
    EXPECT_EQ(s.value("MiniDisplayMode"), QVariant(0));       // kept
    EXPECT_EQ(s.value("SaveWeatherCity"), QVariant("Lyon"));  // kept
    EXPECT_EQ(s.value("kQxFeedBackInstallMail"), QVariant("a@b.c"));
    EXPECT_EQ(s.value("LogsKeepDay"), QVariant(60));                             // the table's value, replacing
    EXPECT_EQ(s.value("batteryToWarning"), QVariant(20));                        // the table's value replaces 5
    EXPECT_EQ(s.value("DisplayWndFlag"), QVariant(0));                           // missing: filled from the table
    EXPECT_FALSE(s.contains("pasterToRefreshTime"));                             // not copied
    EXPECT_FALSE(s.contains("OldRecivedFlow"));                                  // neither side has it
    EXPECT_FALSE(monitor().objectForKey(QxKey::pasterToRefreshTime).isValid());  // the table is not registered
    // The main application has no threshold: 90 ºC in the unit just copied.
    EXPECT_EQ(monitor().integerForKey(QxKey::sensorToWarning), 194);
}

TEST_F(MonitorDefaultsTest, TheRegisteredThresholdIsNinetyCelsiusInTheTablesUnit) {
    // This has to precede registerUserDefaults, because the table is picked by the version in
    // force at that moment.
    QxGlobalManager::initializeWithVersion(1);  // the table's unit is Fahrenheit
    QxMonitorUserDefaults::registerUserDefaults();
    // The suite sets version 0 just once, so a leftover 1 would change the table for the tests
    // that follow. The values registered above keep their unit.
    QxGlobalManager::initializeWithVersion(0);
    EXPECT_FALSE(monitor().boolForKey(QxKey::tempSelectedType));
    EXPECT_EQ(monitor().integerForKey(QxKey::sensorToWarning), 194);
}

TEST_F(MonitorDefaultsTest, VersionChangesResetTheNoticeState) {
    struct Case {
        const char* monitorVersion;  // nullptr: none stored
        const char* mainPrefsVersion;
        const char* bundleVersion;
        bool reset;
    };
    const Case cases[] = {
        {"2.0", "2.1", "2.1", false},      // taken from the preferences, then equal to the bundle's
        {"2.0", nullptr, "2.1", true},     // the bundle is newer
        {"3.0", nullptr, "2.1", false},    // an older bundle resets nothing
        {nullptr, nullptr, "2.1", false},  // registered from the bundle: equal
    };
    // Each row gets a root of its own, so nothing stored by the row before can decide the next
    // one.
    for (const Case& c : cases) {
        vb::test::FixtureRoot caseRoot;
        QxMonitorUserDefaults::setTarvonBundlePath(
            caseRoot.appBundle("/Applications/VelbrinTarvonZd.app", tarvon(c.bundleVersion)));
        // The 4 is a marker: it survives when nothing is reset and reads as 0 after a reset. In
        // the second row 2.0 is stored and the bundle has 2.1, so the index goes from 4 to 0 and
        // LastRecommendTime becomes the clock's time.
        QVariantMap own{{"NotificationInfoIndex", 4}};
        if (c.monitorVersion) own.insert("LastAppVersion", c.monitorVersion);
        caseRoot.plist(kMonitorPrefs, own);
        // The main application's file is written even when it carries no version, so every row
        // takes the copying path and not that of a first run.
        QVariantMap main{{"MiniDisplayMode", 1}};
        if (c.mainPrefsVersion) main.insert("LastAppVersion", c.mainPrefsVersion);
        caseRoot.plist(kMainPrefs, main);

        QxMonitorUserDefaults::registerUserDefaults();
        const QVariantMap s = stored();
        SCOPED_TRACE(c.monitorVersion ? c.monitorVersion : "none");
        // The bundle's version is what ends up stored whether or not there was a reset, even where
        // that means going down from 3.0 to 2.1.
        EXPECT_EQ(s.value("LastAppVersion"), QVariant(c.bundleVersion));
        EXPECT_EQ(s.value("NotificationInfoIndex").toInt(), c.reset ? 0 : 4);
        EXPECT_EQ(s.contains("LastRecommendTime"), c.reset);
        if (c.reset) {
            EXPECT_EQ(s.value("LastRecommendTime").toLongLong(), kNow.toSecsSinceEpoch());
        }
    }
}

TEST_F(MonitorDefaultsTest, FinishedDayRecordsAreMergedAsSets) {
    // Record b stands in both files for 2 May, so {a, b} and {b, c} must unite to three records
    // and not four.
    const QVariantMap a{{"action", 1}}, b{{"action", 2}}, c{{"action", 3}};
    root.plist(kMonitorPrefs,
               QVariantMap{{"k_User_Action_Date", QVariantList{"2013-05-02"}}, {"2013-05-02", QVariantList{a, b}}});
    root.plist(kMainPrefs, QVariantMap{{"k_User_Action_Date", QVariantList{"2013-05-01", "2013-05-02", "2013-05-03"}},
                                       {"2013-05-01", QVariantList{c}},
                                       {"2013-05-02", QVariantList{b, c}},
                                       {"2013-05-03", QVariantList{a}}});
    QxMonitorUserDefaults::registerUserDefaults();

    const QVariantMap s = stored();
    // Compared as a set because the order of the merged days is not fixed.
    QSet<QString> days;
    for (const QVariant& d : s.value("k_User_Action_Date").toList()) days.insert(d.toString());
    EXPECT_EQ(days, (QSet<QString>{"2013-05-01", "2013-05-02"}));  // today is still being filled
    EXPECT_FALSE(s.contains("2013-05-03"));
    EXPECT_EQ(s.value("2013-05-01").toList(), QVariantList{c});
    const QVariantList merged = s.value("2013-05-02").toList();
    // Three entries, with a, b and c each found among them, leave no room for a second b.
    EXPECT_EQ(merged.size(), 3);
    for (const QVariantMap& m : {a, b, c}) EXPECT_TRUE(merged.contains(m));
}

}  // namespace
