/*
 * Converts a file's path between shown text, listing form and exact host bytes. An empty hostPath
 * means the text is enough and is resolved when needed; otherwise the kept bytes take precedence.
 */
#include "QxCleaner/QxCleanItem/QxFilePath.h"

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

#include <QFile>

QxFilePath QxFilePath::fromPath(const QString& macPath) { return QxFilePath{macPath, {}, {}}; }

QxFilePath QxFilePath::fromListing(const QString& macPath) {
    if (!vb::hasRawBytes(macPath)) return fromPath(macPath);
    // The bytes come from the escaped listing path, because the shown text has already lost them
    // to U+FFFD.
    return QxFilePath{vb::showHostName(macPath), vb::encodeHostName(vb::root::hostPath(macPath)), {}};
}

QString QxFilePath::listingPath() const {
    return hostPath.isEmpty() ? path : vb::root::macPath(vb::decodeHostName(hostPath));
}

QByteArray QxFilePath::hostBytes() const {
    return hostPath.isEmpty() ? vb::encodeHostName(vb::root::hostPath(path)) : hostPath;
}

QString QxFilePath::displayPath() const {
    if (hostPath.isEmpty() || !path.contains(QChar(0xfffd))) return path;
    // The host path is the system root followed by the Mac path: its last
    // components are the Mac path's, byte for byte.
    const qsizetype components = path.count(QLatin1Char('/'));
    qsizetype at = hostPath.size();
    // Steps back one slash per component: for "/a/b" and host path "/root/a/b", two steps stop at
    // offset 5, leaving "/a/b". A search that finds no slash gives -1 and ends the loop.
    for (qsizetype n = 0; n < components && at > 0; ++n) at = hostPath.lastIndexOf('/', at - 1);
    if (at < 0) return path;
    return qxMarkedText(hostPath.mid(at));
}

QString qxMarkedText(const QByteArray& bytes) { return vb::markHostName(vb::decodeHostName(bytes)); }

QList<vb::removal::Identity> qxIdentities(const QList<QxFilePath>& files) {
    QList<vb::removal::Identity> out;
    out.reserve(files.size());
    for (const QxFilePath& file : files) out.append(file.found);
    return out;
}

QList<QByteArray> qxHostPaths(const QList<QxFilePath>& files) {
    QList<QByteArray> out;
    out.reserve(files.size());
    for (const QxFilePath& file : files) out.append(file.hostBytes());
    return out;
}
