// The statistics client in the real main application, with the real monitor
// the application launches from its bundle, on a generated sample Mac system:
// the readings arrive, the speed history comes once, and after the monitor is
// killed and relaunched the readings resume without a second history. The
// main application's log tells what its client received.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "outside/QxUtility/QxMonitorFuction.h"
#include "platform/bundles/bundle.h"
#include "platform/readings/readings.h"
#include "platform/workspace/workspace.h"
#include "tests/support/bundled_programs.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"

namespace {

using vb::test::eventually;
using namespace std::chrono_literals;

class StatEndToEndTest : public ::testing::Test, protected vb::test::BundledPrograms {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        QString error;
        ASSERT_TRUE(layOutPrograms(QStringLiteral(TARVON_EXECUTABLE), QStringLiteral(MONITOR_EXECUTABLE),
                                   QStringLiteral("com.velbrin.test.statclient.e2e"), &error))
            << error.toStdString();
    }

    QString log() const {
        QFile file(sampleRoot.path() + "/Users/demo/Library/Application Support/Velbrin/Logs/VelbrinTarvonZd.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The log after the n-th registration (1-based); empty before it.
    QString sinceRegistration(int n) const {
        const QString text = log();
        qsizetype at = -1;
        for (int i = 0; i < n; ++i) {
            at = text.indexOf(QLatin1String("registered with the monitor for its readings"), at + 1);
            if (at < 0) return {};
        }
        return text.mid(at);
    }
    static bool hasKinds(const QString& text, const QList<int>& kinds) {
        for (int kind : kinds)
            if (!text.contains(QStringLiteral("first reading of type %1 since").arg(kind))) return false;
        return true;
    }
    int histories() const { return int(log().count(QLatin1String("brought a speed history of"))); }
};

TEST_F(StatEndToEndTest, ReadingsArriveAndResumeAfterTheMonitorIsRelaunchedWithTheHistoryOnce) {
    // The kinds this machine has (the sample system has no readings file):
    // processor, memory, network, disks and processes; battery and
    // temperatures when the collectors make those readings here.
    QList<int> kinds{0, 1, 2, 3, 4};
    {
        const auto readings = vb::readings::makeHostReadings();
        QxMonitorFuction collectors(*readings);
        if (collectors.batteryStateInfo().contains(QStringLiteral("percentage"))) kinds << 5;
        if (!collectors.tempSateInfo(true).isEmpty()) kinds << 6;
    }

    program.start(contents + "/MacOS/VelbrinTarvonZd", QStringList{});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(eventually([&] { return !sinceRegistration(1).isEmpty(); }, 20s)) << log().right(3000).toStdString();
    EXPECT_TRUE(eventually([&] { return hasKinds(sinceRegistration(1), kinds); }, 10s)) << log().toStdString();
    EXPECT_EQ(histories(), 1) << log().toStdString();

    const auto monitor = monitorProcess();
    ASSERT_TRUE(monitor.has_value());
    ::kill(monitor->pid, SIGKILL);
    ASSERT_TRUE(eventually(
        [&] {
            const auto again = monitorProcess();
            return again && again->pid != monitor->pid;
        },
        20s))
        << "the main application did not relaunch the monitor";
    ASSERT_TRUE(eventually([&] { return !sinceRegistration(2).isEmpty(); }, 20s)) << log().toStdString();
    EXPECT_TRUE(eventually([&] { return hasKinds(sinceRegistration(2), kinds); }, 10s)) << log().toStdString();
    EXPECT_EQ(histories(), 1) << "a second history came after the relaunch";
}

}  // namespace
