#include "QxSecurity/QxTorjan/QxTrustFileManager.h"

#include <limits>

#include "QxCommon/QxCrypt.h"
#include "platform/defaults/user_defaults.h"

namespace {

const QString kPath = QStringLiteral("TrustFilePath");
const QString kName = QStringLiteral("TrustTrojanName");
const QString kHash = QStringLiteral("TrustFileHash");
const QString kSize = QStringLiteral("TrustFileSize");

QString key() { return QString::fromLatin1(QxTrustFileManager::kTrustFileKey); }

QVariantList records(const vb::UserDefaults& defaults) { return defaults.arrayForKey(key()); }

}  // namespace

QxTrustFileManager& QxTrustFileManager::sharedManager() {
    static QxTrustFileManager manager(vb::UserDefaults::standard());
    return manager;
}

QxTrustFileManager::QxTrustFileManager(vb::UserDefaults& defaults) : defaults_(defaults) {}

bool QxTrustFileManager::addTrustFile(const QxTorjanResultItems& hit) {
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
    for (const QVariant& stored : std::as_const(list)) {
        const QVariantMap r = stored.toMap();
        if (r.value(kPath).toString() == path && r.value(kHash).toString() == hash) return false;
    }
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
    const QString stored = qxEncryptString(path);
    QVariantList list = records(defaults_);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!stored.isNull() && list[i].toMap().value(kPath).toString() == stored) {
            list.removeAt(i);
            break;
        }
    defaults_.setObject(list, key());
}

bool QxTrustFileManager::isTrusted(const QString& path, const QString& hashCode) const {
    const QString storedPath = qxEncryptString(path);
    const QString storedHash = qxEncryptString(hashCode);
    if (storedPath.isNull() || storedHash.isNull()) return false;
    for (const QVariant& stored : records(defaults_)) {
        const QVariantMap r = stored.toMap();
        if (r.value(kPath).toString() == storedPath && r.value(kHash).toString() == storedHash) return true;
    }
    return false;
}
