// The system artwork file: reading and writing the two record layouts byte
// for byte, refusing files whose counts and offsets do not fit, and the
// conversion of pictures into the file's raw pixel form.
#include "QxOptimizer/SArtFile/SArtFile.h"
#include "tests/QxOptimizer/artwork_fixture.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using namespace artwork_fixture;

// Reads four bytes with the lowest first, so 34 00 00 00 gives 0x34. The cast to an unsigned byte
// matters where char is signed: a byte such as 0xf0 would otherwise be extended with ones and
// spoil the bits above it. The caller must make sure that four bytes are there.
std::uint32_t u32At(const QByteArray& data, qsizetype at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(data[at + i]);
    return v;
}

// What the fixture file must look like for one minor version: its length, where the data region
// starts, and where the two entries' records start.
struct GoldenCase {
    int minor;
    qsizetype size;
    std::uint32_t master, entry0, entry1;
};

TEST(SArtFileFormat, GoldenFilesReadAndWriteBackByteForByte) {
    // Entry 0 is at 0x14 in both: 8 header bytes, two 4-byte offsets and 4 bytes of buffer1. Two
    // short records of 16 bytes end at 0x34, two long ones of 24 at 0x44. The data region is 60
    // bytes either way, 8 of bitmap and 49 of PDF padded to 52, which gives 112 and 128.
    for (const GoldenCase& c : {GoldenCase{8, 112, 0x34, 0x14, 0x24}, GoldenCase{7, 128, 0x44, 0x14, 0x2c}}) {
        SCOPED_TRACE(c.minor);
        const QByteArray file = golden(c.minor);
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(u32At(file, 4), c.master);
        EXPECT_EQ(u32At(file, 8), c.entry0);
        EXPECT_EQ(u32At(file, 12), c.entry1);

        auto art = SArtFile::fromData(file, 10, std::uint64_t(c.minor), 0);
        ASSERT_TRUE(art);
        EXPECT_EQ(art->buffer1(), QByteArray("ABCD"));
        const SFHeader& header = *art->header();
        EXPECT_EQ(header.version, 2);
        ASSERT_EQ(header.entries.size(), 2);
        EXPECT_EQ(header.entries[0].type, 1);
        EXPECT_EQ(header.entries[1].type, 3);
        const SFFileHeader& bitmap = header.entries[0].files.at(0);
        EXPECT_EQ(bitmap.width, 2);
        EXPECT_EQ(bitmap.height, 1);
        EXPECT_EQ(bitmap.sartFileData(), bitmapPixels());
        // The raw form is QImage's ARGB32: blue, green, red, alpha in memory.
        EXPECT_EQ(bitmap.representation->bitmap.pixel(0, 0), 0xff302010u);
        const SFFileHeader& pdf = header.entries[1].files.at(0);
        ASSERT_TRUE(pdf.representation && pdf.representation->isPdf());
        EXPECT_EQ(pdf.representation->pdf, pdf49());
        EXPECT_EQ(pdf.width, 10);
        EXPECT_EQ(pdf.height, 20);

        // Writing must give back the offsets, the order of the parts and the padding too, not just
        // values that read the same.
        EXPECT_EQ(art->sartFileData().value_or(QByteArray()), file);
    }
}

TEST(SArtFileFormat, EmptyBuffer1IsWrittenBackWithNone) {
    const QByteArray file = golden(8, QByteArray());
    auto art = SArtFile::fromData(file, 10, 8, 0);
    ASSERT_TRUE(art);
    EXPECT_TRUE(art->buffer1().isEmpty());
    // 8 header bytes and two 4-byte offsets: without buffer1 the first record follows the table
    // directly.
    EXPECT_EQ(u32At(file, 8), 16u);
    EXPECT_EQ(art->sartFileData().value_or(QByteArray()), file);
}

SFFileHeader bitmapRecord(int width, int height) {
    SFFileHeader file;
    file.width = std::uint16_t(width);
    file.height = std::uint16_t(height);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(0x80402010u);
    file.representation = SFImageRep::fromImage(image);
    return file;
}

// The bytes are filler and not a PDF. That is enough here, as writing and reading back take them
// by length without parsing them. Width and height keep their defaults.
SFFileHeader pdfRecord(qsizetype bytes) {
    SFFileHeader file;
    file.representation = SFImageRep::fromPdf(QByteArray(bytes, 'p'));
    return file;
}

TEST(SArtFileFormat, WriterPadsDataAndFillsTheLongFields) {
    SArtFile art;
    art.setOSVersion(10, 7, 5);
    // Each entry tries one rule: 3 × 3 × 4 is 36 and needs no padding, 1001 does, the third entry
    // adds up several pictures, and 20 bytes are fewer than the 47 that are subtracted from a
    // PDF's length.
    SFDescriptor small{1, {bitmapRecord(3, 3)}};
    SFDescriptor odd{3, {pdfRecord(1001)}};
    SFDescriptor mixed{3, {pdfRecord(2000), bitmapRecord(100, 50), bitmapRecord(200, 100)}};
    SFDescriptor tiny{3, {pdfRecord(20)}};
    art.header() = SFHeader{};
    art.header()->entries = {small, odd, mixed, tiny};
    // Must come before the header is looked at, since writing is what fills in masterOffset and
    // the pictures' offsets.
    const QByteArray file = art.sartFileData().value_or(QByteArray());
    ASSERT_FALSE(file.isEmpty());
    const SFHeader& h = *art.header();
    // 36 bytes without padding, then the 1001-byte PDF and 3 zero bytes.
    EXPECT_EQ(h.entries[0].files[0].expectedRawContentSize(), 36u);
    EXPECT_EQ(h.entries[1].files[0].offset, 36u);
    EXPECT_EQ(h.entries[2].files[0].offset, 36u + 1004u);
    EXPECT_EQ(file.mid(h.masterOffset + 36 + 1001, 3), QByteArray(3, '\0'));
    // The offset table starts at byte 8 with 4 bytes for each entry, so entry 2 has its slot at
    // 16.
    const qsizetype mixedAt = u32At(file, 8 + 4 * 2);
    // The first long field is the PDF's length less 47: 2000 − 47. The second is the data length
    // of all the entry's pictures: 2000 + 100 × 50 × 4 + 200 × 100 × 4 = 102000.
    EXPECT_EQ(u32At(file, mixedAt + 4), 1953u);
    EXPECT_EQ(u32At(file, mixedAt + 8), 102000u);
    // A PDF shorter than 47 bytes has 0, not a wrapped value.
    EXPECT_EQ(u32At(file, u32At(file, 8 + 4 * 3) + 4), 0u);

    auto back = SArtFile::fromData(file, 10, 7, 5);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sartFileData().value_or(QByteArray()), file);
    // The same artwork for 10.8 is 8 bytes shorter per entry.
    art.setOSVersion(10, 8, 0);
    // The long fields belong to the entry and not to each picture, so the entry with three
    // pictures loses 8 bytes like the others: 32 in all.
    EXPECT_EQ(art.sartFileData().value_or(QByteArray()).size(), file.size() - 4 * 8);
}

TEST(SArtFileFormat, WidthZeroBitmapHasNoRepresentationAndNoData) {
    QByteArray file;
    // The data region starts at 28, after 8 header bytes, one table slot and a 16-byte record, and
    // that is also the end of the file. An empty data region is thus accepted. The record itself
    // starts at 12.
    u16(file, 2), u16(file, 1), u32(file, 8 + 4 + 16), u32(file, 12);
    u16(file, 1), u16(file, 1);
    // Width 0 with height 7, no data and offset 0. The height has to come back when the file is
    // written, though there is no picture to take it from.
    u16(file, 0), u16(file, 7), u32(file, 0), u32(file, 0);
    auto art = SArtFile::fromData(file, 10, 8, 0);
    ASSERT_TRUE(art);
    EXPECT_FALSE(art->header()->entries[0].files[0].representation);
    EXPECT_TRUE(art->allImageRepresentations().isEmpty());
    EXPECT_EQ(art->sartFileData().value_or(QByteArray()), file);
}

TEST(SArtFileFormat, WritingRefusesMoreEntriesThanTheCountHolds) {
    SArtFile art;
    art.header() = SFHeader{};
    // One more than a 16-bit count can hold; cut to 16 bits it would be written as 0 entries.
    art.header()->entries.resize(65536);
    QString error;
    EXPECT_FALSE(art.sartFileData(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(art.saveToFile(QStringLiteral("/nonexistent/never-written.bin"), &error));
}

TEST(SArtFileFormat, FilesThatDoNotFitAreRefused) {
    const QByteArray good = golden(8);  // entry 0 at 20, its picture record at 24; entry 1's at 40
    struct Patch {
        // One value to overwrite in the good file, at a byte offset from its start.
        const char* what;
        qsizetype at;
        std::uint32_t value;
    };
    // Entry 0's picture count is at 22, its picture's data length at 28 and its offset at 32; the
    // PDF's length is at 44. Several values miss by little: 113 is one past the 112 bytes of the
    // file, and 7 is one short of the 2 × 1 × 4 bytes the bitmap needs.
    const Patch patches[] = {
        {"entry count past the table", 2, 0xffff},
        {"data region past the end", 4, 113},
        {"entry offset past the end", 8, 0xfffffff0u},
        {"entry offset inside the table", 12, 4},
        {"picture data offset past the end", 32, 0xfffffff0u},
        {"bitmap length short of width x height x 4", 28, 7},
        {"bitmap length past the end", 28, 0x7fffffff},
        {"pictures running past the entry", 22, 40},
        {"PDF length past the end", 44, 100},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        QByteArray bad = good;
        // These two are 16-bit counts. Writing four bytes there would also change the field that
        // follows, and the file could be refused for that instead.
        if (p.at == 2 || p.at == 22) {
            bad[p.at] = char(p.value & 0xff);
            bad[p.at + 1] = char(p.value >> 8);
        } else {
            for (int i = 0; i < 4; ++i) bad[p.at + i] = char((p.value >> (8 * i)) & 0xff);
        }
        EXPECT_FALSE(SArtFile::fromData(bad, 10, 8, 0));
    }
    // Records that share bytes cannot claim more than the data region holds.
    QByteArray shared = good;
    // Each record fits by itself: 60 bytes from offset 0 are exactly the data region. Together
    // with the bitmap's 8 they claim 68, so the sum has to be checked as well. Changing the low
    // bytes is enough, since the old values 49 and 8 leave the upper ones zero.
    shared[44] = char(60);  // the PDF's length
    shared[48] = char(0);   // at the bitmap's offset
    EXPECT_FALSE(SArtFile::fromData(shared, 10, 8, 0));
    // Every truncation that cuts into the records or the data is refused.
    for (qsizetype size = 0; size < 52 + 8 + 49; ++size)
        EXPECT_FALSE(SArtFile::fromData(good.left(size), 10, 8, 0)) << size;
}

TEST(SArtFilePixels, ConversionGivesUnpremultipliedBlueGreenRedAlpha) {
    struct Case {
        const char* what;
        QImage::Format format;
        QRgb pixel;           // as set with setPixel on the format
        QByteArray expected;  // blue, green, red, alpha
    };
    // The half-transparent case divides by the alpha: 0x60 × 255 / 128 is 191, 0xbf; 0x40 gives
    // 0x80 and 0x20 gives 0x40. The fourth case has colour under alpha 0 in a format that is not
    // premultiplied, and there the colour has to stay.
    const Case cases[] = {
        {"opaque pixel kept", QImage::Format_ARGB32_Premultiplied, 0xff102030u, QByteArray::fromHex("302010ff")},
        {"half-transparent premultiplied divided", QImage::Format_ARGB32_Premultiplied, 0x80204060u,
         QByteArray::fromHex("bf804080")},
        {"alpha 0 gives colour 0", QImage::Format_ARGB32_Premultiplied, 0x00000000u, QByteArray::fromHex("00000000")},
        {"non-premultiplied kept as it is", QImage::Format_ARGB32, 0x00112233u, QByteArray::fromHex("33221100")},
        {"three samples made opaque", QImage::Format_RGB888, 0xff102030u, QByteArray::fromHex("302010ff")},
        {"16-bit samples narrowed", QImage::Format_RGBA64, 0xff102030u, QByteArray::fromHex("302010ff")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(3, 1, c.format);  // rows of 9 bytes are padded for three samples
        // The 32-bit values are written straight into the row. Going through fill with a colour
        // would convert them, and the premultiplied case would no longer start from the value in
        // the table.
        if (c.format == QImage::Format_ARGB32_Premultiplied || c.format == QImage::Format_ARGB32) {
            for (int x = 0; x < 3; ++x) reinterpret_cast<QRgb*>(image.scanLine(0))[x] = c.pixel;
        } else {
            image.fill(QColor::fromRgba(c.pixel));
        }
        const QByteArray raw = sartFileData(image);
        ASSERT_EQ(raw.size(), 12);
        EXPECT_EQ(raw.left(4).toHex(), c.expected.toHex());
        // The third pixel, at byte 8, shows that conversion steps correctly along the row and not
        // just at its start.
        EXPECT_EQ(raw.mid(8, 4).toHex(), c.expected.toHex());
    }
    EXPECT_TRUE(sartFileData(QImage()).isEmpty());
}

}  // namespace
