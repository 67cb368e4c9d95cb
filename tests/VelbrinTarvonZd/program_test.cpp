// The real program, started from a copy of its bundle whose Frameworks folder
// holds the scripted monitor, on a generated sample Mac system.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/distobj/distobj.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"
#include "tests/support/web_engine.h"
#include "tools/samplemac/samplemac.h"

namespace {

using vb::test::eventually;

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        vb::samplemac::Options options;
        options.root = sampleRoot.path();
        ASSERT_TRUE(vb::samplemac::generate(options).ok());

        // VelbrinTarvonZd.app: the built program and its frameworks (linked),
        // with the scripted monitor as Frameworks/VelbrinMonitor.app.
        contents = bundles.filePath("VelbrinTarvonZd.app/Contents");
        ASSERT_TRUE(vb::test::copyBuiltBundle(vb::test::contentsOfExecutable(QStringLiteral(TARVON_EXECUTABLE)),
                                              contents, "VelbrinTarvonZd"));

        monitorBundle = contents + "/Frameworks/VelbrinMonitor.app";
        ASSERT_TRUE(vb::test::installMonitorBundle(monitorBundle, QStringLiteral(SCRIPTED_MONITOR)));
        monitorExecutable = monitorBundle + "/Contents/MacOS/VelbrinMonitor";

        connectionName = QStringLiteral("com.velbrin.test.program.p%1").arg(::getpid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELBRIN_ROOT", sampleRoot.path());
        env.insert("VELBRIN_USER", "demo");
        env.insert("VELBRIN_NET_CONNECTION_NAME", connectionName);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // The test asks the scripted monitor under the same name.
        qputenv("VELBRIN_NET_CONNECTION_NAME", connectionName.toUtf8());
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        for (const vb::RunningApplication& app : vb::workspace::runningApplications())
            if (app.bundle == vb::Bundle::fromHostPath(monitorBundle)) ::kill(app.pid, SIGKILL);
        qunsetenv("VELBRIN_NET_CONNECTION_NAME");
    }

    void start() { program.start(contents + "/MacOS/VelbrinTarvonZd", QStringList{}); }
    QString home(const QString& path) const { return sampleRoot.path() + "/Users/demo" + path; }

    QTemporaryDir sampleRoot, bundles;
    QString contents, monitorBundle, monitorExecutable, connectionName;
    QProcess program;
};

TEST_F(ProgramTest, StartsTheMonitorFromItsBundleAndQuitsCleanly) {
    VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN();
    start();
    ASSERT_TRUE(program.waitForStarted());
    // Launch completion stores the version in the application's preferences.
    const QString preferences = home("/Library/Preferences/com.velbrin.tarvon.plist");
    ASSERT_TRUE(eventually([&] { return vb::readPlistDict(preferences).contains("LastAppVersion"); }));
    EXPECT_EQ(vb::readPlistDict(preferences).value("LastAppVersion"), QStringLiteral(PROJECT_VERSION_TEXT));

    vb::DistantObjectRef monitor;
    ASSERT_TRUE(eventually([&] { return bool(monitor = vb::rootProxyForName(connectionName)); }));
    const pid_t monitorPid = pid_t(monitor->call("pid").value.toLongLong());
    const auto running = vb::workspace::runningApplication(monitorPid);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->bundle, vb::Bundle::fromHostPath(monitorBundle));
    // On a system root the home folder is the user's folder under it (what the
    // libraries write into the home stays under the root); the monitor started
    // by the program shows the environment it was given.
    QFile environment(QStringLiteral("/proc/%1/environ").arg(monitorPid));
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    EXPECT_TRUE(environment.readAll().split('\0').contains("HOME=" + QFile::encodeName(home(QString()))));

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Quitting released the link with the monitor.
    QStringList selectors;
    for (const QVariant& call : monitor->call("recordedCalls").value.toList())
        selectors << call.toMap().value("selector").toString();
    EXPECT_TRUE(selectors.contains("removeAllDelegate")) << qPrintable(selectors.join(", "));

    // The log went to the product's log under the root.
    QFile log(home("/Library/Application Support/Velbrin/Logs/VelbrinTarvonZd.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One line each for the start, the page shown and the quit.
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("started: version " PROJECT_VERSION_TEXT)) << lines.toStdString();
    EXPECT_TRUE(lines.contains("page 18 shown")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("quit with status 0"));
}

TEST_F(ProgramTest, ExitsWithAFailureWhenTheMonitorCannotStart) {
    QFile::setPermissions(monitorExecutable, QFile::ReadOwner | QFile::WriteOwner);
    start();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    QFile log(home("/Library/Application Support/Velbrin/Logs/VelbrinTarvonZd.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("cannot launch the monitor"));
}

// A mistyped root is refused before anything is written: no skeleton under a
// missing folder, a file left as it was, the reason on the terminal.
TEST_F(ProgramTest, RefusesARootThatIsNoFolder) {
    QTemporaryDir scratch;
    const QString file = scratch.filePath("root-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    const struct {
        QString root;
        const char* says;
    } cases[] = {{scratch.filePath("no/such/dir"), "does not exist"}, {file, "is not a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.root));
        QProcessEnvironment env = program.processEnvironment();
        env.insert("VELBRIN_ROOT", c.root);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        start();
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2);
        const QByteArray said = program.readAllStandardError();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains(QFile::encodeName(c.root))) << said.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("no")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "not a folder");
    // Nor was the monitor started for it.
    for (const vb::RunningApplication& app : vb::workspace::runningApplications())
        EXPECT_NE(app.bundle, vb::Bundle::fromHostPath(monitorBundle));
}

}  // namespace
