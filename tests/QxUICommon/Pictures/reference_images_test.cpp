// The comparison with reference pictures that guards every picture test:
// what passes, what fails, the diff picture, and rewriting the references.
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QImage square(const QColor& colour, QSize size = {8, 6}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

class ReferenceImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(pictures()));
        ASSERT_TRUE(QDir().mkpath(references()));
    }
    // The variable belongs to the whole process, so it is cleared even when a test stops early;
    // left set, later comparisons would rewrite references instead of checking them.
    void TearDown() override { qunsetenv("VELBRIN_UPDATE_REFERENCES"); }
    QString pictures() const { return dir.filePath(QStringLiteral("pictures")); }
    QString references() const { return dir.filePath(QStringLiteral("references")); }
    // Returns the full path because the comparison takes files, while references are found by name
    // in their folder.
    QString picture(const QString& name, const QImage& image) const {
        const QString file = QDir(pictures()).filePath(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }
    void reference(const QString& name, const QImage& image) const {
        EXPECT_TRUE(image.save(QDir(references()).filePath(name)));
    }
    QTemporaryDir dir;
};

TEST_F(ReferenceImagesTest, PixelsWithinTheToleranceMatchAndOthersAreCounted) {
    const QImage grey = square(QColor(100, 100, 100));
    // A channel off by 8 either way still matches, as 108 and 92 do against 100, while the 110
    // below, off by 10, is counted.
    EXPECT_EQ(vb::test::differingPixels(square(QColor(108, 92, 100)), grey), 0);
    QImage one = grey;
    one.setPixelColor(3, 2, QColor(110, 100, 100));
    EXPECT_EQ(vb::test::differingPixels(one, grey), 1);
    EXPECT_EQ(vb::test::differingPixels(square(QColor(100, 100, 100, 80)), grey), 8 * 6);  // alpha counts
    EXPECT_EQ(vb::test::differingPixels(square(Qt::gray, {8, 7}), grey), -1);              // another size
}

TEST_F(ReferenceImagesTest, MismatchesMissingAndStaleReferencesFailWithADiffPicture) {
    reference("same.png", square(Qt::red));
    reference("changed.png", square(Qt::red));
    reference("resized.png", square(Qt::red));
    reference("stale.png", square(Qt::red));
    const QStringList files = {picture("same.png", square(Qt::red)), picture("changed.png", square(Qt::blue)),
                               picture("resized.png", square(Qt::red, {9, 6})), picture("new.png", square(Qt::red))};
    // Failures come in the order of the files passed in, then the references that no picture was
    // given for. same.png matches and adds none, which leaves four.
    const QStringList failures = vb::test::compareWithReferenceFolder(files, references());
    ASSERT_EQ(failures.size(), 4) << failures.join('\n').toStdString();
    // Red against blue differs in each of the 8 x 6 = 48 pixels.
    EXPECT_TRUE(failures[0].startsWith("changed.png: 48 pixels differ")) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].startsWith("resized.png: 9 x 6 where the reference is 8 x 6")) << failures[1].toStdString();
    EXPECT_TRUE(failures[2].startsWith("new.png: no reference picture")) << failures[2].toStdString();
    EXPECT_TRUE(failures[3].startsWith("stale.png: reference without a picture")) << failures[3].toStdString();

    // The diff picture: reference, picture and marks side by side.
    const QImage diff(QDir(pictures()).filePath("changed-diff.png"));
    ASSERT_FALSE(diff.isNull());
    // Three panels of 8 with two gaps of 4 make 32, so the picture starts at x 12 and the marks at
    // 24, where magenta stands for a differing pixel.
    EXPECT_EQ(diff.size(), QSize(3 * 8 + 2 * 4, 6));
    EXPECT_EQ(diff.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(diff.pixelColor(12, 0), QColor(Qt::blue));
    EXPECT_EQ(diff.pixelColor(24, 0), QColor(255, 0, 255));
    EXPECT_FALSE(QFile::exists(QDir(pictures()).filePath("same-diff.png")));

    // Once it matches again, the old diff picture goes.
    picture("changed.png", square(Qt::red));
    // The result is left unread: only one picture is passed, so the other references now count as
    // stale.
    vb::test::compareWithReferenceFolder({QDir(pictures()).filePath("changed.png")}, references());
    EXPECT_FALSE(QFile::exists(QDir(pictures()).filePath("changed-diff.png")));
}

TEST_F(ReferenceImagesTest, UpdatingRewritesChangedReferencesAndDropsStaleOnes) {
    reference("changed.png", square(Qt::red));
    reference("stale.png", square(Qt::red));
    const QStringList files = {picture("changed.png", square(Qt::blue)), picture("new.png", square(Qt::green))};
    // While this is set the comparison writes instead of failing: it replaces changed.png, adds
    // new.png and removes stale.png.
    qputenv("VELBRIN_UPDATE_REFERENCES", "1");
    EXPECT_TRUE(vb::test::compareWithReferenceFolder(files, references()).isEmpty());
    EXPECT_EQ(QImage(QDir(references()).filePath("changed.png")).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(QImage(QDir(references()).filePath("new.png")).pixelColor(0, 0), QColor(Qt::green));
    EXPECT_FALSE(QFile::exists(QDir(references()).filePath("stale.png")));

    qunsetenv("VELBRIN_UPDATE_REFERENCES");
    // The same files against the rewritten references, in normal mode, show that what was saved
    // also compares as equal.
    EXPECT_TRUE(vb::test::compareWithReferenceFolder(files, references()).isEmpty());
}

}  // namespace
