#pragma once
// Digest texts of files as the signature records and trust records keep them:
// lower-case hexadecimal of digest kind 0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA-512.

#include "qxsecurity_export.h"

#include <QString>

#include <cstdint>

// The digest of the whole file at the host path, read in chunks (never whole
// into memory); null when the file cannot be read or the kind is unknown.
QXSECURITY_EXPORT QString qxFileDigest(const QString& hostPath, int32_t kind);
// The digest of the first `length` bytes; null when fewer can be read.
QXSECURITY_EXPORT QString qxFileHeadDigest(const QString& hostPath, int32_t kind, qint64 length);
