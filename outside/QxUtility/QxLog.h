#pragma once
// The levelled log line of the monitor library and the main application:
//
//   QxLog(QxLogLevelWarn, "[%s] cannot read %s", __func__, qPrintable(path));
//
// writes "[WARN] [QxFoo] cannot read ..." to the suite's log (platform/log).
// Levels 0, 1 and 2 begin the line with "[ERROR]", "[WARN]" and "[INFO]";
// any other level writes nothing.

#include "qxutility_export.h"

enum QxLogLevel { QxLogLevelError = 0, QxLogLevelWarn = 1, QxLogLevelInfo = 2 };

QXUTILITY_EXPORT void QxLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
