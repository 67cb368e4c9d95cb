// The test programs' main: Google Test's, then the process's end hooks (the
// application object of a test program is never destroyed, so nothing else
// would run them before the statics go).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    vb::dispatch::endProcess();
    return result;
}
