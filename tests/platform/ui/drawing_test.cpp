// Drawing helpers: the three-part image, named images at a scale, grey
// copies, per-corner rounded rectangles, gradients and attributed text.
#include "platform/ui/drawing.h"
#include "outside/QxUtility/image_caps.h"
#include "platform/ui/look.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace vb::ui;

// 3 columns per part at scale 1: red cap, a green-to-yellow middle, blue cap.
QImage threeParts(qreal scale) {
    // Pixels per part: 3 at scale 1 and 6 at scale 2, so the image is 9 by 4 or 18 by 8 pixels.
    const int unit = int(3 * scale);
    QImage image(3 * unit, int(4 * scale), QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            // Only the first middle column is green. Finding it right behind the red cap shows
            // where the stretched middle begins.
            QColor c = x < unit ? Qt::red : x >= 2 * unit ? Qt::blue : (x == unit ? Qt::green : Qt::yellow);
            image.setPixelColor(x, y, c);
        }
    image.setDevicePixelRatio(scale);
    return image;
}

// One call of the three-part image with its expected outcome. The three widths are in points and
// the expected numbers in pixels.
struct SliceCase {
    const char* name;
    qreal scale;
    float left, middle, right;
    int expectedPixelWidth;
    int redColumns, blueColumns;  // pixel columns of each cap in the answer
};

class ThreeSliceTable : public ::testing::TestWithParam<SliceCase> {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
};

TEST_P(ThreeSliceTable, CapsKeepTheirPixelsAndTheMiddleStretches) {
    const SliceCase& c = GetParam();
    const QImage out = qx::image(threeParts(c.scale), c.left, c.middle, c.right);
    ASSERT_EQ(out.width(), c.expectedPixelWidth);
    EXPECT_EQ(out.height(), int(4 * c.scale));
    EXPECT_EQ(out.devicePixelRatio(), c.scale);
    int red = 0, blue = 0;
    for (int x = 0; x < out.width(); ++x) {
        const QColor px = out.pixelColor(x, 1);
        // Adds 1 for each column that is exactly red. A cap that was stretched, cut or blended
        // would change the count.
        red += px == QColor(Qt::red);
        blue += px == QColor(Qt::blue);
        // Between the caps only the two middle colours may appear, so a smoothed seam mixing red
        // with green fails here.
        if (px != QColor(Qt::red) && px != QColor(Qt::blue)) {
            EXPECT_TRUE(px == QColor(Qt::green) || px == QColor(Qt::yellow)) << x;
        }
    }
    EXPECT_EQ(red, c.redColumns);
    EXPECT_EQ(blue, c.blueColumns);
    // Leaves out a middle that was shrunk, where the green column may be lost, and caps of 6,
    // which already take in middle columns of the source.
    if (c.middle >= 3 * c.scale && c.left <= 3) {
        // Stretched (not shrunk): the middle starts with the source's first middle column.
        EXPECT_EQ(out.pixelColor(c.redColumns, 1), QColor(Qt::green));
    }
}

// The widths add up and are then scaled: 3 + 94 + 3 = 100, and at scale 2 (3 + 20 + 3) * 2 = 52. A
// negative middle counts as none and leaves 6. Caps of 6 and 6 cannot both be had from a source of
// 9 columns, so they give 9 together and the total is 9 + 4 = 13.
INSTANTIATE_TEST_SUITE_P(Widths, ThreeSliceTable,
                         ::testing::Values(
                             // The switch cell's call: cap = image width / 3, middle = frame width - 2 * cap.
                             SliceCase{"as_drawn", 1, 3, 3, 3, 9, 3, 3}, SliceCase{"wide", 1, 3, 94, 3, 100, 3, 3},
                             SliceCase{"narrow_middle", 1, 3, 1, 3, 7, 3, 3},
                             SliceCase{"no_middle", 1, 3, 0, 3, 6, 3, 3},
                             SliceCase{"negative_middle", 1, 3, -4, 3, 6, 3, 3},
                             SliceCase{"retina", 2, 3, 20, 3, 52, 6, 6},
                             SliceCase{"caps_wider_than_source", 1, 6, 4, 6, 13, 3, 3}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Drawing, ThreeSliceOfANullImageIsNull) { EXPECT_TRUE(qx::image(QImage(), 3, 10, 3).isNull()); }

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
};

TEST_F(DrawingTest, NamedImagesComeFromTheBundleAtTheAskedScale) {
    const QImage one = imageNamed("com.velbrin.test.ui", "strip");
    // At scale 2 the image has twice the pixels, 60 by 40, but the same size in points, so a
    // layout does not depend on the scale.
    const QImage two = imageNamed("com.velbrin.test.ui", "strip", 2.0);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(imagePointSize(one), QSizeF(30, 20));
    EXPECT_EQ(imagePointSize(two), QSizeF(30, 20));
    EXPECT_EQ(two.size(), QSize(60, 40));
    // Columns 5, 30 and 55 of 60 lie in the left, middle and right thirds.
    EXPECT_EQ(two.pixelColor(5, 20), QColor(Qt::red));
    EXPECT_EQ(two.pixelColor(30, 20), QColor(Qt::green));
    EXPECT_EQ(two.pixelColor(55, 20), QColor(Qt::blue));
    // A missing image and an unknown bundle both give a null image, which the caller can test for.
    EXPECT_TRUE(imageNamed("com.velbrin.test.ui", "missing").isNull());
    EXPECT_TRUE(imageNamed("com.velbrin.no.such.bundle", "strip").isNull());
}

TEST_F(DrawingTest, GreyCopyKeepsLuminanceAndAlpha) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 255, 0));
    image.setDevicePixelRatio(2);
    // Converted to a format without premultiplied alpha, so that the channels can be read as they
    // are.
    const QImage grey = desaturatedCopy(image).convertToFormat(QImage::Format_ARGB32);
    const QColor red = grey.pixelColor(0, 0);
    EXPECT_EQ(red.red(), red.green());
    EXPECT_EQ(red.green(), red.blue());
    // Pure red has a luminance weight of 0.2125, which gives 54.19 of 255; a plain average of the
    // channels would give 85.
    EXPECT_NEAR(red.red(), 54, 1);  // 0.2125 * 255
    EXPECT_EQ(grey.pixelColor(1, 0).alpha(), 0);
    EXPECT_EQ(grey.devicePixelRatio(), 2);
}

TEST_F(DrawingTest, RoundedRectanglesRoundOnlyTheCornersAsked) {
    const QRectF r(0, 0, 100, 50);
    // The radii are 20 at the top left and 10 at the bottom left. (4, 45) is about 7.8 from the
    // small arc's centre (10, 40) and so inside; with a radius of 20 there it would be cut off,
    // which shows that the two are not mixed up.
    const QPainterPath path = roundedRectPath(r, CornerRadii{20, 0, 0, 10});
    EXPECT_FALSE(path.contains(QPointF(1, 1)));   // top-left rounded
    EXPECT_TRUE(path.contains(QPointF(99, 1)));   // top-right square
    EXPECT_TRUE(path.contains(QPointF(99, 49)));  // bottom-right square
    EXPECT_FALSE(path.contains(QPointF(1, 49)));  // bottom-left rounded
    EXPECT_TRUE(path.contains(QPointF(4, 45)));   // inside the smaller radius' reach
}

TEST_F(DrawingTest, GradientAtNinetyDegreesRunsUpUnlessFlipped) {
    for (bool flipped : {false, true}) {
        QImage image(10, 100, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        // At 90 degrees the first colour, black, lies at the bottom and white at the top. In a
        // flipped view y runs down, so the same angle puts black at the top.
        fillGradient(p, QRectF(0, 0, 10, 100), gradientStops({Qt::black, Qt::white}), 90, flipped);
        // The painter has to let go of the image before its pixels are read.
        p.end();
        const int top = image.pixelColor(5, 0).red(), bottom = image.pixelColor(5, 99).red();
        if (flipped) {
            EXPECT_LT(top, bottom);
        } else {
            EXPECT_GT(top, bottom);
        }
    }
}

TEST_F(DrawingTest, RingSectorCoversItsAnglesOnly) {
    // 0 to 90 degrees counter-clockwise from the right: the upper right quarter on screen.
    const QPainterPath sector = ringSectorPath(QPointF(50, 50), 40, 20, 0, 90);
    // About 28 from the centre, between the radii 20 and 40. (70, 70) is just as far away but
    // below the centre, outside the angles.
    EXPECT_TRUE(sector.contains(QPointF(70, 30)));
    EXPECT_FALSE(sector.contains(QPointF(70, 70)));
    EXPECT_FALSE(sector.contains(QPointF(52, 48)));  // the hole
    // From 90 to 0 clockwise is the same quarter. Without the flag the way from 90 to 0 would be
    // the other three quarters, which leave this point out.
    const QPainterPath clockwise = ringSectorPath(QPointF(50, 50), 40, 20, 90, 0, true);
    EXPECT_TRUE(clockwise.contains(QPointF(70, 30)));
}

TEST_F(DrawingTest, AttributedRangesAndShadowDrawWhereTheySay) {
    // The look is installed before its fonts and colours are asked for.
    look::install();
    AttributedString text("Clean now", TextAttributes(look::font(20), Qt::black));
    // Starts at character 6 and covers 3, the word "now". The attributes carry a link but no
    // colour, so the link colour found below comes from the drawing.
    text.addAttributes(6, 3, [] {
        TextAttributes a;
        a.link = QStringLiteral("https://example.invalid/");
        return a;
    }());
    EXPECT_EQ(text.attributesAt(7).link.value_or(QString()), "https://example.invalid/");
    EXPECT_FALSE(text.attributesAt(2).link.has_value());
    const QSizeF size = text.size();
    EXPECT_GT(size.width(), 40);
    EXPECT_GE(size.height(), 20);

    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    text.draw(p, QRectF(5, 5, 190, 50));
    p.end();
    bool sawLink = false, sawBlack = false;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 60; ++y) {
            const QColor c = image.pixelColor(x, y);
            // Looks for the exact colour. Smoothed glyph edges are mixtures with the white ground,
            // so one fully covered pixel is enough.
            sawLink |= c == look::color(look::Link);
            sawBlack |= c == QColor(Qt::black);
        }
    EXPECT_TRUE(sawLink);
    EXPECT_TRUE(sawBlack);

    // A shadow one point below (y up: -1) in red shows under the glyphs.
    TextAttributes shadowed(look::font(20), Qt::white);
    // With y pointing up, -3 puts the shadow three points below the glyphs. The text is white on
    // white, so whatever colour shows up comes from the shadow.
    shadowed.shadow = Shadow{QPointF(0, -3), 0, Qt::red};
    QImage shade(200, 60, QImage::Format_ARGB32_Premultiplied);
    shade.fill(Qt::white);
    QPainter q(&shade);
    const QRectF used = drawText(q, "III", QRectF(5, 5, 190, 50), shadowed);
    q.end();
    // Rows are visited from the top down, so each ends up as the last matching row, or stays -1 if
    // there is none.
    int lowestRed = -1, lowestAny = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = shade.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60) lowestRed = y;
            if (c != QColor(Qt::white)) lowestAny = y;
        }
    EXPECT_GT(lowestRed, int(used.top()));
    EXPECT_EQ(lowestRed, lowestAny);  // the shadow reaches below the text
}

// Lists repaint the same names: laid-out lines are kept between paints. What a
// repaint draws must not depend on what was drawn before, and the same text
// with other attributes or another width must not reuse a kept layout.
TEST_F(DrawingTest, KeptLayoutsDrawWhatAFreshOneDraws) {
    look::install();
    // Each call draws on a new white image, so two results can differ only through the text
    // drawing itself.
    const auto paint = [](const AttributedString& text, const QRectF& rect) {
        QImage image(220, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        text.draw(p, rect);
        return image;
    };
    const QRectF wide(4, 4, 210, 70);
    const AttributedString plain("Library Caches report.log", TextAttributes(look::font(13), Qt::black));
    const QImage first = paint(plain, wide);
    EXPECT_EQ(paint(plain, wide), first);
    // A new object with equal text and attributes must draw the same as the first one.
    EXPECT_EQ(paint(AttributedString(plain.string(), TextAttributes(look::font(13), Qt::black)), wide), first);

    AttributedString red = plain;
    // Colours "Library", the first seven letters, in the copy. The string and font are unchanged,
    // so a layout looked up by those alone would come out black.
    red.addAttributes(0, 7, TextAttributes(look::font(13), Qt::red));
    const QImage redImage = paint(red, wide);
    EXPECT_NE(redImage, first);
    bool sawRed = false;
    for (int y = 0; y < redImage.height() && !sawRed; ++y)
        for (int x = 0; x < redImage.width() && !sawRed; ++x) sawRed = redImage.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_TRUE(sawRed);

    // An underline or a background is drawn, not the kept plain line.
    TextAttributes underlined(look::font(13), Qt::black);
    // Neither an underline nor a background changes the letters or their widths, so both have to
    // count when a kept layout is looked up.
    underlined.underline = true;
    TextAttributes shaded(look::font(13), Qt::black);
    shaded.backgroundColor = QColor(Qt::yellow);
    for (const TextAttributes& other : {underlined, shaded})
        EXPECT_NE(paint(AttributedString(plain.string(), other), wide), first);

    QFont bold = look::font(13);
    bold.setBold(true);
    // Bold letters are wider, so the measured size also shows whether the plain layout was wrongly
    // taken.
    EXPECT_GT(AttributedString(plain.string(), TextAttributes(bold, Qt::black)).size().width(), plain.size().width());
    // Wrapped into a narrow rectangle: more lines, not the one kept line; and
    // the wide drawing stays as it was.
    QImage narrow(80, 120, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&narrow);
    // 80 points are too narrow for the text, so it wraps. The height reported by the drawing must
    // be the one size(80) measures, or a caller would reserve the wrong space.
    const QRectF used = plain.draw(p, QRectF(0, 0, 80, 120));
    p.end();
    EXPECT_GT(used.height(), plain.size().height());
    EXPECT_EQ(used.height(), plain.size(80).height());
    // Drawn once more after the other attributes and the narrow width, to show that they left the
    // first result alone.
    EXPECT_EQ(paint(plain, wide), first);
}

// Measuring on another thread works beside the main thread's kept layouts.
TEST_F(DrawingTest, TextIsMeasuredTheSameOnAnyThread) {
    look::install();
    const AttributedString text("Downloads/installer.dmg", TextAttributes(look::font(12), Qt::black));
    // Measured before the threads start, as the value the others are compared with.
    const QSizeF onMain = text.size();
    QSizeF elsewhere[4];
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so they need no lock among themselves.
    for (QSizeF& size : elsewhere)
        threads.emplace_back([&text, &size] {
            for (int i = 0; i < 50; ++i) size = text.size();
        });
    // The main thread measures while the others are running, which is the overlap this test is
    // about.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(text.size(), onMain);
    // Joined before the results are read, so all the writes are finished by then. It also keeps
    // the text and the array alive for as long as the threads use them.
    for (std::thread& t : threads) t.join();
    for (const QSizeF& size : elsewhere) EXPECT_EQ(size, onMain);
}

}  // namespace
