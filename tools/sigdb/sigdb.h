#pragma once
// Writes a signature database from a list of files: one record per file with
// its detection name, size and the MD5 digests of its first 1,048,576 bytes and
// of the whole file, enciphered as the scanner reads them, under one
// description row. Used by the tests, the sample system and the demo.
//
//   vb::sigdb::write("/tmp/demo.sql", {"DemoDB", "1.0"}, {{"OSX/Demo.A", "/tmp/bad.bin"}});

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <QVariantList>

#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"
#include "platform/log/result.h"

namespace vb::sigdb {

struct Entry {
    QString name;  // detection name
    QString file;  // the file on this machine
    QString detail = QStringLiteral("");
};

struct Description {
    QString name = QStringLiteral("VelbrinSignatures");
    QString version = QStringLiteral("1.0");
};

// The plain record of a file (not enciphered).
vb::Result<QxTorjanItemRef> recordForFile(const Entry& entry);

// Writes a new database at `output` (a path ending in ".sql"): a file there is
// replaced only once the new one is complete.
vb::Result<void> write(const QString& output, const Description& description, const QList<Entry>& entries);

// The plain update list of the databases directly in `folder` (files ending
// in ".sql", in name order): one dictionary per database with its description's
// "name" and "version", "webpath" (its file name) and "md5" (the hex digest of
// the file), then `date` when it is valid. A file without a description is an
// error.
vb::Result<QVariantList> updateListArray(const QString& folder, const QDateTime& date);

// Writes that list as an XML property list, enciphered as the updater reads it
// (the list key and g_iv unless others are given), to `folder`/`listName`; a file
// there is replaced only once the new one is complete.
vb::Result<void> writeUpdateList(const QString& folder, const QString& listName, const QDateTime& date,
                                 const QByteArray& key = {}, const QByteArray& iv = {});

}  // namespace vb::sigdb
