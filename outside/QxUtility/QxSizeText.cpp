/*
 * Formats sizes and speeds as short texts; the two size functions share one scaling loop, while
 * speeds use their own thresholds and divisors.
 */
#include "outside/QxUtility/QxSizeText.h"

#include <cmath>

namespace {

QString scaled(double value, int unit) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    // From bytes, 1536 is divided once to 1.5 and gives "1.5 KB"; index 4 stops the loop, so
    // larger values stay in TB.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0) return QStringLiteral("%1 B").arg(std::uint64_t(value));
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

}  // namespace

QString convertSizeByB(std::uint64_t bytes) { return scaled(double(bytes), 0); }

QString convertSizeByKB(float kilobytes) {
    const double kb = std::isfinite(kilobytes) && kilobytes > 0 ? double(kilobytes) : 0.0;
    return scaled(kb, 1);
}

QString getSpeedByesStr(float kilobytesPerSecond) {
    double v = std::isfinite(kilobytesPerSecond) && kilobytesPerSecond > 0 ? double(kilobytesPerSecond) : 0.0;
    const char* unit = "KB/s";
    // The larger threshold is tested first, so 2048000 becomes "2.0GB/s" and not "2048MB/s".
    if (v > 1024000) {
        unit = "GB/s";
        v /= 1024000;
    } else if (v > 1000) {
        unit = "MB/s";
        v /= 1000;
    }
    if (v > 10) return QString::asprintf("%d%s", int(v), unit);
    return QString::asprintf("%.1f%s", v, unit);
}
