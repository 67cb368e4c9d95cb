// A worker posting to the main queue while the main thread destroys the
// application and leaves main: the wake must never reach a freed application,
// neither while the application is destroyed nor while the process exits with
// the worker still posting. Each run is a process of its own; under
// ThreadSanitizer a report makes it exit non-zero.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>

TEST(MainQueueAtExit, WorkerPostingWhileTheApplicationIsDestroyedAndMainLeaves) {
    for (const char* mode : {"join", "leave"}) {
        for (int run = 0; run < 40; ++run) {
            SCOPED_TRACE(std::string(mode) + " run " + std::to_string(run));
            QProcess probe;
            probe.setProcessChannelMode(QProcess::MergedChannels);
            probe.start(QStringLiteral(DISPATCH_EXIT_PROBE),
                        {QString::number(run * 7 % 50), QString::fromLatin1(mode)});
            ASSERT_TRUE(probe.waitForStarted(10000)) << "probe did not start";
            if (!probe.waitForFinished(30000)) {
                probe.kill();
                probe.waitForFinished(5000);
                FAIL() << "probe did not finish within 30 s";
            }
            const QByteArray output = probe.readAll();
            ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << "crashed:\n" << output.constData();
            ASSERT_EQ(probe.exitCode(), 0) << output.constData();
            ASSERT_FALSE(output.contains("ThreadSanitizer")) << output.constData();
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
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        probe.start(QStringLiteral(DISPATCH_EXIT_PROBE), {QStringLiteral("pool"), QString::fromLatin1(way)});
        ASSERT_TRUE(probe.waitForStarted(10000)) << "probe did not start";
        if (!probe.waitForFinished(30000)) {
            probe.kill();
            probe.waitForFinished(5000);
            FAIL() << "probe did not finish within 30 s";
        }
        const QByteArray output = probe.readAll();
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << "crashed:\n" << output.constData();
        EXPECT_EQ(probe.exitCode(), 0) << output.constData();
        const qsizetype ended = output.indexOf("short work ended"), leaves = output.indexOf("main leaves");
        EXPECT_GE(ended, 0) << output.constData();
        EXPECT_GT(leaves, ended) << output.constData();
        EXPECT_LT(clock.elapsed(), 15000) << "the end waited for the endless loop";
    }
}
