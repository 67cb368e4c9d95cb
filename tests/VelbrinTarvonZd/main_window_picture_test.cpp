// Pictures of the running main window: the real program, started from a copy
// of its bundle (with the scripted monitor) on a generated sample Mac system,
// draws on a virtual X display of its own (Xvfb); the screenshot tool takes the
// display's picture once it stays the same, and the picture is compared with
// tests/references/mainwindow, and at the first start, with the welcome window
// over the main window, with tests/references/welcome. The program builds the
// software page's web pane at its start, so the ThreadSanitizer build skips them.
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
#include "tests/support/web_engine.h"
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

    QString runAndShoot(VirtualDisplay& display, const QVariantMap& preferences, const QString& name);

    QTemporaryDir sampleRoot, bundles;
    QString monitorBundle;
    QProcess program;
};

// Starts the program on a virtual display of its own over a sample Mac system
// whose application preferences are `preferences`, and takes the display's
// picture into `name` once it stays the same; answers the picture's path.
QString MainWindowPictureTest::runAndShoot(VirtualDisplay& display, const QVariantMap& preferences,
                                           const QString& name) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        ADD_FAILURE() << "run under dbus-run-session";
        return {};
    }
    if (!display.start()) {
        ADD_FAILURE() << "Xvfb (Debian package xvfb, installed by tools/setup.sh) does not start";
        return {};
    }
    vb::samplemac::Options options;
    options.root = sampleRoot.path();
    if (!vb::samplemac::generate(options).ok()) {
        ADD_FAILURE() << "no sample system";
        return {};
    }
    const QString file = sampleRoot.path() + "/Users/demo/Library/Preferences/com.velbrin.tarvon.plist";
    if (!QDir().mkpath(QFileInfo(file).path()) ||
        !vb::writePlistFile(file, preferences, vb::PlistFormat::Xml, vb::kOwnPlistBound)) {
        ADD_FAILURE() << "cannot write " << file.toStdString();
        return {};
    }
    const QString contents = bundles.filePath("VelbrinTarvonZd.app/Contents");
    monitorBundle = contents + "/Frameworks/VelbrinMonitor.app";
    if (!vb::test::copyBuiltBundle(vb::test::contentsOfExecutable(QStringLiteral(TARVON_EXECUTABLE)), contents,
                                   "VelbrinTarvonZd") ||
        !vb::test::installMonitorBundle(monitorBundle, QStringLiteral(SCRIPTED_MONITOR))) {
        ADD_FAILURE() << "cannot copy the bundles";
        return {};
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VELBRIN_ROOT", sampleRoot.path());
    env.insert("VELBRIN_USER", "demo");
    env.insert("VELBRIN_NET_CONNECTION_NAME", QStringLiteral("com.velbrin.test.picture.p%1").arg(::getpid()));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(contents + "/MacOS/VelbrinTarvonZd", QStringList{});
    if (!program.waitForStarted()) {
        ADD_FAILURE() << "the program does not start";
        return {};
    }

    const QString dir = vb::test::picturesFolder();
    const QString shot = dir + "/" + name;

    // The display's picture, until two in a row, most of a second apart, are
    // the same (the window is up and its header has slid in).
    QProcess tool;
    tool.setProcessEnvironment(env);
    QImage last;
    bool steady = false;
    const bool ended = vb::test::eventually(
        [&] {
            if (program.state() != QProcess::Running) return true;
            tool.start(QStringLiteral(SCREENSHOT_TOOL), {"--screen", shot});
            tool.waitForFinished(10000);
            const QImage now(shot);
            steady = tool.exitCode() == 0 && !now.isNull() && now.width() > 800 && now == last;
            last = now;
            if (!steady) QThread::msleep(700);
            return steady;
        },
        std::chrono::seconds(40));
    if (program.state() != QProcess::Running) {
        ADD_FAILURE() << "the program ended before its window could be seen";
        return {};
    }
    if (!ended || !steady) {
        ADD_FAILURE() << "the display's picture did not settle within 40 s: " << shot.toStdString();
        return {};
    }
    return shot;
}

TEST_F(MainWindowPictureTest, RunningMainWindowMatchesItsReference) {
    VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN();
    VirtualDisplay display;
    // A user who answered the header bar's unit question, saw this version's
    // welcome and the account area's hint, and left the download monitor off:
    // the bar shows its logo and stays still (a monitor that refuses to start
    // shows its notice there for five seconds, and the hint bubble comes a
    // second after the first-use face, which a busy machine may or may not
    // catch).
    const QString shot = runAndShoot(display,
                                     {{"QxTemperatureUnitHeaderViewShowed", true},
                                      {"LastAppVersion", PROJECT_VERSION_TEXT},
                                      {"FileMonStart", false},
                                      {"UserSystemHelpFlag", true}},
                                     "VelbrinTarvonZd-main.png");
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_TRUE(vb::test::matchReferences({shot}, QStringLiteral("mainwindow")));
}

// The first start: the welcome window is above the main window, which it
// belongs to, on a display without a window manager (the window shown last
// would be on top there). The account area's hint is taken as seen: its bubble
// comes a second after the window, which a busy machine may or may not catch.
TEST_F(MainWindowPictureTest, WelcomeWindowIsAboveTheMainWindowAtTheFirstStart) {
    VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN();
    VirtualDisplay display;
    const QString shot = runAndShoot(
        display, {{"QxTemperatureUnitHeaderViewShowed", true}, {"FileMonStart", false}, {"UserSystemHelpFlag", true}},
        "VelbrinTarvonZd-welcome.png");
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_TRUE(vb::test::matchReferences({shot}, QStringLiteral("welcome")));
}

}  // namespace
