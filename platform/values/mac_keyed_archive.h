#pragma once
// Reading the Mac's own keyed archives: the form the Mac's keyed archiver
// writes (binary or XML property list)
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID }, "$objects": [ "$null", ... ] }
// where every value is reached through a UID (an index into "$objects") and
// every object is a dictionary whose "$class" UID names a class description
// { "$classname": ..., "$classes": [...] }.
//
// Only plain values are read: arrays and sets ("NS.objects"), dictionaries
// ("NS.keys" / "NS.objects", text keys), strings ("NS.string" or "NS.bytes" in
// UTF-8), data ("NS.data"), dates ("NS.time", seconds since 2001, taken in whole seconds as
// property-list dates keep them), and the
// scalars stored in "$objects" as they are. The result is a property-list
// value (plist.h). Anything else (another class, a UID outside "$objects", a
// value reached again while it is being read, nesting deeper than
// kArchiveMaxDepth, more than kMacArchiveMaxValues values unfolded, "$null"
// where a value is needed) gives an invalid QVariant and an error text. The
// suite's own archives are read by archive.h.

#include "platform_values_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace vb {

// Values unfolded from one archive at most (shared values counted each time
// they are reached).
inline constexpr int kMacArchiveMaxValues = 1 << 20;

PLATFORM_VALUES_EXPORT QVariant unarchiveMacKeyedValue(const QByteArray& bytes, QString* error = nullptr);
// The same from the archive's property-list dictionary.
PLATFORM_VALUES_EXPORT QVariant unarchiveMacKeyedDictionary(const QVariantMap& archive, QString* error = nullptr);

}  // namespace vb
