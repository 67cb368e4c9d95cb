// A worker posting to the main queue while the main thread destroys the
// application and leaves main: the wake must never reach a freed application,
// neither while the application is destroyed nor while the process exits with
// the worker still posting. Each run is a process of its own; under
// ThreadSanitizer a report makes it exit non-zero.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>

namespace {
// Runs the probe to its end (30 s at most); its merged output, or a failure.
::testing::AssertionResult runProbe(const QStringList& arguments, QByteArray* output) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(DISPATCH_EXIT_PROBE), arguments);
    if (!probe.waitForStarted(10000)) return ::testing::AssertionFailure() << "probe did not start";
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished(5000);
        return ::testing::AssertionFailure() << "probe did not finish within 30 s";
    }
    *output = probe.readAll();
    if (probe.exitStatus() != QProcess::NormalExit)
        return ::testing::AssertionFailure() << "crashed:\n" << output->constData();
    if (probe.exitCode() != 0)
        return ::testing::AssertionFailure() << "exit code " << probe.exitCode() << ":\n" << output->constData();
    if (output->contains("ThreadSanitizer")) return ::testing::AssertionFailure() << output->constData();
    return ::testing::AssertionSuccess();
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
