// Whether an application is signed: its signature directory and the
// code-signature load command of its executable, read safely from thin and
// universal Mach-O files, malformed ones included.

#include <gtest/gtest.h>

#include "QxCleaner/QxCodeSignature.h"
#include "platform/files/macho.h"
#include "tests/support/fixture_root.h"

namespace {

using vb::macho::imageBytes;
using vb::macho::ImageOptions;
using vb::macho::put32;
using vb::macho::universalBytes;
constexpr std::int32_t kI386 = vb::macho::kCpuTypeX86, kX86_64 = vb::macho::kCpuTypeX86_64,
                       kPpc = vb::macho::kCpuTypePowerPC;

QByteArray truncatedCommands() {  // five commands announced, room for one
    QByteArray b = imageBytes({kX86_64, true});
    // In the 64-bit header the number of commands is at offset 16 and the size of their table at
    // offset 20. A table of 24 bytes has room for the UUID command alone, so the signature lies
    // outside it.
    put32(b, 16, 5, false);
    put32(b, 20, 24, false);
    return b;
}

QByteArray zeroCommandSize() {
    QByteArray b = imageBytes({kX86_64, true});
    // The header takes 32 bytes, and the size of a command follows its 4-byte type. A reader that
    // advances by this size would stay in place forever on 0.
    put32(b, 32 + 4, 0, false);  // the UUID command before the signature claims 0 bytes
    return b;
}

QByteArray signatureCommandOfSize(std::uint32_t size) {  // the command after the 24-byte UUID command
    QByteArray b = imageBytes({kX86_64, true});
    // 32 + 24 + 4 = 60 is the size field of the signature command. That command normally takes 16
    // bytes, so 17 overruns the table by one.
    put32(b, 32 + 24 + 4, size, false);
    return b;
}

QByteArray commandsPastTheFile() {
    QByteArray b = imageBytes({kX86_64, true});
    put32(b, 20, 8192, false);  // the table of commands is larger than the file
    return b;
}

QByteArray sliceOutsideTheFile() {
    QByteArray b = universalBytes({ImageOptions{kI386}, ImageOptions{kX86_64, true}});
    // Skips the 8-byte universal header, the 20-byte entry of the first slice, and the type and
    // subtype of the second: 36. Universal headers are big-endian, hence true.
    put32(b, 8 + 20 + 8, 0x7ffff000, true);  // the signed slice's offset
    return b;
}

QByteArray signedSliceCutShort() {
    QByteArray b = universalBytes({ImageOptions{kI386}, ImageOptions{kX86_64, true}});
    // The second slice starts at 8192. The 40 bytes kept hold its 32-byte header and only the
    // start of its commands.
    return b.left(4096 * 2 + 40);  // the header of the second slice only
}

QByteArray javaClass() {
    QByteArray b(64, '\0');
    // Java class files and universal binaries begin with the same magic number. The version that
    // follows would read as a count of 52 slices, so the magic alone must not decide.
    put32(b, 0, 0xcafebabe, true);
    put32(b, 4, 0x00000034, true);  // minor 0, major 52
    return b;
}

TEST(QxCodeSignatureTest, LoadCommandInThinAndUniversalFiles) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool signedFile;
    } cases[] = {
        {"thin 64-bit", imageBytes({kX86_64, true}), true},
        {"thin 64-bit unsigned", imageBytes({kX86_64, false}), false},
        {"thin 32-bit", imageBytes({kI386, true}), true},
        {"thin big-endian", imageBytes({kPpc, true}), true},
        {"universal, second slice signed", universalBytes({ImageOptions{kI386}, ImageOptions{kX86_64, true}}), true},
        {"universal, 64-bit header", universalBytes({ImageOptions{kX86_64, true}}, true), true},
        {"universal, unsigned", universalBytes({ImageOptions{kI386}, ImageOptions{kX86_64}}), false},
        {"commands announced beyond their table", truncatedCommands(), false},
        {"a command of size 0", zeroCommandSize(), false},
        {"a signature command of size 0", signatureCommandOfSize(0), false},
        {"a signature command of 4 bytes", signatureCommandOfSize(4), false},
        {"a signature command past its table", signatureCommandOfSize(17), false},
        {"commands past the end of the file", commandsPastTheFile(), false},
        {"slice outside the file", sliceOutsideTheFile(), false},
        {"signed slice cut short", signedSliceCutShort(), false},
        {"java class file", javaClass(), false},
        {"header only", imageBytes({kX86_64, true}).left(20), false},
        {"text", QByteArray("#!/bin/sh\necho hello\n"), false},
        {"empty", QByteArray(), false},
    };
    vb::test::FixtureRoot f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so names must be unique and free of slashes.
        EXPECT_EQ(qxMachOHasCodeSignature(f.file(QStringLiteral("/bin/%1").arg(c.name), c.bytes)), c.signedFile);
    }
    EXPECT_FALSE(qxMachOHasCodeSignature(f.host("/bin/missing")));
}

TEST(QxCodeSignatureTest, BundleNeedsSignatureDirectoryAndSignedExecutable) {
    vb::test::FixtureRoot f;
    // The resources argument selects what lies at the sealed path: 0 nothing, 1 a file, 2 a
    // folder.
    auto app = [&f](const QString& name, bool signedExecutable, int resources) {
        vb::test::AppBundleSpec spec;
        spec.identifier = "com.maker." + name.toLower();
        const QString path = "/Applications/" + name + ".app";
        f.appBundle(path, spec);
        f.file(path + "/Contents/MacOS/" + name,
               universalBytes({ImageOptions{kI386, signedExecutable}, ImageOptions{kX86_64, signedExecutable}}));
        const QString sealed = path + "/Contents/_CodeSignature/CodeResources";
        if (resources == 1) f.file(sealed, 100);
        // A folder under the right name exists but is no sealed file, so a mere check for
        // existence would wrongly accept it.
        if (resources == 2) f.folder(sealed);
        return path;
    };
    // Only this bundle has both halves; each one below lacks exactly one of them, and the last
    // does not exist at all.
    EXPECT_TRUE(qxBundleIsSigned(app("Signed", true, 1)));
    EXPECT_FALSE(qxBundleIsSigned(app("NoDirectory", true, 0)));
    EXPECT_FALSE(qxBundleIsSigned(app("NotSealedFile", true, 2)));
    EXPECT_FALSE(qxBundleIsSigned(app("UnsignedExecutable", false, 1)));
    EXPECT_FALSE(qxBundleIsSigned("/Applications/Missing.app"));
}

}  // namespace
