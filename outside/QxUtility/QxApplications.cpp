#include "outside/QxUtility/QxApplications.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/bundles/bundle.h"
#include "platform/files/rootpath.h"

namespace {

bool isTarvonBundle(const QString& hostPath) {
    return vb::Bundle::fromHostPath(hostPath).bundleIdentifier() == QLatin1String(qxapp::TarvonBundleIdentifier);
}

// A process of this user working on this system root: the programs of
// another account, or of another root on the same machine, are not ours.
bool isOurs(const vb::RunningApplication& app) {
    if (app.uid != ::geteuid()) return false;
    const std::optional<QString> root = vb::workspace::systemRootOf(app.pid);
    return root && *root == vb::root::systemRoot();
}

std::optional<vb::RunningApplication> runningWith(const QString& identifier, const QString& expectedBundle) {
    const vb::Bundle expected = expectedBundle.isEmpty() ? vb::Bundle() : vb::Bundle::fromHostPath(expectedBundle);
    for (const vb::RunningApplication& app : vb::workspace::runningApplicationsWithBundleIdentifier(identifier)) {
        if (app.bundleIdentifier != identifier) continue;  // the workspace ignores case; the product does not
        if (!expectedBundle.isEmpty() && !(app.bundle == expected)) continue;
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

QString monitorApplicationBundlePath() {
    const QString tarvon = tarvonApplicationBundlePath();
    if (tarvon.isEmpty()) return {};
    return vb::Bundle::fromHostPath(tarvon).privateFrameworksPath() + QLatin1Char('/') +
           QLatin1String(qxapp::MonitorBundleName);
}

std::optional<vb::RunningApplication> tarvonRunningApplication() {
    return runningWith(QLatin1String(qxapp::TarvonBundleIdentifier), tarvonApplicationBundlePath());
}

std::optional<vb::RunningApplication> monitorRunningApplication() {
    return runningWith(QLatin1String(qxapp::MonitorBundleIdentifier), monitorApplicationBundlePath());
}
