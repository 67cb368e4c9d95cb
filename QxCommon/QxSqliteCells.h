#pragma once
// The SQLite calls the suite's stores share (the signature databases and the
// firewall's rule file): statements and connections that close themselves,
// opening a file of unknown origin safely, and cells read and bound as text
// or bytes. Every value goes through a bound parameter.
//
//   auto db = qxsql::openUntrusted(path, SQLITE_OPEN_READONLY);
//   if (!db) return;  // *rc holds SQLite's code
//   qxsql::Statement s = qxsql::prepare(db.get(), "select * from test");

#include <QByteArray>
#include <QString>

#include <memory>

#include <sqlite3.h>
#include "qxsqlitecells_export.h"

namespace qxsql {

struct StatementFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

struct ConnectionClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

// Opens a database file with the settings for files of unknown origin: no
// functions with side effects from its schema, no writes to the schema by
// statements, and every cell's size checked when read. On failure the
// connection (if SQLite made one, for its message) is returned with *rc set.
QXSQLITECELLS_EXPORT Connection openUntrusted(const QByteArray& file, int flags, int* rc);

// Null (and *rc set) when the text does not compile.
QXSQLITECELLS_EXPORT Statement prepare(sqlite3* db, const char* sql, int* rc = nullptr);

// A text of exactly the bytes (a leading byte-order mark kept), or null when
// they are not UTF-8.
QXSQLITECELLS_EXPORT QString strictUtf8(const char* bytes, int length);

// A text or BLOB cell as text; null for NULL and for bytes that are not UTF-8.
QXSQLITECELLS_EXPORT QString columnText(sqlite3_stmt* s, int column);
// A cell's bytes; null for NULL, empty (not null) for an empty value.
QXSQLITECELLS_EXPORT QByteArray columnBlob(sqlite3_stmt* s, int column);

// A null text or byte array binds NULL.
QXSQLITECELLS_EXPORT void bindText(sqlite3_stmt* s, int index, const QString& text);
QXSQLITECELLS_EXPORT void bindBlob(sqlite3_stmt* s, int index, const QByteArray& bytes);

}  // namespace qxsql
