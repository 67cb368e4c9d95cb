#pragma once
// Access to one signature database file at a time.
//
// A signature database is an SQLite file with the extension "sql" holding the
// tables
//   description(name, version)                    one row: the database's name and version
//   test(name, detail, level, version, filesize,  the signature records, texts and
//        headecode, code, kill)                   digests enciphered
// The active databases lie directly in the product folder
// ("~/Library/Application Support/Velbrin"), the updater's downloads in its
// folder "temp".
//
//   QxSqliteManager db;
//   if (db.openDataBase(path)) for (const auto& record : db.TorjanItemArray()) ...
//   db.closeDataBase();
//
// Paths are paths of this machine (the product folder's is
// vb::root::productFolder()), not Mac paths: the files are the suite's own and
// never shown as items. Texts are read and written as they stand: callers
// decipher loaded records (QxTorjanItem::deCodeTrojanInfo) and encipher records
// to be written (enCodeTrojanInfo). Every statement binds its values as
// parameters. Database files may come from downloads: they are opened in
// SQLite's defensive mode with untrusted schemas, and a damaged file is an
// error, logged under the category "security".
//
// A manager is used by one thread at a time.

#include "qxsecurity_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"
#include "platform/log/result.h"

struct sqlite3;
struct sqlite3_stmt;

class QXSECURITY_EXPORT QxSqliteManager {
public:
    // The statements that make the tables of a new database.
    static constexpr const char* kCreateDescriptionTable =
        "create table description(name varchar[50], version varchar[10])";
    static constexpr const char* kCreateTestTable =
        "create table test(name varchar[50], detail varchar[50], level int, version varchar[100], filesize int, "
        "headecode blod, code blod, kill blod)";

    QxSqliteManager();
    ~QxSqliteManager();
    QxSqliteManager(const QxSqliteManager&) = delete;
    QxSqliteManager& operator=(const QxSqliteManager&) = delete;

    // The active databases: the "sql" files directly in the product folder.
    static QStringList dataBasePaths();
    // The staged databases: the same in the product folder's "temp".
    static QStringList dataBaseTempPaths();
    // Full paths of the entries directly in the folder whose extension is
    // exactly "sql", in listing order; empty when the folder cannot be listed.
    static QStringList contentFilesOfPath(const QString& folder);

    // The description of the database at the path (its last row), or nullptr
    // when the file does not exist or cannot be read, has no description table
    // or no row. Opens read-only: creates and changes nothing.
    static QxDataBaseInfoRef dataBaseForPath(const QString& path);

    // How openDataBase() opens a file: for writing when the file allows it
    // (Auto), or for reading only whatever the file allows (ReadOnly).
    enum class Access { Auto, ReadOnly };

    // Opens the database at a path ending in ".sql" (created when missing) and
    // loads its description and records; a missing table is created empty. A
    // file that exists and is read-only for us (or has no write bit at all) is
    // opened read-only, like every file with Access::ReadOnly, and never
    // written: a missing table is then not made. The connection stays open
    // until closeDataBase() or the next open. Any path without the extension is
    // refused and changes nothing.
    //
    // The answer is that of the records: they are loaded and used whatever
    // becomes of the description (a missing or short description table is
    // logged and leaves no description). A signature table of fewer columns
    // than eight gives what it has, the missing columns read as NULL; a missing
    // signature table in a read-only file is an error. A file that cannot be
    // opened leaves the records and description as they were; a file that
    // fails while its records are read leaves no records loaded.
    vb::Result<void> openDataBase(const QString& path, Access access = Access::Auto);

    // Reads the file at a path of any name as the scanner reads a database,
    // opened read-only: its records must load (a missing or broken signature
    // table is an error). Answers the description, null when there is none.
    // For files that are not databases yet (a download being checked).
    static vb::Result<QxDataBaseInfoRef> readWholeDataBase(const QString& path);
    void closeDataBase();
    bool isOpen() const { return db_ != nullptr; }

    // The records and the description loaded by the last openDataBase().
    const QList<QxTorjanItemRef>& TorjanItemArray() const { return items_; }
    QxDataBaseInfoRef currentDataBaseInfo() const { return info_; }

    // Writers of the open database; with none open they answer false.
    // Inserts the record as it stands and appends it to the record list.
    bool addItemToDataBase(const QxTorjanItemRef& item);
    // Binds the record to parameters 1 to 8 of an insert or update statement
    // (absent texts and no clean-up list bind NULL) and answers 8, the number
    // of parameters used.
    static int insertDataValue(const QxTorjanItem& item, sqlite3_stmt* statement);
    // Deletes the rows with the record's whole-file digest; the record leaves the
    // record list unless the statement ran and failed.
    [[nodiscard]] bool deleteItem(const QxTorjanItemRef& item);
    // Rewrites the rows named `oldName` (as stored) with the record; answers
    // whether the statement completed.
    bool updateItem(const QxTorjanItem& item, const QString& oldName);
    // Adds the description row; false when one is loaded already.
    bool addDataBaseInfo(const QxDataBaseInfoRef& info);
    // Rewrites the loaded description (adds one when none is loaded).
    bool updateDataBaseInfo(const QxDataBaseInfoRef& info);

private:
    vb::Result<void> openFile(const QString& path, Access access);
    vb::Result<void> loadDescription();
    vb::Result<void> loadRecords();
    bool createTable(const char* statement);

    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    QList<QxTorjanItemRef> items_;
    QxDataBaseInfoRef info_;
    // The name of the loaded description as the file holds it (the caller may
    // change the object it was given).
    QString storedInfoName_;
};
