/*
 * Formats a printf-style message, puts the level's prefix before it and passes the line to the
 * suite's log.
 */
#include "outside/QxUtility/QxLog.h"

#include <QString>
#include <cstdarg>

#include "platform/log/log.h"

void QxLog(int level, const char* format, ...) {
    static const char* const prefixes[] = {"[ERROR]", "[WARN]", "[INFO]"};
    // Must precede the lookup below: prefixes has entries for 0 to 2 only.
    if (level < 0 || level > 2) return;
    va_list args;
    va_start(args, format);
    const QString message = QString::vasprintf(format, args);
    va_end(args);
    vb::logText(QLatin1String(prefixes[level]) + QLatin1Char(' ') + message);
}
