// The network speed text: where each unit starts, its mixed divisors and the
// integer or one-decimal form.
#include "outside/QxUtility/QxSizeText.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(SpeedText, UnitsDivisorsAndForms) {
    const struct {
        float kbPerSecond;
        const char* text;
    } cases[] = {
        {1000, "1000KB/s"},
        {1001, "1.0MB/s"},
        {12345, "12MB/s"},
        {2048000, "2.0GB/s"},
        {10.0f, "10.0KB/s"},
        {10.5f, "10KB/s"},
        {0, "0.0KB/s"},
        {1024000, "1024MB/s"},
        {-5, "0.0KB/s"},
        {std::numeric_limits<float>::quiet_NaN(), "0.0KB/s"},
        {std::numeric_limits<float>::infinity(), "0.0KB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(getSpeedByesStr(c.kbPerSecond), c.text) << c.kbPerSecond;
}

}  // namespace
