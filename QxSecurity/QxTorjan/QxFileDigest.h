#pragma once
// Digest texts of files as the signature records and trust records keep them:
// lower-case hexadecimal of digest kind 0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA-512.
// And the one way the security engine opens a file named by outside input:
// regular files only, never an open that could block.

#include "qxsecurity_export.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The digest of the whole file at the host path, read in chunks (never whole
// into memory); null when the file cannot be read, is no regular file, or the
// kind is unknown.
QXSECURITY_EXPORT QString qxFileDigest(const QString& hostPath, int32_t kind);
// The digest of the first `length` bytes; null when fewer can be read.
QXSECURITY_EXPORT QString qxFileHeadDigest(const QString& hostPath, int32_t kind, qint64 length);

// Opens a regular file (or a link to one) for reading and answers its
// descriptor, or -1. The path is looked at with lstat first, and the open never
// waits: a pipe, device or socket, also one put in the file's place between
// the look and the open, is refused without being read. The caller closes the
// descriptor.
QXSECURITY_EXPORT int qxOpenRegularFile(const QString& hostPath);
// The whole content of a regular file of at most `limit` bytes; none when the
// file cannot be opened that way, is larger or cannot be read.
QXSECURITY_EXPORT std::optional<QByteArray> qxReadRegularFile(const QString& hostPath, qint64 limit);
