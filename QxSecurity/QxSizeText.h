#pragma once
// The short size text of the result lists, summaries and totals:
// "999 Byte", "1.0 KB", "1000.0 KB", "1.0 MB", "1024.0 GB".
//
// Counts below 1000 are written in bytes; above, the value is divided by 1024
// per unit and the unit steps up when the value reaches 1000, so "1000.0 KB"
// and "1000.0 MB" occur (a value just below 1000, rounded). Gigabytes are the
// largest unit.

#include "qxsecurity_export.h"

#include <QString>

#include <cstdint>

QXSECURITY_EXPORT QString stringFromFileSize(uint64_t bytes);
