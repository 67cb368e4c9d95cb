#pragma once
// A test whose subject is a process-wide object that is made once a process
// (a vended server, a store loaded at that moment) needs the process to itself:
// it runs its body where it is the only test of the process (as CTest runs
// every test), and otherwise runs again alone in a child process of the same
// program, whose outcome it takes. A whole program run in one process, in any
// order, then passes as CTest's runs do.
//
//   TEST_F(ServerTest, ClosingStopsServing) {
//       VB_RUN_IN_A_PROCESS_OF_ITS_OWN();
//       ...
//   }

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace vb::test {

// Whether this process runs the current test and no other.
inline bool runsAloneHere() { return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1; }

// Runs the current test alone in a child process of this program (within
// two minutes); its output is passed on.
inline ::testing::AssertionResult runCurrentTestAlone() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return ::testing::AssertionFailure() << "no current test";
    const QString name = QString::fromUtf8(test->test_suite_name()) + '.' + QString::fromUtf8(test->name());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    if (!child.waitForStarted(10000)) return ::testing::AssertionFailure() << "the child process did not start";
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        return ::testing::AssertionFailure() << name.toStdString() << " did not end within 2 min in its own process";
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return ::testing::AssertionFailure()
               << name.toStdString() << " failed in its own process (exit code " << child.exitCode() << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace vb::test

#define VB_RUN_IN_A_PROCESS_OF_ITS_OWN()              \
    if (!vb::test::runsAloneHere()) {                 \
        EXPECT_TRUE(vb::test::runCurrentTestAlone()); \
        return;                                       \
    }                                                 \
    static_cast<void>(0)
