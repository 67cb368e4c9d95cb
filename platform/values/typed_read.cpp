/*
 * Tests the type id a QVariant holds before calling its converting accessor, so the text "12" is
 * not turned into a number. An invalid QVariant, such as QVariantMap::value gives for a missing
 * key, matches no type and ends at the fallback or an empty result. The int32 read narrows what
 * the qint64 read returns; the other number reads test the type groups themselves.
 */
#include "platform/values/typed_read.h"

#include <cmath>
#include <limits>

namespace vb::read {
namespace {

bool isReal(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

bool isSigned(const QVariant& v) { return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong; }
bool isUnsigned(const QVariant& v) { return v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong; }

}  // namespace

bool isString(const QVariant& value) { return value.typeId() == QMetaType::QString; }
bool isFlag(const QVariant& value) { return value.typeId() == QMetaType::Bool; }
bool isDate(const QVariant& value) { return value.typeId() == QMetaType::QDateTime; }
bool isData(const QVariant& value) { return value.typeId() == QMetaType::QByteArray; }
bool isArray(const QVariant& value) { return value.typeId() == QMetaType::QVariantList; }
bool isDictionary(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

QString string(const QVariant& value, const QString& fallback) { return isString(value) ? value.toString() : fallback; }

qint64 integer(const QVariant& value, qint64 fallback, Reals reals) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    if (isSigned(value)) return value.toLongLong();
    // Compared as unsigned before the cast, since a value above the qint64 maximum would turn
    // negative.
    if (isUnsigned(value)) return value.toULongLong() <= quint64(kMax) ? qint64(value.toULongLong()) : fallback;
    if (reals == Reals::Truncated && isReal(value)) {
        const double d = value.toDouble();
        if (std::isnan(d)) return fallback;
        // The literal rounds to 2^63 as a double, one past the maximum, so the bound must be
        // inclusive: casting 2^63 to qint64 is undefined. Below it the cast drops the fraction,
        // -2.7 giving -2.
        if (d >= 9223372036854775807.0) return kMax;
        if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return fallback;
}

quint64 unsignedInteger(const QVariant& value, quint64 fallback, Reals reals) {
    if (isUnsigned(value)) return value.toULongLong();
    if (isSigned(value)) return value.toLongLong() >= 0 ? quint64(value.toLongLong()) : fallback;
    if (reals == Reals::Truncated && isReal(value)) {
        const double d = value.toDouble();
        // The sign is tested before truncation, so -0.5 gives the fallback and not 0.
        if (std::isnan(d) || d < 0) return fallback;
        if (d >= 18446744073709551615.0) return std::numeric_limits<quint64>::max();
        return quint64(d);
    }
    return fallback;
}

int32_t int32(const QVariant& value, int32_t fallback, Reals reals) {
    // The fallback already fits int32_t, so the clamp leaves it alone, while a stored 3000000000
    // becomes 2147483647.
    const qint64 n = integer(value, fallback, reals);
    if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return int32_t(n);
}

double real(const QVariant& value, double fallback) {
    // Integers beyond 2^53 may lose their low digits as doubles.
    return isReal(value) || isSigned(value) || isUnsigned(value) ? value.toDouble() : fallback;
}

bool boolean(const QVariant& value, bool fallback) {
    if (isFlag(value)) return value.toBool();
    // A negative integer wraps to a nonzero unsigned value, so -1 is true.
    if (isSigned(value) || isUnsigned(value)) return value.toULongLong() != 0;
    return fallback;
}

QDateTime date(const QVariant& value, const QDateTime& fallback) {
    return isDate(value) ? value.toDateTime() : fallback;
}

QByteArray data(const QVariant& value) { return isData(value) ? value.toByteArray() : QByteArray(); }

QVariantList array(const QVariant& value) { return isArray(value) ? value.toList() : QVariantList(); }

QVariantMap dictionary(const QVariant& value) { return isDictionary(value) ? value.toMap() : QVariantMap(); }

}  // namespace vb::read
