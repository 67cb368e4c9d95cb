/*
 * Lays out and starts the real programs for end-to-end tests. In the bundle route, layOutPrograms
 * fills the folders, the copied bundles and the environment of `program`, the test starts it, and
 * endPrograms finds the monitor again by the path kept in `monitorBundle`. In the in-process
 * route, useSampleSystem names this process's connection first, then startBundledMonitor and
 * stopBundledMonitor handle a QProcess the caller owns. Both routes put the process id into the
 * connection name.
 */
#include "tests/support/bundled_programs.h"

#include <signal.h>
#include <unistd.h>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/own_processes.h"
#include "tests/support/program_bundle.h"
#include "tools/samplemac/samplemac.h"

namespace vb::test {

namespace {

// With prefix "com.velbrin.test.mine" in process 4211 this gives "com.velbrin.test.mine.p4211", so
// test processes running side by side do not share a name.
QString ownName(const QString& prefix) { return QStringLiteral("%1.p%2").arg(prefix).arg(::getpid()); }

bool fail(QString* error, const char* step) {
    if (error) *error = QString::fromLatin1(step);
    return false;
}

}  // namespace

BundledPrograms::~BundledPrograms() { endPrograms(); }

bool BundledPrograms::layOutPrograms(const QString& tarvonExecutable, const QString& monitorExecutable,
                                     const QString& connectionPrefix, QString* error) {
    if (!sampleRoot.isValid() || !bundles.isValid()) return fail(error, "no temporary folders");
    vb::samplemac::Options options;
    options.root = sampleRoot.path();
    if (!vb::samplemac::generate(options).ok()) return fail(error, "no sample system");
    contents = bundles.filePath(QStringLiteral("VelbrinTarvonZd.app/Contents"));
    monitorBundle = contents + QStringLiteral("/Frameworks/VelbrinMonitor.app");
    if (!copyBuiltBundle(contentsOfExecutable(tarvonExecutable), contents, QStringLiteral("VelbrinTarvonZd")))
        return fail(error, "cannot copy the main application's bundle");
    if (!copyBuiltBundle(contentsOfExecutable(monitorExecutable), monitorBundle + QStringLiteral("/Contents"),
                         QStringLiteral("VelbrinMonitor")))
        return fail(error, "cannot copy the monitor's bundle");
    connectionName = ownName(connectionPrefix);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELBRIN_ROOT"), sampleRoot.path());
    env.insert(QStringLiteral("VELBRIN_USER"), QStringLiteral("demo"));
    env.insert(QStringLiteral("VELBRIN_NET_CONNECTION_NAME"), connectionName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    endWithThisProcess(program);
    return true;
}

std::optional<vb::RunningApplication> BundledPrograms::monitorProcess() const {
    if (monitorBundle.isEmpty()) return std::nullopt;
    // Matching by bundle path passes over a monitor started from any other bundle, such as that of
    // a parallel test.
    for (const vb::RunningApplication& app : vb::workspace::runningApplications())
        if (app.bundle == vb::Bundle::fromHostPath(monitorBundle)) return app;
    return std::nullopt;
}

// The program goes first, so it cannot launch another monitor after the lookup. A second call, as
// from the destructor, finds nothing left to end.
void BundledPrograms::endPrograms() {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    if (auto monitor = monitorProcess()) ::kill(monitor->pid, SIGKILL);
}

bool useSampleSystem(const QString& root, const QString& connectionPrefix) {
    vb::samplemac::Options options;
    options.root = root;
    options.login = QStringLiteral("tester");
    if (!vb::samplemac::generate(options).ok()) return false;
    qputenv(QxNetClient::ConnectionNameEnvironment, ownName(connectionPrefix).toUtf8());
    // A connection made earlier would still carry the former name, so it is dropped once the new
    // one is in the environment.
    QxNetClient::shareClient()->closeConnection();
    return true;
}

bool startBundledMonitor(QProcess& monitor, const QProcessEnvironment& environment, std::chrono::milliseconds limit) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, so the caller's values win over the inherited ones and over "offscreen".
    env.insert(environment);
    monitor.setProcessEnvironment(env);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProcess(monitor);
    monitor.start(monitorInsideBundle(), {});
    if (!monitor.waitForStarted()) return false;
    // A started process may not answer yet, so registering is tried until it succeeds. On false
    // after `limit` the monitor is still running and the caller has to stop it.
    return vb::dispatch::waitUntil([] { return QxNetClient::shareClient()->registerClient(); }, limit);
}

void stopBundledMonitor(QProcess& monitor, std::chrono::milliseconds limit) {
    if (monitor.state() == QProcess::NotRunning) return;
    monitor.terminate();
    if (!vb::dispatch::waitUntil([&] { return monitor.state() == QProcess::NotRunning; }, limit)) {
        monitor.kill();
        monitor.waitForFinished();
    }
}

}  // namespace vb::test
