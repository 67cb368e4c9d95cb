// The monitor program on the stand-in tray host: started through its
// application delegate, it puts the product item into the tray, or, with the
// tray place chosen, the readings item with the readings as its tooltip; a
// click on the readings and the host's wheel are taken; it quits on SIGTERM
// with its quit steps and leaves the tray.
#include "platform/values/plist.h"
#include "tests/support/own_processes.h"
#include "tests/support/qt_app.h"
#include "tests/support/tray_host.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class Monitor {
public:
    Monitor(const QString& root, int flag) {
        const QString prefs = root + QStringLiteral("/Users/demo/Library/Preferences/com.velbrin.tarvon.monitor.plist");
        QDir().mkpath(QFileInfo(prefs).path());
        vb::writePlistFile(prefs,
                           QVariantMap{{"DisplayWndFlag", flag},
                                       {"MinWindowDisplayStat", true},
                                       {"MiniDisplayMode", 1},
                                       {"IsOpenWhetherFlag", false},
                                       {"FileMonStart", false},
                                       {"kSecurityFileMonKextLoad", false}},
                           vb::PlistFormat::Xml, vb::kOwnPlistBound);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELBRIN_ROOT"), root);
        env.insert(QStringLiteral("VELBRIN_USER"), QStringLiteral("demo"));
        env.insert(QStringLiteral("VELBRIN_NET_CONNECTION_NAME"),
                   QStringLiteral("com.velbrin.test.monitortray.p%1").arg(::getpid()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(MONITOR_EXECUTABLE), {});
    }
    ~Monitor() {
        if (process.state() != QProcess::NotRunning) vb::test::endProcess(pid_t(process.processId()), 5s);
        process.waitForFinished(5000);
    }
    QProcess process;
};

TEST(MonitorProgramTray, ReadingsOrTheProductItemInTheTrayAndAQuitThatLeavesIt) {
    vb::test::ensureGuiApp();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    vb::test::TrayHostProcess tray(QStringLiteral(TRAYHOST_EXECUTABLE));
    ASSERT_TRUE(tray.waitUntilUp());

    for (const auto& [flag, tipStart, width] : {std::tuple{1, "Velbrin\n", 101}, {0, "Velbrin", 29}}) {
        SCOPED_TRACE(flag);
        QTemporaryDir root;
        Monitor monitor(root.path(), flag);
        ASSERT_TRUE(monitor.process.waitForStarted(10000));
        QString item;
        // The readings item's tooltip carries the readings once they came.
        ASSERT_TRUE(vb::test::waitUntil(
            [&] {
                for (const QString& s : tray.items()) {
                    const QVariantMap info = tray.info(s);
                    const QString tip = info.value(QStringLiteral("toolTip")).toString();
                    if (tip.startsWith(QString::fromLatin1(tipStart)) && (flag == 0 || tip.contains(u'↑'))) {
                        item = s;
                        return true;
                    }
                }
                return false;
            },
            30s, "the monitor's item"))
            << tray.items().join(u' ').toStdString();
        EXPECT_EQ(tray.items().size(), 1);  // the readings item replaces the product item
        EXPECT_EQ(tray.info(item).value(QStringLiteral("width")).toInt(), width);
        EXPECT_GE(tray.info(item).value(QStringLiteral("iconUpdates")).toInt(), 1);
        EXPECT_TRUE(tray.click(item, QStringLiteral("left")));
        EXPECT_TRUE(tray.click(item, QStringLiteral("right")));
        ::kill(pid_t(monitor.process.processId()), SIGTERM);
        ASSERT_TRUE(monitor.process.waitForFinished(20000));
        EXPECT_EQ(monitor.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor.process.exitCode(), 0);
        ASSERT_TRUE(vb::test::waitUntil([&] { return tray.items().isEmpty(); }, 10s, "the tray emptied"));
    }
}

}  // namespace
