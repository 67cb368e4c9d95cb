/*
 * Checks the shared log and the Result type. Log calls from any thread end in one sink, which a
 * LogCapture or redirectLogTo replaces for a while, so each test reads back what its own calls
 * wrote. The minimum level is shared state too, and outlives the test that sets it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/log/result.h"

using namespace vb;

TEST(Log, CaptureSeesFormattedLinesFromEveryThread) {
    LogCapture capture;
    vb::log("[ERR] %s failed with %d", "open", 13);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            for (int j = 0; j < 50; ++j) vb::log("t%d line %d", i, j);
        });
    for (auto& t : threads) t.join();
    // Logged before the threads start, so it stays first however their lines interleave.
    EXPECT_EQ(capture.lines().first(), "[ERR] open failed with 13");
    // One line from this thread plus 4 threads times 50 lines.
    EXPECT_EQ(capture.lines().size(), 201);
    EXPECT_TRUE(capture.contains("t3 line 49"));
    capture.clear();
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(Log, RedirectionAppendsToAFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Logs/app.log";
    ASSERT_TRUE(redirectLogTo(path));
    vb::log("first %d", 1);
    logText("second");
    resetLogSink();
    // The folder cannot be made under /proc, so the failure must come back as false.
    EXPECT_FALSE(redirectLogTo("/proc/no/such/place.log"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Each entry ends in a newline, so the split also yields an empty last part.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("] first 1"));
    EXPECT_TRUE(lines[1].endsWith("] second"));
}

TEST(Log, LevelledLinesCarryLevelAndCategoryAndRespectTheMinimum) {
    const LogLevel saved = logLevel();
    LogCapture capture;
    setLogLevel(LogLevel::Info);
    logAt(LogLevel::Warning, "cleaner", "cannot remove %s", "/tmp/x");
    logAt(LogLevel::Debug, "cleaner", "dropped");
    setLogLevel(LogLevel::Debug);
    logTextAt(LogLevel::Debug, "files", "kept");
    // Put back before the check, so later tests find the level they expect.
    setLogLevel(saved);
    EXPECT_EQ(capture.lines(), QStringList({"warning [cleaner] cannot remove /tmp/x", "debug [files] kept"}));
}

TEST(Result, HoldsAValueOrAnError) {
    const Result<int> good = 7;
    const Result<int> bad = Error{"files", 2, "no such file"};
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.valueOr(-1), -1);
    EXPECT_EQ(bad.error().text(), "files: no such file (2)");
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((Error{"", 0, "plain"}.text()), "plain");
    const Result<void> done;
    const Result<void> failed = Error{"plist", 0, "unreadable"};
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(failed.error().text(), "plist: unreadable");
}
