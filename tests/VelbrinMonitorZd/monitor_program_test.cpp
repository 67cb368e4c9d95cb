// The two programs together: the real main application, started from a copy of
// its bundle on a generated sample Mac system, launches the real monitor from
// its Frameworks folder and talks to the monitor's server.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/bundles/bundle.h"
#include "platform/distobj/distobj.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/bundled_programs.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"
#include "tests/support/web_engine.h"
#include "tools/samplemac/samplemac.h"

namespace {

using vb::test::eventually;

class MonitorProgramTest : public ::testing::Test, protected vb::test::BundledPrograms {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        QString error;
        ASSERT_TRUE(layOutPrograms(QStringLiteral(TARVON_EXECUTABLE), QStringLiteral(MONITOR_EXECUTABLE),
                                   QStringLiteral("com.velbrin.test.monitorprogram"), &error))
            << error.toStdString();
    }

    QString home(const QString& path) const { return sampleRoot.path() + "/Users/demo" + path; }
    QByteArray monitorLog() const {
        QFile log(home("/Library/Application Support/Velbrin/Logs/VelbrinMonitor.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
};

TEST_F(MonitorProgramTest, TheMainApplicationIsServedByTheMonitorItLaunched) {
    VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN();
    program.start(contents + "/MacOS/VelbrinTarvonZd", QStringList{});
    ASSERT_TRUE(program.waitForStarted());

    // The monitor runs from the bundle and serves under the name.
    ASSERT_TRUE(eventually([&] { return monitorProcess().has_value(); }));
    ASSERT_TRUE(eventually([&] { return bool(vb::rootProxyForName(connectionName)); }));
    // It took the main application's version from the bundle around it.
    const QString monitorPrefs = home("/Library/Preferences/com.velbrin.tarvon.monitor.plist");
    ASSERT_TRUE(eventually([&] { return vb::readPlistDict(monitorPrefs).contains("LastAppVersion"); }));
    EXPECT_EQ(vb::readPlistDict(monitorPrefs).value("LastAppVersion"),
              vb::Bundle::fromHostPath(QFileInfo(contents).path()).shortVersion());

    // Quitting the main application releases its delegates at the server: a
    // call the server accepted from the main program.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by signal " << program.exitCode();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(eventually([&] { return monitorLog().contains("released the main application's delegates"); }))
        << monitorLog().constData();
    EXPECT_FALSE(monitorLog().contains("refused"));

    // The monitor itself quits cleanly on request.
    const auto monitor = monitorProcess();
    ASSERT_TRUE(monitor.has_value()) << monitorLog().constData();
    ::kill(monitor->pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !monitorProcess().has_value(); }));
}

// Another program on the bus is refused, and the refusal is logged.
TEST_F(MonitorProgramTest, OtherProgramsAreRefused) {
    QProcess monitor;
    QProcessEnvironment env = program.processEnvironment();
    monitor.setProcessEnvironment(env);
    monitor.start(monitorBundle + "/Contents/MacOS/VelbrinMonitor", QStringList{});
    ASSERT_TRUE(monitor.waitForStarted());
    qputenv("VELBRIN_NET_CONNECTION_NAME", connectionName.toUtf8());
    vb::DistantObjectRef server;
    ASSERT_TRUE(eventually([&] { return bool(server = vb::rootProxyForName(connectionName)); }));
    const vb::CallResult r = server->call("purgeRam");
    EXPECT_EQ(r.error, vb::CallError::Refused);
    EXPECT_TRUE(eventually([&] { return monitorLog().contains("refused a call"); }));
    monitor.terminate();
    EXPECT_TRUE(monitor.waitForFinished(20000));
    qunsetenv("VELBRIN_NET_CONNECTION_NAME");
}

// Two suites from the one bundle, each on a system root of its own (two runs
// or two users' trees on the machine): a quitting monitor ends the main
// application of its own suite only. The main applications are stand-ins
// (sleep, as the bundle's executable); the monitors are the real program.
TEST_F(MonitorProgramTest, QuittingOneSuitesMonitorLeavesTheOtherSuiteRunning) {
    const QString mainExecutable = contents + "/MacOS/VelbrinTarvonZd";
    QFile::remove(mainExecutable);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), mainExecutable));
    QFile::setPermissions(mainExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir secondRoot;
    vb::samplemac::Options options;
    options.root = secondRoot.path();
    ASSERT_TRUE(vb::samplemac::generate(options).ok());

    struct Suite {
        QProcess main, monitor;
        QString name;
        ~Suite() {
            for (QProcess* p : {&main, &monitor}) {
                if (p->state() == QProcess::NotRunning) continue;
                p->kill();
                p->waitForFinished();
            }
        }
    };
    Suite first, second;
    const auto start = [&](Suite& suite, const QString& root, const QString& name) {
        QProcessEnvironment env = program.processEnvironment();
        env.insert("VELBRIN_ROOT", root);
        env.insert("VELBRIN_NET_CONNECTION_NAME", name);
        suite.name = name;
        for (QProcess* p : {&suite.main, &suite.monitor}) {
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedChannels);
        }
        suite.main.start(mainExecutable, {"600"});
        suite.monitor.start(monitorBundle + "/Contents/MacOS/VelbrinMonitor", QStringList{});
        return suite.main.waitForStarted() && suite.monitor.waitForStarted();
    };
    // The other suite first: its main application has the lower pid, the one
    // a lookup by bundle or name alone would take.
    ASSERT_TRUE(start(second, secondRoot.path(), connectionName + ".second"));
    ASSERT_TRUE(start(first, sampleRoot.path(), connectionName + ".first"));
    ASSERT_TRUE(eventually([&] { return bool(vb::rootProxyForName(first.name)); }));
    ASSERT_TRUE(eventually([&] { return bool(vb::rootProxyForName(second.name)); }));

    // The first monitor quits (it quits its main application too, as it does
    // unless that one said otherwise).
    ::kill(pid_t(first.monitor.processId()), SIGTERM);
    EXPECT_TRUE(first.monitor.waitForFinished(20000));
    EXPECT_TRUE(first.main.waitForFinished(20000)) << "its own main application was not ended";
    EXPECT_EQ(second.main.state(), QProcess::Running) << "the other suite's main application was ended";
    EXPECT_EQ(second.monitor.state(), QProcess::Running);
    EXPECT_TRUE(bool(vb::rootProxyForName(second.name)));
}

}  // namespace
