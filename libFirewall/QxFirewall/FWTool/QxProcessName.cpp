/*
 * Builds the names shown for applications and processes, from paths or from running pids. Both
 * public string functions find the application's name first and add the child's through
 * withChild(), which leaves it out when it is empty or the same.
 */
#include "libFirewall/QxFirewall/FWTool/QxProcessName.h"

#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "platform/bundles/bundle.h"
#include "platform/files/host_names.h"
#include "platform/workspace/workspace.h"

namespace {

// The last component of a path, to show: a byte that is not UTF-8 written
// out ("caf\xE9").
QString lastComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return vb::markHostName(slash < 0 ? p : p.mid(slash + 1));
}

QString withChild(const QString& name, const QString& childName) {
    if (childName.isEmpty() || childName == name) return name;
    return QStringLiteral("%1 (%2)").arg(name, childName);
}

}  // namespace

QString qxDisplayNameAtPath(const QString& path) {
    if (path.isEmpty()) return {};
    if (path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".app/"), Qt::CaseInsensitive)) {
        const vb::Bundle bundle = vb::Bundle::fromMacPath(path);
        if (bundle.isValid()) return bundle.localizedName();
        QString name = lastComponent(path);
        // Removes the four characters of ".app"; lastComponent() has already dropped a trailing
        // slash.
        return name.left(name.size() - 4);
    }
    return lastComponent(path);
}

QString stringWithDisplayProcess(const QString& path, const QString& child) {
    const QString name = qxDisplayNameAtPath(path);
    // getAppPath() turns a bundle's main executable into the bundle path, so Mail.app with its own
    // Contents/MacOS/Mail gives just "Mail". A plain executable passed as its own child is caught
    // the same way.
    if (child.isEmpty() || QxPathUtils::getAppPath(child) == path) return name;
    return withChild(name, qxDisplayNameAtPath(child));
}

QString stringWithRunningProcess(int32_t process, int32_t child) {
    const auto app = vb::workspace::runningApplication(process);
    if (!app) return {};
    const QString name = app->localizedName.isEmpty() ? qxDisplayNameAtPath(app->bundlePath()) : app->localizedName;
    // A child pid of zero or below means that no child is given.
    if (child == process || child <= 0) return name;
    return withChild(name, lastComponent(QxPathUtils::convertPathByPid(child)));
}
