/*
 * Opens SQLite databases with restrictive settings, compiles statements, and moves text and bytes
 * between cells and Qt types. Reading and binding keep the same distinction: a null Qt value
 * stands for SQL NULL and an empty one for an empty value. Text that is not valid UTF-8 also reads
 * as null.
 */
#include "QxCommon/QxSqliteCells.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace qxsql {

Connection openUntrusted(const QByteArray& file, int flags, int* rc) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(file.constData(), &raw, flags, nullptr);
    // Owned before the result is checked, because SQLite usually hands out a handle even when
    // opening fails, and that must be closed too.
    Connection db(raw);
    if (rc) *rc = result;
    if (result != SQLITE_OK) return db;
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_exec(db.get(), "pragma cell_size_check = on", nullptr, nullptr, nullptr);
    return db;
}

Statement prepare(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    if (rc) *rc = result;
    // An empty or comment-only text compiles to no statement: the result is null although *rc is
    // SQLITE_OK.
    if (result != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

QString strictUtf8(const char* bytes, int length) {
    if (!bytes || length <= 0) return QStringLiteral("");
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(bytes, length));
    return utf8.hasError() ? QString() : text;
}

QString columnText(sqlite3_stmt* s, int column) {
    // The type is asked before the value is fetched, since SQLite leaves it undefined after a
    // conversion. Numbers take the default branch and read as text, 42 as "42".
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL: return {};
    case SQLITE_BLOB:
        return strictUtf8(static_cast<const char*>(sqlite3_column_blob(s, column)), sqlite3_column_bytes(s, column));
    default:
        return strictUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                          sqlite3_column_bytes(s, column));
    }
}

QByteArray columnBlob(sqlite3_stmt* s, int column) {
    if (sqlite3_column_type(s, column) == SQLITE_NULL) return {};
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, column));
    const int length = sqlite3_column_bytes(s, column);
    // SQLite gives a null pointer for a zero-length BLOB.
    if (!blob || length <= 0) return QByteArray("", 0);
    return QByteArray(blob, length);
}

void bindText(sqlite3_stmt* s, int index, const QString& text) {
    if (text.isNull()) {
        sqlite3_bind_null(s, index);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone once this function returns.
    sqlite3_bind_text(s, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt* s, int index, const QByteArray& bytes) {
    if (bytes.isNull()) {
        sqlite3_bind_null(s, index);
        return;
    }
    // A null pointer would bind NULL, so empty bytes pass a non-null pointer with length 0.
    sqlite3_bind_blob(s, index, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

}  // namespace qxsql
