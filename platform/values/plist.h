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

#include <atomic>

namespace vb {

using Dict = QVariantMap;
using Array = QVariantList;

enum class PlistFormat { Xml, Binary };

struct PLATFORM_VALUES_EXPORT PlistResult {
    QVariant value;        // invalid when reading failed
    QString error;         // empty on success
    qint64 bytesRead = 0;  // the list's size, the base of a bound to write it back (plistWriteBound)
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Parses XML or binary property-list bytes (the format is recognised by its header).
PLATFORM_VALUES_EXPORT PlistResult readPlist(const QByteArray& bytes);
// Reads a property-list file; a missing or unreadable file is an error.
PLATFORM_VALUES_EXPORT PlistResult readPlistFile(const QString& path);
// Convenience: the top-level dictionary of a file, or an empty map on any error.
PLATFORM_VALUES_EXPORT Dict readPlistDict(const QString& path);

// Every write is bounded: `maxBytes` is the most the written list may take,
// and a value over it is refused before anything is written (an estimate of
// the value's least size is taken first, so one huge string, or many
// references to one, is refused at once rather than after writing most of
// it). A value read from a file is written back within plistWriteBound() of
// what was read (plus what the caller added); a value the suite makes itself
// within kOwnPlistBound. A bound of 0 or less refuses every write.
//
// The binary form counts its objects as if none were shared, so a small file
// whose objects are reached many times does not write back by the unfolding
// of its sharing.
inline constexpr qint64 kOwnPlistBound = qint64(64) << 20;

// Serialises a value. Types outside the list above are an error (the result is
// empty and *error says which type), so nothing is silently dropped.
PLATFORM_VALUES_EXPORT QByteArray writePlist(const QVariant& value, PlistFormat format, qint64 maxBytes,
                                             QString* error = nullptr);
// Writes atomically (temporary file, then rename) so a crash never leaves half a
// file; creates missing parent folders. A refused value leaves the file as it
// was and is logged.
PLATFORM_VALUES_EXPORT bool writePlistFile(const QString& path, const QVariant& value, PlistFormat format,
                                           qint64 maxBytes, QString* error = nullptr);
// The bound for writing back a value read from `inputBytes` of a property list:
// generous for any list rewritten in either form, far below what the shared
// objects of a crafted binary list unfold into.
PLATFORM_VALUES_EXPORT qint64 plistWriteBound(qint64 inputBytes);
// For stores of names taken from outside (file names, strings of a binary
// list): writes XML, or the binary form when a string or key holds a character
// XML cannot carry (a NUL or another control character); either reads back as
// the same value. False, with *error, when the value cannot be written at all
// (over the bound in the form it needs) or the file cannot be; the file is then
// as it was, and the refusal logged.
PLATFORM_VALUES_EXPORT bool writePlistFileKeepingText(const QString& path, const QVariant& value, qint64 maxBytes,
                                                      QString* error = nullptr);
// The bytes writePlistFileKeepingText() writes, for a caller that writes them
// itself (through the pinned removal's rewrite); empty, with *error, when
// refused.
PLATFORM_VALUES_EXPORT QByteArray writePlistKeepingText(const QVariant& value, qint64 maxBytes,
                                                        QString* error = nullptr);

// The bound of a store's file written back from what it read: the file's size
// as last read or written, plus what the store added since, through
// plistWriteBound(). A store keeps one beside its file:
//
//   const PlistResult read = readPlistFile(path);
//   writeBack.read(read);                     // the base: what was read
//   ...
//   writeBack.add(entry);                     // a value the store added
//   if (!writeBack.writeKeepingText(path, all, &error)) ...   // file unchanged
class PLATFORM_VALUES_EXPORT PlistWriteBack {
public:
    void read(const PlistResult& read) { reset(read.bytesRead); }
    void reset(qint64 baseBytes) {
        base_.store(baseBytes, std::memory_order_relaxed);
        added_.store(0, std::memory_order_relaxed);
    }
    // A value added since the last read or write, counted by its least size.
    void add(const QVariant& value);
    void addBytes(qint64 bytes) { added_.fetch_add(bytes, std::memory_order_relaxed); }
    qint64 bound() const {
        return plistWriteBound(base_.load(std::memory_order_relaxed) + added_.load(std::memory_order_relaxed));
    }
    // writePlistFile() and writePlistFileKeepingText() within bound(); a
    // written file's size is the next base.
    bool write(const QString& path, const QVariant& value, PlistFormat format, QString* error = nullptr);
    bool writeKeepingText(const QString& path, const QVariant& value, QString* error = nullptr);

private:
    // Atomic, so a store may add from one thread while another writes.
    std::atomic<qint64> base_{0};
    std::atomic<qint64> added_{0};
};

// True when the value is one of the property-list forms (recursively).
PLATFORM_VALUES_EXPORT bool isPlistValue(const QVariant& value);

// True for an integer or real number of any width (not for a boolean).
PLATFORM_VALUES_EXPORT bool isPlistNumber(const QVariant& value);

}  // namespace vb
