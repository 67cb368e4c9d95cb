// The kernel helpers: executable paths of processes for the path rules, and
// the process information the device's opener sends once.
#include "drvcommon/hlpgeneral.h"

#include "platform/kernel/simulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// The path goes into the caller's buffer and the result is 0 or an errno value, so each failure
// can be told apart.
TEST(KernelHelpers, ExecutablePathsOfProcesses) {
    vb::kern::SimulatedKernel kernel;
    kernel.addProcess(10, 1, "/Applications/Mail.app/Contents/MacOS/Mail");
    kernel.addProcess(11, 1, "");
    char buffer[1024];
    ASSERT_EQ(get_pid_exepath(10, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/Applications/Mail.app/Contents/MacOS/Mail");
    EXPECT_EQ(get_pid_exepath(11, buffer, sizeof buffer), ESRCH) << "no executable";
    EXPECT_EQ(get_pid_exepath(12, buffer, sizeof buffer), ESRCH) << "no process";
    EXPECT_EQ(get_pid_exepath(0, buffer, sizeof buffer), ESRCH);
    char small[10];
    EXPECT_EQ(get_pid_exepath(10, small, sizeof small), ENAMETOOLONG);
    // A path that doesn't fit leaves an empty text, not a cut one that a path rule could wrongly
    // match.
    EXPECT_STREQ(small, "");
    EXPECT_EQ(get_pid_exepath(10, nullptr, 0), EINVAL);
    const std::string exact(1023, 'a');
    // The slash replaces one letter, making 1023 bytes; with the terminator that fills the 1024
    // exactly. Process 14 keeps all letters and is one byte too long.
    kernel.addProcess(13, 1, "/" + exact.substr(1));
    EXPECT_EQ(get_pid_exepath(13, buffer, sizeof buffer), 0) << "1023 bytes and the terminator fit";
    kernel.addProcess(14, 1, "/" + exact);
    EXPECT_EQ(get_pid_exepath(14, buffer, sizeof buffer), ENAMETOOLONG);
}

// The value is kept for the whole process, so these steps depend on their order and on no earlier
// call having set it. A zero address before that gives -1 and stores nothing.
TEST(KernelHelpers, TheOpenersProcessInformationIsTakenOnce) {
    EXPECT_EQ(qx_textvp_known(), 0);
    EXPECT_EQ(get_textvp_offset(0), -1);
    EXPECT_EQ(qx_textvp_known(), 0);
    EXPECT_EQ(get_textvp_offset(0x7ff7bfeff000), 0);
    EXPECT_EQ(get_textvp_offset(0), 0) << "kept whatever later calls pass";
    EXPECT_EQ(qx_textvp_known(), 1);
}

}  // namespace
