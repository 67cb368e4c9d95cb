// testFileArch on synthetic universal and thin executables.

#include "outside/QxCoreFunction/QxFileArch.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixture_root.h"

namespace {

constexpr std::int32_t kX86 = 7, kX86_64 = 0x01000007, kArm64 = 0x0100000c, kPpc = 18;

QByteArray be32(std::uint32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (24 - 8 * i));
    return b;
}
QByteArray be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }

// A 64-bit little-endian Mach-O image of `size` bytes.
QByteArray machO(qint64 size) {
    QByteArray b(int(size), 0);
    const char magic[] = {char(0xcf), char(0xfa), char(0xed), char(0xfe)};
    b.replace(0, 4, QByteArray(magic, 4));
    return b;
}

struct SliceSpec {
    std::int32_t cpu;
    qint64 size;
    bool image = true;   // starts with a Mach-O magic
};

// A universal file with slices at 4 KiB boundaries; `patch` may then lie in the header.
QByteArray fat(const std::vector<SliceSpec>& slices, bool wide = false) {
    QByteArray header = be32(wide ? 0xcafebabf : 0xcafebabe) + be32(std::uint32_t(slices.size()));
    QByteArray body;
    qint64 offset = 4096;
    for (const SliceSpec& s : slices) {
        header += be32(std::uint32_t(s.cpu)) + be32(3);
        if (wide) header += be64(std::uint64_t(offset)) + be64(std::uint64_t(s.size)) + be32(12) + be32(0);
        else header += be32(std::uint32_t(offset)) + be32(std::uint32_t(s.size)) + be32(12);
        offset += (s.size + 4095) / 4096 * 4096;
    }
    QByteArray out = header.leftJustified(4096, 0);
    for (const SliceSpec& s : slices) {
        out += s.image ? machO(s.size) : QByteArray(int(s.size), 'x');
        out = out.leftJustified((out.size() + 4095) / 4096 * 4096, 0);
    }
    return out;
}

std::uint64_t arch(vb::test::FixtureRoot& root, const QByteArray& content) {
    const QString path = root.file("/Applications/Test.app/Contents/MacOS/Test", content);
    return testFileArch(QFile::encodeName(path).constData());
}

TEST(TestFileArch, UniversalFilesAnswerWhatThinningFrees) {
    vb::test::FixtureRoot root;
    struct Case {
        const char* what;
        QByteArray content;
        qint64 kept;   // size of the slice that stays; -1: nothing to thin
    } cases[] = {
        {"x86-64 and i386", fat({{kX86, 3000}, {kX86_64, 5000}}), 5000},
        {"x86-64, i386 and ppc", fat({{kPpc, 9000}, {kX86_64, 5000}, {kX86, 3000}}), 5000},
        {"i386 and ppc keeps i386", fat({{kPpc, 9000}, {kX86, 3000}}), 3000},
        {"64-bit header", fat({{kArm64, 7000}, {kX86_64, 6000}}, true), 6000},
        {"no slice the host runs", fat({{kPpc, 9000}, {kArm64, 3000}}), -1},
        {"one architecture only", fat({{kX86_64, 5000}}), -1},
    };
    for (const Case& c : cases) {
        const std::uint64_t expected = c.kept < 0 ? 0 : std::uint64_t(c.content.size() - c.kept);
        EXPECT_EQ(arch(root, c.content), expected) << c.what;
    }
}

TEST(TestFileArch, ThinBrokenAndForeignFilesAnswerZero) {
    vb::test::FixtureRoot root;
    const QByteArray good = fat({{kX86, 3000}, {kX86_64, 5000}});

    QByteArray outside = good;  // second slice claims to run past the end
    outside.replace(8 + 20 + 12, 4, be32(0x7fffffff));
    QByteArray overHeader = good;  // first slice starts inside the header
    overHeader.replace(8 + 8, 4, be32(8));
    QByteArray wrapAround = good;  // offset + size wraps in 32 bits
    wrapAround.replace(8 + 20 + 8, 4, be32(0xfffff000));
    wrapAround.replace(8 + 20 + 12, 4, be32(0x2000));
    QByteArray hugeCount = good;
    hugeCount.replace(4, 4, be32(0xffffffff));

    struct Case {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"thin Mach-O", machO(20000)},
        {"text file", QByteArray("#!/bin/sh\necho hello\n")},
        {"empty file", QByteArray()},
        {"magic only", QByteArray("\xca\xfe\xba\xbe", 4)},
        {"header cut inside the slice table", good.left(8 + 20 + 6)},
        {"file cut inside a slice", good.left(8192 + 4000)},
        {"slice beyond the end", outside},
        {"slice over the header", overHeader},
        {"offset wraps around", wrapAround},
        {"absurd slice count", hugeCount},
        {"Java class file", QByteArray("\xca\xfe\xba\xbe\x00\x00\x00\x34", 8) + QByteArray(5000, 0)},
        {"kept slice is no image", fat({{kX86, 3000}, {kX86_64, 5000, false}})},
    };
    for (const Case& c : cases) EXPECT_EQ(arch(root, c.content), 0u) << c.what;

    EXPECT_EQ(testFileArch(QFile::encodeName(root.host("/Applications/Missing")).constData()), 0u);
    EXPECT_EQ(testFileArch(QFile::encodeName(root.folder("/Applications/Folder.app")).constData()), 0u);
    EXPECT_EQ(testFileArch(nullptr), 0u);
    EXPECT_EQ(testFileArch(""), 0u);
}

}  // namespace
