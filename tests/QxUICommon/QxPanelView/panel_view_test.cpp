// The panel gauge: clamping, the animation's length and its end, and what is
// drawn at 0, 0.5 and 1 (ring, fill and needle), on a wide layer too.
#include "QxPanelView/QxPanelView.h"

#include "platform/dispatch/clock.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace {

// Each test sets a progress, moves a manual clock by hand and reads the gauge's layer: its running
// animation, its stored and shown values, or its pixels. The view clamps the value and starts an
// animation under the key "progress"; the layer's stored value changes only when that animation
// ends. A test must therefore advance the clock past the end before it checks a resting picture.
// Pixels are looked up by radius and angle around the dial's centre, and the colour helpers sort
// them into ring, fill, needle or nothing.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }

    // The view's layer drawn as it is shown now, on a transparent ground.
    QImage render(QxPanelView& view) {
        QImage image(view.bounds().size().toSize(), QImage::Format_ARGB32_Premultiplied);
        // A cleared ground leaves alpha 0 wherever the layer draws nothing, which the empty checks
        // depend on.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.sectorLayer()->drawInContext(painter);
        return image;
    }

    // Must stay declared before the scoped clock, which is initialised from it and is destroyed
    // first.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
};

// Pixel at `radius` from the dial's centre (bottom middle), `degrees` counter-clockwise.
QColor at(const QImage& image, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    const double x = image.width() / 2.0 + radius * std::cos(a);
    // Image rows run downwards, so the height above the centre is subtracted. In a 200 x 100
    // image, radius 75 at 90 degrees is pixel (100, 25). At 0 degrees y equals the image height,
    // one row below the last, so samples need an angle above that.
    const double y = image.height() - radius * std::sin(a);
    return image.pixelColor(int(std::floor(x)), int(std::floor(y)));
}

const QColor kRing(209, 209, 209), kFill(140, 191, 219);

// Allows 2 steps per channel for rounding but demands full opacity, so an edge pixel blended with
// the transparent ground does not count.
bool near(const QColor& a, const QColor& b) {
    return a.alpha() == 255 && std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}
// The ring's grey value is 209 and the fill's about 177, so a limit of 120 keeps both from passing
// as the needle.
bool isNeedle(const QColor& c) { return c.alpha() == 255 && qGray(c.rgb()) < 120; }
bool isEmpty(const QColor& c) { return c.alpha() == 0; }

TEST_F(PanelTest, ProgressIsClampedAndTheSameValueStartsNothing) {
    QxPanelView view({0, 0, 200, 100});
    view.setProgress(1.7);
    EXPECT_EQ(view.progress(), 1.0);
    const QxProgressAnimation* first = view.sectorLayer()->animationForKey("progress");
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->duration, 2.0);
    // 1.0 equals the stored value and 3.0 becomes equal once clamped, so the comparison has to
    // come after the clamping. The same animation object must still be there, not a new one of
    // equal length.
    view.setProgress(1.0);
    view.setProgress(3.0);
    EXPECT_EQ(view.sectorLayer()->animationForKey("progress"), first);
    EXPECT_DOUBLE_EQ(first->duration, 2.0);

    view.setProgress(-0.2);
    EXPECT_EQ(view.progress(), 0.0);
}

TEST_F(PanelTest, AnimationLastsTwiceTheChangeAndTheModelFollows) {
    struct Case {
        double from, to, duration;
    };
    for (const Case& c : {Case{0, 1, 2.0}, Case{0.5, 0.6, 0.2}, Case{0.9, 0.3, 1.2}}) {
        SCOPED_TRACE(c.to);
        QxPanelView view({0, 0, 200, 100});
        view.setProgress(c.from);
        // Setting the starting value may itself start an animation of up to 2 seconds; 5 seconds
        // are enough to finish any of them.
        clock->advanceSeconds(5);
        ASSERT_DOUBLE_EQ(view.sectorLayer()->progress(), c.from);

        view.setProgress(c.to);
        QxSectorLayer* layer = view.sectorLayer();
        ASSERT_NE(layer->animationForKey("progress"), nullptr);
        EXPECT_NEAR(layer->animationForKey("progress")->duration, c.duration, 1e-12);
        clock->advanceSeconds(c.duration / 2);
        EXPECT_NEAR(layer->presentationProgress(), (c.from + c.to) / 2, 0.02);  // linear
        EXPECT_DOUBLE_EQ(layer->progress(), c.from);                            // model not yet
        // The extra millisecond carries the clock clearly past the end, whatever rounding the two
        // halves bring.
        clock->advanceSeconds(c.duration / 2 + 0.001);
        EXPECT_EQ(layer->animationForKey("progress"), nullptr);
        EXPECT_DOUBLE_EQ(layer->progress(), c.to);
        EXPECT_DOUBLE_EQ(layer->presentationProgress(), c.to);
    }
}

TEST_F(PanelTest, ANewValueMidwayTakesOverFromWhatIsShown) {
    QxPanelView view({0, 0, 200, 100});
    view.setProgress(1);
    clock->advanceSeconds(1);  // showing 0.5
    view.setProgress(0.25);
    QxSectorLayer* layer = view.sectorLayer();
    ASSERT_NE(layer->animationForKey("progress"), nullptr);
    // The length counts from the value last asked for, 1, although the movement starts at the 0.5
    // on show; counted from there it would be 0.5 seconds.
    EXPECT_DOUBLE_EQ(layer->animationForKey("progress")->duration, 1.5);  // 2 x |1 - 0.25|
    EXPECT_NEAR(layer->presentationProgress(), 0.5, 0.02);
    clock->advanceSeconds(1.6);
    EXPECT_DOUBLE_EQ(layer->progress(), 0.25);
    EXPECT_DOUBLE_EQ(layer->presentationProgress(), 0.25);
}

TEST_F(PanelTest, LayerAloneAnimatesAChangeBriefly) {
    QxSectorLayer layer;
    layer.setFrame({0, 0, 100, 50});
    // Set directly on the layer, the stored value changes at once and only the shown value lags
    // behind, unlike a change made through the view.
    layer.setProgress(0.8);
    EXPECT_DOUBLE_EQ(layer.progress(), 0.8);
    clock->advanceSeconds(0.1);
    const double midway = layer.presentationProgress();
    // 0.4 is half of 0.8, where a linear movement would be at this moment.
    EXPECT_GT(midway, 0.4);  // ease-out: past half the way at half the time
    EXPECT_LT(midway, 0.8);
    clock->advanceSeconds(0.11);
    EXPECT_DOUBLE_EQ(layer.presentationProgress(), 0.8);

    // A copy takes the six drawing properties.
    layer.setStartAngle(0.1);
    layer.setBgColor(Qt::red);
    QxSectorLayer copy(layer);
    EXPECT_DOUBLE_EQ(copy.startAngle(), 0.1);
    EXPECT_DOUBLE_EQ(copy.endAngle(), QxSectorLayer::kDefaultEndAngle);
    EXPECT_DOUBLE_EQ(copy.progress(), 0.8);
    EXPECT_EQ(copy.bgColor(), QColor(Qt::red));
    EXPECT_EQ(copy.fillColor(), QColor(Qt::black));
    EXPECT_EQ(copy.imgRef(), layer.imgRef());
    // Two null images could compare equal as well, so the image must also be there.
    EXPECT_FALSE(copy.imgRef().isNull());
}

TEST_F(PanelTest, RingFillAndNeedleAtZeroHalfAndOne) {
    // 200 x 100: radius 100, ring between 50 and 100, needle from the centre.
    QxPanelView view({0, 0, 200, 100});
    // 75 lies midway across the ring, away from its edges. 30 lies inside the inner radius, where
    // a pixel is the needle's or empty.
    const double ring = 75, needle = 30;

    clock->advanceSeconds(1);
    QImage image = render(view);
    EXPECT_TRUE(near(at(image, ring, 90), kRing));
    EXPECT_TRUE(near(at(image, ring, 145), kRing));
    EXPECT_TRUE(near(at(image, ring, 35), kRing));
    EXPECT_TRUE(isNeedle(at(image, needle, 150)));  // left end
    EXPECT_TRUE(isEmpty(at(image, needle, 90)));
    EXPECT_TRUE(isEmpty(at(image, ring, 20)));  // beyond the right end

    view.setProgress(0.5);
    // Half the range takes 2 x 0.5 = 1 second, so 1.1 seconds bring the needle to rest. It turns
    // from 150 degrees at 0 to 30 at 1, which puts 0.5 at 90; the fill ends there too, leaving 120
    // degrees filled and 60 not.
    clock->advanceSeconds(1.1);
    image = render(view);
    EXPECT_TRUE(near(at(image, ring, 120), kFill));
    EXPECT_TRUE(near(at(image, ring, 60), kRing));
    EXPECT_TRUE(isNeedle(at(image, needle, 90)));  // straight up
    EXPECT_TRUE(isEmpty(at(image, needle, 150)));

    view.setProgress(1);
    clock->advanceSeconds(1.1);
    image = render(view);
    for (double degrees : {145.0, 120.0, 90.0, 60.0}) EXPECT_TRUE(near(at(image, ring, degrees), kFill)) << degrees;
    EXPECT_TRUE(isNeedle(at(image, needle, 30)));  // right end
    EXPECT_TRUE(isEmpty(at(image, needle, 90)));
}

TEST_F(PanelTest, HubStaysOnTheDialsCentreWhateverTheNeedlePointsAt) {
    // Radius 100: every pixel within 5 points of the centre is the hub's, the same at each value.
    QxPanelView view({0, 0, 200, 100});
    auto hubPixels = [&](double progress) {
        view.setProgress(progress);
        // Longer than the longest possible animation, 2 seconds, so the needle is at rest whatever
        // value came before.
        clock->advanceSeconds(2.5);
        const QImage image = render(view);
        QList<QRgb> pixels;
        // The centre lies on the bottom edge, so only the half disc above it has pixels. Distances
        // are taken from pixel middles: (99, 99) is 0.7 away and counts, (95, 95) is 6.4 away and
        // does not.
        for (int y = 95; y < 100; ++y)
            for (int x = 95; x < 105; ++x)
                if (std::hypot(x + 0.5 - 100, y + 0.5 - 100) < 5) pixels << image.pixel(x, y);
        return pixels;
    };
    // The same up to the antialiasing of a turned drawing.
    auto same = [](const QList<QRgb>& a, const QList<QRgb>& b) {
        // Keeps the loop below from reading past the end of the second list.
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (std::abs(qGray(a[i]) - qGray(b[i])) > 8 || std::abs(qAlpha(a[i]) - qAlpha(b[i])) > 8) return false;
        return true;
    };
    const QList<QRgb> atZero = hubPixels(0);
    // An empty list would let every comparison below pass without looking at a pixel.
    ASSERT_FALSE(atZero.isEmpty());
    for (QRgb p : atZero) EXPECT_EQ(qAlpha(p), 255) << "the hub covers the centre";
    EXPECT_TRUE(same(hubPixels(0.5), atZero));
    EXPECT_TRUE(same(hubPixels(1), atZero));
}

TEST_F(PanelTest, WideLayerTakesItsHeightAsRadius) {
    // Here half the width is 150 and the height 60, so the two can be told apart, which a 200 x
    // 100 view does not allow. The ring runs from 30 to 60, and the samples at 65 and 25 lie just
    // outside it on either side.
    QxPanelView view({0, 0, 300, 60});
    const QImage image = render(view);
    EXPECT_TRUE(near(at(image, 55, 120), kRing));
    EXPECT_TRUE(near(at(image, 35, 120), kRing));
    EXPECT_TRUE(isEmpty(at(image, 65, 120)));
    EXPECT_TRUE(isEmpty(at(image, 25, 60)));  // inside the inner radius
}

TEST_F(PanelTest, ResizingTheViewResizesTheLayer) {
    QxPanelView view({0, 0, 200, 100});
    // Qt holds back the resize event of a hidden widget until it is shown, so the view is shown
    // before its size changes.
    view.show();
    view.setFrameSize({120, 80});
    EXPECT_EQ(view.sectorLayer()->frame(), QRectF(0, 0, 120, 80));
}

}  // namespace
