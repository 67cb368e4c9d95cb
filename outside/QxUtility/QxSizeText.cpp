#include "outside/QxUtility/QxSizeText.h"

#include <cmath>

namespace {

QString scaled(double value, int unit) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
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

QString getSpeedByesStr(float bytesPerSecond) {
    static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    double value = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? double(bytesPerSecond) : 0.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}
