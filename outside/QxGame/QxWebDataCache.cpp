/*
 * Stores blobs of data under string keys, one file per key in a cache folder. storeData() wraps
 * the data with its key, lengths and a digest and writes the file; dataFromKey() reads it and
 * returns the data only if decodeEntry() finds every part consistent. Files are found by a hash of
 * the key, and the key inside the file is compared again on reading.
 */
#include "outside/QxGame/QxWebDataCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

namespace {

// Entry layout: mark (8) | key length (u32, big-endian) | key (UTF-8)
//             | data length (u64, big-endian) | data | SHA-256 of all before (32)
constexpr char kMark[] = "VBWDATA1";
constexpr qsizetype kMarkSize = 8;
constexpr qsizetype kDigestSize = 32;
constexpr qsizetype kMaxKey = 4096;

QByteArray digest(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

template <typename T>
void append(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

// Does no bounds check: the caller must know that sizeof(T) bytes lie at this offset.
template <typename T>
T take(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<T>(bytes.constData() + at);
}

}  // namespace

namespace {
QString cachesFolder(const QString& name) {
    return vb::root::hostPath(vb::macpaths::userCaches() + QStringLiteral("/Velbrin/") + name);
}
}  // namespace

QxWebDataCache::QxWebDataCache() : QxWebDataCache(cachesFolder(QStringLiteral("WebData"))) {}

std::optional<QxWebDataCache> QxWebDataCache::withSubDirectory(const QString& name) {
    // The name must be a single folder name, so separators and a leading dot, which covers "..",
    // are refused. The limit counts UTF-8 bytes, not characters: 128 times "é" makes 256 bytes and
    // is too long.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)) || name.toUtf8().size() > 255)
        return std::nullopt;
    return QxWebDataCache(cachesFolder(name));
}

QxWebDataCache::QxWebDataCache(QString folder) : folder_(std::move(folder)) {}

QString QxWebDataCache::entryName(const QString& key) const {
    // Hashing turns any key, even one with slashes, into a name of fixed length: 64 hex digits and
    // the suffix.
    return QString::fromLatin1(digest(key.toUtf8()).toHex()) + QStringLiteral(".webdata");
}

QString QxWebDataCache::entryPath(const QString& key) const { return QDir(folder_).filePath(entryName(key)); }

QSet<QString> QxWebDataCache::entryNames() const {
    const QStringList names = QDir(folder_).entryList({QStringLiteral("*.webdata")}, QDir::Files | QDir::Hidden);
    return QSet<QString>(names.cbegin(), names.cend());
}

// A 3-byte key with 5 bytes of data gives 8 + 4 + 3 + 8 + 5 + 32 = 60 bytes. The digest must be
// added last, since it covers what is already in the buffer.
QByteArray QxWebDataCache::encodeEntry(const QByteArray& data, const QString& key) {
    const QByteArray name = key.toUtf8();
    QByteArray out;
    out.reserve(kMarkSize + 4 + name.size() + 8 + data.size() + kDigestSize);
    out.append(kMark, kMarkSize);
    append(out, quint32(name.size()));
    out.append(name);
    append(out, quint64(data.size()));
    out.append(data);
    out.append(digest(out));
    return out;
}

std::optional<QByteArray> QxWebDataCache::decodeEntry(const QByteArray& bytes, const QString& key) {
    const QByteArray name = key.toUtf8();
    qsizetype at = 0;
    // The smallest entry, with empty key and data, has 52 bytes. This check comes first so that
    // the fixed-size reads stay inside the buffer and the subtraction below cannot go negative.
    if (bytes.size() < kMarkSize + 4 + 8 + kDigestSize || QByteArrayView(bytes).first(kMarkSize) != kMark)
        return std::nullopt;
    at += kMarkSize;
    const quint32 keySize = take<quint32>(bytes, at);
    at += 4;
    if (keySize > quint32(kMaxKey) || qsizetype(keySize) > bytes.size() - at - 8 - kDigestSize) return std::nullopt;
    if (QByteArrayView(bytes).sliced(at, keySize) != name) return std::nullopt;
    at += keySize;
    // Still inside the buffer, because the key length was checked with room left for these 8 bytes
    // and the digest. The size is compared as unsigned before the cast, so a huge value cannot
    // turn negative.
    const quint64 dataSize = take<quint64>(bytes, at);
    at += 8;
    // Exactly the data and the digest remain.
    if (dataSize > quint64(kMaxData) || qsizetype(dataSize) != bytes.size() - at - kDigestSize) return std::nullopt;
    const qsizetype end = at + qsizetype(dataSize);
    if (digest(QByteArrayView(bytes).first(end)) != QByteArrayView(bytes).sliced(end)) return std::nullopt;
    return bytes.mid(at, qsizetype(dataSize));
}

bool QxWebDataCache::storeData(const QByteArray& data, const QString& key) {
    // The same limits as in decodeEntry(); a larger entry could be written but would never read
    // back.
    if (data.size() > kMaxData || key.toUtf8().size() > kMaxKey) return false;
    if (!QDir().mkpath(folder_)) {
        vb::logAt(vb::LogLevel::Warning, "webcache", "cannot make the cache folder %s", qPrintable(folder_));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry on commit(), so a failed write
    // leaves an earlier entry as it was.
    QSaveFile file(entryPath(key));
    const QByteArray entry = encodeEntry(data, key);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        vb::logAt(vb::LogLevel::Warning, "webcache", "cannot write a cache entry in %s", qPrintable(folder_));
        return false;
    }
    return true;
}

std::optional<QByteArray> QxWebDataCache::dataFromKey(const QString& key) const {
    QFile file(entryPath(key));
    // An entry that cannot be opened is a quiet miss; one that opens but fails to decode is logged
    // and stays on disk.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Never more than the largest whole entry.
    const qint64 limit = kMarkSize + 4 + kMaxKey + 8 + kMaxData + kDigestSize;
    if (file.size() > limit) return std::nullopt;
    // The file may have grown since size() was asked, so the read is bounded too. The extra byte
    // makes an oversized file fail the exact length check.
    const QByteArray bytes = file.read(limit + 1);
    std::optional<QByteArray> data = decodeEntry(bytes, key);
    if (!data) vb::logAt(vb::LogLevel::Info, "webcache", "a cache entry in %s does not read back", qPrintable(folder_));
    return data;
}
