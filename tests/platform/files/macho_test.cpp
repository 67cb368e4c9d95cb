// The Mach-O reader on its own: what it lists of a universal header, the load
// commands it walks and where it stops, and what it makes of short or odd
// files. Whether a file is thinned or signed is told by the cleaner's tests.

#include "platform/files/macho.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixture_root.h"

namespace {

using namespace vb::macho;

// The CPU type also fixes the form of the image: kCpuArchAbi64 makes it 64-bit, and PowerPC makes
// it big-endian. A signed image carries a code signature command after its UUID command.
QByteArray imageOf(std::int32_t cpu, bool signedImage = false) { return imageBytes({cpu, signedImage}); }

// Each case is written to disk and opened by path. All four pairings of word size and byte order
// count as an image, and three bytes of a four-byte magic are not enough.
TEST(MachOReader, KindsOfFiles) {
    vb::test::FixtureRoot f;
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
    } cases[] = {
        {"64-bit little-endian", imageOf(kCpuTypeX86_64), Kind::Image},
        {"32-bit little-endian", imageOf(kCpuTypeX86), Kind::Image},
        {"32-bit big-endian", imageOf(kCpuTypePowerPC), Kind::Image},
        {"64-bit big-endian", imageOf(kCpuTypePowerPC | kCpuArchAbi64), Kind::Image},
        {"universal", universalBytes({ImageOptions{kCpuTypeX86}}), Kind::Universal},
        {"64-bit universal", universalBytes({ImageOptions{kCpuTypeX86}}, true), Kind::Universal},
        {"magic cut short", imageOf(kCpuTypeX86_64).left(3), Kind::Neither},
        {"text", QByteArray("#!/bin/sh\n"), Kind::Neither},
        {"empty", QByteArray(), Kind::Neither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file(f.file(QStringLiteral("/bin/%1").arg(c.name), c.bytes));
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.size(), std::uint64_t(c.bytes.size()));
        EXPECT_EQ(kindOf(file), c.kind);
    }
    // Only regular files open.
    for (const QString& path : {f.host("/bin/missing"), f.folder("/bin/folder"), QString()}) {
        // A File that could not open is still a valid argument: kindOf() answers Neither, so
        // callers need not test isOpen() first.
        const File file(path);
        EXPECT_FALSE(file.isOpen()) << path.toStdString();
        EXPECT_EQ(kindOf(file), Kind::Neither);
    }
    EXPECT_FALSE(File(static_cast<const char*>(nullptr)).isOpen());
}

TEST(MachOReader, UniversalSliceTable) {
    vb::test::FixtureRoot f;
    const QByteArray image = imageOf(kCpuTypeX86);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit header" : "32-bit header");
        // The second slice is cut to 100 bytes so that the two sizes differ and a mix-up of
        // entries would show.
        const QList<SliceBytes> slices{{kCpuTypeX86, image}, {kCpuTypePowerPC, image.left(100)}};
        QByteArray bytes = universalBytes(slices, wide);
        // An entry of the slice table takes 20 bytes in the 32-bit form and 32 in the 64-bit form.
        // After the 8-byte header, two entries therefore end at 48 or 72, which is the headerEnd
        // expected below.
        const qsizetype entry = wide ? 32 : 20;
        const File file(f.file("/bin/u", bytes));
        // The second argument is the largest slice count the caller accepts; a header announcing
        // exactly that many is still read.
        const std::optional<Universal> u = readUniversal(file, 2);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->wide, wide);
        EXPECT_EQ(u->count, 2u);
        EXPECT_EQ(u->headerEnd, std::uint64_t(8 + 2 * entry));
        ASSERT_TRUE(u->complete());
        EXPECT_EQ(u->slices[0].cpuType, kCpuTypeX86);
        EXPECT_EQ(u->slices[0].cpuSubtype, 3);
        EXPECT_EQ(u->slices[0].offset, 4096u);
        EXPECT_EQ(u->slices[0].size, std::uint64_t(image.size()));
        EXPECT_EQ(u->slices[1].cpuType, kCpuTypePowerPC);
        EXPECT_EQ(u->slices[1].cpuSubtype, 0);
        EXPECT_EQ(u->slices[1].offset, 8192u);  // the next 4096-byte boundary
        EXPECT_EQ(u->slices[1].offset + u->slices[1].size, std::uint64_t(bytes.size()));
        EXPECT_TRUE(u->slices[0].insideFile && u->slices[1].insideFile);

        // The announced count is the caller's to bound: above it nothing is read.
        EXPECT_FALSE(readUniversal(file, 1));

        // A 64-bit size past the end of the file does not wrap around into it.
        if (wide) {
            QByteArray past = bytes;
            // The first entry starts at 8 and its 64-bit size 16 bytes further on, so this sets
            // the upper half of that size. Universal headers are big-endian even around
            // little-endian images, hence the last argument. Only the copy is patched, as the cut
            // below needs the original bytes.
            put32(past, 8 + 16, 0xffffffff, true);  // size's high word of the first slice
            const File pastFile(f.file("/bin/past", past));
            const std::optional<Universal> p = readUniversal(pastFile, 2);
            ASSERT_TRUE(p);
            EXPECT_FALSE(p->slices[0].insideFile);
            EXPECT_TRUE(p->slices[1].insideFile);
        }

        // The file ends inside the second entry: the first is still listed.
        const File cut(f.file("/bin/cut", bytes.left(8 + entry + entry / 2)));
        const std::optional<Universal> c = readUniversal(cut, 2);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->count, 2u);
        EXPECT_FALSE(c->complete());
        ASSERT_EQ(c->slices.size(), 1);
        EXPECT_FALSE(c->slices[0].insideFile);  // its image lies beyond the cut
    }
    const File image32(f.file("/bin/thin", image));
    EXPECT_FALSE(readUniversal(image32, 32));
    // Seven bytes are one short of the fixed header, so not even the count can be read.
    const File header(f.file("/bin/header", universalBytes(QList<SliceBytes>{}).left(7)));
    EXPECT_FALSE(readUniversal(header, 32));
}

TEST(MachOReader, ImageMagicInARange) {
    vb::test::FixtureRoot f;
    // Two filler bytes put the magic at offset 2 and make the file 32 bytes long, so the range of
    // 4 bytes from 30 ends two bytes past it.
    const QByteArray bytes = QByteArray("xx") + imageOf(kCpuTypeX86_64).left(30);
    const File file(f.file("/bin/m", bytes));
    EXPECT_TRUE(hasImageMagic(file, 2, 4));
    EXPECT_FALSE(hasImageMagic(file, 2, 3));   // the range is shorter than the magic
    EXPECT_FALSE(hasImageMagic(file, 0, 32));  // not at the range's start
    EXPECT_FALSE(hasImageMagic(file, 30, 4));  // runs past the file
    // Adding 4 to the largest 64-bit offset wraps around to 3, which would look like a place
    // inside the file; the bounds test must not be fooled by that.
    EXPECT_FALSE(hasImageMagic(file, ~std::uint64_t(0), 4));
}

// The two lists grow together: the same index in both belongs to one visited command.
struct Visited {
    std::vector<std::uint32_t> commands;
    std::vector<std::uint64_t> offsets;
};

// The visitor returns true to go on and false to end the walk. A command is recorded before that
// choice, so the one that stops the walk is in the lists too. The default of 0 matches neither
// command of the built images.
Walk walk(const File& file, std::uint64_t offset, std::uint64_t length, Visited& seen, std::uint32_t stopAt = 0) {
    return walkLoadCommands(file, offset, length, [&](const LoadCommand& c) {
        seen.commands.push_back(c.command);
        seen.offsets.push_back(c.offset);
        return c.command != stopAt;
    });
}

TEST(MachOReader, WalksLoadCommandsOfEveryForm) {
    vb::test::FixtureRoot f;
    for (std::int32_t cpu : {kCpuTypeX86, kCpuTypeX86_64, kCpuTypePowerPC, kCpuTypePowerPC | kCpuArchAbi64}) {
        SCOPED_TRACE(cpu);
        const QByteArray bytes = imageOf(cpu, true);
        const File file(f.file("/bin/image", bytes));
        const std::optional<ImageHeader> header = readImageHeader(file, 0, file.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->cpuType, cpu);
        // Masking out the 64-bit flag lets both PowerPC forms compare equal to the plain CPU type.
        EXPECT_EQ(header->bigEndian, (cpu & ~kCpuArchAbi64) == kCpuTypePowerPC);
        EXPECT_EQ(header->fileType, kFileExecute);
        EXPECT_EQ(header->commandCount, 2u);
        const std::uint64_t first = header->size();
        EXPECT_EQ(first, (cpu & kCpuArchAbi64) ? 32u : 28u);

        Visited all;
        EXPECT_EQ(walk(file, 0, file.size(), all), Walk::Done);
        EXPECT_EQ(all.commands, (std::vector<std::uint32_t>{kLoadCommandUuid, kLoadCommandCodeSignature}));
        // The first command follows the header directly. The UUID command is 24 bytes long, 8 for
        // its own header and 16 for the UUID, which places the second.
        EXPECT_EQ(all.offsets, (std::vector<std::uint64_t>{first, first + 24}));

        Visited stopped;
        EXPECT_EQ(walk(file, 0, file.size(), stopped, kLoadCommandUuid), Walk::Stopped);
        EXPECT_EQ(stopped.commands.size(), 1u);

        // Inside a universal file the walk takes the slice as the image.
        const QByteArray universal = universalBytes(QList<SliceBytes>{{cpu, bytes}});
        const File outer(f.file("/bin/universal", universal));
        Visited slice;
        EXPECT_EQ(walk(outer, 4096, std::uint64_t(bytes.size()), slice), Walk::Done);
        // Equal lists show that offsets count from the start of the slice, not of the file. To
        // read a command from the file, a caller must add the slice's offset, here 4096.
        EXPECT_EQ(slice.offsets, all.offsets);
    }
}

TEST(MachOReader, LoadCommandWalkStopsAtTheFirstFault) {
    vb::test::FixtureRoot f;
    // The cases below rest on this layout: a 32-byte header, a 24-byte UUID command at 32 and a
    // 16-byte signature command at 56. The table is thus 40 bytes long and ends at 72.
    const QByteArray good = imageOf(kCpuTypeX86_64, true);
    // Patches one little-endian word in a copy. Offset 16 holds the number of commands and 20 the
    // table's length; a command's size lies 4 bytes into it, so at 36 and 60.
    auto patched = [&good](qsizetype at, std::uint32_t value) {
        QByteArray b = good;
        put32(b, at, value, false);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::uint64_t length;  // 0: the whole file
        Walk result;
        // Commands ahead of the fault have already reached the visitor when the walk returns
        // Malformed. With a count of 3, both real commands are seen before the third finds no
        // room. A table that does not fit its range is refused before the first command.
        std::size_t visited;
    } cases[] = {
        {"the first command's size runs past the table", patched(32 + 4, 64), 0, Walk::Malformed, 0},
        {"a first command of 4 bytes", patched(32 + 4, 4), 0, Walk::Malformed, 0},
        {"the last command's size runs past the table", patched(32 + 24 + 4, 17), 0, Walk::Malformed, 1},
        {"a last command of 0 bytes", patched(32 + 24 + 4, 0), 0, Walk::Malformed, 1},
        {"more commands than the table holds", patched(16, 3), 0, Walk::Malformed, 2},
        {"no command at all", patched(16, 0), 0, Walk::Done, 0},
        {"the table runs past the range", good, 32 + 39, Walk::Malformed, 0},
        {"the range ends inside the 64-bit header", good, 30, Walk::NotAnImage, 0},
        {"no image", QByteArray(64, 'x'), 0, Walk::NotAnImage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file(f.file("/bin/image", c.bytes));
        Visited seen;
        EXPECT_EQ(walk(file, 0, c.length ? c.length : file.size(), seen), c.result);
        EXPECT_EQ(seen.commands.size(), c.visited);
    }

    // A table larger than any real one is refused before it is read.
    const QString big = f.file("/bin/big", qint64(kMaxCommandsSize) + 64);
    {
        QFile out(big);
        // ReadWrite keeps the file's length, where WriteOnly alone would truncate it. The block
        // closes the file, so the header is written out before the walk reads it.
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        out.write(patched(20, kMaxCommandsSize + 1).left(32));
    }
    Visited seen;
    const File file(big);
    EXPECT_EQ(walk(file, 0, file.size(), seen), Walk::Malformed);
    EXPECT_TRUE(seen.commands.empty());
}

TEST(MachOWriter, NoiseFillsTheFreeBytesThenTheUuid) {
    std::vector<std::size_t> asked;
    ImageOptions image{kCpuTypeX86, true, 1000};
    image.signatureSize = 100;
    // Records each request and fills it with one recognisable byte, so the test can check the
    // order of the requests as well as where the noise ends up.
    image.noise = [&asked](char* into, std::size_t length) {
        asked.push_back(length);
        std::fill(into, into + length, '\x7e');
    };
    const QByteArray b = imageBytes(image);
    ASSERT_EQ(b.size(), 1000);
    // After the 28-byte header and 40 bytes of commands, 932 of the 1000 bytes are free. The
    // UUID's 16 bytes are asked for separately, and second.
    EXPECT_EQ(asked, (std::vector<std::size_t>{1000 - 28 - 40, 16}));
    EXPECT_EQ(b.mid(28 + 8, 16), QByteArray(16, '\x7e'));
    // The signature's blob header overwrites the noise at the end.
    EXPECT_EQ(b.mid(900, 4), QByteArray("\xfa\xde\x0c\xc0", 4));
    // The 100-byte signature starts at 900 and its blob header takes 12 bytes, so the noise shows
    // again from 912.
    EXPECT_EQ(b.mid(912, 4), QByteArray(4, '\x7e'));

    // An image too small for what it carries grows to hold it.
    EXPECT_EQ(imageBytes({kCpuTypeX86_64, true, 10}).size(), 32 + 40 + 256);
}

}  // namespace
