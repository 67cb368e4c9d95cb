#pragma once
// A probe program run to its end in a process of its own (exit races, crashes
// that show in some runs only): a success when it ends normally with exit
// code 0 within 30 s and without a ThreadSanitizer report.

#include <gtest/gtest.h>
#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace vb::test {

inline ::testing::AssertionResult runProbeProgram(const QString& program, const QStringList& arguments,
                                                  QByteArray* output = nullptr) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, arguments);
    if (!probe.waitForStarted(10000)) return ::testing::AssertionFailure() << "probe did not start";
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished(5000);
        return ::testing::AssertionFailure() << "probe did not finish within 30 s";
    }
    const QByteArray merged = probe.readAll();
    if (output) *output = merged;
    if (probe.exitStatus() != QProcess::NormalExit)
        return ::testing::AssertionFailure() << "crashed:\n" << merged.constData();
    if (probe.exitCode() != 0)
        return ::testing::AssertionFailure() << "exit code " << probe.exitCode() << ":\n" << merged.constData();
    if (merged.contains("ThreadSanitizer")) return ::testing::AssertionFailure() << merged.constData();
    return ::testing::AssertionSuccess();
}

}  // namespace vb::test
