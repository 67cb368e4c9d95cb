/*
 * Formats a byte count as megabytes up to 1048576000 bytes (1000 MB) and as gigabytes from the
 * next byte on.
 */
#include "QxStat/QxStatPieSlice.h"

QString QxStatPieSlice::getMemorySizeText(quint64 bytes) {
    const bool megabytes = bytes < 1048576001ull;
    const float value = megabytes ? float(double(bytes) / 1048576.0) : float(double(bytes) / 1073741824.0);
    const QString unit = megabytes ? QStringLiteral("MB") : QStringLiteral("GB");
    // The fraction is cut, not rounded: 512.9 MB reads "512 MB", while exactly 100 still reads
    // "100.0 MB".
    if (value > 100) return QStringLiteral("%1 %2").arg(int(value)).arg(unit);
    return QStringLiteral("%1 %2").arg(double(value), 0, 'f', 1).arg(unit);
}
