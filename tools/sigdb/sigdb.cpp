/*
 * Builds enciphered signature databases and the enciphered list that announces them. write() turns
 * each entry into a plain record through recordForFile(), has the record encipher itself, fills a
 * temporary database and renames it over the target. updateListArray() later reads finished
 * databases back for their description and digest, and writeUpdateList() serialises, enciphers and
 * saves that array. The first failure ends the work and travels back as an error result.
 */
#include "tools/sigdb/sigdb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVariantMap>

#include <cstdio>

#include "QxSecurity/QxTorjan/QxAddTorjanItems.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/values/plist.h"

namespace vb::sigdb {

namespace {

// The code is 0 for each failure raised here, so only the message tells them apart.
vb::Error error(const QString& message) { return vb::Error{QStringLiteral("sigdb"), 0, message}; }

}  // namespace

// Reads the file once, in chunks of up to 65,536 bytes, and feeds both digests on the way, so a
// large file is not held in memory. An empty file is accepted: size 0 and two digests of no bytes.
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
        // Only the part of a chunk still inside the head counts. With 1,000,000 bytes read and a
        // head of 1,048,576, a 65,536-byte chunk gives its first 48,576 bytes. A file no longer
        // than the head gets two equal digests.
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

    // All records are read and enciphered before anything is created on disk, so an unreadable
    // entry leaves the folder untouched.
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
    // Each early return below relies on this to delete the half-made database.
    temporary.setAutoRemove(true);
    if (!temporary.open())
        return error(QStringLiteral("cannot write in %1: %2").arg(target.absolutePath(), temporary.errorString()));
    temporary.close();
    // Closing keeps the file and its name, which the database manager then opens by path. The
    // leading dot also keeps it out of updateListArray(), whose listing skips hidden files.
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
    // rename() replaces an existing target in one step, which QFile::rename() refuses to do. Both
    // names lie in the same folder, hence on one file system.
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
        0)
        return error(QStringLiteral("cannot replace %1").arg(output));
    temporary.setAutoRemove(false);
    return {};
}

vb::Result<QVariantList> updateListArray(const QString& folder, const QDateTime& date) {
    const QDir dir(folder);
    if (!dir.exists()) return error(QStringLiteral("no folder %1").arg(folder));
    QVariantList list;
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        // One file without a description fails the whole list instead of being left out.
        const auto info = QxSqliteManager::dataBaseForPath(path);
        if (!info) return error(QStringLiteral("%1 is no signature database").arg(path));
        QFile file(path);
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!file.open(QIODevice::ReadOnly) || !md5.addData(&file))
            return error(QStringLiteral("cannot read %1").arg(path));
        list.append(QVariantMap{{QStringLiteral("name"), info->name()},
                                {QStringLiteral("version"), info->version()},
                                {QStringLiteral("webpath"), name},
                                {QStringLiteral("md5"), QString::fromLatin1(md5.result().toHex())}});
    }
    // The date is a bare last element, not a dictionary: two databases and a valid date give three
    // elements.
    if (date.isValid()) list.append(date.toUTC());
    return list;
}

vb::Result<void> writeUpdateList(const QString& folder, const QString& listName, const QDateTime& date,
                                 const QByteArray& key, const QByteArray& iv) {
    if (listName.isEmpty() || listName.contains(u'/')) return error(QStringLiteral("the list needs a file name"));
    auto list = updateListArray(folder, date);
    if (!list) return list.error();
    const QByteArray plain = vb::writePlist(*list, vb::PlistFormat::Xml, vb::kOwnPlistBound);
    // An empty key or IV selects the default; the IV is eight bytes, one DES block.
    const QByteArray cipher =
        QxWebUtility::cryptorData(plain, key.isEmpty() ? QByteArray(QxAddTorjanItems::kDefaultListKey) : key,
                                  iv.isEmpty() ? QByteArray(reinterpret_cast<const char*>(g_iv), 8) : iv,
                                  QxWebUtility::Encrypt, QxWebUtility::KindDES);
    if (plain.isEmpty() || cipher.isNull()) return error(QStringLiteral("cannot encipher the update list"));
    // The old list stays until commit(). A failed or short write skips the commit, and the
    // unfinished data is discarded.
    QSaveFile out(QDir(folder).filePath(listName));
    if (!out.open(QIODevice::WriteOnly) || out.write(cipher) != cipher.size() || !out.commit())
        return error(QStringLiteral("cannot write %1").arg(out.fileName()));
    return {};
}

}  // namespace vb::sigdb
