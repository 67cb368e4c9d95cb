#pragma once
// Sends the program's log to the product's log file from now on:
// "<product folder>/Logs/<program>.log" under the system root
// ("~/Library/Application Support/Velbrin/Logs/VelbrinTarvonZd.log"). When the
// file cannot be opened the log stays where it was, and a line says why.

#include "qxutility_export.h"

#include <QString>

QXUTILITY_EXPORT void redirectNSLog();
// The file redirectNSLog() writes to, for this program.
QXUTILITY_EXPORT QString productLogPath();
