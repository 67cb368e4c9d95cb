#include <gtest/gtest.h>

#include <QImage>

#include "platform/workspace/icons.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

namespace ws = vb::workspace;

TEST(WorkspaceIcons, ComeFromTheThemeAtTheSuitesSizes) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    root.folder("/Users/tester/Documents");
    root.file("/Users/tester/notes.txt", QByteArray("plain text\n"));
    root.folder("/Applications/Plain.app/Contents");
    root.folder("/Library/Kit.bundle");

    for (const char* path : {"/Users/tester/Documents", "/Users/tester/notes.txt", "/Users/tester/gone.pdf",
                             "/Applications/Plain.app", "/Library/Kit.bundle"}) {
        const QIcon icon = ws::iconForFile(path);
        EXPECT_FALSE(icon.isNull()) << path;
        for (int size : {16, 32}) EXPECT_EQ(ws::iconImage(icon, size).size(), QSize(size, size)) << path;
    }
    for (const char* type :
         {"pdf", "txt", "public.folder", "com.apple.application-bundle", "text/plain", "kext", "zzzz"})
        EXPECT_FALSE(ws::iconForFileType(type).isNull()) << type;
    // Different kinds get different icons.
    EXPECT_NE(ws::iconForFileType("public.folder").name(), ws::iconForFileType("pdf").name());
}

TEST(WorkspaceIcons, AnApplicationShowsItsOwnIcon) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    vb::test::AppBundleSpec spec;
    spec.extraInfo = {{"CFBundleIconFile", "Own.icns"}};
    root.appBundle("/Applications/Own.app", spec);
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root.host("/Applications/Own.app/Contents/Resources/Own.png")));

    const QImage shown = ws::iconImage(ws::iconForFile("/Applications/Own.app"), 32);
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::red));
}

}  // namespace
