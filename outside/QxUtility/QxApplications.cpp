#include "outside/QxUtility/QxApplications.h"

#include <QDir>
#include <QFileInfo>

#include "platform/bundles/bundle.h"

namespace {

bool isTarvonBundle(const QString& hostPath) {
    return vb::Bundle::fromHostPath(hostPath).bundleIdentifier() == QLatin1String(qxapp::TarvonBundleIdentifier);
}

std::optional<vb::RunningApplication> runningWith(const QString& identifier, const QString& expectedBundle) {
    const vb::Bundle expected = expectedBundle.isEmpty() ? vb::Bundle() : vb::Bundle::fromHostPath(expectedBundle);
    for (const vb::RunningApplication& app : vb::workspace::runningApplicationsWithBundleIdentifier(identifier)) {
        if (app.bundleIdentifier != identifier) continue;  // the workspace ignores case; the product does not
        if (expectedBundle.isEmpty() || app.bundle == expected) return app;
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
