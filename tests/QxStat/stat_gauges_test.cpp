// The temperature columns and the battery gauge: titles in either unit, the
// unit change, the battery column alone hidden, bar heights (20 points at
// 0 ºC, capped so the value stays inside), absent sensors, the level images
// and overlays, and pictures (tests/references/stat/gauges).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <tuple>

#include "QxStat/QxTempColumnChartView.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// The sign is U+00BA, not the degree sign U+00B0. Titles are compared character by character, so
// the tests must use the same code point as the view.
const QString kC = QStringLiteral("\u00BAC");
const QString kF = QStringLiteral("\u00BAF");
using Column = QxTempColumnChartView::Column;

class StatGaugesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
    QString shotsDir() const {
        const QString dir = vb::test::picturesFolder();
        return dir;
    }
};

// The temperatures are set once, in Celsius, and the unit is changed afterwards, so the new titles
// have to come from stored values.
TEST_F(StatGaugesTest, TitlesFollowTheUnitAndAllFourAreRewrittenWhenItChanges) {
    QxTempColumnChartView chart(QRectF(0, 0, 195, 150));
    chart.setDisplayUnit(kC);
    chart.setNCpuTemp(0);
    chart.setNGpuTemp(37);
    chart.setNHddTemp(-40);
    chart.setNBatteryTemp(100);
    EXPECT_EQ(chart.view(Column::Gpu)->title(), "37" + kC);
    chart.setDisplayUnit(kF);
    // The order follows Column, which the loop casts from its index. 37 ºC is 98.6 ºF and must
    // read 98, so the fraction is cut off and not rounded. -40 is the same in both units.
    const QString titles[] = {"32" + kF, "98" + kF, "-40" + kF, "212" + kF};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chart.view(Column(i))->title(), titles[i]) << i;
}

TEST_F(StatGaugesTest, TheBatteryColumnHidesAloneAndBarsStayInsideTheColumn) {
    QxTempColumnChartView chart(QRectF(0, 0, 195, 150));
    chart.setIsExistBattery(false);
    EXPECT_TRUE(chart.view(Column::Battery)->isHidden());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(chart.view(Column(i))->isHidden());
        // Four columns of 45 points with gaps of 5 fill the 195 points. Hiding the battery must
        // not spread the other three over the free space.
        EXPECT_EQ(chart.view(Column(i))->frame(), QRectF(50.0 * i, 0, 45, 150));
    }
    chart.setIsExistBattery(true);
    EXPECT_FALSE(chart.view(Column::Battery)->isHidden());

    chart.setNCpuTemp(0);
    // The bar is 16 points wide and centred in 45, which puts its left edge at 14.5.
    EXPECT_EQ(chart.view(Column::Cpu)->barRect(), QRectF((45 - 16) / 2.0, 15, 16, 20));
    chart.setNCpuTemp(130);
    EXPECT_EQ(chart.view(Column::Cpu)->barRect().height(), QxTempView::kMaxBar) << "value text would leave the column";

    // An absent sensor is nullopt and not 0, because 0 ºC is a real reading with a bar 20 points
    // high.
    chart.setTemp(Column::Disk, std::nullopt);
    EXPECT_TRUE(chart.view(Column::Disk)->barRect().isEmpty());
    EXPECT_EQ(chart.view(Column::Disk)->title(), "--");
}

// Cutting 0.05 down to tenths would give image 0, and rounding 0.95 up would give image 10. The
// expected 1 and 9 keep the empty and full images away from a nearly empty or nearly full battery.
TEST_F(StatGaugesTest, LevelImagesByFractionAndOverlaysOnlyOnExternalPower) {
    const struct {
        float fraction;
        const char* image;
    } cases[] = {
        {0.95f, "battery_9"}, {0.05f, "battery_1"}, {0.0f, "battery_0"}, {1.0f, "battery_10"}, {0.5f, "battery_5"}};
    for (const auto& c : cases) EXPECT_EQ(QxStatBatteryView::levelImageName(c.fraction), c.image) << c.fraction;

    // A new gauge already counts as plugged in, so it shows the plug before any setter runs.
    // Charging then takes precedence over the plug.
    QxStatBatteryView gauge(QRectF(0, 0, 120, 60));
    EXPECT_EQ(gauge.overlayImageName(), "battery_plug");
    gauge.setIsCharging(true);
    EXPECT_EQ(gauge.overlayImageName(), "battery_charging");
    gauge.setExternalPlug(false);
    EXPECT_EQ(gauge.overlayImageName(), "") << "charging off external power draws no overlay";
}

TEST_F(StatGaugesTest, PicturesOfTheGaugesMatchTheirReferences) {
    vb::ui::look::install();
    QStringList files;
    // Renders at twice the size and collects the file name. The comparison comes once at the end,
    // so all the pictures exist by then.
    auto shoot = [&](QWidget* view, const QString& name) {
        const QString file = shotsDir() + QStringLiteral("/gauges-%1.png").arg(name);
        ASSERT_TRUE(vb::ui::renderWidget(view, 2.0).save(file));
        files << file;
    };
    QxTempColumnChartView chart(QRectF(0, 0, 195, 150));
    chart.setAutoFillBackground(true);
    const QColor colors[] = {QColor(230, 80, 60), QColor(240, 160, 40), QColor(80, 160, 90), QColor(70, 140, 210)};
    const char* names[] = {"CPU", "GPU", "Disk", "Battery"};  // the main application's texts
    for (int i = 0; i < 4; ++i) {
        chart.setColumnColor(Column(i), colors[i]);
        chart.view(Column(i))->setText(QString::fromLatin1(names[i]));
    }
    chart.setIsExistBattery(true);
    chart.setDisplayUnit(kC);
    chart.setNCpuTemp(62);
    chart.setNGpuTemp(48);
    chart.setNHddTemp(35);
    chart.setNBatteryTemp(30);
    shoot(&chart, QStringLiteral("columns-celsius"));
    chart.setDisplayUnit(kF);
    shoot(&chart, QStringLiteral("columns-fahrenheit"));
    chart.setIsExistBattery(false);
    // The unit is still Fahrenheit here, so the picture shows absent sensors beside a converted
    // CPU title.
    chart.setTemp(Column::Gpu, std::nullopt);
    chart.setTemp(Column::Disk, std::nullopt);
    shoot(&chart, QStringLiteral("columns-absent-no-battery"));

    QxStatBatteryView gauge(QRectF(0, 0, 120, 60));
    // One gauge is reused for all the pictures, so each row sets all three values and nothing
    // carries over from the row before.
    for (const auto& [fraction, plug, charging, name] :
         {std::tuple{0.0f, false, false, "empty"}, std::tuple{0.5f, false, false, "half"},
          std::tuple{1.0f, true, false, "full-plug"}, std::tuple{0.3f, true, true, "charging"}}) {
        gauge.setPercentage(fraction);
        gauge.setExternalPlug(plug);
        gauge.setIsCharging(charging);
        shoot(&gauge, QStringLiteral("battery-%1").arg(QString::fromLatin1(name)));
    }
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/gauges")));
}

}  // namespace
