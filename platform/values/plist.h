#pragma once
// Property-list values and their files.
//
// A property-list value is a QVariant holding one of:
//   QVariantMap (dictionary), QVariantList (array), QString, qint64, quint64
//   (only for integers above INT64_MAX), double, bool, QByteArray (data),
//   QDateTime (UTC).
// Reading accepts XML and binary property lists; writing produces XML (the
// form user defaults and the suite's own files use) or binary.
// A malformed input is an error value, never a crash or an exception.

#include "platform_values_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace vb {

using Dict = QVariantMap;
using Array = QVariantList;

enum class PlistFormat { Xml, Binary };

struct PLATFORM_VALUES_EXPORT PlistResult {
    QVariant value;  // invalid when reading failed
    QString error;   // empty on success
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Parses XML or binary property-list bytes (the format is recognised by its header).
PLATFORM_VALUES_EXPORT PlistResult readPlist(const QByteArray& bytes);
// Reads a property-list file; a missing or unreadable file is an error.
PLATFORM_VALUES_EXPORT PlistResult readPlistFile(const QString& path);
// Convenience: the top-level dictionary of a file, or an empty map on any error.
PLATFORM_VALUES_EXPORT Dict readPlistDict(const QString& path);

// Serialises a value. Types outside the list above are an error (the result is
// empty and *error says which type), so nothing is silently dropped.
// maxBytes (0: none) bounds the output: a value over it is an error, found
// without writing the whole. The binary form counts its objects as if none
// were shared, so a small file whose objects are reached many times does not
// write back by the unfolding of its sharing.
PLATFORM_VALUES_EXPORT QByteArray writePlist(const QVariant& value, PlistFormat format = PlistFormat::Xml,
                                             QString* error = nullptr, qint64 maxBytes = 0);
// Writes atomically (temporary file, then rename) so a crash never leaves half a
// file; creates missing parent folders.
PLATFORM_VALUES_EXPORT bool writePlistFile(const QString& path, const QVariant& value,
                                           PlistFormat format = PlistFormat::Xml, QString* error = nullptr,
                                           qint64 maxBytes = 0);
// The bound for writing back a value read from `inputBytes` of a property list:
// generous for any list rewritten in either form, far below what the shared
// objects of a crafted binary list unfold into.
PLATFORM_VALUES_EXPORT qint64 plistWriteBound(qint64 inputBytes);
// For stores of names taken from outside (file names, strings of a binary
// list): writes XML, or the binary form when a string or key holds a character
// XML cannot carry (a NUL or another control character); either reads back as
// the same value. False, with *error, when the value cannot be written at all
// or the file cannot be.
PLATFORM_VALUES_EXPORT bool writePlistFileKeepingText(const QString& path, const QVariant& value,
                                                      QString* error = nullptr);

// True when the value is one of the property-list forms (recursively).
PLATFORM_VALUES_EXPORT bool isPlistValue(const QVariant& value);

// True for an integer or real number of any width (not for a boolean).
PLATFORM_VALUES_EXPORT bool isPlistNumber(const QVariant& value);

}  // namespace vb
