/*
 * Parses the binary artwork into entries and pictures, and assembles it again. Reading goes from
 * the file header through the offset table to each entry and its picture records, with one reader
 * and one byte budget passed down by reference. Writing first gives each picture its offset in the
 * data region, then joins header, table, buffer1, entry records and region. Both directions must
 * use the same layout, because it changes the length of an entry record.
 */
#include "QxOptimizer/SArtFile/SFHeader.h"

#include "QxOptimizer/SArtFile/ByteAdditions.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

// Two 16-bit sizes, then a 32-bit length and a 32-bit offset, as SFFileHeader::headerData() writes
// them.
constexpr qint64 kRecordLength = 12;
constexpr qint64 kLongFields = 8;
constexpr std::uint32_t kPdfSizeBias = 47;

bool fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

// Three pictures take 4 + 36 = 40 bytes, or 48 in the long layout. The reader's bounds check and
// the writer's offsets both depend on this matching what SFDescriptor::headerData() emits.
qint64 entryLength(qint64 pictures, SFLayout layout) {
    return 4 + kRecordLength * pictures + (layout == SFLayout::Long ? kLongFields : 0);
}

}  // namespace

std::optional<SFFileHeader> SFFileHeader::fromData(ByteReader& reader, std::uint32_t masterOffset, bool isPdf,
                                                   qint64& budget, QString* error) {
    const qint64 at = reader.currentOffset();
    if (!reader.fits(at, kRecordLength)) {
        fail(error, QStringLiteral("picture record at %1 runs past the end").arg(at));
        return std::nullopt;
    }
    SFFileHeader file;
    // The fits() check above covers all twelve bytes, so these reads cannot come back empty. The
    // calls must stay in this order, as each one moves the cursor.
    file.width = *reader.nextShort();
    file.height = *reader.nextShort();
    file.length = *reader.nextInt();
    file.offset = *reader.nextInt();
    const qint64 start = qint64(masterOffset) + file.offset;
    // The budget starts as the size of the data region and is shared by all pictures of the file.
    // It limits the total copied even when records point at the same bytes: in a region of 1000
    // bytes, a second picture of 600 is refused although each range fits by itself.
    if (file.length > budget) {
        fail(error, QStringLiteral("pictures hold more bytes than the data region"));
        return std::nullopt;
    }
    budget -= file.length;
    const std::optional<QByteArray> data = reader.bytes(start, file.length);
    if (!data) {
        fail(error, QStringLiteral("picture data at %1 (%2 bytes) runs past the end").arg(start).arg(file.length));
        return std::nullopt;
    }
    if (isPdf) {
        file.representation = SFImageRep::fromPdf(*data);
        return file;
    }
    // Computed in 64 bits, since 65535 × 65535 × 4 exceeds 32 bits.
    const qint64 expected = qint64(file.width) * file.height * 4;
    if (file.length != expected) {
        fail(error, QStringLiteral("bitmap of %1 × %2 has %3 bytes").arg(file.width).arg(file.height).arg(file.length));
        return std::nullopt;
    }
    // A picture with a zero side must have length 0. Its record is kept without a representation,
    // so the pictures after it keep their numbers.
    if (file.width != 0 && file.height != 0)
        file.representation = SFImageRep::fromRawPixels(*data, file.width, file.height);
    return file;
}

std::uint32_t SFFileHeader::expectedRawContentSize() const {
    // Taken from the current content and not from the `length` read earlier, so a replaced picture
    // is written with its new size. For a bitmap, width and height must agree with the image.
    if (representation && representation->isPdf()) return static_cast<std::uint32_t>(representation->pdf.size());
    return std::uint32_t(width) * height * 4;
}

QByteArray SFFileHeader::sartFileData() const { return representation ? representation->sartFileData() : QByteArray(); }

// `offset` must be final before this call; SFHeader::headerData() sets it.
QByteArray SFFileHeader::headerData() const {
    QByteArray out;
    ByteWriter::appendShort(out, width);
    ByteWriter::appendShort(out, height);
    ByteWriter::appendInt(out, expectedRawContentSize());
    ByteWriter::appendInt(out, offset);
    return out;
}

QByteArray SFFileHeader::imageData() const {
    if (!representation) return {};
    if (representation->isPdf()) return representation->pdf;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // An empty result signals that encoding failed, which decodeToFolder() reports as an error.
    if (!writer.write(representation->bitmap)) return {};
    return png;
}

std::optional<SFDescriptor> SFDescriptor::fromData(ByteReader& reader, std::uint32_t masterOffset, SFLayout layout,
                                                   qint64& budget, QString* error) {
    const qint64 at = reader.currentOffset();
    const auto type = reader.nextShort();
    const auto count = reader.nextShort();
    if (!type || !count) {
        fail(error, QStringLiteral("entry record at %1 runs past the end").arg(at));
        return std::nullopt;
    }
    // The whole record must lie before the data region.
    if (at + entryLength(*count, layout) > qint64(masterOffset)) {
        fail(error,
             QStringLiteral("entry record at %1 with %2 pictures runs past the entry records").arg(at).arg(*count));
        return std::nullopt;
    }
    // The two long fields are skipped, not kept: pdfSizeField() and totalSize() work them out
    // again on writing. The jump cannot fail, because the record was just found to end before the
    // data region.
    if (layout == SFLayout::Long) reader.setCurrentOffset(at + 4 + kLongFields);
    SFDescriptor entry;
    entry.type = *type;
    // The count has passed the check against masterOffset, so the memory reserved here is bounded
    // by the file's size.
    entry.files.reserve(*count);
    for (int k = 0; k < *count; ++k) {
        auto file = SFFileHeader::fromData(reader, masterOffset, entry.type == 3 && k == 0, budget, error);
        if (!file) return std::nullopt;
        entry.files.append(std::move(*file));
    }
    return entry;
}

std::uint32_t SFDescriptor::pdfSizeField() const {
    if (type != 3 || files.isEmpty()) return 0;
    const std::uint32_t size = files.first().expectedRawContentSize();
    // The comparison keeps the unsigned subtraction from wrapping: a PDF of 1047 bytes gives 1000,
    // one of 40 bytes gives 0.
    return size > kPdfSizeBias ? size - kPdfSizeBias : 0;
}

std::uint32_t SFDescriptor::totalSize() const {
    std::uint64_t total = 0;
    for (const SFFileHeader& file : files) total += file.expectedRawContentSize();
    return static_cast<std::uint32_t>(total);
}

qint64 SFDescriptor::expectedLength(SFLayout layout) const { return entryLength(files.size(), layout); }

QByteArray SFDescriptor::headerData(SFLayout layout) const {
    QByteArray out;
    ByteWriter::appendShort(out, type);
    ByteWriter::appendShort(out, static_cast<std::uint16_t>(files.size()));
    if (layout == SFLayout::Long) {
        ByteWriter::appendInt(out, pdfSizeField());
        ByteWriter::appendInt(out, totalSize());
    }
    for (const SFFileHeader& file : files) out += file.headerData();
    return out;
}

std::optional<SFHeader> SFHeader::fromData(const QByteArray& data, SFLayout layout, QString* error) {
    ByteReader reader(data);
    SFHeader header;
    const auto version = reader.nextShort();
    const auto count = reader.nextShort();
    const auto master = reader.nextInt();
    if (!version || !count || !master) {
        fail(error, QStringLiteral("file of %1 bytes has no header").arg(data.size()));
        return std::nullopt;
    }
    const qint64 tableEnd = 8 + 4 * qint64(*count);
    // Requires table end <= data region <= file size. With 3 entries the table ends at 8 + 12 =
    // 20. A region that starts exactly at the end of the file is accepted and is empty.
    if (tableEnd > reader.size() || *master > reader.size() || *master < tableEnd) {
        fail(error, QStringLiteral("entry table of %1 entries or data region at %2 does not fit %3 bytes")
                        .arg(*count)
                        .arg(*master)
                        .arg(data.size()));
        return std::nullopt;
    }
    header.version = *version;
    header.masterOffset = *master;
    header.entries.reserve(*count);
    qint64 budget = reader.size() - header.masterOffset;
    for (int i = 0; i < *count; ++i) {
        // The table was checked to lie inside the file, so this read always has a value. Reading
        // by offset also leaves the cursor alone until setCurrentOffset() moves it to the record.
        // Records may come in any order and need not touch each other.
        const std::uint32_t at = *reader.intAtOffset(8 + 4 * qint64(i));
        if (at < tableEnd || !reader.setCurrentOffset(at)) {
            fail(error, QStringLiteral("entry %1 at %2 lies outside the entry records").arg(i).arg(at));
            return std::nullopt;
        }
        auto entry = SFDescriptor::fromData(reader, header.masterOffset, layout, budget, error);
        if (!entry) return std::nullopt;
        header.entries.append(std::move(*entry));
    }
    return header;
}

std::optional<QByteArray> SFHeader::headerData(SFLayout layout, const QByteArray& buffer1, QString* error) {
    if (entries.size() > kMaxEntries) {
        fail(error, QStringLiteral("%1 entries; the file holds at most %2").arg(entries.size()).arg(kMaxEntries));
        return std::nullopt;
    }
    const qint64 n = entries.size();
    // With 2 entries and a buffer1 of 24 bytes the first record starts at 24 + 8 + 8 = 40. If each
    // entry has one picture and no long fields, the records take 16 bytes each, the table holds 40
    // and 56, and the data region starts at 72.
    const qint64 first = buffer1.size() + 4 * n + 8;
    qint64 master = first;
    for (const SFDescriptor& entry : entries) {
        if (entry.files.size() > 0xffff) {
            fail(error, QStringLiteral("an entry of %1 pictures; at most 65535").arg(entry.files.size()));
            return std::nullopt;
        }
        master += entry.expectedLength(layout);
    }
    constexpr qint64 kU32 = 0xffffffffLL;
    QByteArray table, records, region;
    table.reserve(4 * n);
    for (SFDescriptor& entry : entries) {
        ByteWriter::appendInt(table, static_cast<std::uint32_t>(first + records.size()));
        for (SFFileHeader& file : entry.files) {
            // Past this size the offset would no longer fit its field. The break ends only this
            // entry's loop, but later entries stop at their first picture too, and the check after
            // the loops reports the failure.
            if (region.size() > kU32) break;
            // Counted from the start of the region, as the reader adds masterOffset to it. It has
            // to be set before entry.headerData() below copies it into the record.
            file.offset = static_cast<std::uint32_t>(region.size());
            // The zero bytes added next keep each picture on a multiple of 4: a PDF of 10 bytes
            // fills 12, while its length field still says 10.
            region += file.sartFileData();
            while (region.size() % 4 != 0) region.append('\0');
        }
        records += entry.headerData(layout);
    }
    // Checked after the loops, so a failed call may already have changed the pictures' offsets,
    // though not masterOffset.
    if (master > kU32 || master + region.size() > kU32) {
        fail(error, QStringLiteral("artwork of %1 bytes does not fit 32-bit offsets").arg(master + region.size()));
        return std::nullopt;
    }
    masterOffset = static_cast<std::uint32_t>(master);
    QByteArray out;
    out.reserve(master + region.size());
    ByteWriter::appendShort(out, version);
    ByteWriter::appendShort(out, fileCount());
    ByteWriter::appendInt(out, masterOffset);
    // The parts must follow in this order, because the offsets above were computed for it. buffer1
    // directly after the table is also where SArtFile::generateBuffersFromData() looks for it.
    out += table;
    out += buffer1;
    out += records;
    out += region;
    return out;
}
