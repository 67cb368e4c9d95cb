// The battery page with fixture readings: percent and time texts, on battery
// and on external power (charging or not), values the battery does not tell,
// the warning level from the settings and from the preferences' notification,
// the no-battery look that readings never change, and pictures
// (tests/references/stat/battery).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include "QxStat/QxTempColumnChartView.h"
#include "VelbrinTarvonZd/QxStat/QxBatteryMonitorController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// Drives a battery page through the fixture's own notification center and reads back its labels
// and icon. A test builds the page with makePage, which also decides whether the machine has a
// battery, then posts a reading map and checks the texts; a later post updates the same page. The
// map here is the base reading that tests copy and alter, with -1 standing for a value the battery
// does not tell. The page has to exist before the post, since the posted reading is what fills it.
QVariantMap onBattery() {
    return {{"batSerial", "W8123ABC"},
            {"percentage", 0.85f},
            {"isCharging", false},
            {"externalPlug", false},
            {"batRemain", 150},
            {"internetRemain", 300},
            {"musicRemain", -1},
            {"movieRemain", 90},
            {"standyRemain", 1500},
            {"batCycle", 321},
            {"batRemainTime", 150},
            {"health", 0.9f},
            {"batDesignCapacity", 5000},
            {"batMaxCapacity", 4500},
            {"manufactureDate", QDateTime(QDate(2024, 3, 5), QTime(12, 0))}};
}

// Members are destroyed in reverse order, so the page goes before the center and the defaults
// whose addresses it was given.
class StatBatteryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    // The battery answer is captured by value because the query outlives this call's parameter.
    // Defaults and query are handed over before loadView, so the view is loaded with them in
    // place.
    std::unique_ptr<QxBatteryMonitorController> makePage(bool battery) {
        auto made = std::make_unique<QxBatteryMonitorController>(&center);
        made->setDefaults(&defaults);
        made->setBatteryQuery([battery] { return battery; });
        made->loadView();
        return made;
    }
    // The reading travels under the key "object". The notification's name has to keep this exact
    // spelling to reach the page.
    void post(const QVariantMap& reading) {
        center.postNotificationName(QStringLiteral("kBatteryStateInfoNotifiaction"), nullptr,
                                    {{QStringLiteral("object"), reading}});
    }
    QString usage(int use) const { return page->usageText(use)->text(); }

    vb::test::FixtureRoot root;
    vb::NotificationCenter center;
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.tarvon"), vb::root::preferencesFile("com.velbrin.tarvon")};
    std::unique_ptr<QxBatteryMonitorController> page;
};

TEST(StatBatteryTextsTest, PercentAndTimeTables) {
    // Rounds to the nearest hundredth and clamps to 0..100: 0.8449 is 84.49 and gives 84, 0.845
    // gives 85, 1.2 stops at 100 and -0.1 at 0.
    const struct {
        float fraction;
        int percent;
    } percents[] = {{0.8449f, 84}, {0.845f, 85}, {1.2f, 100}, {-0.1f, 0}, {1.0f, 100}};
    for (const auto& c : percents) EXPECT_EQ(QxBatteryMonitorController::convertToPercent(c.fraction), c.percent);
    // The day part does not start at 24 hours: 1499 minutes still reads 24:59, while 1500, which
    // is 25 hours, reads as 1 day, 01 hour, 00 minutes.
    const struct {
        qint64 minutes;
        const char* text;
    } times[] = {{90, "1:30"}, {1499, "24:59"}, {1500, "1:01:00"}, {0, "0:00"}};
    for (const auto& c : times) EXPECT_EQ(QxBatteryMonitorController::transfromTimes(c.minutes), c.text);
}

TEST_F(StatBatteryTest, OnBatteryTheChargeCarriesTheTimeLeftAndEveryFieldIsFilled) {
    page = makePage(true);
    post(onBattery());
    // 150 minutes are 2 hours 30; the hour is padded to two digits here but not in the usage texts
    // below.
    EXPECT_EQ(page->stateText()->text(), "85%(02:30)");
    EXPECT_EQ(page->remainingText()->text(), "");
    EXPECT_EQ(usage(0), "2:30");
    EXPECT_EQ(usage(2), "0:00") << "-1 counts as 0";
    EXPECT_EQ(usage(4), "1:01:00");
    EXPECT_EQ(page->serialText()->text(), "W8123ABC");
    EXPECT_EQ(page->cycleText()->text(), "321");
    EXPECT_EQ(page->healthText()->text(), "90%");
    EXPECT_EQ(page->originalMaxTextField()->text(), "5000 mAh");
    EXPECT_EQ(page->currentMaxTextField()->text(), "4500 mAh");
    // The time of day in the reading, 12:00, is dropped.
    EXPECT_EQ(page->dateTextField()->text(), "2024-03-05");
    EXPECT_FLOAT_EQ(page->batteryIconView()->percentage(), 0.85f);
    EXPECT_FALSE(page->batteryIconView()->externalPlug());
}

TEST_F(StatBatteryTest, OnExternalPowerTheUsesReadNotApplicableAndUnknownsStayEmpty) {
    page = makePage(true);
    // The minutes for each use stay in this copy, so the "n/a" texts below come from the external
    // plug and not from absent figures.
    QVariantMap charging = onBattery();
    charging["externalPlug"] = true;
    charging["isCharging"] = true;
    charging["batRemainTime"] = -1;
    charging["batSerial"] = -1;
    charging["batCycle"] = -1;
    charging["batDesignCapacity"] = -1;
    charging["batMaxCapacity"] = -1;
    // The date is taken out of the map instead of set to -1; its field has to come out empty as
    // well.
    charging.remove("manufactureDate");
    post(charging);
    const QString s2 = vb::localString(QStringLiteral("Stats-50-2"), QStringLiteral("com.velbrin.tarvon"));
    EXPECT_EQ(page->stateText()->text(), "85%");
    EXPECT_EQ(page->remainingText()->text(), "") << "charging with no known time";
    for (int use = 0; use < 5; ++use) EXPECT_EQ(usage(use), "n/a - " + s2);
    // An unknown serial gets a localized text, unlike the other unknown fields, which stay empty.
    EXPECT_EQ(page->serialText()->text(),
              vb::localString(QStringLiteral("Stats-50-3"), QStringLiteral("com.velbrin.tarvon")));
    EXPECT_EQ(page->cycleText()->text(), "");
    EXPECT_EQ(page->originalMaxTextField()->text(), "");
    EXPECT_EQ(page->dateTextField()->text(), "");
    EXPECT_TRUE(page->batteryIconView()->isCharging());

    // Plugged in but not charging shows a note in brackets, where charging with an unknown time
    // showed nothing.
    charging["isCharging"] = false;
    post(charging);
    EXPECT_EQ(page->remainingText()->text(),
              "(" + vb::localString(QStringLiteral("Stats-50-1"), QStringLiteral("com.velbrin.tarvon")) + ")");
}

TEST_F(StatBatteryTest, WarningLevelFromTheSettingsAndTheNotification) {
    // Set before the page is built, because the page takes its first level from the settings: 20
    // becomes 0.2.
    defaults.setInteger(0, QxKey::batteryToWarning);
    page = makePage(true);
    EXPECT_DOUBLE_EQ(page->warningLevel(), 0.2);
    // The stored setting is still 20 here, so 0.15 can come from the notification alone.
    center.postNotificationName(QStringLiteral("BatteryToWarningNotification"), nullptr, {{"object", 15}});
    EXPECT_DOUBLE_EQ(page->warningLevel(), 0.15);
    defaults.setInteger(30, QxKey::batteryToWarning);
    EXPECT_DOUBLE_EQ(makePage(true)->warningLevel(), 0.3);
}

TEST_F(StatBatteryTest, WithoutABatteryReadingsChangeNothing) {
    page = makePage(false);
    EXPECT_FALSE(page->isExistBattery());
    // isHidden() can be false for a child of a widget that is not on screen, so these checks work
    // without showing the page; isVisible() would not.
    EXPECT_FALSE(page->nonBatteryText()->isHidden());
    EXPECT_TRUE(page->batteryIconView()->isHidden());
    post(onBattery());
    EXPECT_EQ(page->stateText()->text(), "");
    EXPECT_EQ(page->serialText()->text(), "");
}

TEST_F(StatBatteryTest, PicturesOfThePageMatchTheirReferences) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // An ASSERT inside the lambda leaves the lambda and not the test, so a picture that fails to
    // save is not added to the list.
    auto shoot = [&](const char* name) {
        const QString file = dir + QStringLiteral("/battery-page-%1.png").arg(QString::fromLatin1(name));
        ASSERT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file));
        files << file;
    };
    page = makePage(true);
    post(onBattery());
    shoot("on-battery");
    QVariantMap charging = onBattery();
    charging["externalPlug"] = true;
    charging["isCharging"] = true;
    post(charging);
    shoot("charging");
    page = makePage(false);
    shoot("no-battery");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/battery")));
}

}  // namespace
