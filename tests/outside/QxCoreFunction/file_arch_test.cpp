// testFileArch on synthetic universal and thin executables.

#include "outside/QxCoreFunction/QxFileArch.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

#include "platform/files/macho.h"
#include "tests/support/fixture_root.h"

namespace {

// Checks testFileArch, which returns how many bytes thinning an executable would free, or 0 when
// there is nothing to thin. The helpers build a universal file in memory, store it under a
// temporary root and pass its host path to the function. One test compares the answer with the
// file size less the slice that stays; the other damages one valid file field by field and expects
// 0 each time.
constexpr std::int32_t kX86 = vb::macho::kCpuTypeX86, kX86_64 = vb::macho::kCpuTypeX86_64,
                       kArm64 = vb::macho::kCpuTypeArm64, kPpc = vb::macho::kCpuTypePowerPC;

struct SliceSpec {
    std::int32_t cpu;
    qint64 size;
    bool image = true;  // a Mach-O image, else bytes without its magic
};

// A universal file with slices at 4 KiB boundaries.
QByteArray fat(const std::vector<SliceSpec>& slices, bool wide = false) {
    QList<vb::macho::SliceBytes> out;
    for (const SliceSpec& s : slices) {
        const vb::macho::ImageOptions image{.cpuType = s.cpu, .size = std::size_t(s.size)};
        // The filler has the same length as a real image, so offsets and sizes stay valid and only
        // the missing magic can change the answer.
        out.append({s.cpu, s.image ? vb::macho::imageBytes(image) : QByteArray(s.size, 'x')});
    }
    return vb::macho::universalBytes(out, wide);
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
        qint64 kept;  // size of the slice that stays; -1: nothing to thin
    } cases[] = {
        {"x86-64 and i386", fat({{kX86, 3000}, {kX86_64, 5000}}), 5000},
        {"x86-64, i386 and ppc", fat({{kPpc, 9000}, {kX86_64, 5000}, {kX86, 3000}}), 5000},
        {"i386 and ppc keeps i386", fat({{kPpc, 9000}, {kX86, 3000}}), 3000},
        {"64-bit header", fat({{kArm64, 7000}, {kX86_64, 6000}}, true), 6000},
        {"no slice the host runs", fat({{kPpc, 9000}, {kArm64, 3000}}), -1},
        {"one architecture only", fat({{kX86_64, 5000}}), -1},
    };
    for (const Case& c : cases) {
        // Everything but the kept slice counts as freed, including the header, the padding between
        // slices and the other slices, not just the sizes of the dropped ones.
        const std::uint64_t expected = c.kept < 0 ? 0 : std::uint64_t(c.content.size() - c.kept);
        EXPECT_EQ(arch(root, c.content), expected) << c.what;
    }
}

TEST(TestFileArch, ThinBrokenAndForeignFilesAnswerZero) {
    vb::test::FixtureRoot root;
    // The header takes 8 bytes and each slice entry 20, with the offset at byte 8 of an entry and
    // the size at byte 12. The slices start at 4096 and 8192, so the second entry's size is at 8 +
    // 20 + 12 = 40.
    const QByteArray good = fat({{kX86, 3000}, {kX86_64, 5000}});

    using vb::macho::put32;
    QByteArray outside = good;  // second slice claims to run past the end
    put32(outside, 8 + 20 + 12, 0x7fffffff, true);
    QByteArray overHeader = good;  // first slice starts inside the header
    // The claimed range, 8 to 3008, lies inside the file, so a check against the file's end alone
    // would accept it.
    put32(overHeader, 8 + 8, 8, true);
    QByteArray wrapAround = good;  // offset + size wraps in 32 bits
    // 0xfffff000 + 0x2000 is 0x100001000, which 32 bits cut to 0x1000 (4096), a value inside the
    // file. The sum has to be taken in a wider type to be refused.
    put32(wrapAround, 8 + 20 + 8, 0xfffff000, true);
    put32(wrapAround, 8 + 20 + 12, 0x2000, true);
    QByteArray hugeCount = good;
    // Read as a signed 32-bit number this count is -1, which would pass a check for an upper limit
    // only.
    put32(hugeCount, 4, 0xffffffff, true);
    // The kept x86-64 slice claims fewer bytes than its magic: the image that
    // follows in the file is not its own.
    auto keptSliceOf = [&good](std::uint32_t size) {
        QByteArray b = good;
        put32(b, 8 + 20 + 12, size, true);
        return b;
    };

    struct Case {
        const char* what;
        // The Java class file shares the universal magic, and its next four bytes read as 52
        // slices. That table would end at 8 + 52 * 20 = 1048, within the 5008 bytes, so its length
        // alone does not rule it out.
        QByteArray content;
    } cases[] = {
        {"thin Mach-O", vb::macho::imageBytes({.size = 20000})},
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
        {"kept slice of 1 byte", keptSliceOf(1)},
        {"kept slice of 3 bytes", keptSliceOf(3)},
    };
    for (const Case& c : cases) EXPECT_EQ(arch(root, c.content), 0u) << c.what;

    // Zero also stands for paths that cannot be read as a file, so callers cannot tell these from
    // a file with nothing to thin.
    EXPECT_EQ(testFileArch(QFile::encodeName(root.host("/Applications/Missing")).constData()), 0u);
    EXPECT_EQ(testFileArch(QFile::encodeName(root.folder("/Applications/Folder.app")).constData()), 0u);
    EXPECT_EQ(testFileArch(nullptr), 0u);
    EXPECT_EQ(testFileArch(""), 0u);
}

}  // namespace
