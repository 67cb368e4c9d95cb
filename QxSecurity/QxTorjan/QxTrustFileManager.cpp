#include "QxSecurity/QxTorjan/QxTrustFileManager.h"

#include <limits>

#include "QxCommon/QxCrypt.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/host_names.h"

namespace {

const QString kPath = QStringLiteral("TrustFilePath");
const QString kName = QStringLiteral("TrustTrojanName");
const QString kHash = QStringLiteral("TrustFileHash");
const QString kSize = QStringLiteral("TrustFileSize");

QString key() { return QString::fromLatin1(QxTrustFileManager::kTrustFileKey); }

QVariantList records(const vb::UserDefaults& defaults) { return defaults.arrayForKey(key()); }

// A stored field deciphered; null when absent or it does not decipher. The
// cipher is deterministic, but a record may come in another valid encoding of
// the same cipher text, so stored texts are never compared as they stand.
QString plainField(const QVariantMap& record, const QString& field) {
    return qxDecryptString(record.value(field).toString());
}

bool holds(const QVariantMap& record, const QString& path, const QString& hash) {
    return plainField(record, kPath) == path && plainField(record, kHash) == hash;
}

}  // namespace

QxTrustFileManager& QxTrustFileManager::sharedManager() {
    static QxTrustFileManager manager(vb::UserDefaults::standard());
    return manager;
}

QxTrustFileManager::QxTrustFileManager(vb::UserDefaults& defaults) : defaults_(defaults) {}

bool QxTrustFileManager::addTrustFile(const QxTorjanResultItems& hit) {
    // The list keeps a path enciphered as UTF-8 text: a name that is not valid
    // UTF-8 would be kept as another name (its stray bytes as "?"), and trust
    // another file. Such a file is not trusted.
    if (vb::hasRawBytes(hit.path())) return false;
    QVariantMap record;
    const QString path = qxEncryptString(hit.path());
    const QString name = qxEncryptString(hit.displayName());
    const QString hash = qxEncryptString(hit.hashCode());
    if (!path.isNull()) record.insert(kPath, path);
    if (!name.isNull()) record.insert(kName, name);
    if (!hash.isNull()) record.insert(kHash, hash);
    const uint64_t size = hit.fileSize();
    record.insert(
        kSize, size <= uint64_t(std::numeric_limits<qint64>::max()) ? QVariant(qint64(size)) : QVariant(quint64(size)));
    QVariantList list = records(defaults_);
    if (!hit.path().isEmpty() && !hit.hashCode().isEmpty())
        for (const QVariant& stored : std::as_const(list))
            if (holds(stored.toMap(), hit.path(), hit.hashCode())) return false;
    list.append(record);
    defaults_.setObject(list, key());
    return true;
}

QList<QVariantMap> QxTrustFileManager::allTrustItems() const {
    QList<QVariantMap> out;
    for (const QVariant& stored : records(defaults_)) {
        QVariantMap copy = stored.toMap();
        for (const QString& field : {kName, kPath}) {
            const QString plain = qxDecryptString(copy.value(field).toString());
            if (plain.isNull())
                copy.remove(field);
            else
                copy.insert(field, plain);
        }
        out.append(copy);
    }
    return out;
}

void QxTrustFileManager::removeTrustFile(const QString& path) {
    QVariantList list = records(defaults_);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!path.isEmpty() && plainField(list[i].toMap(), kPath) == path) {
            list.removeAt(i);
            break;
        }
    defaults_.setObject(list, key());
}

bool QxTrustFileManager::isTrusted(const QString& path, const QString& hashCode) const {
    if (path.isEmpty() || hashCode.isEmpty()) return false;
    for (const QVariant& stored : records(defaults_))
        if (holds(stored.toMap(), path, hashCode)) return true;
    return false;
}
