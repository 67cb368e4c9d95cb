// Thumbnails of image files: the cases the pages meet, a header that claims a
// huge picture, and calls from the global queues.
#include "platform/ui/thumbnail.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <mutex>

namespace {

// A picture whose colour changes across it, so that a turned or cropped
// decode shows.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(255 * x / w, 255 * y / h, 128));
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG of a small picture whose header says width x height.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = encoded(gradient(8, 8), "png");
    // Signature (8), then the header chunk: length (4), "IHDR", width, height.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// A well-formed baseline JPEG of a small picture whose frame header says
// width x height.
QByteArray jpegClaiming(quint16 width, quint16 height) {
    QByteArray jpeg = encoded(gradient(64, 48), "jpeg");
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0) return QByteArray();
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

qint64 peakVirtualKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmPeak:")) return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        root.file("~/Pictures/wide.png", encoded(gradient(400, 300), "png"));
        root.file("~/Pictures/tall.jpg", encoded(gradient(300, 400), "jpeg"));
        root.file("~/Pictures/small.png", encoded(gradient(20, 10), "png"));
        const QByteArray jpeg = encoded(gradient(400, 300), "jpeg");
        root.file("~/Pictures/cut.jpg", jpeg.left(jpeg.size() / 2));
        root.file("~/Pictures/huge.png", pngClaiming(40000, 40000));
        root.file("~/Documents/notes.txt", QByteArray("A plain text file, not a picture.\n").repeated(20));
        root.folder("~/Pictures/Album");
    }
    vb::test::FixtureRoot root;
};

TEST_F(ThumbnailTest, ImagesAreScaledIntoTheSizeAndEverythingElseGivesNothing) {
    struct Case {
        const char* path;
        QSize size;
        QSize expected;  // empty: a null image
    };
    const Case cases[] = {
        {"~/Pictures/wide.png", QSize(100, 100), QSize(100, 75)},
        {"~/Pictures/tall.jpg", QSize(120, 60), QSize(45, 60)},
        {"~/Pictures/small.png", QSize(100, 100), QSize(20, 10)},  // never enlarged
        {"~/Pictures/cut.jpg", QSize(100, 100), QSize()},
        {"~/Pictures/huge.png", QSize(100, 100), QSize()},
        {"~/Documents/notes.txt", QSize(100, 100), QSize()},
        {"~/Pictures/Album", QSize(100, 100), QSize()},
        {"~/Pictures/missing.png", QSize(100, 100), QSize()},
        {"~/Pictures/wide.png", QSize(0, 0), QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QImage image = vb::ui::thumbnailForFile(QString::fromUtf8(c.path), c.size, false);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.expected);
    }
    // The whole picture, the right way round: red grows to the right, green downwards.
    const QImage wide = vb::ui::thumbnailForFile("~/Pictures/wide.png", QSize(100, 100), false);
    EXPECT_TRUE(near(centre(wide), QColor(127, 127, 128)));
    EXPECT_LT(wide.pixelColor(2, 2).red(), 20);
    EXPECT_GT(wide.pixelColor(97, 72).red(), 235);
    EXPECT_GT(wide.pixelColor(97, 72).green(), 235);
}

TEST_F(ThumbnailTest, AsIconThePictureSitsInAWhiteFrameWithAShadowInsideTheSize) {
    const QSize size(128, 128);
    const QImage plain = vb::ui::thumbnailForFile("~/Pictures/wide.png", size, false);
    const QImage icon = vb::ui::thumbnailForFile("~/Pictures/wide.png", size, true);
    ASSERT_FALSE(icon.isNull());
    EXPECT_LE(icon.width(), size.width());
    EXPECT_LE(icon.height(), size.height());
    EXPECT_EQ(icon.width(), size.width());  // the wide side fills the size
    EXPECT_LT(icon.height(), icon.width());
    // Walking down the middle column from the top: clear, the frame's white,
    // then the picture; below the frame a shadow darker than clear fades out.
    const int x = icon.width() / 2;
    EXPECT_EQ(qAlpha(icon.pixel(x, 0)), 0);
    int white = -1;
    for (int y = 0; y < icon.height() / 2 && white < 0; ++y)
        if (icon.pixelColor(x, y) == QColor(Qt::white)) white = y;
    ASSERT_GE(white, 1) << "no white frame above the picture";
    EXPECT_TRUE(near(centre(icon), centre(plain), 16));
    int lastOpaque = icon.height() - 1;
    while (lastOpaque > 0 && qAlpha(icon.pixel(x, lastOpaque)) < 255) --lastOpaque;
    const int below = qAlpha(icon.pixel(x, std::min(icon.height() - 1, lastOpaque + 2)));
    EXPECT_GT(below, 0) << "no shadow below the frame";
    EXPECT_LT(below, 255);
    EXPECT_EQ(icon.pixelColor(x, lastOpaque), QColor(Qt::white));

    EXPECT_TRUE(vb::ui::thumbnailForFile("~/Pictures/cut.jpg", size, true).isNull());
    EXPECT_TRUE(vb::ui::thumbnailForFile("~/Documents/notes.txt", size, true).isNull());
    EXPECT_TRUE(vb::ui::thumbnailForFile("~/Pictures/wide.png", QSize(4, 4), true).isNull());
}

TEST_F(ThumbnailTest, HeadersClaimingFortyThousandSquaredAreNotDecoded) {
    // Qt's own limit on one picture would refuse a full decode of these too;
    // lift it, so that only the header check stands between such a file and
    // a decode of 1.6 gigapixels (a JPEG reader scales while it decodes and
    // would still take some 700 MB).
    root.file("~/Pictures/huge.jpg", jpegClaiming(40000, 40000));
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    for (const char* path : {"~/Pictures/huge.png", "~/Pictures/huge.jpg"}) {
        SCOPED_TRACE(path);
        const qint64 before = peakVirtualKiB();
        EXPECT_TRUE(vb::ui::thumbnailForFile(QString::fromUtf8(path), QSize(256, 256), false).isNull());
        EXPECT_TRUE(vb::ui::thumbnailForFile(QString::fromUtf8(path), QSize(256, 256), true).isNull());
        const qint64 after = peakVirtualKiB();
        ASSERT_GT(before, 0);
        EXPECT_LT(after - before, 128 * 1024) << "the address space's peak grew by " << (after - before) << " KiB";
    }
    QImageReader::setAllocationLimit(limit);
}

TEST_F(ThumbnailTest, CallsFromTheGlobalQueuesGiveWhatTheMainThreadGets) {
    const QStringList paths = {"~/Pictures/wide.png", "~/Pictures/tall.jpg", "~/Pictures/cut.jpg",
                               "~/Pictures/huge.png", "~/Documents/notes.txt"};
    QList<QImage> expected;
    for (const QString& p : paths) expected << vb::ui::thumbnailForFile(p, QSize(96, 96), true);

    std::mutex mutex;
    QList<QPair<int, QImage>> got;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < paths.size(); ++i)
            vb::dispatch::asyncGlobal([&, i, path = paths[i]] {
                QImage image = vb::ui::thumbnailForFile(path, QSize(96, 96), true);
                std::lock_guard<std::mutex> lock(mutex);
                got.append({i, std::move(image)});
            });
    ASSERT_TRUE(vb::test::waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return got.size() == kRounds * paths.size();
        },
        "every thumbnail from the global queues"));
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [i, image] : got) {
        SCOPED_TRACE(paths[i].toStdString());
        EXPECT_EQ(image.isNull(), expected[i].isNull());
        EXPECT_TRUE(image == expected[i]);
    }
}

}  // namespace
