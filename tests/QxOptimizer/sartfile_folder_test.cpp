// The artwork's folder round trip: the names and contents the decoder
// writes, the folders the builder refuses, and decoding and building again.
#include "QxOptimizer/SArtFile/SArtFile.h"
#include "platform/values/plist.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/artwork.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

// Draws a one-page PDF that is a single filled rectangle, so a rendering of it at any scale has
// the same colour in its middle. The GUI application has to exist before a painter is used, which
// is why it is asked for first.
QByteArray makePdf(QSizeF points, QColor fill) {
    vb::test::ensureGuiApp();
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer before the bytes are returned. A
        // PDF is complete only once painting on it has ended, so returning from inside the scope
        // would give up its closing part.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(points, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots per inch one painter unit is one point. With the margins at zero, a rectangle
        // of 30 × 20 units from the origin therefore covers a page of 30 × 20 points exactly.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRectF(QPointF(0, 0), points), fill);
    }
    return pdf;
}

// Makes a bitmap picture whose record and image agree in size. The sizes are cut to 16 bits, so
// both must stay within 65535. In a 1 × 1 picture the pixel set at the corner is the only one, and
// nothing of the colour passed in remains.
SFFileHeader bitmap(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    image.setPixel(0, 0, 0x80112233u);  // half-transparent, kept as it is
    SFFileHeader file;
    file.width = std::uint16_t(width);
    file.height = std::uint16_t(height);
    file.representation = SFImageRep::fromImage(image);
    return file;
}

// The size is stored as given and not taken from the PDF. A caller that wants the record to come
// back unchanged from a folder must pass the page's size in points, because building reads it from
// the page.
SFFileHeader pdfPicture(const QByteArray& pdf, int width, int height) {
    SFFileHeader file;
    file.width = std::uint16_t(width);
    file.height = std::uint16_t(height);
    file.representation = SFImageRep::fromPdf(pdf);
    return file;
}

// Like the system's own: 273 entries of small bitmaps, entries 267 and 272
// with two pictures each, one PDF entry (index 5) and a type-2 entry (6).
SArtFile systemLikeArtwork(std::uint64_t minor, const QByteArray& pdf) {
    SArtFile art;
    art.setOSVersion(10, minor, 4);
    // Four recognisable bytes that no picture file holds; on the way through a folder they survive
    // only by way of the receipt.
    art.setBuffer1(QByteArray("\x01\x02\x03\x04", 4));
    SFHeader header;
    for (int i = 0; i < 273; ++i) {
        // Sizes run through 1 to 5 wide and 1 to 3 high, and the index goes into the colour's low
        // bits, so a picture that lands in the wrong entry shows. Entry 7 is 3 × 2 with the colour
        // 0xff000007.
        SFDescriptor entry{1, {bitmap(1 + i % 5, 1 + i % 3, 0xff000000u | QRgb(i))}};
        if (i == 267 || i == 272) entry.files.append(bitmap(4, 2, 0xff00ff00u));
        if (i == 6) entry.type = 2;
        // The whole entry is replaced, not added to: the PDF comes first, then its rendering at 1×
        // and at 2×. The sizes match what building renders from a 30 × 20 page, which keeps the
        // data region the same length after a rebuild.
        if (i == 5)
            entry =
                SFDescriptor{3, {pdfPicture(pdf, 30, 20), bitmap(30, 20, 0xffff0000u), bitmap(60, 40, 0xffff0000u)}};
        header.entries.append(entry);
    }
    art.header() = header;
    return art;
}

// Hidden files are counted too, so a stray dot file would upset the sizes and lists compared
// below. Folders are left out.
QStringList listed(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Runs the same artwork with and without the PDF entry's renderings, as that switch changes both
// the set of files and what the receipt says.
TEST(SArtFileFolder, DecodeWritesNumberedPicturesAndTheReceipt) {
    const QByteArray pdf = makePdf(QSizeF(30, 20), Qt::red);
    for (const bool pdfs : {false, true}) {
        SCOPED_TRACE(pdfs);
        SArtFile art = systemLikeArtwork(8, pdf);
        art.setShouldWritePDFReps(pdfs);
        QTemporaryDir scratch;
        // Neither folder of this path exists yet, so decoding has to create both of them.
        const QString folder = scratch.filePath(QStringLiteral("new/SArtTemp"));
        QString error;
        ASSERT_TRUE(art.decodeToFolder(folder, &error)) << error.toStdString();
        const QStringList names = listed(folder);
        // One file for the first picture of each of the 273 entries, two for the second pictures
        // of 267 and 272, and one for the receipt: 276. The two renderings of entry 5 make it 278
        // when they are written.
        EXPECT_EQ(names.size(), 273 + 2 + 1 + (pdfs ? 2 : 0));
        EXPECT_TRUE(names.contains(QStringLiteral("5-1.pdf")));
        EXPECT_EQ(names.contains(QStringLiteral("5-2.png")), pdfs);
        EXPECT_EQ(names.contains(QStringLiteral("5-3.png")), pdfs);
        EXPECT_TRUE(names.contains(QStringLiteral("267-2.png")));
        EXPECT_TRUE(names.contains(QStringLiteral("272-2.png")));
        // Entries are numbered from 0 and pictures from 1, so this is the first picture of the
        // type-2 entry. The type changes only the extension: the bytes are still PNG, which is
        // what the signature check shows.
        QFile tif(QDir(folder).filePath(QStringLiteral("6-1.tif")));
        ASSERT_TRUE(tif.open(QIODevice::ReadOnly));
        EXPECT_TRUE(tif.readAll().startsWith("\x89PNG"));
        QFile pdfFile(QDir(folder).filePath(QStringLiteral("5-1.pdf")));
        ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
        // The PDF is passed through as it is, not drawn again.
        EXPECT_EQ(pdfFile.readAll(), pdf);
        // The receipt holds what the pictures cannot: the system version, which decides the record
        // layout, whether renderings were written, and buffer1.
        const vb::Dict receipt = vb::readPlistDict(QDir(folder).filePath(SArtFile::kReceiptName));
        EXPECT_EQ(receipt.value("majorOS").toLongLong(), 10);
        EXPECT_EQ(receipt.value("minorOS").toLongLong(), 8);
        EXPECT_EQ(receipt.value("bugFixOS").toLongLong(), 4);
        EXPECT_EQ(receipt.value("pdfsWritten").toBool(), pdfs);
        EXPECT_EQ(receipt.value("buffer1").toByteArray(), art.buffer1());
    }
}

TEST(SArtFileFolder, DecodeRefusesAFolderHoldingOtherFiles) {
    QTemporaryDir scratch;
    // The name has the form decoding uses, but this artwork has just entry 0 and would write
    // "0-1.png". The refusal is therefore about the folder not being empty, not about a file being
    // overwritten.
    QFile stale(scratch.filePath(QStringLiteral("3-1.png")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SArtFile art;
    art.header() = SFHeader{};
    art.header()->entries = {SFDescriptor{1, {bitmap(2, 2, 0xff0000ffu)}}};
    QString error;
    EXPECT_FALSE(art.decodeToFolder(scratch.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    // The refusal has to come before the first write: neither a picture nor a receipt was added
    // beside the old file.
    EXPECT_EQ(listed(scratch.path()), QStringList{QStringLiteral("3-1.png")});
}

// Decoding and building again gives the same entries, sizes, buffer1 and
// layout; bitmap entries byte for byte, the PDF entry freshly rendered.
TEST(SArtFileFolder, DecodeAndBuildAgainKeepsTheArtwork) {
    const QByteArray pdf = makePdf(QSizeF(30, 20), Qt::red);
    // 10.7 and 10.8 stand on either side of the change of record layout, so both layouts make the
    // trip.
    for (const std::uint64_t minor : {7u, 8u}) {
        SCOPED_TRACE(minor);
        SArtFile art = systemLikeArtwork(minor, pdf);
        // Writing also fills in the data offsets of the header held by the artwork. Both artworks
        // must be written before their records are compared with headerData below, or the offsets
        // would not be set.
        const QByteArray original = art.sartFileData().value_or(QByteArray());
        ASSERT_FALSE(original.isEmpty());
        QTemporaryDir scratch;
        ASSERT_TRUE(art.decodeToFolder(scratch.path()));
        auto built = SArtFile::fromFolder(scratch.path());
        ASSERT_TRUE(built && built->header());
        EXPECT_EQ(built->minorOSVersion(), minor);
        EXPECT_EQ(built->buffer1(), art.buffer1());
        const QByteArray rebuilt = built->sartFileData().value_or(QByteArray());
        // This holds although the renderings are new, since a bitmap's length depends on its size
        // alone and the sizes are the same.
        ASSERT_EQ(rebuilt.size(), original.size());
        const QList<SFDescriptor>& before = art.header()->entries;
        const QList<SFDescriptor>& after = built->header()->entries;
        ASSERT_EQ(after.size(), 273);
        for (qsizetype i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(after[i].type, before[i].type);
            ASSERT_EQ(after[i].files.size(), before[i].files.size());
            EXPECT_EQ(after[i].headerData(built->layout()), before[i].headerData(art.layout()));
            for (qsizetype k = 0; k < before[i].files.size(); ++k) {
                // In the PDF entry only picture 0, the PDF itself, can match byte for byte. The
                // stored renderings have the half-transparent corner pixel that bitmap() sets, and
                // the ones drawn from the page do not.
                if (before[i].type != 3 || k == 0) {
                    EXPECT_EQ(after[i].files[k].sartFileData(), before[i].files[k].sartFileData());
                }
            }
        }
        // The renderings of the 30 × 20 page: red throughout at 1× and 2×.
        const SFDescriptor& pdfEntry = after[5];
        EXPECT_EQ(pdfEntry.files[1].representation->bitmap.size(), QSize(30, 20));
        EXPECT_EQ(pdfEntry.files[2].representation->bitmap.size(), QSize(60, 40));
        // The middle pixel is taken, away from the edges, at 1× here and at 2× on the next line.
        EXPECT_EQ(pdfEntry.files[1].representation->bitmap.pixel(15, 10), 0xffff0000u);
        EXPECT_EQ(pdfEntry.files[2].representation->bitmap.pixel(30, 20), 0xffff0000u);
        // Long records up to 10.7, short ones from 10.8.
        EXPECT_EQ(after[0].expectedLength(built->layout()), minor == 7 ? 24 : 16);
    }
}

// Eleven entries are the fewest that give a two-digit name, and sorting by text would put "10-1"
// before "2-1".
TEST(SArtFileFolder, BuildTakesNumericOrderRenderingsAndReplacedPictures) {
    const QByteArray pdf = makePdf(QSizeF(12, 7), Qt::blue);
    SArtFile art;
    art.setOSVersion(10, 8, 0);
    art.setShouldWritePDFReps(true);
    SFHeader header;
    // The height is the index plus one, so each bitmap's height tells which entry it came from.
    for (int i = 0; i < 11; ++i) header.entries.append(SFDescriptor{1, {bitmap(1, 1 + i, 0xff000000u)}});
    // The two bitmaps have sizes that rendering a 12 × 7 page would not give, 12 × 7 and 24 × 14.
    // If building drew them anew instead of reading them, the sizes below would differ.
    header.entries[3] = SFDescriptor{3, {pdfPicture(pdf, 12, 7), bitmap(5, 5, 0xff0000ffu), bitmap(6, 6, 0xff0000ffu)}};
    art.header() = header;
    QTemporaryDir scratch;
    ASSERT_TRUE(art.decodeToFolder(scratch.path()));
    QImage replacement(9, 4, QImage::Format_RGB32);
    replacement.fill(Qt::green);
    QFile::remove(scratch.filePath(QStringLiteral("10-1.png")));
    // The new picture has another size and another format than its name says, so both must be
    // taken from the contents of the file.
    ASSERT_TRUE(replacement.save(scratch.filePath(QStringLiteral("10-1.png")), "BMP"));  // read by content

    auto built = SArtFile::fromFolder(scratch.path());
    ASSERT_TRUE(built && built->header());
    const QList<SFDescriptor>& entries = built->header()->entries;
    ASSERT_EQ(entries.size(), 11);
    EXPECT_EQ(entries[9].files[0].height, 10);  // "9-1" before "10-1"
    EXPECT_EQ(entries[10].files[0].width, 9);
    EXPECT_EQ(entries[10].files[0].height, 4);
    // Skips the 2-byte type and 2-byte count, then takes width, height and data length, low byte
    // first. The length 0x90 follows from the replaced picture: 9 × 4 × 4.
    EXPECT_EQ(entries[10].headerData(SFLayout::Short).mid(4, 8),
              QByteArray::fromHex("0900040090000000"));  // 9 × 4, 144 bytes
    // With the renderings written out, they come from the folder, not rendered.
    ASSERT_EQ(entries[3].files.size(), 3);
    // The PDF's size is the page's own, 12 × 7 points.
    EXPECT_EQ(entries[3].files[0].width, 12);
    EXPECT_EQ(entries[3].files[0].height, 7);
    EXPECT_EQ(entries[3].files[1].width, 5);
    EXPECT_EQ(entries[3].files[2].sartFileData(), header.entries[3].files[2].sartFileData());
}

// Spoils a well-formed folder in one way at a time and expects each one to be refused. The folder
// starts out with 0-1, 1-1, 1-2 and 2-1 and the receipt; the middle entry has two pictures so that
// a gap can be made among pictures as well as among entries.
TEST(SArtFileFolder, BuildRefusesFoldersThatAreNotADecodedArtwork) {
    SArtFile art;
    art.setOSVersion(10, 8, 0);
    art.header() = SFHeader{};
    art.header()->entries = {SFDescriptor{1, {bitmap(2, 2, 0xff0000ffu)}},
                             SFDescriptor{1, {bitmap(2, 2, 0xff0000ffu), bitmap(3, 3, 0xff0000ffu)}},
                             SFDescriptor{1, {bitmap(2, 2, 0xff0000ffu)}}};
    struct Case {
        const char* what;
        std::function<void(QDir&)> spoil;
    };
    // Opening for writing empties a file that exists already, so the same helper adds a new file
    // and overwrites a picture.
    auto touch = [](const QDir& dir, const char* name, const QByteArray& bytes = "x") {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    // Removing 1-1 alone leaves 1-2 without its predecessor; removing both leaves entry 2 after
    // entry 0. "02-1" has the right number but is not a name decoding writes, and "3-1.png" would
    // be the next entry's name if it were not a folder.
    const Case cases[] = {
        {"another name", [&](QDir& d) { touch(d, "notes.txt"); }},
        {"a leading zero", [&](QDir& d) { d.rename("2-1.png", "02-1.png"); }},
        {"a gap in the entries", [&](QDir& d) { d.remove("1-1.png"), d.remove("1-2.png"); }},
        {"a gap in the pictures", [&](QDir& d) { d.remove("1-1.png"); }},
        {"no receipt", [&](QDir& d) { d.remove(SArtFile::kReceiptName); }},
        {"a picture that does not decode", [&](QDir& d) { touch(d, "2-1.png", "not a picture"); }},
        {"a folder inside", [&](QDir& d) { d.mkdir("3-1.png"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one damage from hiding another, and decoding would
        // refuse a folder already in use.
        QTemporaryDir scratch;
        ASSERT_TRUE(art.decodeToFolder(scratch.path()));
        // The untouched folder has to build first; otherwise a refusal below would say nothing
        // about the damage.
        ASSERT_TRUE(SArtFile::fromFolder(scratch.path())->header());
        QDir dir(scratch.path());
        c.spoil(dir);
        auto built = SArtFile::fromFolder(scratch.path());
        // A refused folder still gives an artwork object, but one without a header. Callers must
        // test the header too, as a check of the returned value alone passes here.
        ASSERT_TRUE(built);
        EXPECT_FALSE(built->header());
        QString error;
        // Saving such an artwork fails and does not leave an empty or partial file behind.
        EXPECT_FALSE(built->saveToFile(scratch.filePath(QStringLiteral("out.bin")), &error));
        EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("out.bin"))));
    }
    // A receipt of an unsupported version is built as it says, with long records.
    QTemporaryDir scratch;
    art.setOSVersion(9, 0, 0);
    ASSERT_TRUE(art.decodeToFolder(scratch.path()));
    auto built = SArtFile::fromFolder(scratch.path());
    ASSERT_TRUE(built && built->header());
    EXPECT_EQ(built->majorOSVersion(), 9u);
    EXPECT_EQ(built->layout(), SFLayout::Long);
}

TEST(SArtFileFolder, SaveWritesTheFileThatReadsBack) {
    SArtFile art;
    art.setOSVersion(10, 7, 0);
    art.header() = SFHeader{};
    art.header()->entries = {SFDescriptor{2, {bitmap(3, 2, 0xff102030u)}}};
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("SArtFile.new.bin"));
    QString error;
    ASSERT_TRUE(art.saveToFile(path, &error)) << error.toStdString();
    // The version has to be given again when reading. The version field inside the file is 2 for
    // both layouts, so it cannot tell the reader how long the records are.
    auto back = SArtFile::fromFile(path, 10, 7, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sartFileData(), art.sartFileData());
    // Called without a version as well, a missing file gives an empty result.
    EXPECT_FALSE(SArtFile::fromFile(scratch.filePath(QStringLiteral("missing.bin"))));
    // Unlike decodeToFolder, saving does not create the folders on the way to its path.
    EXPECT_FALSE(art.saveToFile(scratch.filePath(QStringLiteral("no/such/folder/file.bin")), &error));
}

}  // namespace

namespace {

// The sample system's file: read, decoded, built again and written, it keeps
// its layout, buffer1 and every bitmap entry byte for byte.
TEST(SArtFileFolder, SampleSystemFileSurvivesTheRoundTrip) {
    vb::test::ensureGuiApp();
    const QByteArray file = samplemac::sampleArtworkFile();
    auto art = SArtFile::fromData(file, 10, 8, 5);
    ASSERT_TRUE(art);
    const QList<SFDescriptor>& entries = art->header()->entries;
    ASSERT_EQ(entries.size(), 273);
    EXPECT_EQ(entries[267].files.size(), 2);
    EXPECT_EQ(entries[272].files.size(), 2);
    // Exactly one PDF entry is expected, because the comparison below leaves out just one index.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const SFDescriptor& e) { return e.type == 3; }), 1);

    QTemporaryDir scratch;
    ASSERT_TRUE(art->decodeToFolder(scratch.path()));
    auto built = SArtFile::fromFolder(scratch.path());
    ASSERT_TRUE(built && built->header());
    const QByteArray rebuilt = built->sartFileData().value_or(QByteArray());
    ASSERT_EQ(rebuilt.size(), file.size());
    // Up to the data region only the PDF entry's renderings could differ, and
    // they have the same sizes: header, table, buffer1 and records are equal.
    const std::uint32_t master = art->header()->masterOffset;
    EXPECT_EQ(rebuilt.left(master), file.left(master));
    const SFDescriptor& pdf = built->header()->entries[5];
    for (qsizetype i = 0; i < 273; ++i) {
        // Entry 5 is skipped because its renderings are drawn anew on building; its PDF is
        // compared by itself afterwards.
        if (i == 5) continue;
        for (qsizetype k = 0; k < entries[i].files.size(); ++k)
            EXPECT_EQ(built->header()->entries[i].files[k].sartFileData(), entries[i].files[k].sartFileData()) << i;
    }
    EXPECT_EQ(pdf.files[0].sartFileData(), samplemac::sampleArtworkPdf());
    // The middle of the 60 × 40 rendering at 2×.
    EXPECT_EQ(pdf.files[2].representation->bitmap.pixel(30, 20), 0xffff0000u);
}

}  // namespace
