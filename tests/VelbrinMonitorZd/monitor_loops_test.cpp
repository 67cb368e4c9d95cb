// The monitor program on its own: it starts its reading loops and its notice
// loop, and a hot processor and a low battery in the readings file reach the
// desktop as notices (a stand-in for the desktop's notification daemon on the
// test's session bus records them).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/dispatch/dispatch.h"
#include "platform/values/plist.h"
#include "tests/support/qt_app.h"

namespace {

// Takes the desktop's place on the test's session bus. The class info string gives the exported
// interface its name, so calls addressed to the desktop's notification interface arrive at the
// slot below. D-Bus calls are delivered through the event loop, so the list grows while the test
// waits.
class NotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList notices;  // "<app> | <summary> | <body>"

public slots:
    // Qt picks the slot by its argument types, so the order and types of the parameters have to
    // match the call's D-Bus signature even where the value goes unused.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        notices.append(appName + " | " + summary + " | " + body);
        // The count after the append serves as the notice's id, so the first notice gets 1 and no
        // notice gets 0.
        return uint(notices.size());
    }
};

TEST(MonitorLoopsTest, HotAndLowReadingsReachTheDesktop) {
    vb::test::ensureApp();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-daemon");
    NotificationDaemon daemon;
    // The object is registered before the service name, so a program that sees the name also finds
    // the object behind it.
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &daemon, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));

    QTemporaryDir root;
    // Both readings are chosen to raise a notice: 97 for the processor, and a charge of 0.1 with
    // neither charging nor external power.
    const QVariantMap readings{
        {"temperatures", QVariantMap{{"cpu", 97}}},
        {"battery", QVariantMap{{"charge", 0.1}, {"charging", false}, {"externalPower", false}}},
    };
    ASSERT_TRUE(QDir().mkpath(root.filePath("Library/Velbrin")) && QDir().mkpath(root.filePath("Users/demo")));
    ASSERT_TRUE(vb::writePlistFile(root.filePath("Library/Velbrin/readings.plist"), readings, vb::PlistFormat::Xml,
                                   vb::kOwnPlistBound));
    // The firewall and the file monitor stay off: their kernel host is not this test's.
    const QString prefs = root.filePath("Users/demo/Library/Preferences/com.velbrin.tarvon.monitor.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs).path()));
    ASSERT_TRUE(vb::writePlistFile(prefs, QVariantMap{{"FileMonStart", false}, {"kSecurityFileMonKextLoad", false}},
                                   vb::PlistFormat::Xml, vb::kOwnPlistBound));

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELBRIN_ROOT", root.path());
    env.insert("VELBRIN_USER", "demo");
    // The process id in the connection name keeps two runs of this test on one machine apart.
    env.insert("VELBRIN_NET_CONNECTION_NAME", QString("com.velbrin.test.monitorloops.p%1").arg(::getpid()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    monitor.setProcessEnvironment(env);
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    monitor.start(MONITOR_EXECUTABLE, QStringList{});
    ASSERT_TRUE(monitor.waitForStarted());

    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return daemon.notices.size() >= 2; }, std::chrono::seconds(30)));
    // The notice loop runs too.
    const QString tasks = QString("/proc/%1/task").arg(monitor.processId());
    EXPECT_TRUE(vb::dispatch::waitUntil(
        [&] {
            // Linux gives each thread a folder here, with its name in comm followed by a newline,
            // hence the trimming. A thread can end between the listing and the open, so a failed
            // open just moves on to the next one.
            for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(tasks + "/" + task + "/comm");
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "velbrin-notice") return true;
            }
            return false;
        },
        std::chrono::seconds(10)));
    // The two notices may arrive in either order; sorted, the battery text comes first.
    daemon.notices.sort();
    // The battery text says 20% for a reading of 0.1, while the temperature text carries the
    // reading itself.
    EXPECT_EQ(daemon.notices,
              (QStringList{"Velbrin | Battery low | The battery charge is down to 20%. Connect the power adapter.",
                           "Velbrin | CPU temperature is high | The temperature has reached 97ºC."}));

    // The program is asked to end and waited for before its log is read, so the lines written
    // while quitting are checked too.
    monitor.terminate();
    EXPECT_TRUE(monitor.waitForFinished(20000));
    QFile log(root.filePath("Users/demo/Library/Application Support/Velbrin/Logs/VelbrinMonitor.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_FALSE(lines.contains(" error ")) << lines.constData();
    bus.unregisterService("org.freedesktop.Notifications");
}

}  // namespace

#include "monitor_loops_test.moc"
