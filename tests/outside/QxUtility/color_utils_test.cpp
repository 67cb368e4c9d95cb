// The temperature colours: green when cool, red when hot, blended between and
// never stepping back towards green as the temperature rises.
#include "outside/QxUtility/QxColorUtils.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

TEST(QxColorUtils, TemperatureRunsFromGreenToRed) {
    const QColor cool = QxColorUtils::currentTempColor(20), hot = QxColorUtils::currentTempColor(95);
    EXPECT_GT(cool.green(), cool.red());
    EXPECT_GT(hot.red(), hot.green());
    EXPECT_EQ(QxColorUtils::currentTempColor(-40), QxColorUtils::currentTempColor(40));
    EXPECT_EQ(QxColorUtils::currentTempColor(500), QxColorUtils::currentTempColor(80));
    // The red share of the red+green rises steadily from 40 to 80 degrees.
    double share = 0;
    for (int c = 40; c <= 80; ++c) {
        const QColor colour = QxColorUtils::currentTempColor(c);
        EXPECT_TRUE(colour.isValid());
        EXPECT_EQ(colour.alpha(), 255);
        const double now = colour.redF() / (colour.redF() + colour.greenF());
        EXPECT_GE(now, share - 1e-6) << c;
        share = now;
    }
    EXPECT_NE(QxColorUtils::currentTempColor(50), QxColorUtils::currentTempColor(40));
}

TEST(QxColorUtils, SharesRunTheSameWayAndNaNCountsAsIdle) {
    for (auto colour : {&QxColorUtils::currentCPUColor, &QxColorUtils::currentMemoryColor}) {
        EXPECT_EQ(colour(0.0), colour(0.5));
        EXPECT_EQ(colour(1.0), colour(0.9));
        EXPECT_EQ(colour(std::nan("")), colour(0.0));
        EXPECT_GT(colour(0.2).green(), colour(0.2).red());
        EXPECT_GT(colour(0.95).red(), colour(0.95).green());
        EXPECT_NE(colour(0.6), colour(0.5));
    }
}

}  // namespace
