/*
 * Plants random files in a sample tree, digests their bytes in memory and stores the digests in a
 * SQLite database, so that a scan of the tree has known results. One seeded generator feeds the
 * file contents, the look-alikes and the made-up signatures in turn, so the order of the calls
 * decides all of them. Records gather in a list while the files are written, and the database is
 * written last, from that list. The first failed write ends the work with an error, and what was
 * written before it stays on disk.
 */
#include "tools/samplemac/trojans.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <random>

#include <sqlite3.h>

#include "QxCommon/QxCrypt.h"
#include "platform/values/plist.h"

namespace vb::samplemac {
namespace {

// The length of the head that headMd5 digests. Planted sizes are given in it too, so one file can
// end exactly on that limit.
constexpr qint64 kMiB = 1048576;

// Copies eight bytes per draw and cuts the last draw short: 20 bytes take three draws, the last
// giving four. The array starts uninitialized, so the loop has to cover every byte. The generator
// moves on by the size divided by eight, rounded up, so changing one size changes all that is
// drawn later.
QByteArray randomBytes(std::mt19937_64& random, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, size_t(std::min<qint64>(8, size - i)));
    }
    return bytes;
}

QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A file of 1 MiB or less is digested whole, so its head digest equals its full digest; they
// differ only above that size.
QString headMd5(const QByteArray& bytes) { return md5(bytes.left(kMiB)); }

// Makes the missing parent folders first. A folder that could not be made shows up as a failed
// open, and a short write counts as failure too.
bool writeFile(const QString& host, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile f(host);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One database row in the making. The signature also goes back to the caller; the head digest goes
// to the database alone.
struct Record {
    Signature signature;
    QString head;
};

// Writes the database in one transaction, in the stored form the scanner reads.
QString writeDatabase(const QString& path, const QList<Record>& records) {
    // A database left from an earlier run would make "create table" fail.
    QFile::remove(path);
    sqlite3* db = nullptr;
    // SQLite can hand out a handle even when opening fails, so it is closed on this path too.
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("cannot open %1").arg(path);
    }
    auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    QString error;
    sqlite3_stmt* insert = nullptr;
    // The chain stops at the first failure, so the message read below belongs to that step. The
    // tables and the description row are committed on their own; "begin" then puts all record
    // inserts in one transaction, which spares a commit per row.
    if (!exec("create table description(name varchar[50], version varchar[10])") ||
        !exec("create table test(name varchar[50], detail varchar[50], level int, version varchar[100], filesize "
              "int, headecode blod, code blod, kill blod)") ||
        !exec("insert into description(name, version) values('SampleMac', '1.0')") || !exec("begin") ||
        sqlite3_prepare_v2(db,
                           "insert into test(name, detail, level, version, filesize, headecode, code, kill) "
                           "values(?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    for (qsizetype i = 0; error.isEmpty() && i < records.size(); ++i) {
        const Record& r = records[i];
        // Texts and digests are stored encrypted, the digests as encrypted hexadecimal text and
        // not as raw bytes. Level and file size stay plain integers.
        const QByteArray name = qxEncryptString(r.signature.name).toUtf8();
        const QByteArray detail = qxEncryptString(QStringLiteral("sample")).toUtf8();
        const QByteArray version = qxEncryptString(QStringLiteral("1.0")).toUtf8();
        const QByteArray head = qxEncryptString(r.head).toUtf8();
        const QByteArray whole = qxEncryptString(r.signature.md5).toUtf8();
        // The statement is reused, and SQLite takes new bindings only after a reset.
        // SQLITE_TRANSIENT makes it copy the bytes, as bindings outlast the arrays of this pass.
        // The eighth parameter, "kill", is never bound and so stays NULL.
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, detail.constData(), int(detail.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, 1);
        sqlite3_bind_text(insert, 4, version.constData(), int(version.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, sqlite3_int64(r.signature.size));
        sqlite3_bind_blob(insert, 6, head.constData(), int(head.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 7, whole.constData(), int(whole.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    // The statement must go before the connection, which sqlite3_close would otherwise refuse to
    // close. After an error the commit is skipped, and closing rolls the open transaction back.
    sqlite3_finalize(insert);
    if (error.isEmpty() && !exec("commit")) error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return error;
}

}  // namespace

TrojanSummary plantTrojans(const TrojanOptions& options) {
    TrojanSummary summary;
    if (options.root.isEmpty() || !QFileInfo(options.root).isDir()) {
        summary.error = QStringLiteral("the root folder %1 does not exist").arg(options.root);
        return summary;
    }
    const QString root = QDir(options.root).absolutePath();
    const QString home = QStringLiteral("/Users/") + options.login;
    auto host = [&](const QString& mac) { return root + mac; };
    // All draws below share this generator. A draw added or moved changes the contents of
    // everything planted after it.
    std::mt19937_64 random(options.seed ^ 0x7e57ab1e);
    QList<Record> records;

    struct Plant {
        QString path;
        QString name;
        qint64 size;
    };
    // The sizes fall on both sides of the head limit: 24 KiB and 300 KiB below it, 1 MiB on it and
    // 1.5 MiB above, where head and full digest differ.
    const Plant plants[] = {
        {home + QStringLiteral("/Downloads/Player Update Installer.pkg"), QStringLiteral("OSX/Sample.Installer"),
         24 * 1024},
        {QStringLiteral("/Applications/Photo Slate.app/Contents/MacOS/helperd"), QStringLiteral("OSX/Sample.Helper"),
         kMiB + kMiB / 2},
        {home + QStringLiteral("/Library/Caches/com.apple.updater/.agent"), QStringLiteral("OSX/Sample.Agent"), kMiB},
        {QStringLiteral("/Library/Application Support/.daemon/updated"), QStringLiteral("OSX/Sample.Daemon"),
         300 * 1024},
    };
    QByteArray installer, helper;
    for (const Plant& p : plants) {
        const QByteArray bytes = randomBytes(random, p.size);
        if (!writeFile(host(p.path), bytes)) {
            summary.error = QStringLiteral("cannot write %1").arg(p.path);
            return summary;
        }
        // The two files the look-alikes are made from are recognised by size, so these sizes must
        // match the table above and stay unique in it.
        if (p.size == 24 * 1024) installer = bytes;
        if (p.size == kMiB + kMiB / 2) helper = bytes;
        summary.files << p.path;
        records.append({{p.name, std::uint64_t(p.size), md5(bytes)}, headMd5(bytes)});
    }
    // Look-alikes: the installer's size, and the helper's size and first MiB.
    QByteArray sameHead = helper;
    // XOR with a non-zero value always changes the byte. It is the last of 1.5 MiB, well past the
    // head, so the head digest stays the same and the full digest does not.
    sameHead[sameHead.size() - 1] = char(sameHead[sameHead.size() - 1] ^ 0x5a);
    if (!writeFile(host(home + QStringLiteral("/Downloads/Player Update Installer (1).pkg")),
                   randomBytes(random, installer.size())) ||
        !writeFile(host(QStringLiteral("/Applications/Photo Slate.app/Contents/MacOS/helper")), sameHead)) {
        summary.error = QStringLiteral("cannot write the look-alikes");
        return summary;
    }

    // A launch agent of a known family and its program.
    const QString agent = home + QStringLiteral("/Library/LaunchAgents/com.apple.pixel.plist");
    const QString program = home + QStringLiteral("/Library/Pixel_mator");
    QString plistError;
    // The property list names the program by its Mac path, while both files are written at their
    // host paths.
    if (!writePlistFile(host(agent),
                        QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.apple.pixel")},
                                    {QStringLiteral("Program"), program},
                                    {QStringLiteral("RunAtLoad"), true}},
                        PlistFormat::Xml, vb::kOwnPlistBound, &plistError) ||
        !writeFile(host(program), randomBytes(random, 8192))) {
        summary.error = QStringLiteral("cannot write the launch agent: %1").arg(plistError);
        return summary;
    }
    // No record is added for these two, so the database holds no signature for them.
    summary.familyPaths << agent << program;

    // Made-up signatures up to the number asked for.
    std::uniform_int_distribution<qint64> sizes(512, 4 * kMiB);
    // Numbering goes on from the planted records: with 200 asked for, Made4 to Made199 are added,
    // and with four or fewer none. Sixteen random bytes give 32 hexadecimal digits, the shape of
    // an MD5, with no file behind them.
    for (int i = int(records.size()); i < options.records; ++i) {
        const QByteArray digest = randomBytes(random, 16);
        const QByteArray head = randomBytes(random, 16);
        records.append({{QStringLiteral("OSX/Sample.Made%1").arg(i), std::uint64_t(sizes(random)),
                         QString::fromLatin1(digest.toHex())},
                        QString::fromLatin1(head.toHex())});
    }
    // SQLite creates the database file but not its folder, so the folder is made first.
    const QString product = host(home + QStringLiteral("/Library/Application Support/Velbrin"));
    QDir().mkpath(product);
    summary.database = product + QStringLiteral("/samplemac.sql");
    summary.error = writeDatabase(summary.database, records);
    for (const Record& r : records) summary.signatures.append(r.signature);
    return summary;
}

}  // namespace vb::samplemac
