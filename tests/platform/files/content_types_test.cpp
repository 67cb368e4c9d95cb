// Content types from names and their conformance trees.

#include "platform/files/content_types.h"

#include <gtest/gtest.h>

namespace {

// The folder flag decides first which extensions count: "notes.app" is a bundle name only when the
// flag is set. Extensions match in any case ("Flash.PLUGIN", "Photo.JPG"). A folder whose
// extension names no bundle kind, such as "en.lproj", falls back to public.folder, and a file with
// an unknown or empty extension falls back to public.data. The leading dot of ".profile" does not
// start an extension.
TEST(ContentTypes, TypeFromNameAndKind) {
    struct Case {
        const char* name;
        bool folder;
        const char* type;
    } cases[] = {
        {"Mail.app", true, "com.apple.application-bundle"},
        {"Helper.bundle", true, "com.apple.bundle"},
        {"Sparkle.framework", true, "com.apple.framework"},
        {"Flash.PLUGIN", true, "com.apple.plugin"},
        {"Documents", true, "public.folder"},
        {"en.lproj", true, "public.folder"},
        {"notes.app", false, "public.data"},  // a file named like a bundle is no bundle
        {"12345.emlx", false, "com.apple.mail.emlx"},
        {"1.partial.emlx", false, "com.apple.mail.emlx"},
        {"card.vcf", false, "public.vcard"},
        {"Photo.JPG", false, "public.jpeg"},
        {"song.mp3", false, "public.mp3"},
        {"clip.mov", false, "com.apple.quicktime-movie"},
        {"report.pdf", false, "com.adobe.pdf"},
        {"archive.zip", false, "public.zip-archive"},
        {"image.dmg", false, "com.apple.disk-image-udif"},
        {"readme.txt", false, "public.plain-text"},
        {"data.unknownext", false, "public.data"},
        {".profile", false, "public.data"},
        {"trailingdot.", false, "public.data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vb::uti::typeForName(QString::fromUtf8(c.name), c.folder), QString::fromLatin1(c.type)) << c.name;

    // With the third argument set, a name without an extension becomes an executable, but a known
    // extension such as ".sh" still wins.
    EXPECT_STREQ(vb::uti::identifierUtf8(vb::uti::typeOf("tool", false, true)), "public.unix-executable");
    EXPECT_STREQ(vb::uti::identifierUtf8(vb::uti::typeOf("tool.sh", false, true)), "public.shell-script");
    // The fourth argument outranks both the name and the folder flag, so a link called Mail.app is
    // not taken for an application.
    EXPECT_STREQ(vb::uti::identifierUtf8(vb::uti::typeOf("Mail.app", true, false, true)), "public.symlink");
}

TEST(ContentTypes, TreesAndConformance) {
    const QStringList app = vb::uti::typeTree(QStringLiteral("com.apple.application-bundle"));
    for (const char* t : {"com.apple.application-bundle", "com.apple.application", "com.apple.bundle",
                          "com.apple.package", "public.directory", "public.item"})
        EXPECT_TRUE(app.contains(QString::fromLatin1(t))) << t;
    EXPECT_EQ(app.first(), QStringLiteral("com.apple.application-bundle"));
    // removeDuplicates() changes its list and returns how many entries it dropped, so it runs on a
    // copy. Zero means that a type reachable through several parents is listed once.
    EXPECT_EQ(QStringList(app).removeDuplicates(), 0);

    EXPECT_EQ(vb::uti::typeTree(QStringLiteral("public.folder")),
              (QStringList{"public.folder", "public.directory", "public.item"}));
    EXPECT_TRUE(vb::uti::conformsTo(QStringLiteral("public.jpeg"), QStringLiteral("public.image")));
    EXPECT_TRUE(vb::uti::conformsTo(QStringLiteral("com.apple.mail.emlx"), QStringLiteral("public.data")));
    EXPECT_FALSE(vb::uti::conformsTo(QStringLiteral("public.folder"), QStringLiteral("com.apple.bundle")));
    // An identifier without a known parent still gets a tree, holding just itself.
    EXPECT_EQ(vb::uti::typeTree(QStringLiteral("dyn.unknown")), QStringList{"dyn.unknown"});

    for (const char* name : {"A.app", "B.bundle", "C.framework", "D.plugin", "E.kext"})
        EXPECT_TRUE(vb::uti::isBundleOrPackage(vb::uti::typeOf(name, true))) << name;
    EXPECT_FALSE(vb::uti::isBundleOrPackage(vb::uti::typeOf("Folder", true)));
}

}  // namespace
