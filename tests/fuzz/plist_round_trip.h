#pragma once
// The check both property-list fuzz targets make: what reads must write back in
// both forms and read again as the same value (in XML only when XML can carry it).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/values/plist.h"

namespace vb::fuzz {

inline bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId()) return false;
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return (x != x && y != y) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameValue(la[i], lb[i])) return false;
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.keys() != mb.keys()) return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            if (!sameValue(it.value(), mb.value(it.key()))) return false;
        return true;
    }
    return a == b;
}

inline void checkRoundTrip(const std::uint8_t* data, std::size_t size) {
    const PlistResult read = readPlist(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!read.ok()) return;
    // Written back within the bound of the input's size, as the suite writes
    // back what it read: a value over it is refused in both forms alike.
    const qint64 bound = plistWriteBound(qint64(size));
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        QString error;
        const QByteArray bytes = writePlist(read.value, format, bound, &error);
        if (bytes.isEmpty()) {
            if (error.contains(QLatin1String("would be larger"))) continue;
            if (format == PlistFormat::Binary) std::abort();  // everything that reads can be written as binary
            continue;                                         // XML cannot carry some characters
        }
        if (bytes.size() > bound) std::abort();
        const PlistResult again = readPlist(bytes);
        if (!again.ok() || !sameValue(read.value, again.value)) std::abort();
    }
}

}  // namespace vb::fuzz
