#include "QxSecurity/QxTorjan/QxFileDigest.h"

#include <QCryptographicHash>
#include <QFile>

#include <optional>

namespace {

constexpr qint64 kChunk = 1 << 20;

std::optional<QCryptographicHash::Algorithm> algorithm(int32_t kind) {
    switch (kind) {
    case 0: return QCryptographicHash::Md5;
    case 1: return QCryptographicHash::Sha1;
    case 2: return QCryptographicHash::Sha256;
    case 3: return QCryptographicHash::Sha512;
    default: return std::nullopt;
    }
}

// Digests up to `limit` bytes (all with a negative limit); null on a read
// error, or when `exact` and fewer than `limit` bytes were there.
QString digest(const QString& hostPath, int32_t kind, qint64 limit, bool exact) {
    const auto algo = algorithm(kind);
    if (!algo) return {};
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    QCryptographicHash hash(*algo);
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    qint64 total = 0;
    while (limit < 0 || total < limit) {
        const qint64 want = limit < 0 ? kChunk : std::min(kChunk, limit - total);
        const qint64 got = file.read(buffer.data(), want);
        if (got < 0) return {};
        if (got == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        total += got;
    }
    if (exact && total < limit) return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

QString qxFileDigest(const QString& hostPath, int32_t kind) { return digest(hostPath, kind, -1, false); }

QString qxFileHeadDigest(const QString& hostPath, int32_t kind, qint64 length) {
    if (length <= 0) return {};
    return digest(hostPath, kind, length, true);
}
