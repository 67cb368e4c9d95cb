#pragma once
// The records of the system artwork file "SArtFile.bin".
//
// Layout (all integers little-endian, unsigned):
//   file header   u16 version, u16 entry count, u32 masterOffset (data region)
//   entry table   one u32 per entry: absolute offset of its record
//   buffer1       opaque bytes up to the first entry record (may be empty)
//   entry records u16 type, u16 picture count, [u32 PDF size, u32 total size]
//                 (the bracketed fields only for systems 10.7 and earlier),
//                 then 12 bytes per picture: u16 width, u16 height,
//                 u32 length, u32 offset (relative to masterOffset)
//   data region   the pictures, each padded to a multiple of 4 bytes
// The first picture of a type-3 entry is a PDF document; every other picture
// is width × height × 4 bytes of raw pixels (see ImageRepAdditions.h).
//
// Reading checks every count, offset and length against the data; anything
// that does not fit makes the whole file unreadable.

#include "QxOptimizer/SArtFile/ImageRepAdditions.h"
#include "qxoptimizer_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class ByteReader;

// Which entry-record layout: the long one (with the two size fields) for
// systems up to 10.7, the short one from 10.8 on. Only the minor number decides.
enum class SFLayout { Long, Short };
inline SFLayout layoutForMinorVersion(std::uint64_t minor) { return minor <= 7 ? SFLayout::Long : SFLayout::Short; }

// One picture of an entry.
class QXOPTIMIZER_EXPORT SFFileHeader {
public:
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t length = 0;  // as read; writing takes the size from the representation
    std::uint32_t offset = 0;  // relative to masterOffset; set by writing
    std::optional<SFImageRep> representation;

    // Reads the 12-byte record at the cursor and the data it points to.
    // `budget` is what the data region still holds for pictures: records that
    // point many times at the same bytes cannot make more of them than the file has.
    static std::optional<SFFileHeader> fromData(ByteReader& reader, std::uint32_t masterOffset, bool isPdf,
                                                qint64& budget, QString* error);

    std::uint32_t expectedRawContentSize() const;
    QByteArray sartFileData() const;
    QByteArray headerData() const;
    // The picture as written to a folder: the PDF, or the bitmap as PNG.
    QByteArray imageData() const;
};

// One entry: a type and its pictures.
class QXOPTIMIZER_EXPORT SFDescriptor {
public:
    std::uint16_t type = 0;  // 1, 2: bitmaps ("png", "tif" in a folder); 3: PDF and its renderings
    QList<SFFileHeader> files;

    static std::optional<SFDescriptor> fromData(ByteReader& reader, std::uint32_t masterOffset, SFLayout layout,
                                                qint64& budget, QString* error);

    // PDF size field: the first picture's size minus 47 for a type-3 entry, 0
    // when that would not be positive.
    std::uint32_t pdfSizeField() const;
    std::uint32_t totalSize() const;
    qint64 expectedLength(SFLayout layout) const;
    QByteArray headerData(SFLayout layout) const;
};

class QXOPTIMIZER_EXPORT SFHeader {
public:
    static constexpr std::uint16_t kVersion = 2;
    static constexpr int kMaxEntries = 0xffff;

    std::uint16_t version = kVersion;
    std::uint32_t masterOffset = 0;
    QList<SFDescriptor> entries;

    std::uint16_t fileCount() const { return static_cast<std::uint16_t>(entries.size()); }

    // The header with all entries; nullopt (and *error) when the data does not hold them.
    static std::optional<SFHeader> fromData(const QByteArray& data, SFLayout layout, QString* error = nullptr);

    // The complete file, with `buffer1` after the entry table; sets masterOffset
    // and every picture's offset. Nullopt (and *error) when the artwork does not
    // fit the format: more than 65,535 entries or pictures in an entry, a
    // picture size over 16 bits or a file over 4 GiB.
    std::optional<QByteArray> headerData(SFLayout layout, const QByteArray& buffer1, QString* error = nullptr);
};
