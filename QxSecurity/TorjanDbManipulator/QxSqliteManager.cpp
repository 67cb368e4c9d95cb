/*
 * Loads one SQLite signature file into a list of records and a description, and writes single
 * records or the description back. Opening closes the previous connection, connects, settles
 * whether the file may be written, then loads the description and the records; the writers work on
 * that connection and answer false without one. Loaded rows become shared objects that do not
 * depend on the connection, so closing leaves them in place. Reading a description by path and
 * checking a whole file use connections of their own and leave the state of an existing manager
 * alone.
 */
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"

#include "QxCommon/QxSqliteCells.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

namespace {

constexpr const char* kCategory = "security";
// Both selects take their columns by position, so the loaders depend on the column order of the
// create statements.
constexpr const char* kSelectDescription = "select * from description";
constexpr const char* kSelectTest = "select * from test";
// The placeholders stand in the order in which insertDataValue binds them; a column moved here
// must move there and in kUpdateTest too.
constexpr const char* kInsertTest =
    "insert into test(name, detail, level, version, filesize, headecode, code, kill) values(?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteTest = "delete from test where code = (?)";
// The first eight placeholders match those of kInsertTest, so one binder serves both; the ninth is
// the old name. SQLite evaluates the condition on the row before the change, so setting a new name
// does not disturb the match.
constexpr const char* kUpdateTest =
    "update test set name = (?), detail = (?), level = (?), version = (?), filesize = (?), headecode = (?), "
    "code = (?), kill = (?) where name = (?)";
constexpr const char* kInsertDescription = "insert into description(name, version) values(?, ?)";
constexpr const char* kUpdateDescription = "update description set name = (?), version = (?) where name = (?)";

// Columns of the two tables as "select *" gives them.
constexpr int kDescriptionColumns = 2;
// Falling short of this count only brings a warning, while a description table short of its own
// count is refused.
constexpr int kTestColumns = 8;

using qxsql::bindBlob;
using qxsql::bindText;
using qxsql::columnBlob;
using qxsql::columnText;
using qxsql::Connection;
using qxsql::prepare;
using qxsql::Statement;

// SQLite owns the message and may overwrite it at the next call on the connection, so it is copied
// into a QString at once.
QString errorText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Must run before any other call on the connection, since both the code and the message describe
// the most recent failure.
vb::Error sqliteError(sqlite3* db, const QString& what) {
    return vb::Error{QStringLiteral("security"), sqlite3_extended_errcode(db),
                     what + QStringLiteral(": ") + errorText(db)};
}

// The text goes through "%s" because it can hold paths and SQLite messages, in which a percent
// sign would otherwise be read as a format.
void logError(const vb::Error& error) { vb::logAt(vb::LogLevel::Error, kCategory, "%s", qPrintable(error.text())); }

// Opens a database file with the settings for files of unknown origin.
vb::Result<Connection> openConnection(const QString& path, int flags) {
    int rc = SQLITE_OK;
    Connection db = qxsql::openUntrusted(vb::encodeHostName(path), flags, &rc);
    if (rc != SQLITE_OK) {
        // A failed open may leave no connection to ask, so the message then comes from the result
        // code alone.
        const QString message = db ? errorText(db.get()) : QString::fromUtf8(sqlite3_errstr(rc));
        // Both values go into a single arg() call, so a path that itself contains "%2" is not
        // filled in with the message.
        return vb::Error{QStringLiteral("security"), rc, QStringLiteral("cannot open %1: %2").arg(path, message)};
    }
    return db;
}

// Digests are stored as blobs of their UTF-8 bytes. A null text is passed on as a null array and
// so stays distinct from an empty one.
void bindTextAsBlob(sqlite3_stmt* s, int index, const QString& text) {
    bindBlob(s, index, text.isNull() ? QByteArray() : text.toUtf8());
}

// Only the part after the last dot counts, and case matters: "a.b.sql" passes, "a.SQL" and
// "a.sql.tmp" do not.
bool hasSqlExtension(const QString& path) { return QFileInfo(path).suffix() == QLatin1String("sql"); }

// A file that exists and that we may not, or are not meant to, write: no write
// permission for us, or no write bit at all (which the superuser would
// otherwise pass over, a system's database read by root included).
bool isReadOnlyFile(const QString& path) {
    const QByteArray name = vb::encodeHostName(path);
    struct stat st;
    // A file that cannot be examined, a missing one above all, is not called read-only, so that
    // openFile can still create it.
    if (::stat(name.constData(), &st) != 0) return false;
    // Mode 0444 has none of the three write bits and ends here; mode 0644 has one and goes on to
    // the access check.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::access(name.constData(), W_OK) != 0;
}

// Column `i` of the current row, or none when the table has fewer columns.
bool hasValue(sqlite3_stmt* s, int i) {
    // The count is checked first because SQLite leaves the type of a column outside the row
    // undefined.
    return i < sqlite3_column_count(s) && sqlite3_column_type(s, i) != SQLITE_NULL;
}

// Runs a write statement to its end.
bool runToEnd(sqlite3* db, sqlite3_stmt* s, const char* what) {
    // The write statements return no rows, so one step completes them and any answer but
    // SQLITE_DONE is a failure.
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return true;
    logError(sqliteError(db, QString::fromLatin1(what)));
    return false;
}

Statement prepareLogged(sqlite3* db, const char* sql) {
    Statement s = prepare(db, sql);
    if (!s) logError(sqliteError(db, QStringLiteral("cannot prepare \"%1\"").arg(QLatin1String(sql))));
    return s;
}

}  // namespace

QxSqliteManager::QxSqliteManager() = default;

QxSqliteManager::~QxSqliteManager() { closeDataBase(); }

QStringList QxSqliteManager::dataBasePaths() { return contentFilesOfPath(vb::root::productFolder()); }

QStringList QxSqliteManager::dataBaseTempPaths() {
    return contentFilesOfPath(vb::root::productFolder() + QStringLiteral("/temp"));
}

QStringList QxSqliteManager::contentFilesOfPath(const QString& folder) {
    // Trailing slashes are cut so that joining adds exactly one: "/a/b//" becomes "/a/b". A lone
    // "/" is kept and gets no second slash below.
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    QStringList paths;
    for (const vb::HostEntry& entry : vb::listHostFolder(base).value_or(QList<vb::HostEntry>())) {
        const QString& name = entry.name;
        if (hasSqlExtension(name))
            paths.append(base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name);
    }
    return paths;
}

QxDataBaseInfoRef QxSqliteManager::dataBaseForPath(const QString& path) {
    auto db = openConnection(path, SQLITE_OPEN_READONLY);
    if (!db) return nullptr;
    // Declared after the connection, the statement is destroyed before it, so it is finalized
    // while the connection still exists.
    Statement s = prepare(db->get(), kSelectDescription);
    if (!s || sqlite3_column_count(s.get()) < kDescriptionColumns) return nullptr;
    QxDataBaseInfoRef info;
    // Each row replaces the one before, so the last row wins and an empty table leaves null. A
    // failure part-way drops the rows already read.
    for (;;) {
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            logError(sqliteError(db->get(), QStringLiteral("cannot read the description of %1").arg(path)));
            return nullptr;
        }
        info = std::make_shared<QxDataBaseInfo>();
        info->setName(columnText(s.get(), 0));
        info->setVersion(columnText(s.get(), 1));
    }
    return info;
}

vb::Result<void> QxSqliteManager::openDataBase(const QString& path, Access access) {
    // The test comes before openFile because that begins by closing the current database; a
    // refused path thus leaves the open one usable.
    if (!hasSqlExtension(path))
        return vb::Error{QStringLiteral("security"), 0, QStringLiteral("not a signature database: %1").arg(path)};
    return openFile(path, access);
}

vb::Result<QxDataBaseInfoRef> QxSqliteManager::readWholeDataBase(const QString& path) {
    // Calling openFile directly skips the extension test. The local manager closes its connection
    // on return, while the description lives on through its shared pointer.
    QxSqliteManager reader;
    if (auto opened = reader.openFile(path, Access::ReadOnly); !opened) return opened.error();
    return reader.currentDataBaseInfo();
}

vb::Result<void> QxSqliteManager::openFile(const QString& path, Access access) {
    closeDataBase();
    const bool readOnly = access == Access::ReadOnly || isReadOnlyFile(path);
    auto db = openConnection(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) {
        logError(db.error());
        return db.error();
    }
    // Ownership passes from the wrapper to db_, and from here closeDataBase has to close the
    // connection.
    db_ = db->release();
    // SQLite may fall back to a read-only connection although writing was asked for, so the
    // connection itself is asked too.
    readOnly_ = readOnly || sqlite3_db_readonly(db_, "main") == 1;
    // What is loaded belongs to the open file from now on. The records stand
    // on their own: whatever becomes of the description, they are used.
    info_.reset();
    (void)loadDescription();
    return loadRecords();
}

// Can be called repeatedly, as the destructor and each open do. The records and description are
// kept, which is why a failed open still shows the earlier ones.
void QxSqliteManager::closeDataBase() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    readOnly_ = false;
}

bool QxSqliteManager::createTable(const char* statement) {
    char* message = nullptr;
    if (sqlite3_exec(db_, statement, nullptr, nullptr, &message) == SQLITE_OK) return true;
    vb::logAt(vb::LogLevel::Error, kCategory, "errorMsg %s", message ? message : sqlite3_errmsg(db_));
    // sqlite3_exec allocates the message, so it must be released with sqlite3_free, which accepts
    // null.
    sqlite3_free(message);
    return false;
}

vb::Result<void> QxSqliteManager::loadDescription() {
    int rc = SQLITE_OK;
    Statement s = prepare(db_, kSelectDescription, &rc);
    // Extended result codes carry the primary code in their low byte: 257 & 0xff is 1,
    // SQLITE_ERROR, which a missing table gives. Damage reports other primary codes, such as
    // SQLITE_CORRUPT, and so never leads to creating a table.
    if (!s) {
        // Only a missing table is made, and only in a file we may write; a
        // damaged file is not written to.
        if ((rc & 0xff) == SQLITE_ERROR && readOnly_) {
            vb::logAt(vb::LogLevel::Info, kCategory, "a read-only database without a description table");
            return {};
        }
        if ((rc & 0xff) == SQLITE_ERROR && createTable(kCreateDescriptionTable)) return {};
        auto error = sqliteError(db_, QStringLiteral("cannot read the description table"));
        logError(error);
        return error;
    }
    if (sqlite3_column_count(s.get()) < kDescriptionColumns) {
        vb::Error error{QStringLiteral("security"), 0, QStringLiteral("the description table has too few columns")};
        logError(error);
        return error;
    }
    for (;;) {
        rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) {
            info_.reset();
            auto error = sqliteError(db_, QStringLiteral("cannot read the description table"));
            logError(error);
            return error;
        }
        auto info = std::make_shared<QxDataBaseInfo>();
        info->setName(columnText(s.get(), 0));
        info->setVersion(columnText(s.get(), 1));
        // Copied apart from the object because updateDataBaseInfo finds the row by this name. It
        // has meaning only while info_ is set.
        storedInfoName_ = info->name();
        info_ = std::move(info);
    }
}

vb::Result<void> QxSqliteManager::loadRecords() {
    int rc = SQLITE_OK;
    Statement s = prepare(db_, kSelectTest, &rc);
    if (!s) {
        // Unlike the description, a missing signature table in a read-only file falls through to
        // the error, since there are no records to work with.
        if ((rc & 0xff) == SQLITE_ERROR && !readOnly_ && createTable(kCreateTestTable)) {
            items_.clear();
            return {};
        }
        items_.clear();
        auto error = sqliteError(db_, QStringLiteral("cannot read the signature table"));
        logError(error);
        return error;
    }
    // A table of fewer columns gives what it has: the missing ones read as NULL.
    if (const int columns = sqlite3_column_count(s.get()); columns < kTestColumns)
        vb::logAt(vb::LogLevel::Warning, kCategory, "the signature table has %d of %d columns", columns, kTestColumns);
    // Rows gather in a local list that replaces items_ only after the last one, so a half-read
    // table is never visible.
    QList<QxTorjanItemRef> loaded;
    for (;;) {
        rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            // A file that breaks off part-way contributes nothing.
            items_.clear();
            auto error = sqliteError(db_, QStringLiteral("cannot read the signature table"));
            logError(error);
            return error;
        }
        sqlite3_stmt* row = s.get();
        auto item = std::make_shared<QxTorjanItem>();
        // A column beyond the row's end yields a null text, the same as a stored NULL.
        auto text = [row](int i) { return i < sqlite3_column_count(row) ? columnText(row, i) : QString(); };
        item->setName(text(0));
        item->setDetail(text(1));
        if (hasValue(row, 2)) item->setLevel(sqlite3_column_int(row, 2));
        item->setVersion(text(3));
        // SQLite integers are signed, so sizes from 2^63 up are stored as negative numbers and
        // this cast restores them: -1 reads back as 18446744073709551615.
        if (hasValue(row, 4)) item->setFileSize(static_cast<uint64_t>(sqlite3_column_int64(row, 4)));
        if (hasValue(row, 5)) item->setHeadeCode(columnText(row, 5));
        if (hasValue(row, 6)) item->setTorjanCode(columnText(row, 6));
        if (hasValue(row, 7)) {
            auto kill = QxTorjanItem::killArrayFromData(columnBlob(row, 7));
            if (!kill)
                vb::logAt(vb::LogLevel::Warning, kCategory,
                          "a clean-up list that cannot be read; the record is taken without one");
            item->setKillArray(std::move(kill));
        }
        loaded.append(std::move(item));
    }
    items_ = std::move(loaded);
    return {};
}

// Parameter numbers follow the column order that loadRecords reads. The returned 8 lets updateItem
// place its extra value at 9 without knowing the layout.
int QxSqliteManager::insertDataValue(const QxTorjanItem& item, sqlite3_stmt* statement) {
    bindText(statement, 1, item.name());
    bindText(statement, 2, item.detail());
    sqlite3_bind_int(statement, 3, item.level());
    bindText(statement, 4, item.version());
    sqlite3_bind_int64(statement, 5, static_cast<sqlite3_int64>(item.fileSize()));
    bindTextAsBlob(statement, 6, item.headeCode());
    bindTextAsBlob(statement, 7, item.TorjanCode());
    if (item.killArray())
        bindBlob(statement, 8, QxTorjanItem::killArrayData(*item.killArray()));
    else
        sqlite3_bind_null(statement, 8);
    return 8;
}

// The list changes only after the insert has completed, and it shares the caller's object rather
// than a copy.
bool QxSqliteManager::addItemToDataBase(const QxTorjanItemRef& item) {
    if (!db_ || !item) return false;
    Statement s = prepareLogged(db_, kInsertTest);
    if (!s) return false;
    insertDataValue(*item, s.get());
    if (!runToEnd(db_, s.get(), "cannot add a signature record")) return false;
    items_.append(item);
    return true;
}

// With no database open the record still leaves the list, but the answer is false; a failed
// prepare or step returns before the list is touched.
bool QxSqliteManager::deleteItem(const QxTorjanItemRef& item) {
    if (!item) return false;
    bool ran = false;
    if (db_) {
        Statement s = prepareLogged(db_, kDeleteTest);
        if (!s) return false;
        // SQLite never treats a blob as equal to a text, so the digest is bound in the form
        // insertDataValue stored it. A null digest matches no row.
        bindTextAsBlob(s.get(), 1, item->TorjanCode());
        if (!runToEnd(db_, s.get(), "cannot delete a signature record")) return false;
        ran = true;
    }
    // Compares shared pointers, so it takes out this very object and not others with equal
    // contents.
    items_.removeAll(item);
    return ran;
}

// Leaves the record list as it is. A name that matches no row still completes the statement and
// answers true.
bool QxSqliteManager::updateItem(const QxTorjanItem& item, const QString& oldName) {
    if (!db_) return false;
    Statement s = prepareLogged(db_, kUpdateTest);
    if (!s) return false;
    const int used = insertDataValue(item, s.get());
    bindText(s.get(), used + 1, oldName);
    return runToEnd(db_, s.get(), "cannot update a signature record");
}

bool QxSqliteManager::addDataBaseInfo(const QxDataBaseInfoRef& info) {
    // Refusing while a description is loaded keeps a second row from being added beside it.
    if (!db_ || !info || info_) return false;
    Statement s = prepareLogged(db_, kInsertDescription);
    if (!s) return false;
    bindText(s.get(), 1, info->name());
    bindText(s.get(), 2, info->version());
    if (!runToEnd(db_, s.get(), "cannot add the description")) return false;
    info_ = info;
    storedInfoName_ = info->name();
    return true;
}

bool QxSqliteManager::updateDataBaseInfo(const QxDataBaseInfoRef& info) {
    if (!db_ || !info) return false;
    if (!info_) return addDataBaseInfo(info);
    Statement s = prepareLogged(db_, kUpdateDescription);
    if (!s) return false;
    bindText(s.get(), 1, info->name());
    bindText(s.get(), 2, info->version());
    // The caller may pass the loaded object itself, already renamed. If the file holds "A" and the
    // object now says "B", the row is still found by "A", and "B" is remembered afterwards.
    bindText(s.get(), 3, storedInfoName_);
    if (!runToEnd(db_, s.get(), "cannot update the description")) return false;
    // The loaded description is what the file now holds, so a later update finds its row.
    info_ = info;
    storedInfoName_ = info->name();
    return true;
}
