#pragma once
// String tables (".strings" files): the Mac's text form
//
//   /* A comment */
//   "Stats-2-11" = "Memory";   // another comment
//   "quote" = "He said \"hi\"\n";
//   "euro" = "\U20AC";
//
// Keys and values are quoted strings or bare words (letters, digits and
// _$+/:.-); an entry of a key alone ("key";) maps the key to itself; the
// entries may be wrapped in { }. Escapes: \" \\ \' \n \t \r \a \b \f \v,
// \U or \u with up to four hex digits, and up to three octal digits.
// Encodings: UTF-16 (either byte order) or UTF-8, with or without a byte-order
// mark. A table written as a property list (XML or binary) of strings is read too.
// A malformed table yields an error and no entries, as the Mac treats it.

#include "platform_bundles_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

namespace vb {

using StringsTable = QHash<QString, QString>;

struct PLATFORM_BUNDLES_EXPORT StringsParseResult {
    StringsTable entries;
    QString error;      // empty on success
    int errorLine = 0;  // 1-based line of the error
    bool ok() const { return error.isEmpty(); }
};

PLATFORM_BUNDLES_EXPORT StringsParseResult parseStrings(const QByteArray& bytes);
// The text of a ".strings" file after its encoding is recognised.
PLATFORM_BUNDLES_EXPORT QString decodeStringsText(const QByteArray& bytes);

// The table in a file (a host or ":/" resource path), parsed once and kept until
// the file changes; a malformed table is logged once and answers an empty table.
// Null when the file does not exist. Safe from any thread.
PLATFORM_BUNDLES_EXPORT std::shared_ptr<const StringsTable> loadStringsFile(const QString& path);
PLATFORM_BUNDLES_EXPORT void clearStringsFileCache();

}  // namespace vb
