#include "libcleaner/QxListing.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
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

// What resolve() needs to know of one host path.
struct Probe {
    bool exists = false;  // something is there, links followed
    bool isSymLink = false;
    QString canonical;  // every link resolved; "" when nothing is there
    QString target;     // a link's target, absolute
};

Probe probe(const QString& hostPath) {
    Probe out;
    if (!vb::hasRawBytes(hostPath)) {
        const QFileInfo info(hostPath);
        out.exists = info.exists();
        out.isSymLink = info.isSymLink();
        if (out.exists) out.canonical = info.canonicalFilePath();
        if (out.isSymLink) out.target = info.symLinkTarget();
        return out;
    }
    // A name that is not valid UTF-8: asked by its bytes (QFileInfo would
    // encode the text as another name).
    const QByteArray bytes = vb::encodeHostName(hostPath);
    struct stat st;
    out.exists = ::stat(bytes.constData(), &st) == 0;
    if (out.exists) {
        if (char* real = ::realpath(bytes.constData(), nullptr)) {
            out.canonical = vb::decodeHostName(QByteArray(real));
            std::free(real);
        }
    }
    out.isSymLink = ::lstat(bytes.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (out.isSymLink) {
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(bytes.constData(), target.data(), size_t(target.size()));
        if (length > 0) {
            target.truncate(length);
            QString text = vb::decodeHostName(target);
            if (!text.startsWith(u'/')) text = hostPath.left(hostPath.lastIndexOf(u'/') + 1) + text;
            out.target = QDir::cleanPath(text);
        }
    }
    return out;
}

QString resolve(const QString& hostPath, int hops) {
    if (hops > 40) return {};  // a loop of links leads nowhere
    // The deepest part that exists is resolved on the disk; what lies below it
    // (not there yet) is kept as written.
    QString path = QDir::cleanPath(hostPath);
    QString rest;
    while (true) {
        const Probe info = probe(path);
        const QString& canonical = info.canonical;
        if (!canonical.isEmpty()) return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + rest);
        if (info.isSymLink) {
            const QString target = resolve(info.target, hops + 1);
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
    const std::optional<QList<vb::HostEntry>> entries = vb::listHostFolder(host);
    if (!entries) return std::nullopt;
    QStringList names;
    QString base;  // resolved folder, computed on the first link
    for (const vb::HostEntry& entry : *entries) {
        if (insideOnly && entry.isLink()) {
            if (base.isNull()) base = resolvedHostPath(host);
            if (!liesUnder(resolvedHostPath(host + u'/' + entry.name), base)) continue;
        }
        names << entry.name;
    }
    return names;
}

}  // namespace qxlisting
