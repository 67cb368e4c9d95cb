#pragma once
// Typed reads of property-list values and of dictionary entries: the one way
// the suite takes a string, number, flag, date, array or dictionary out of a
// value read from a file, an archive or a message. A value of another type (or
// an integer out of the asked range) answers the fallback, and so does a
// missing key; nothing is converted between kinds (a string is never parsed as
// a number, a number never printed as a string).
//
// Integers of every width count as integers; booleans are not numbers.

#include "platform_values_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace vb::read {

// How an integer read takes a real number: refused (the fallback), or
// truncated toward zero and saturated to the asked range. Files written by
// hand or by other programs may hold whole numbers as reals; the suite's own
// files never do.
enum class Reals { Refused, Truncated };

// What a value holds, where a reader takes other steps by its type (a
// dictionary entry skipped, one of two forms chosen). Integers and reals are
// told by vb::isPlistNumber (plist.h).
PLATFORM_VALUES_EXPORT bool isString(const QVariant& value);
PLATFORM_VALUES_EXPORT bool isFlag(const QVariant& value);  // a boolean
PLATFORM_VALUES_EXPORT bool isDate(const QVariant& value);
PLATFORM_VALUES_EXPORT bool isData(const QVariant& value);
PLATFORM_VALUES_EXPORT bool isArray(const QVariant& value);
PLATFORM_VALUES_EXPORT bool isDictionary(const QVariant& value);

PLATFORM_VALUES_EXPORT QString string(const QVariant& value, const QString& fallback = {});
PLATFORM_VALUES_EXPORT qint64 integer(const QVariant& value, qint64 fallback = 0, Reals reals = Reals::Refused);
// Non-negative integers (a negative one answers the fallback).
PLATFORM_VALUES_EXPORT quint64 unsignedInteger(const QVariant& value, quint64 fallback = 0,
                                               Reals reals = Reals::Refused);
// An integer clamped to the range of int32_t.
PLATFORM_VALUES_EXPORT int32_t int32(const QVariant& value, int32_t fallback = 0, Reals reals = Reals::Refused);
// Integers and reals (a NaN real is answered as it is).
PLATFORM_VALUES_EXPORT double real(const QVariant& value, double fallback = 0);
// Booleans, and integers (any but 0 is true).
PLATFORM_VALUES_EXPORT bool boolean(const QVariant& value, bool fallback = false);
PLATFORM_VALUES_EXPORT QDateTime date(const QVariant& value, const QDateTime& fallback = {});
PLATFORM_VALUES_EXPORT QByteArray data(const QVariant& value);
PLATFORM_VALUES_EXPORT QVariantList array(const QVariant& value);
PLATFORM_VALUES_EXPORT QVariantMap dictionary(const QVariant& value);

// The same for the entry `key` of a dictionary.
inline QString string(const QVariantMap& dict, const QString& key, const QString& fallback = {}) {
    return string(dict.value(key), fallback);
}
inline qint64 integer(const QVariantMap& dict, const QString& key, qint64 fallback = 0, Reals reals = Reals::Refused) {
    return integer(dict.value(key), fallback, reals);
}
inline quint64 unsignedInteger(const QVariantMap& dict, const QString& key, quint64 fallback = 0,
                               Reals reals = Reals::Refused) {
    return unsignedInteger(dict.value(key), fallback, reals);
}
inline int32_t int32(const QVariantMap& dict, const QString& key, int32_t fallback = 0, Reals reals = Reals::Refused) {
    return int32(dict.value(key), fallback, reals);
}
inline double real(const QVariantMap& dict, const QString& key, double fallback = 0) {
    return real(dict.value(key), fallback);
}
inline bool boolean(const QVariantMap& dict, const QString& key, bool fallback = false) {
    return boolean(dict.value(key), fallback);
}
// A literal key would otherwise pass for the fallback of the value read.
inline bool boolean(const QVariantMap& dict, const char* key, bool fallback = false) {
    return boolean(dict.value(QString::fromUtf8(key)), fallback);
}
inline QDateTime date(const QVariantMap& dict, const QString& key, const QDateTime& fallback = {}) {
    return date(dict.value(key), fallback);
}
inline QByteArray data(const QVariantMap& dict, const QString& key) { return data(dict.value(key)); }
inline QVariantList array(const QVariantMap& dict, const QString& key) { return array(dict.value(key)); }
inline QVariantMap dictionary(const QVariantMap& dict, const QString& key) { return dictionary(dict.value(key)); }

}  // namespace vb::read
