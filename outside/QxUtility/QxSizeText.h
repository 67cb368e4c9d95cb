#pragma once
// Size texts of the monitor's memory and network figures.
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

// A network speed given in KB/s as the monitor shows it: above 1,024,000
// "GB/s" (v / 1,024,000), above 1000 "MB/s" (v / 1000), else "KB/s"; a value
// above 10 as a truncated integer ("12MB/s"), else with one decimal
// ("2.0GB/s", "10.0KB/s"). Non-finite and negative values count as 0.
QXUTILITY_EXPORT QString getSpeedByesStr(float kilobytesPerSecond);
