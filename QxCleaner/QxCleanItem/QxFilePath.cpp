#include "QxCleaner/QxCleanItem/QxFilePath.h"

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

#include <QFile>

QxFilePath QxFilePath::fromPath(const QString& macPath) { return QxFilePath{macPath, {}}; }

QxFilePath QxFilePath::fromListing(const QString& macPath) {
    if (!vb::hasRawBytes(macPath)) return fromPath(macPath);
    return QxFilePath{vb::showHostName(macPath), vb::encodeHostName(vb::root::hostPath(macPath))};
}

QString QxFilePath::listingPath() const {
    return hostPath.isEmpty() ? path : vb::root::macPath(vb::decodeHostName(hostPath));
}

QByteArray QxFilePath::hostBytes() const {
    return hostPath.isEmpty() ? QFile::encodeName(vb::root::hostPath(path)) : hostPath;
}

QString QxFilePath::displayPath() const {
    if (hostPath.isEmpty() || !path.contains(QChar(0xfffd))) return path;
    // The host path is the system root followed by the Mac path: its last
    // components are the Mac path's, byte for byte.
    const qsizetype components = path.count(QLatin1Char('/'));
    qsizetype at = hostPath.size();
    for (qsizetype n = 0; n < components && at > 0; ++n) at = hostPath.lastIndexOf('/', at - 1);
    if (at < 0) return path;
    return qxMarkedText(hostPath.mid(at));
}

QString qxMarkedText(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = p[i];
        int length = 0;
        if (c < 0x80)
            length = 1;
        else if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c >= 0xe0 && c <= 0xef)
            length = 3;
        else if (c >= 0xf0 && c <= 0xf4)
            length = 4;
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xc0) == 0x80;
        if (valid && length >= 3) {
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            const unsigned char second = p[i + 1];
            if (c == 0xe0 && second < 0xa0) valid = false;
            if (c == 0xed && second > 0x9f) valid = false;
            if (c == 0xf0 && second < 0x90) valid = false;
            if (c == 0xf4 && second > 0x8f) valid = false;
        }
        if (valid) {
            out += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        } else {
            out += QString::asprintf("\\x%02X", unsigned(c));
            ++i;
        }
    }
    return out;
}

QList<QByteArray> qxHostPaths(const QList<QxFilePath>& files) {
    QList<QByteArray> out;
    out.reserve(files.size());
    for (const QxFilePath& file : files) out.append(file.hostBytes());
    return out;
}
