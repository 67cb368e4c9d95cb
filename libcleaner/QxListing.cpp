#include "libcleaner/QxListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/files/rootpath.h"

namespace qxlisting {

QString join(const QString& base, const QString& name) {
    if (name.isEmpty()) return base;
    if (base.endsWith(u'/')) return base + name;
    return base + u'/' + name;
}

bool liesUnder(const QString& path, const QString& base) {
    if (path == base) return true;
    if (base == QLatin1String("/")) return path.startsWith(u'/');
    return path.startsWith(base) && path.size() > base.size() && path.at(base.size()) == u'/';
}

namespace {

QString resolve(const QString& hostPath, int hops) {
    if (hops > 40) return {};  // a loop of links leads nowhere
    // The deepest part that exists is resolved on the disk; what lies below it
    // (not there yet) is kept as written.
    QString path = QDir::cleanPath(hostPath);
    QString rest;
    while (true) {
        const QFileInfo info(path);
        const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
        if (!canonical.isEmpty()) return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + rest);
        if (info.isSymLink()) {
            const QString target = resolve(info.symLinkTarget(), hops + 1);
            return target.isEmpty() ? QString() : QDir::cleanPath(target + rest);
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0) return QDir::cleanPath(hostPath);
        rest.prepend(path.mid(slash));
        path.truncate(slash);
    }
}

}  // namespace

QString resolvedHostPath(const QString& hostPath) { return resolve(hostPath, 0); }

bool staysInside(const QString& macPath, const QString& macBase) {
    const QString base = resolvedHostPath(vb::root::hostPath(macBase));
    return liesUnder(resolvedHostPath(vb::root::hostPath(macPath)), base);
}

std::optional<QStringList> list(const QString& macFolder, bool insideOnly) {
    const QString host = vb::root::hostPath(macFolder);
    const QByteArray encoded = QFile::encodeName(host);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) return std::nullopt;
    QStringList names;
    QString base;  // resolved folder, computed on the first link
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        const QString name = QFile::decodeName(n);
        if (insideOnly) {
            bool link = e->d_type == DT_LNK;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                link = ::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            }
            if (link) {
                if (base.isNull()) base = resolvedHostPath(host);
                if (!liesUnder(resolvedHostPath(host + u'/' + name), base)) continue;
            }
        }
        names << name;
    }
    ::closedir(dir);
    return names;
}

}  // namespace qxlisting
