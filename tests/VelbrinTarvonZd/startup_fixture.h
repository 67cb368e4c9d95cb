/*
 * Gives each start-up test its own surroundings and takes them down again. SetUp puts a fresh
 * connection name in the environment before a monitor can be started, drops the shared client's
 * old connection, then lays out the bundles and opens the defaults. A test builds its delegate
 * with makeDelegate, and what reached the monitor is read back over the bus under that same name
 * through monitorControl, on which recordedCalls, relays and clearCalls rest. Monitors launched
 * from the bundle are found and killed by their bundle, while one started by startMonitorProcess
 * is held in monitorProcess; TearDown deals with both.
 */
#pragma once
// What the start-up tests share: a private Mac root, the application's bundle
// in it with the scripted monitor as the bundle's VelbrinMonitor.app, the
// application's defaults over the root's files, a connection name of the
// test's own, and a recorder of the windows the delegate opens.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <atomic>

#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/distobj/distobj.h"
#include "platform/files/rootpath.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace startup_test {

// Each override appends its own name, so calls holds the order of the requests as well as their
// number. The flag of openWeatherAction becomes a digit: true is recorded as
// "openWeatherAction:1".
struct RecordingWindows : VelbrinTarvonWindows {
    void createMainController() override { calls << "createMainController"; }
    void showMainWindow() override { calls << "showMainWindow"; }
    void openWeatherAction(bool showLogo) override { calls << QStringLiteral("openWeatherAction:%1").arg(showLogo); }
    void initPreferenceView() override { calls << "initPreferenceView"; }
    void showPreferences() override { calls << "showPreferences"; }
    void startFeedBack() override { calls << "startFeedBack"; }
    void activateIgnoringOtherApps() override { calls << "activateIgnoringOtherApps"; }
    QStringList calls;
};

// One relayed setting as the scripted monitor received it.
struct Relay {
    QString key;
    QVariant value;
    int flags;
    bool operator==(const Relay&) const = default;
};
// Must stay in the namespace of Relay, because googletest finds it by argument-dependent lookup.
// The type name is printed since the text "1" and the number 1 would otherwise look alike in a
// failure.
inline void PrintTo(const Relay& r, std::ostream* os) {
    *os << "(" << r.key.toStdString() << ", " << r.value.toString().toStdString() << " " << r.value.typeName() << ", "
        << r.flags << ")";
}

// Polls a condition about real processes and the bus while the main loop turns.
template <typename F>
bool eventually(F condition, int ms = 10000) {
    // The explicit bool conversion lets a condition return something that is merely testable, such
    // as a smart pointer.
    return vb::dispatch::waitUntil([&] { return bool(condition()); }, std::chrono::milliseconds(ms));
}

class StartupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        // The process id separates test programs running side by side, the counter the tests
        // within one: the second test of process 4210 gets the name ending in "p4210.n2".
        static std::atomic<int> counter{0};
        connectionName = QStringLiteral("com.velbrin.test.startup.p%1.n%2").arg(::getpid()).arg(++counter);
        qputenv(QxNetClient::ConnectionNameEnvironment, connectionName.toUtf8());
        vb::root::reload();
        // The client is shared by the whole process, so a connection from an earlier test would
        // still belong to that test's name.
        QxNetClient::shareClient()->closeConnection();

        vb::test::AppBundleSpec app;
        app.identifier = "com.velbrin.tarvon";
        app.executable = "VelbrinTarvonZd";
        app.shortVersion = "2.0";
        bundlePath = root.appBundle("/Install/VelbrinTarvonZd.app", app);
        installMonitorBundle();

        // Made before defaults, which is given a raw pointer to it.
        global = std::make_unique<vb::UserDefaults>(vb::UserDefaults::GlobalDomain,
                                                    vb::root::preferencesFile(".GlobalPreferences"));
        defaults = std::make_unique<vb::UserDefaults>("com.velbrin.tarvon",
                                                      vb::root::preferencesFile("com.velbrin.tarvon"), global.get());
    }

    void TearDown() override {
        // The delegate goes first, so that it is no longer there to react when the monitors are
        // killed.
        delegate.reset();
        killBundleMonitors();
        if (monitorProcess) {
            monitorProcess->kill();
            // Waiting reaps the killed child before the QProcess is destroyed.
            monitorProcess->waitForFinished();
        }
        QxNetClient::shareClient()->closeConnection();
        qunsetenv(QxNetClient::ConnectionNameEnvironment);
    }

    // VelbrinMonitor.app in the application's Frameworks folder, running the
    // scripted monitor.
    void installMonitorBundle(const QString& identifier = QStringLiteral("com.velbrin.tarvon.monitor")) {
        vb::test::AppBundleSpec monitor;
        monitor.identifier = identifier;
        monitor.executable = "VelbrinMonitor";
        monitorPath = root.appBundle(kMonitorMacPath, monitor);
        monitorExecutable = monitorPath + "/Contents/MacOS/VelbrinMonitor";
        // QFile::copy does not overwrite, so a program already at this path has to go first, also
        // when a test installs the bundle again under another identifier.
        QFile::remove(monitorExecutable);
        ASSERT_TRUE(QFile::copy(QStringLiteral(SCRIPTED_MONITOR), monitorExecutable));
        QFile::setPermissions(monitorExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static constexpr const char* kMonitorMacPath =
        "/Install/VelbrinTarvonZd.app/Contents/Frameworks/VelbrinMonitor.app";

    VelbrinTarvonAppDelegate& makeDelegate() {
        // On a second call the new delegate is built before the old one is destroyed, and a
        // reference from the first call is dead afterwards.
        delegate = std::make_unique<VelbrinTarvonAppDelegate>(bundlePath, *defaults, windows);
        return *delegate;
    }

    // The scripted monitor started by the test itself (outside the bundle).
    void startMonitorProcess() {
        monitorProcess = std::make_unique<QProcess>();
        monitorProcess->start(QStringLiteral(SCRIPTED_MONITOR), QStringList{});
        // Returning only after the "ready" line keeps a test from talking to a monitor that is
        // still starting.
        ASSERT_TRUE(monitorProcess->waitForReadyRead(10000));
        ASSERT_EQ(monitorProcess->readLine().trimmed(), "ready");
    }

    // The monitor's root object, for the test's own questions.
    vb::DistantObjectRef monitorControl() {
        vb::DistantObjectRef control;
        // The assignment inside the condition keeps the last proxy obtained. If the name does not
        // appear in ten seconds the result is null, which callers have to check.
        eventually([&] { return bool(control = vb::rootProxyForName(connectionName)); });
        return control;
    }

    QVariantList recordedCalls() {
        vb::DistantObjectRef control = monitorControl();
        // No monitor gives the same empty list as a monitor without calls, but only after the full
        // wait.
        if (!control) return {};
        return control->call("recordedCalls").value.toList();
    }
    QStringList recordedSelectors() {
        QStringList selectors;
        for (const QVariant& call : recordedCalls()) selectors << call.toMap()["selector"].toString();
        return selectors;
    }
    std::vector<Relay> relays() {
        std::vector<Relay> out;
        for (const QVariant& call : recordedCalls()) {
            const QVariantMap m = call.toMap();
            // Other selectors are skipped and the order of the rest is kept. The arguments are
            // read by position: key, value, flags.
            if (m["selector"] != "userDefaultsDidChange:value:operFlags:") continue;
            const QVariantList a = m["args"].toList();
            out.push_back({a[0].toString(), a[1], a[2].toInt()});
        }
        return out;
    }
    void clearCalls() {
        if (vb::DistantObjectRef control = monitorControl()) control->call("clearRecordedCalls");
    }

    // Monitors running from the fixture's bundle.
    QList<pid_t> bundleMonitors() {
        QList<pid_t> pids;
        const vb::Bundle monitor = vb::Bundle::fromHostPath(monitorPath);
        for (const vb::RunningApplication& app : vb::workspace::runningApplications())
            if (app.bundle == monitor) pids << app.pid;
        return pids;
    }
    void killBundleMonitors() {
        for (pid_t pid : bundleMonitors()) ::kill(pid, SIGKILL);
        eventually([&] { return bundleMonitors().isEmpty(); });
    }

    vb::test::FixtureRoot root;
    QString connectionName, bundlePath, monitorPath, monitorExecutable;
    // Members are destroyed in reverse order, so defaults goes before the global domain it points
    // to.
    std::unique_ptr<vb::UserDefaults> global, defaults;
    RecordingWindows windows;
    std::unique_ptr<VelbrinTarvonAppDelegate> delegate;
    std::unique_ptr<QProcess> monitorProcess;
};

}  // namespace startup_test
