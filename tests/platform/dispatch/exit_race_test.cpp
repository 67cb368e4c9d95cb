// A worker posting to the main queue while the main thread destroys the
// application and leaves main: the wake must never reach a freed application,
// neither while the application is destroyed nor while the process exits with
// the worker still posting. Each run is a process of its own; under
// ThreadSanitizer a report makes it exit non-zero.
#include <gtest/gtest.h>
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
