#include "platform/files/canonical_path.h"

#include <QFile>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

namespace vb::root {
namespace {

// The host path with every link resolved; "" when it does not exist.
QString realHostPath(const QString& host) {
    char buffer[PATH_MAX];
    if (!::realpath(vb::encodeHostName(host).constData(), buffer)) return {};
    return vb::decodeHostName(QByteArray(buffer));
}

}  // namespace

bool liesInside(const QString& path, const QString& folder) {
    if (path == folder) return true;
    if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

std::optional<CanonicalPath> canonicalPath(const QString& macPath) {
    // Escaped text (a name that is not valid UTF-8) has no host path as text:
    // QFile would encode it as another name.
    if (hasRawBytes(macPath)) return std::nullopt;
    const QString host = hostPath(macPath);  // "~" expanded, ".." collapsed, never above the root
    if (!host.startsWith(QLatin1Char('/'))) return std::nullopt;
    const QString rootHost = systemRoot().isEmpty() ? QStringLiteral("/") : systemRoot();
    const QString realRoot = realHostPath(rootHost);
    if (realRoot.isEmpty()) return std::nullopt;

    const QString clean = root::macPath(host);  // the clean Mac path
    if (clean.isEmpty()) return std::nullopt;
    CanonicalPath out;
    if (clean == QLatin1String("/")) {
        out.macPath = clean;
        out.hostPath = host;
        out.exists = true;
        return out;
    }
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString parentMac = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    const QString name = clean.mid(slash + 1);

    const QString realParent = realHostPath(hostPath(parentMac));
    if (realParent.isEmpty() || !liesInside(realParent, realRoot)) return std::nullopt;
    QString parentInRoot = realParent.mid(realRoot == QLatin1String("/") ? 0 : realRoot.size());
    if (parentInRoot.isEmpty()) parentInRoot = QStringLiteral("/");
    out.macPath = parentInRoot == QLatin1String("/") ? QLatin1Char('/') + name : parentInRoot + QLatin1Char('/') + name;
    out.hostPath = hostPath(out.macPath);
    struct stat st;
    if (::lstat(vb::encodeHostName(out.hostPath).constData(), &st) == 0) {
        out.exists = true;
        out.isSymLink = S_ISLNK(st.st_mode);
    }
    return out;
}

}  // namespace vb::root
