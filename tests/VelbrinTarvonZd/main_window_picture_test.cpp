// A picture of the running main window: the real program, started from a copy
// of its bundle (with the scripted monitor) on a generated sample Mac system,
// draws on a virtual X display of its own (Xvfb); the screenshot tool takes the
// display's picture once it stays the same, and the picture is compared with
// tests/references/mainwindow.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/samplemac/samplemac.h"

namespace {

// A virtual display on the first free number from 140 on; stopped with the object.
class VirtualDisplay {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        for (int n = 140 + ::getpid() % 50; n < 240; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
            server_.start(xvfb,
                          {QStringLiteral(":%1").arg(n), "-screen", "0", "1280x800x24", "-br", "-nolisten", "tcp"});
            if (!server_.waitForStarted()) return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (vb::test::eventually([&] { return QFileInfo::exists(socket) || server_.state() != QProcess::Running; },
                                     std::chrono::seconds(10)) &&
                server_.state() == QProcess::Running) {
                name_ = QStringLiteral(":%1").arg(n);
                return true;
            }
            server_.waitForFinished(1000);
        }
        return false;
    }
    ~VirtualDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
        }
    }
    QString name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

class MainWindowPictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(10000)) program.kill();
        }
        for (const vb::RunningApplication& app : vb::workspace::runningApplications())
            if (app.bundle == vb::Bundle::fromHostPath(monitorBundle)) ::kill(app.pid, SIGKILL);
    }

    QTemporaryDir sampleRoot, bundles;
    QString monitorBundle;
    QProcess program;
};

TEST_F(MainWindowPictureTest, RunningMainWindowMatchesItsReference) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb (Debian package xvfb, installed by tools/setup.sh) does not start";

    vb::samplemac::Options options;
    options.root = sampleRoot.path();
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    // A user who answered the header bar's unit question and saw this version's
    // welcome: the bar shows its logo and stays still.
    const QString preferences = sampleRoot.path() + "/Users/demo/Library/Preferences/com.velbrin.tarvon.plist";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(vb::writePlistFile(preferences, QVariantMap{{"QxTemperatureUnitHeaderViewShowed", true},
                                                            {"LastAppVersion", PROJECT_VERSION_TEXT}}));

    const QString contents = bundles.filePath("VelbrinTarvonZd.app/Contents");
    ASSERT_TRUE(vb::test::copyBuiltBundle(vb::test::contentsOfExecutable(QStringLiteral(TARVON_EXECUTABLE)), contents,
                                          "VelbrinTarvonZd"));
    monitorBundle = contents + "/Frameworks/VelbrinMonitor.app";
    ASSERT_TRUE(vb::test::installMonitorBundle(monitorBundle, QStringLiteral(SCRIPTED_MONITOR)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VELBRIN_ROOT", sampleRoot.path());
    env.insert("VELBRIN_USER", "demo");
    env.insert("VELBRIN_NET_CONNECTION_NAME", QStringLiteral("com.velbrin.test.picture.p%1").arg(::getpid()));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(contents + "/MacOS/VelbrinTarvonZd", QStringList{});
    ASSERT_TRUE(program.waitForStarted());

    QString dir = qEnvironmentVariable("VELBRIN_SHOTS_DIR");
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + "/VelbrinTarvonZd-main.png";

    // The display's picture, until two in a row, most of a second apart, are
    // the same (the window is up and its header has slid in).
    QProcess tool;
    tool.setProcessEnvironment(env);
    QImage last;
    bool steady = false;
    ASSERT_TRUE(vb::test::eventually(
        [&] {
            if (program.state() != QProcess::Running) return true;
            tool.start(QStringLiteral(SCREENSHOT_TOOL), {"--screen", file});
            tool.waitForFinished(10000);
            const QImage now(file);
            steady = tool.exitCode() == 0 && !now.isNull() && now.width() > 800 && now == last;
            last = now;
            if (!steady) QThread::msleep(700);
            return steady;
        },
        std::chrono::seconds(40)));
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ended before its window could be seen";
    ASSERT_TRUE(steady);

    const QStringList wrong = vb::test::compareWithReferences({file}, QStringLiteral("mainwindow"));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

}  // namespace
