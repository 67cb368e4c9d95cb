// A worker posting to the main queue while the main thread destroys the
// application and leaves main: the wake must never reach a freed application,
// neither while the application is destroyed nor while the process exits with
// the worker still posting. Each run is a process of its own; under
// ThreadSanitizer a report makes it exit non-zero.
#include "tests/support/probe_program.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

namespace {
::testing::AssertionResult runProbe(const QStringList& arguments, QByteArray* output) {
    return vb::test::runProbeProgram(QStringLiteral(DISPATCH_EXIT_PROBE), arguments, output);
}
}  // namespace

TEST(MainQueueAtExit, WorkerPostingWhileTheApplicationIsDestroyedAndMainLeaves) {
    for (const char* mode : {"join", "leave"}) {
        for (int run = 0; run < 40; ++run) {
            SCOPED_TRACE(std::string(mode) + " run " + std::to_string(run));
            QByteArray output;
            ASSERT_TRUE(runProbe({QString::number(run * 7 % 50), QString::fromLatin1(mode)}, &output));
        }
    }
}

// Global-queue work running when the process ends is waited for (it may be
// inside a library's shared state that exit tears down), a loop that never
// ends only up to the deadline; both ways to the end, the application's
// destruction and endProcess().
TEST(GlobalQueuesAtExit, RunningWorkEndsBeforeMainAndALoopIsLeftAtTheDeadline) {
    for (const char* way : {"destroy", "end"}) {
        SCOPED_TRACE(way);
        QElapsedTimer clock;
        clock.start();
        QByteArray output;
        ASSERT_TRUE(runProbe({QStringLiteral("pool"), QString::fromLatin1(way)}, &output));
        const qsizetype ended = output.indexOf("short work ended"), leaves = output.indexOf("main leaves");
        EXPECT_GE(ended, 0) << output.constData();
        EXPECT_GT(leaves, ended) << output.constData();
        EXPECT_LT(clock.elapsed(), 15000) << "the end waited for the endless loop";
    }
}
