/*
 * Checks the icon functions of vb::workspace against a fixture tree that holds the Mac paths. One
 * family answers a QIcon, which iconImage then draws; the other gives a QImage directly, which is
 * what lets it run off the main thread. The last test draws the same list both ways at once and
 * compares the results picture by picture. Every test makes the GUI application first, since Qt
 * needs it before icons are used.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <thread>
#include <vector>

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

    // gone.pdf is never created, so its icon has to come from the path alone. The two bundles are
    // bare folders, without an Info.plist or an icon of their own.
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
    // The key names an .icns file, but only Own.png is written below, so the lookup has to settle
    // on the PNG with the same base name.
    spec.extraInfo = {{"CFBundleIconFile", "Own.icns"}};
    root.appBundle("/Applications/Own.app", spec);
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root.host("/Applications/Own.app/Contents/Resources/Own.png")));

    const QImage shown = ws::iconImage(ws::iconForFile("/Applications/Own.app"), 32);
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::red));
}

// The largest difference of one colour channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    // One common format, so that the channels are compared unmultiplied whatever each image came
    // in. The loops run over the first image's size, so callers compare sizes beforehand; two null
    // images have no rows and give 0.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            // Opaque red against opaque blue, for example, differs by 255 in red and blue and by 0
            // in green and alpha, so the result is 255.
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

// Workers draw icons from the image files themselves, never through QIcon:
// the same pictures as the main thread's, at the same sizes, also while the
// main thread draws its own.
TEST(WorkspaceIcons, WorkersDrawTheMainThreadsPicturesWithoutQIcon) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    root.folder("/Users/tester/Documents");
    root.file("/Users/tester/notes.txt", QByteArray("plain text\n"));
    root.folder("/Applications/Plain.app/Contents");
    root.folder("/Library/Kit.bundle");
    vb::test::AppBundleSpec big;
    big.extraInfo = {{"CFBundleIconFile", "Big"}};
    root.appBundle("/Applications/Big.app", big);
    QImage halves(64, 64, QImage::Format_ARGB32);  // larger than asked: fitted down
    halves.fill(Qt::red);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is saved. Columns 0 to 31 become blue, 32 to 63 stay red.
    QPainter(&halves).fillRect(0, 0, 32, 64, Qt::blue);
    ASSERT_TRUE(halves.save(root.host("/Applications/Big.app/Contents/Resources/Big.png")));
    vb::test::AppBundleSpec small;
    small.extraInfo = {{"CFBundleIconFile", "Small.icns"}};
    root.appBundle("/Applications/Small.app", small);
    QImage green(20, 20, QImage::Format_ARGB32);  // smaller than asked: its own size
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(root.host("/Applications/Small.app/Contents/Resources/Small.png")));
    vb::test::AppBundleSpec broken;  // an own icon that cannot be read: nothing, no theme icon
    broken.extraInfo = {{"CFBundleIconFile", "Broken.png"}};
    root.appBundle("/Applications/Broken.app", broken);
    root.file("/Applications/Broken.app/Contents/Resources/Broken.png", QByteArray("not a picture"));

    const QStringList paths = {"/Users/tester/Documents", "/Users/tester/notes.txt", "/Users/tester/gone.pdf",
                               "/Applications/Plain.app", "/Library/Kit.bundle",     "/Applications/Big.app",
                               "/Applications/Small.app", "/Applications/Broken.app"};
    struct Drawn {
        QString path;
        int size;
        QImage image;
    };
    // File types as the result lists icon their rows (by extension, a MIME
    // type, the type names), the odd ones included.
    const QStringList types = {"pdf",        "txt",  "MOV", "", "public.folder", "com.apple.application-bundle",
                               "text/plain", "kext", "zzzz"};
    // Sized before the threads start and not resized afterwards, so each worker's reference to its
    // own inner vector stays valid and no lock is needed.
    std::vector<std::vector<Drawn>> drawn(4);
    std::vector<std::thread> workers;
    for (auto& mine : drawn)
        workers.emplace_back([&paths, &types, &mine] {
            // The nesting, size first, then paths, then types, must match the main thread's loops
            // below, because the results are paired by index.
            for (int size : {16, 32}) {
                for (const QString& path : paths) mine.push_back({path, size, ws::iconImageForFile(path, size)});
                for (const QString& type : types)
                    mine.push_back({"type " + type, size, ws::iconImageForFileType(type, size)});
            }
        });
    std::vector<Drawn> main;
    // Runs before the join, so that both ways of drawing can overlap. Nothing between starting and
    // joining may return early: destroying a joinable std::thread ends the program.
    for (int size : {16, 32}) {
        for (const QString& path : paths) main.push_back({path, size, ws::iconImage(ws::iconForFile(path), size)});
        for (const QString& type : types)
            main.push_back({"type " + type, size, ws::iconImage(ws::iconForFileType(type), size)});
    }
    for (auto& worker : workers) worker.join();

    for (const auto& mine : drawn) {
        ASSERT_EQ(mine.size(), main.size());
        for (std::size_t i = 0; i < main.size(); ++i) {
            const QString what = QStringLiteral("%1 at %2").arg(main[i].path).arg(main[i].size);
            // Null state and size are settled first, since the pixel comparison presumes equal
            // sizes. Broken.app is null on both sides and then passes with a difference of 0.
            ASSERT_EQ(mine[i].image.isNull(), main[i].image.isNull()) << qPrintable(what);
            ASSERT_EQ(mine[i].image.size(), main[i].image.size()) << qPrintable(what);
            EXPECT_LE(largestDifference(mine[i].image, main[i].image), 8) << qPrintable(what);
        }
    }
    // By the theme's names: the first it has, as QIcon draws it; the sizes the
    // pages show, up to the drop zone's 256.
    const QImage home = ws::iconImage(QIcon::fromTheme("user-home"), 32);
    const QImage folder = ws::iconImage(ws::iconForFile("/Users/tester/Documents"), 256);
    // Both rows expect the home picture: the first because the earlier name wins over folder, the
    // second because a name the theme lacks is passed over.
    const struct {
        QStringList names;
        int size;
        QImage expected;
    } named[] = {{{"user-home", "folder"}, 32, home}, {{"no-such-icon", "user-home"}, 32, home}};
    for (const auto& row : named) {
        const QImage byNames = ws::iconImageForThemeNames(row.names, row.size);
        ASSERT_EQ(byNames.size(), row.expected.size()) << qPrintable(row.names.join(' '));
        EXPECT_LE(largestDifference(byNames, row.expected), 8) << qPrintable(row.names.join(' '));
    }
    const QImage bigFolder = ws::iconImageForFile("/Users/tester/Documents", 256);
    ASSERT_EQ(bigFolder.size(), folder.size());
    EXPECT_LE(largestDifference(bigFolder, folder), 8);
    EXPECT_FALSE(ws::iconImageForThemeNames({"no-such-icon"}, 32).isNull()) << "the generic icon";

    const QImage fitted = ws::iconImageForFile("/Applications/Big.app", 32);
    // Halved from 64 to 32, the colours meet at column 16: column 4 covers source columns 8 and 9,
    // in the blue half, and column 28 covers 56 and 57, in the red.
    EXPECT_EQ(fitted.pixelColor(4, 16), QColor(Qt::blue));
    EXPECT_EQ(fitted.pixelColor(28, 16), QColor(Qt::red));
    EXPECT_EQ(ws::iconImageForFile("/Applications/Small.app", 32).size(), QSize(20, 20));
    EXPECT_TRUE(ws::iconImageForFile("/Applications/Broken.app", 32).isNull());
    // A size of 0 gives a null image even though the file exists.
    EXPECT_TRUE(ws::iconImageForFile("/Users/tester/notes.txt", 0).isNull());
}

}  // namespace
