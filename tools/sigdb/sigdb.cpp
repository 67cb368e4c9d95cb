#include "tools/sigdb/sigdb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"

namespace vb::sigdb {

namespace {

vb::Error error(const QString& message) { return vb::Error{QStringLiteral("sigdb"), 0, message}; }

}  // namespace

vb::Result<QxTorjanItemRef> recordForFile(const Entry& entry) {
    QFile file(entry.file);
    if (!file.open(QIODevice::ReadOnly))
        return error(QStringLiteral("cannot read %1: %2").arg(entry.file, file.errorString()));
    QCryptographicHash head(QCryptographicHash::Md5);
    QCryptographicHash whole(QCryptographicHash::Md5);
    qint64 size = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) return error(QStringLiteral("cannot read %1: %2").arg(entry.file, file.errorString()));
        if (n == 0) break;
        const QByteArrayView chunk(buffer.constData(), n);
        if (size < QxTorjanItem::kHeadCodeLength)
            head.addData(chunk.first(std::min<qint64>(n, QxTorjanItem::kHeadCodeLength - size)));
        whole.addData(chunk);
        size += n;
    }
    auto record = std::make_shared<QxTorjanItem>();
    record->setName(entry.name);
    record->setDetail(entry.detail);
    record->setFileSize(static_cast<uint64_t>(size));
    record->setHeadeCode(QString::fromLatin1(head.result().toHex()));
    record->setTorjanCode(QString::fromLatin1(whole.result().toHex()));
    return record;
}

vb::Result<void> write(const QString& output, const Description& description, const QList<Entry>& entries) {
    const QFileInfo target(output);
    if (target.suffix() != QLatin1String("sql")) return error(QStringLiteral("%1 does not end in .sql").arg(output));
    if (description.name.isEmpty() || description.version.isEmpty())
        return error(QStringLiteral("the database needs a name and a version"));

    QList<QxTorjanItemRef> records;
    for (const Entry& entry : entries) {
        if (entry.name.isEmpty()) return error(QStringLiteral("%1 has no detection name").arg(entry.file));
        auto record = recordForFile(entry);
        if (!record) return record.error();
        (*record)->enCodeTrojanInfo();
        records.append(*record);
    }

    // The new file is written beside the target and moved over it when complete.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                             QStringLiteral(".XXXXXX.sql"));
    temporary.setAutoRemove(true);
    if (!temporary.open())
        return error(QStringLiteral("cannot write in %1: %2").arg(target.absolutePath(), temporary.errorString()));
    temporary.close();
    const QString staging = temporary.fileName();
    {
        QxSqliteManager db;
        if (auto opened = db.openDataBase(staging); !opened) return opened.error();
        auto info = std::make_shared<QxDataBaseInfo>();
        info->setName(description.name);
        info->setVersion(description.version);
        if (!db.addDataBaseInfo(info)) return error(QStringLiteral("cannot write the description"));
        for (const QxTorjanItemRef& record : records)
            if (!db.addItemToDataBase(record)) return error(QStringLiteral("cannot write a record"));
        db.closeDataBase();
    }
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
        0)
        return error(QStringLiteral("cannot replace %1").arg(output));
    temporary.setAutoRemove(false);
    return {};
}

}  // namespace vb::sigdb
