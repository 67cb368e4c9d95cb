// The temperature and fan page with fixture readings and the manual clock:
// colours and units, the warning table, the disk rules, absent sensors, fan
// gauges made once per fan, minimums clamped and refused, the 2 s hold-off, the
// fan control link, the row of gauges and the pointer, the preferences'
// notifications, and pictures (tests/references/stat/temp).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include "QxStat/QxTempColumnChartView.h"
#include "VelbrinTarvonZd/QxStat/QxTempMonitorController.h"
#include "outside/QxUtility/QxColorUtils.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

using Column = QxTempColumnChartView::Column;

// Expected texts are looked up under the same identifier that the suite sets as the main bundle,
// so the comparisons follow the string table and hold no fixed wording.
QString local(const char* key) {
    return vb::localString(QString::fromLatin1(key), QStringLiteral("com.velbrin.tarvon"));
}

// One entry of a reading's "fanArray". `minSpeed` is the minimum now in force, while `low` and
// `high` bound what may be asked for. The defaults of 1000 and 6000 are the limits that the
// clamping test runs into.
QVariantMap fan(const char* id, double speed, double minSpeed, double low = 1000, double high = 6000) {
    return {{"fanId", id},
            {"fanSpeed", speed},
            {"fanMinSpeed", minSpeed},
            {"fanMinValidSpeed", low},
            {"fanMaxValidSpeed", high}};
}

// Temperatures are whole degrees Celsius whatever unit the page shows. A 0 here is still a
// reading. To make a sensor absent, a test has to remove its key from the map.
QVariantMap reading(int cpu, int gpu, int disk, int battery, bool fanSwitch = true, QVariantList fans = {}) {
    return {{"CpuTemp", cpu},         {"NorthbgTemp", gpu},     {"HddTemp", disk},
            {"BatteryTemp", battery}, {"fanSwitch", fanSwitch}, {"fanArray", fans}};
}

// Runs the page alone: readings come in through a private notification center, and what the page
// sends out is recorded in `sent`, `switches` and `actions` for the tests to check.
class StatTempTest : public ::testing::Test {
protected:
    // Qt needs the application object before the first widget is created, so this comes ahead of
    // every page.
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    // The manual clock stands still until a test advances it, which makes the hold-off exact and
    // independent of the machine's speed.
    void SetUp() override { vb::setClock(clock); }
    // The page goes first, while the clock it ran under is still installed.
    void TearDown() override {
        page.reset();
        vb::setClock(nullptr);
    }
    // Settings, battery query and callbacks are in place before loadView(). The threshold is in
    // the unit on show, so 90 with Celsius corresponds to 194 with Fahrenheit. In `page =
    // makePage(...)` the new page is built before the old one is destroyed, and the recorded lists
    // are not cleared in between.
    std::unique_ptr<QxTempMonitorController> makePage(bool battery, bool celsius = true, qint64 threshold = 90) {
        // Both preferences are written on each call because `defaults` outlives the single page,
        // and a value from an earlier page would otherwise carry over.
        defaults.setBool(celsius, QxKey::tempSelectedType);
        defaults.setInteger(threshold, QxKey::sensorToWarning);
        auto made = std::make_unique<QxTempMonitorController>(&center);
        made->setDefaults(&defaults);
        // Captured by value, since the query is kept by the page after this call has returned.
        made->setBatteryQuery([battery] { return battery; });
        // The pair is speed first, then fan index: (5998, 1) means 5998 rpm for the second fan.
        made->setFanCommands([this](float speed, int index) { sent << qMakePair(speed, index); },
                             [this](bool on) { switches << on; });
        made->setUserActionSender([this] { ++actions; });
        made->loadView();
        return made;
    }
    // The reading travels in the user info under "object", not as the notification's own object.
    // The tests check the page straight after this call, without running an event loop, so
    // delivery has to stay synchronous.
    void post(const QVariantMap& r) {
        center.postNotificationName(QStringLiteral("kTempInfoNotifiaction"), nullptr, {{QStringLiteral("object"), r}});
    }
    // Types `value` into the fan's field and ends editing.
    void enter(QxFanView* view, const QString& value) {
        view->clickTextField()->setStringValue(value);
        view->returnClick();
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Members are built in this order and destroyed in reverse. The fixture root therefore exists
    // before the preferences path below is worked out.
    vb::test::FixtureRoot root;
    vb::NotificationCenter center;
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.tarvon"), vb::root::preferencesFile("com.velbrin.tarvon")};
    // Declared after `center` and `defaults`, because the page is given pointers to both and must
    // not outlive them.
    std::unique_ptr<QxTempMonitorController> page;
    QList<QPair<float, int>> sent;
    QList<bool> switches;
    int actions = 0;
};

// Fahrenheit is cut to a whole number, not rounded: 37 ºC is 98.6 ºF and shows as 98. The colours
// are looked up with the Celsius value in both passes, so changing the unit must not change them.
TEST_F(StatTempTest, ColoursFollowCelsiusInEitherUnitAndTextsShowTheUnit) {
    for (bool celsius : {true, false}) {
        page = makePage(true, celsius);
        post(reading(0, 37, 55, 30));
        QxTempColumnChartView* chart = page->tempView();
        EXPECT_EQ(chart->columnColor(Column::Cpu), QxColorUtils::currentTempColor(0));
        EXPECT_EQ(chart->columnColor(Column::Gpu), QxColorUtils::currentTempColor(37));
        EXPECT_EQ(page->gpuField()->palette().color(QPalette::WindowText), QxColorUtils::currentTempColor(37));
        EXPECT_EQ(chart->nGpuTemp(), 37) << "the chart keeps Celsius";
        EXPECT_EQ(page->cpuField()->text(), celsius ? "0\u00BAC" : "32\u00BAF");
        EXPECT_EQ(page->gpuField()->text(), celsius ? "37\u00BAC" : "98\u00BAF");
        EXPECT_EQ(chart->view(Column::Gpu)->title(), celsius ? "37\u00BAC" : "98\u00BAF");
    }
}

// The order of the sensors decides, not the highest value: with 95 for the processor and 92 for
// the graphics sensor, the latter is named because it is checked later.
TEST_F(StatTempTest, TheWarningNamesTheLastSensorAtTheThreshold) {
    const QString format = local("Stats-50-5");
    // Each step replaces the first "%@" still left, so the sensor has to be filled in before the
    // value.
    auto warned = [&](const char* sensor, const char* value) {
        QString t = format;
        t.replace(t.indexOf("%@"), 2, local(sensor));
        t.replace(t.indexOf("%@"), 2, QString::fromUtf8(value));
        return t;
    };
    // The threshold itself counts: 90 warns and 89 does not. The comparison uses the unit on show.
    // In the last case -10 ºC is 14 ºF, below 30, and the posted battery value of 99 is ignored
    // because the query reports no battery.
    const struct {
        bool battery, celsius;
        QVariantMap reading;
        QString expected;
    } cases[] = {
        {true, true, reading(95, 92, 40, 30), warned("Stats-3-8-2", "92\u00BAC")},
        {true, true, reading(95, 50, 40, 30), warned("Stats-3-8-1", "95\u00BAC")},
        {true, true, reading(89, 50, 40, 30), local("Stats-3-7")},
        {true, true, reading(50, 50, 40, 90), warned("Stats-3-8-4", "90\u00BAC")},
        // Without a battery its 0 (32 ºF) takes part: with a threshold of 30 ºF it is named.
        {false, false, reading(-10, -10, -10, 99), warned("Stats-3-8-4", "32\u00BAF")},
    };
    for (const auto& c : cases) {
        page = makePage(c.battery, c.celsius, c.celsius ? 90 : 30);
        post(c.reading);
        EXPECT_EQ(page->warningText()->text(), c.expected);
    }
    // An absent sensor takes no part, and shows "--" with no bar.
    page = makePage(true);
    // The processor's 95 would have raised the warning. With its key removed the other values stay
    // below 90, so the text for no warning is expected.
    QVariantMap partial = reading(95, 50, 40, 30);
    partial.remove("CpuTemp");
    post(partial);
    EXPECT_EQ(page->warningText()->text(), local("Stats-3-7"));
    EXPECT_EQ(page->cpuField()->text(), "--");
    EXPECT_FALSE(page->tempView()->tempOf(Column::Cpu).has_value());
    EXPECT_TRUE(page->tempView()->view(Column::Cpu)->barRect().isEmpty());
    // A reading without any temperature says so rather than give a clean bill.
    post(QVariantMap{{"fanSwitch", true}, {"fanArray", QVariantList{}}});
    EXPECT_EQ(page->warningText()->text(), local("Stats-3-10"));
    EXPECT_EQ(page->cpuField()->text(), "--");
}

// The steps build on each other in one page: 0 shows as 0 at first, 44 is shown and survives the
// next 0, then 121 replaces it with 0 instead of keeping 44.
TEST_F(StatTempTest, DiskZeroKeepsTheValueOnShowAndAboveTwentyIsDropped) {
    page = makePage(false);
    post(reading(50, 50, 0, 0));
    EXPECT_EQ(page->diskField()->text(), "0\u00BAC") << "nothing earlier to keep";
    post(reading(50, 50, 44, 0));
    post(reading(50, 50, 0, 0));
    EXPECT_EQ(page->diskField()->text(), "44\u00BAC");
    post(reading(50, 50, 121, 0));
    EXPECT_EQ(page->diskField()->text(), "0\u00BAC");
    EXPECT_TRUE(page->tempView()->view(Column::Battery)->isHidden());
    EXPECT_EQ(page->tempView()->nBatteryTemp(), 0);
}

// A fan's index is its place in the reading that first named it. "Right" comes first in the second
// reading yet stays 1, which matters because minimums are sent by index and a shifted one would
// reach another fan.
TEST_F(StatTempTest, GaugesAreMadeOncePerFanWithAFixedIndexAndNeverRemoved) {
    page = makePage(true);
    post(reading(50, 50, 40, 30, true, {fan("Left", 2000, 1500), fan("Right", 2500, 1800)}));
    ASSERT_EQ(page->fanCount(), 2);
    QxFanView* right = page->fanView("Right");
    EXPECT_EQ(right->idx(), 1);
    EXPECT_EQ(right->currentTextField()->text(), "Right:2500 rpm");
    EXPECT_EQ(right->clickTextField()->stringValue(), "1800");
    post(reading(50, 50, 40, 30, true, {fan("Right", 2600, 1800)}));
    EXPECT_EQ(page->fanCount(), 2) << "a fan missing from a reading keeps its gauge";
    EXPECT_EQ(page->fanView("Right"), right);
    EXPECT_EQ(right->idx(), 1);
    EXPECT_DOUBLE_EQ(right->currentSpeed(), 2600);

    // Two squares side by side, centred in the row.
    QxFitView* row = page->fitView();
    const QRectF a = page->fanView("Left")->frame(), b = right->frame();
    // Each gauge gets half the width or the full height, whichever is smaller. In a row of 300 by
    // 100 the side is 100, the gauges start at 50 and 150, and 50 + 250 gives the full width, so
    // both margins are equal.
    const double side = std::min(row->frame().width() / 2, row->frame().height());
    EXPECT_DOUBLE_EQ(a.width(), side);
    EXPECT_DOUBLE_EQ(a.height(), side);
    EXPECT_DOUBLE_EQ(b.x(), a.x() + side);
    EXPECT_NEAR(a.x() + b.right(), row->frame().width(), 1e-9);
    EXPECT_NEAR(a.y() * 2 + side, row->frame().height(), 1e-9);

    // The pointer sits under the middle gauge's field (index 2 / 2 = 1).
    ASSERT_FALSE(page->adjustFanImageView()->isHidden());
    QxClickTextFiled* field = right->clickTextField();
    const QPointF bottom =
        page->view()->convertPoint(QPointF(field->bounds().width() / 2, field->bounds().height()), field);
    const QRect pointer = page->adjustFanImageView()->geometry();
    const QPointF pointerTop = page->view()->viewPointFromQt(pointer.topLeft());
    // QRect counts its right edge as left + width - 1, so center() falls short of the true middle:
    // 11 pixels from 0 give 5, not 5.5. The tolerance of 1 absorbs the rounding to whole pixels.
    EXPECT_NEAR(pointer.center().x() + 0.5, page->view()->qtPoint(bottom).x(), 1.0);
    EXPECT_NEAR(pointerTop.y(), bottom.y() - 10, 1.0);
}

TEST_F(StatTempTest, MinimumsAreClampedSentAndHeldForTwoSeconds) {
    page = makePage(true);
    post(reading(50, 50, 40, 30, true, {fan("Left", 2000, 1500), fan("Right", 2500, 1800)}));
    QxFanView* right = page->fanView("Right");

    // The gauge shows the clamped 6000 while 5998 is sent, so field and command differ on purpose
    // here.
    enter(right, "7000");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], qMakePair(5998.0f, 1)) << "the top of the range goes out 2 lower";
    EXPECT_EQ(right->clickTextField()->stringValue(), "6000");
    EXPECT_EQ(right->slider()->value(), 6000);
    EXPECT_EQ(actions, 1);

    // A reading within the hold-off leaves the user's value; one after it moves it.
    clock->advanceSeconds(1.5);
    post(reading(50, 50, 40, 30, true, {fan("Right", 2500, 1800)}));
    EXPECT_EQ(right->slider()->value(), 6000);
    // 1.5 s and 0.6 s make 2.1 s since the entry, just past the hold-off, so this reading's
    // minimum is taken over.
    clock->advanceSeconds(0.6);
    post(reading(50, 50, 40, 30, true, {fan("Right", 2500, 5998)}));
    EXPECT_EQ(right->slider()->value(), 5998);
    EXPECT_EQ(right->clickTextField()->stringValue(), "5998");

    // The lower limit goes out unchanged as 1000, without the offset used at the top.
    enter(right, "500");
    EXPECT_EQ(sent.last(), qMakePair(1000.0f, 1));
    enter(page->fanView("Left"), "nan");
    EXPECT_EQ(sent.last(), qMakePair(1000.0f, 0)) << "not a number counts as 0, clamped";
}

// With both limits at 2000 there is no span in which to place 3000 rpm, so progress is 0. Even
// 2000, which equals both limits, is refused and nothing is sent.
TEST_F(StatTempTest, ARangeWithoutRoomRefusesEveryMinimumAndShowsAnEmptyGauge) {
    page = makePage(true);
    post(reading(50, 50, 40, 30, true, {fan("Flat", 3000, 2000, 2000, 2000)}));
    QxFanView* flat = page->fanView("Flat");
    EXPECT_DOUBLE_EQ(flat->panelView()->progress(), 0);
    enter(flat, "2000");
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(flat->clickTextField()->stringValue(), "2000") << "the refused value springs back";
    EXPECT_FALSE(page->minValueChanged(page->fanView("Flat"), 2000));
}

// The title names what a click would do, so state 1, control on, goes with "turn off". After the
// click the title changes at once, before any reading confirms it.
TEST_F(StatTempTest, TheControlLinkFollowsTheSwitchAndAClickSendsIt) {
    page = makePage(true);
    post(reading(50, 50, 40, 30, true, {fan("Left", 2000, 1500)}));
    vb::cells::Button* link = page->fanControlButton();
    EXPECT_EQ(link->state(), 1);
    EXPECT_EQ(link->title(), local("Stats-turn off"));
    EXPECT_FALSE(page->fanView("Left")->slider()->isHidden());
    // A click: the button's state turns over, then its action runs.
    link->buttonCell()->setNextState();
    link->performAction();
    EXPECT_EQ(switches, QList<bool>{false});
    EXPECT_EQ(link->title(), local("Stats-turn on"));

    // The reading brings the switch as off, and the slider, the field and the pointer are then
    // hidden, while the gauge itself remains.
    post(reading(50, 50, 40, 30, false, {fan("Left", 2000, 0)}));
    EXPECT_EQ(link->state(), 0);
    EXPECT_EQ(link->title(), local("Stats-turn on"));
    EXPECT_TRUE(page->fanView("Left")->slider()->isHidden());
    EXPECT_TRUE(page->fanView("Left")->clickTextField()->isHidden());
    EXPECT_TRUE(page->adjustFanImageView()->isHidden());

    // Without fans: no gauges, the link still follows the switch.
    page = makePage(true);
    post(reading(50, 50, 40, 30, true));
    EXPECT_EQ(page->fanCount(), 0);
    EXPECT_EQ(page->fanControlButton()->state(), 1);
}

TEST_F(StatTempTest, ThresholdAndUnitNotifications) {
    page = makePage(true, true, 0);
    EXPECT_DOUBLE_EQ(page->warningValues(), 90) << "a stored 0 reads as 90";
    // The test leaves the stored threshold at 0, so the 80 can only come from the notification. A
    // 0 sent this way becomes 90, just as a stored one does.
    center.postNotificationName("SensorToWarningNotification", nullptr, {{"object", 80}});
    EXPECT_DOUBLE_EQ(page->warningValues(), 80);
    center.postNotificationName("SensorToWarningNotification", nullptr, {{"object", 0}});
    EXPECT_DOUBLE_EQ(page->warningValues(), 90);
    center.postNotificationName("TempChangedNotification", nullptr, {{"object", false}});
    EXPECT_FALSE(page->isCelsius());
    post(reading(37, 50, 40, 30));
    EXPECT_EQ(page->cpuField()->text(), "98\u00BAF");
}

// Compares three states of the page with stored pictures. The look is installed before the first
// page is made.
TEST_F(StatTempTest, PicturesOfThePageMatchTheirReferences) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // A failed ASSERT in here leaves only the lambda: the file is not added to `files`, and the
    // test goes on with the next picture.
    auto shoot = [&](const char* name) {
        // The gauges' needles run to their readings first.
        clock->advanceSeconds(3);
        QCoreApplication::processEvents();
        const QString file = dir + QStringLiteral("/temp-page-%1.png").arg(QString::fromLatin1(name));
        ASSERT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file));
        files << file;
    };
    const QVariantList fans = {fan("Left", 2000, 1500), fan("Right", 4200, 1800)};
    page = makePage(true);
    post(reading(48, 63, 37, 31, true, fans));
    shoot("two-fans-control-on");
    // 194 ºF is 90 ºC, so the processor's 96 ºC, 204 on show, lies above the threshold in this
    // picture.
    page = makePage(true, false, 194);
    post(reading(96, 63, 37, 31, false, fans));
    shoot("two-fans-control-off");
    page = makePage(false);
    // Combines an absent graphics sensor with no battery and no fans in one picture.
    QVariantMap none = reading(48, 63, 37, 0, false);
    none.remove("NorthbgTemp");
    post(none);
    shoot("no-fans");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/temp")));
}

}  // namespace
