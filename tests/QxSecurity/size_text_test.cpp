// The size text: where each unit starts and how it rounds.
#include "QxSecurity/QxSizeText.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

namespace {

// Each unit starts at 1000 of the one below but divides by 1024, so 1000 bytes come to 0.98 and
// show as 1.0 KB.
TEST(SizeText, Steps) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Byte"},
        {999, "999 Byte"},
        {1000, "1.0 KB"},
        {1024, "1.0 KB"},
        {1000 * 1024 - 1, "1000.0 KB"},
        {1000 * 1024, "1.0 MB"},
        {1000ull * 1024 * 1024 - 1, "1000.0 MB"},
        {1000ull * 1024 * 1024, "1.0 GB"},
        {1ull << 40, "1024.0 GB"},
        {UINT64_MAX, "17179869184.0 GB"},
    };
    // The streamed byte count names the failing row, since a mismatch doesn't stop the loop.
    for (const auto& c : cases) EXPECT_EQ(stringFromFileSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
