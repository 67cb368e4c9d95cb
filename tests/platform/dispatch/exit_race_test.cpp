// A worker posting to the main queue while the main thread destroys the
// application and leaves main: the wake must never reach a freed application.
// Each run is a process of its own; under ThreadSanitizer a report makes it
// exit non-zero.
#include <gtest/gtest.h>
#include <QProcess>

TEST(MainQueueAtExit, WorkerPostingWhileTheApplicationIsDestroyed) {
    for (int run = 0; run < 60; ++run) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral(DISPATCH_EXIT_PROBE), {QString::number(run * 7 % 50)});
        ASSERT_TRUE(probe.waitForStarted(10000)) << "probe did not start";
        if (!probe.waitForFinished(30000)) {
            probe.kill();
            probe.waitForFinished(5000);
            FAIL() << "run " << run << ": probe did not finish within 30 s";
        }
        const QByteArray output = probe.readAll();
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << "run " << run << " crashed:\n" << output.constData();
        ASSERT_EQ(probe.exitCode(), 0) << "run " << run << ":\n" << output.constData();
        ASSERT_FALSE(output.contains("ThreadSanitizer")) << output.constData();
    }
}
