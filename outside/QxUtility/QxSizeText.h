#pragma once
// Size texts of the monitor's memory and network figures, and speed texts.
//
//   convertSizeByB(1536)     -> "1.5 KB"
//   convertSizeByKB(2048.0)  -> "2.0 MB"
//
// Units of 1024: "B" below one kilobyte (whole bytes), then "KB", "MB", "GB",
// "TB" with one decimal.

#include "qxutility_export.h"

#include <QString>
#include <cstdint>

QXUTILITY_EXPORT QString convertSizeByB(std::uint64_t bytes);
// A size given in kilobytes (negative and non-finite values count as 0).
QXUTILITY_EXPORT QString convertSizeByKB(float kilobytes);
// A speed in bytes per second, the firewall pages' speed texts: units of 1024
// from "B/s" to "GB/s", always with one decimal ("1.5 MB/s"); negative and
// non-finite values count as 0.
QXUTILITY_EXPORT QString getSpeedByesStr(float bytesPerSecond);
