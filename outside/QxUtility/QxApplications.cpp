#include "outside/QxUtility/QxApplications.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/bundles/bundle.h"
#include "platform/files/rootpath.h"

namespace {

bool isTarvonBundle(const QString& hostPath) {
    return vb::Bundle::fromHostPath(hostPath).bundleIdentifier() == QLatin1String(qxapp::TarvonBundleIdentifier);
}

// The monitor's bundle inside the main application's bundle; "" for none.
QString monitorBundleIn(const QString& tarvonBundle) {
    if (tarvonBundle.isEmpty()) return {};
    return vb::Bundle::fromHostPath(tarvonBundle).privateFrameworksPath() + QLatin1Char('/') +
           QLatin1String(qxapp::MonitorBundleName);
}

// The login a process works for: its VELBRIN_USER, else its account's name;
// nothing when its environment cannot be read.
std::optional<QString> loginOf(const vb::RunningApplication& app) {
    QFile environment(QStringLiteral("/proc/%1/environ").arg(app.pid));
    if (!environment.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& entry : environment.readAll().split('\0'))
        if (entry.startsWith("VELBRIN_USER=") && entry.size() > int(sizeof "VELBRIN_USER=") - 1)
            return QString::fromUtf8(entry.mid(int(sizeof "VELBRIN_USER=") - 1));
    const passwd* account = ::getpwuid(app.uid);
    return account ? std::optional<QString>(QString::fromUtf8(account->pw_name)) : std::nullopt;
}

// A process of this user working on this system root: the programs of
// another account or login, or of another root on the same machine, are not
// ours.
bool isOurs(const vb::RunningApplication& app) {
    if (app.uid != ::geteuid()) return false;
    const std::optional<QString> root = vb::workspace::systemRootOf(app.pid);
    if (!root || *root != vb::root::systemRoot()) return false;
    const std::optional<QString> login = loginOf(app);
    return login && *login == vb::root::loginName();
}

// The process of exactly that bundle, ours; never one found by its
// identifier alone.
std::optional<vb::RunningApplication> runningWith(const QString& identifier, const QString& expectedBundle) {
    if (expectedBundle.isEmpty()) return std::nullopt;
    const vb::Bundle expected = vb::Bundle::fromHostPath(expectedBundle);
    if (!expected.isValid()) return std::nullopt;
    for (const vb::RunningApplication& app : vb::workspace::runningApplicationsWithBundleIdentifier(identifier)) {
        if (app.bundleIdentifier != identifier) continue;  // the workspace ignores case; the product does not
        if (!(app.bundle == expected)) continue;
        if (isOurs(app)) return app;
    }
    return std::nullopt;
}

}  // namespace

QString tarvonApplicationBundlePathFrom(const QString& hostBundlePath) {
    if (hostBundlePath.isEmpty()) return {};
    QString path = QDir::cleanPath(QFileInfo(hostBundlePath).absoluteFilePath());
    for (;;) {
        if (path.endsWith(QLatin1String(".app")) && isTarvonBundle(path)) return path;
        const QString parent = QFileInfo(path).path();
        if (parent == path) return {};
        path = parent;
    }
}

QString tarvonApplicationBundlePath() {
    const vb::Bundle main = vb::Bundle::mainBundle();
    return main.isValid() ? tarvonApplicationBundlePathFrom(main.hostPath()) : QString();
}

QString monitorApplicationBundlePath() { return monitorBundleIn(tarvonApplicationBundlePath()); }

std::optional<vb::RunningApplication> tarvonRunningApplicationOf(const QString& tarvonBundle) {
    return runningWith(QLatin1String(qxapp::TarvonBundleIdentifier), tarvonBundle);
}

std::optional<vb::RunningApplication> monitorRunningApplicationOf(const QString& tarvonBundle) {
    return runningWith(QLatin1String(qxapp::MonitorBundleIdentifier), monitorBundleIn(tarvonBundle));
}

std::optional<vb::RunningApplication> tarvonRunningApplication() {
    return tarvonRunningApplicationOf(tarvonApplicationBundlePath());
}

std::optional<vb::RunningApplication> monitorRunningApplication() {
    return monitorRunningApplicationOf(tarvonApplicationBundlePath());
}
