#pragma once
// Executable architectures.

#include "qxcorefunction_export.h"

#include <QString>

#include <cstdint>

// The bytes that thinning the executable at `path` (a file-system path) to the
// host's architecture would free: for a universal (fat) Mach-O file, its
// length minus the length of the slice that would be kept (x86-64, else i386).
// 0 when there is nothing to thin: a thin Mach-O file, a universal file of one
// architecture or without a slice this host can run, a file that is no Mach-O
// at all, a missing or unreadable file, and a universal header that does not
// fit the file (truncated, slices outside the file or over the header, a kept
// slice that is no Mach-O image or is shorter than an image's magic number).
// Only the header and the kept slice's magic number are read.
QXCOREFUNCTION_EXPORT std::uint64_t testFileArch(const char* path);

enum class QxThinResult { Thinned, NothingToThin, Failed };

// Thins the executable at the host path to the slice testFileArch() would keep:
// the file is read and replaced through its pinned folder (atomically, keeping
// its owner, times and permissions, and only while it is the file read) by
// that slice alone. NothingToThin where testFileArch() answers 0 or nothing is
// there; Failed, with a reason, when the file cannot be opened as a plain file
// under the root (a folder on its path changed), the slice cannot be read or
// the file cannot be written.
QXCOREFUNCTION_EXPORT QxThinResult qxThinExecutable(const QString& hostPath, QString* error);
