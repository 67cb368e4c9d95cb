#pragma once
// The machine's facts as C functions: serial number, model, boot time and a
// monotonic clock. Each answers 0 on success and -1 on failure (the boot time:
// the time, or -1), and logs a failure as an "[ERROR]" line that names the
// function. On this platform the serial number and model are the machine's
// (vb::readings: the DMI serial and product name, or the readings file under
// the system root); the boot time is the kernel's.

#include "qxutility_export.h"

#include <cstdint>

// The serial number as UTF-8 text with its terminator in `buffer` (size
// bytes). Fails when it cannot be read or does not fit.
QXUTILITY_EXPORT int CqxGetMachineSerial(char* buffer, int size);
// The model name as text with its terminator in `buffer`; fails when it cannot
// be read or is longer than size - 1 bytes.
QXUTILITY_EXPORT int CqxGetMachineModel(unsigned char* buffer, int size);
// Seconds since 1970 of the last boot; -1 on failure.
QXUTILITY_EXPORT long CqxGetBootTime();
// A monotonic clock in nanoseconds (CLOCK_MONOTONIC).
QXUTILITY_EXPORT std::uint64_t CqxGetAbsoluteNanosec();
