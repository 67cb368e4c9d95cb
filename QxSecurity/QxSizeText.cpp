/*
 * Turns a byte count into short text by picking the unit from the unrounded value.
 */
#include "QxSecurity/QxSizeText.h"

QString stringFromFileSize(uint64_t bytes) {
    if (bytes <= 999) return QStringLiteral("%1 Byte").arg(static_cast<int>(bytes));
    const double kilo = static_cast<double>(bytes) / 1024.0;
    // 1000 bytes give 0.98, shown as "1.0 KB"; 1023999 give 999.999, shown as "1000.0 KB".
    if (kilo < 1000) return QString::asprintf("%1.1f KB", kilo);
    const double mega = kilo / 1024.0;
    if (mega < 1000) return QString::asprintf("%1.1f MB", mega);
    return QString::asprintf("%1.1f GB", mega / 1024.0);
}
