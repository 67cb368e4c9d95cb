// Layers: implicit and explicit animations of their values on the manual
// clock, hit testing, redraw requests up the tree, and rendering of a tree
// with Mac-style frames.
#include "platform/ui/layer.h"

#include "platform/dispatch/clock.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using vb::ui::AnimationCurve;
using vb::ui::BasicAnimation;
using vb::ui::Layer;

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }

    // Time stands still until a test calls advanceSeconds, so the values shown midway do not
    // depend on how fast the machine is. Declared before useClock, which is built from it and
    // destroyed first.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Layers are not handed a clock. Installing this one for as long as the fixture lives is what
    // makes them follow it.
    vb::ScopedClock useClock{clock};
};

TEST_F(LayerTest, ImplicitAnimationRunsFromWhatIsShown) {
    Layer layer;
    layer.setImplicitAnimation("level", 1.0, AnimationCurve::Linear);
    // A value never set counts as 0, so this starts a linear run from 0 to 10 over one second. The
    // model value jumps to 10 at once and only the presentation value moves.
    layer.setValue("level", 10);
    EXPECT_DOUBLE_EQ(layer.value("level"), 10);
    EXPECT_TRUE(layer.isAnimating("level"));
    clock->advanceSeconds(0.5);
    EXPECT_NEAR(layer.presentationValue("level"), 5, 0.1);  // within one frame

    // A new value midway starts over from the value shown.
    layer.setValue("level", 0);
    clock->advanceSeconds(0.5);
    // The second run started at about 5, not at the model's 10, so halfway to 0 it shows 2.5. The
    // margin is wider because the inexact start adds to the error.
    EXPECT_NEAR(layer.presentationValue("level"), 2.5, 0.15);
    // Makes 1.1 seconds since the second value was set, just past the end, so the final value can
    // be compared exactly.
    clock->advanceSeconds(0.6);
    EXPECT_DOUBLE_EQ(layer.presentationValue("level"), 0);
    EXPECT_FALSE(layer.isAnimating("level"));

    // Set without animation, or a key without an implicit one: shown at once.
    layer.setValue("level", 7, false);
    EXPECT_FALSE(layer.isAnimating("level"));
    EXPECT_DOUBLE_EQ(layer.presentationValue("level"), 7);
    // The frame's keys have no implicit animation here, so the presentation frame follows at once
    // without passing false.
    layer.setFrame({3, 4, 20, 10});
    EXPECT_EQ(layer.presentationFrame(), QRectF(3, 4, 20, 10));
    EXPECT_DOUBLE_EQ(layer.value("never set"), 0);
}

TEST_F(LayerTest, ExplicitAnimationDecidesWhatIsShownUntilItsEnd) {
    struct Case {
        const char* name;
        bool removedOnCompletion, fillForwards;
        // What is shown once the animation has ended: the model value 3, or the final value 8 if
        // it fills forwards.
        double shownAfter;
        // Whether the animation can still be found under its key. It depends on
        // removedOnCompletion alone, so the last case stays attached although it no longer affects
        // what is shown.
        bool attachedAfter;
    };
    const Case cases[] = {
        {"removed", true, false, 3, false},
        {"kept, filling forwards", false, true, 8, true},
        {"kept, not filling", false, false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        // Gives the same value an implicit animation as well, so that setting it during the
        // explicit one would show if the explicit one did not take precedence.
        layer.setImplicitAnimation("level", 0.2, AnimationCurve::Linear);
        std::vector<bool> stops;
        BasicAnimation a;
        a.keyPath = "level";
        a.fromValue = 0;
        a.toValue = 8;
        a.duration = 1;
        a.removedOnCompletion = c.removedOnCompletion;
        a.fillForwards = c.fillForwards;
        a.didStop = [&](bool finished) { stops.push_back(finished); };
        layer.addAnimation(a, "grow");
        clock->advanceSeconds(0.5);
        const double shown = layer.presentationValue("level");
        EXPECT_NEAR(shown, 4, 0.1);

        // The model changes, what is shown does not.
        layer.setValue("level", 3);
        EXPECT_DOUBLE_EQ(layer.value("level"), 3);
        // Compared exactly with the earlier reading: the clock has not moved, so any difference
        // would come from the new model value.
        EXPECT_DOUBLE_EQ(layer.presentationValue("level"), shown);

        // Brings the total to 1.1 seconds, past both the explicit animation and the 0.2 seconds an
        // implicit one would have taken.
        clock->advanceSeconds(0.6);
        // The whole list is compared, so the callback has to come exactly once and say that the
        // animation finished.
        EXPECT_EQ(stops, std::vector<bool>{true});
        EXPECT_DOUBLE_EQ(layer.presentationValue("level"), c.shownAfter);
        EXPECT_EQ(layer.animationForKey("grow") != nullptr, c.attachedAfter);
        EXPECT_FALSE(layer.isAnimating("level"));
    }
}

TEST_F(LayerTest, ReplacedOrRemovedAnimationsHearThatTheyDidNotFinish) {
    Layer layer;
    std::vector<std::string> stops;
    // Leaves fromValue unset, so each animation starts at what the layer shows when it is added.
    auto animation = [&](const char* keyPath, const char* name, double to) {
        BasicAnimation a;
        a.keyPath = keyPath;
        a.toValue = to;
        a.duration = 1;
        // Records the name with + for finished and - for cut short. The name is captured by value
        // because the parameter is gone by the time the callback runs; the list is captured by
        // reference.
        a.didStop = [&stops, name](bool finished) { stops.push_back(std::string(name) + (finished ? "+" : "-")); };
        return a;
    };
    layer.setValue("level", 2, false);
    layer.setValue("other", 5, false);

    layer.addAnimation(animation("level", "first", 10), "a");
    // From the model's 2 towards 10, half of the second gives 2 + 4 = 6.
    clock->advanceSeconds(0.5);  // showing 6
    // Another animation of the same value, under another key, takes over from there.
    layer.addAnimation(animation("level", "second", 0), "b");
    // A value has one animation at a time, whatever the keys are: the newcomer stops the first and
    // takes it off the layer.
    EXPECT_EQ(stops, std::vector<std::string>{"first-"});
    EXPECT_EQ(layer.animationForKey("a"), nullptr);
    EXPECT_NEAR(layer.presentationValue("level"), 6, 0.1);
    clock->advanceSeconds(0.5);
    // Halfway from the 6 it took over to its target 0.
    EXPECT_NEAR(layer.presentationValue("level"), 3, 0.15);

    layer.removeAnimationForKey("b");
    EXPECT_EQ(stops.back(), "second-");
    // Without an animation the model shows again. It has been 2 throughout, since explicit
    // animations do not write to it.
    EXPECT_DOUBLE_EQ(layer.presentationValue("level"), 2);

    // The same key for another value replaces the animation under it.
    layer.addAnimation(animation("other", "third", 0), "c");
    layer.addAnimation(animation("level", "fourth", 4), "c");
    EXPECT_EQ(stops.back(), "third-");
    // The third animation lost its key to one for another value, so "other" falls back to its
    // model value at once.
    EXPECT_DOUBLE_EQ(layer.presentationValue("other"), 5);
    EXPECT_EQ(layer.animationForKey("c")->keyPath, QStringLiteral("level"));
    clock->advanceSeconds(1.1);
    EXPECT_EQ(stops.back(), "fourth+");
    // One callback for each of the four animations, so neither replacing nor removing reports
    // twice.
    EXPECT_EQ(stops.size(), 4u);
}

TEST_F(LayerTest, HitTestFindsTheDeepestVisibleLayer) {
    Layer root;
    root.setFrame({0, 0, 100, 50});
    Layer* panel = root.addSublayer(std::make_unique<Layer>());
    panel->setFrame({10, 10, 40, 20});
    Layer* knob = panel->addSublayer(std::make_unique<Layer>());
    // A sublayer's frame is in its parent's coordinates, so the offsets add up: 10 + 5 = 15 on
    // both axes.
    knob->setFrame({5, 5, 10, 10});  // (15, 15) to (25, 25) in the root

    EXPECT_EQ(root.hitTest({20, 20}), knob);
    EXPECT_EQ(root.hitTest({15, 15}), knob);   // minimum edges are in
    EXPECT_EQ(root.hitTest({25, 20}), panel);  // maximum edges are out
    EXPECT_EQ(root.hitTest({60, 40}), &root);
    // The root follows the same edge rule: x 100 is its maximum edge, and with no layer around it
    // the answer is null.
    EXPECT_EQ(root.hitTest({100, 10}), nullptr);
    knob->setHidden(true);
    // A hidden layer does not block the point; the layer behind it gets the hit.
    EXPECT_EQ(root.hitTest({20, 20}), panel);
}

TEST_F(LayerTest, ChangesReachTheRootsHandlerAndEndWithTheLayer) {
    int redraws = 0;
    auto root = std::make_unique<Layer>();
    root->setDisplayHandler([&] { ++redraws; });
    Layer* child = root->addSublayer(std::make_unique<Layer>());
    // Adding the child may itself ask for a redraw, so counting starts over and only the new
    // contents can raise it.
    redraws = 0;
    child->setContents(QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
    // Only that the root hears of it is required; how many requests one change makes is left open.
    EXPECT_GT(redraws, 0);

    // A layer destroyed while it animates asks for nothing afterwards.
    child->setImplicitAnimation(Layer::kOriginX, 1.0, AnimationCurve::Linear);
    child->setValue(Layer::kOriginX, 50);
    clock->advanceSeconds(0.1);
    // Destroys the child together with the root, with its animation only a tenth of the way
    // through.
    root.reset();
    // Requests made during the destruction are not counted. Only the second that passes below
    // matters, where the animation would have gone on.
    redraws = 0;
    clock->advanceSeconds(1);
    EXPECT_EQ(redraws, 0);
}

// Fills a 4 x 4 square at its top-left corner.
class Mark : public Layer {
public:
    void drawInContext(QPainter& painter) const override { painter.fillRect(QRectF(0, 0, 4, 4), Qt::blue); }
};

// The tests use this with a single pixel as contents, which the layer stretches over its frame, so
// any point inside has the plain colour.
QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST_F(LayerTest, RendersTheTreeWithFramesFromTheBottomLeft) {
    Layer root;
    root.setFrame({0, 0, 80, 30});
    Layer* red = root.addSublayer(std::make_unique<Layer>());
    red->setFrame({0, 0, 10, 10});
    red->setContents(solid({1, 1}, Qt::red));
    root.addSublayer(std::make_unique<Mark>())->setFrame({20, 5, 10, 10});
    // A clipping layer whose child reaches above it.
    Layer* clip = root.addSublayer(std::make_unique<Layer>());
    clip->setFrame({40, 0, 20, 20});
    clip->setMasksToBounds(true);
    Layer* green = clip->addSublayer(std::make_unique<Layer>());
    // Reaches from the clipping layer's bottom to 30, while that layer is only 20 high. In the
    // picture green would run up to y 0, but the clip begins at y 10.
    green->setFrame({10, 0, 20, 30});
    green->setContents(solid({1, 1}, Qt::green));
    Layer* hidden = root.addSublayer(std::make_unique<Layer>());
    hidden->setFrame({0, 0, 80, 30});
    hidden->setContents(solid({1, 1}, Qt::black));
    hidden->setHidden(true);
    // Drawn where its animation shows it.
    Layer* moving = root.addSublayer(std::make_unique<Layer>());
    // In the picture its top is 30 - 20 - 4 = 6, so it covers y 6 to 10. Only x is animated, from
    // 60 to 76, which makes 68 at half time.
    moving->setFrame({60, 20, 4, 4});
    moving->setContents(solid({1, 1}, Qt::yellow));
    moving->setImplicitAnimation(Layer::kOriginX, 1.0, AnimationCurve::Linear);
    moving->setValue(Layer::kOriginX, 76);
    clock->advanceSeconds(0.5);

    QImage image(80, 30, QImage::Format_ARGB32_Premultiplied);
    // Starts with nothing in it, so an alpha of 0 below means that no layer has drawn there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    root.render(painter);
    painter.end();

    auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    EXPECT_EQ(at(5, 25), QColor(Qt::red));  // bottom-left corner
    EXPECT_EQ(at(5, 5).alpha(), 0);
    EXPECT_EQ(at(21, 16), QColor(Qt::blue));  // top-left of (20, 5, 10, 10) is y 15
    // Inside the layer's frame but outside the 4 x 4 square it draws: a layer without contents
    // leaves the rest clear.
    EXPECT_EQ(at(26, 21).alpha(), 0);
    EXPECT_EQ(at(55, 15), QColor(Qt::green));  // inside the clip
    EXPECT_EQ(at(55, 5).alpha(), 0);           // above it
    EXPECT_EQ(at(35, 5).alpha(), 0);           // nothing of the hidden layer
    EXPECT_EQ(at(69, 7), QColor(Qt::yellow));  // halfway: x 68
    // Where the moving layer stood before its animation. It must be drawn at the presentation
    // position only.
    EXPECT_EQ(at(62, 7).alpha(), 0);
}

// A masked layer drawn under a clip (a repaint of part of it) puts exactly
// the pixels of the whole drawing inside the clip, and nothing outside it,
// also where the layer and the clip lie between device pixels.
TEST_F(LayerTest, AMaskedLayerUnderAClipDrawsThePixelsOfTheWholeDrawing) {
    Layer root;
    root.setFrame({0, 0, 80, 40});
    Layer* masked = root.addSublayer(std::make_unique<Layer>());
    // At two device pixels to the unit the left edge falls at 6.5, in the middle of a pixel, so
    // the layer has to be resampled.
    masked->setFrame({3.25, 2.5, 60, 30});
    // Colours change from pixel to pixel, so contents shifted by even a fraction of a pixel in the
    // clipped drawing show up in the comparison.
    QImage stripes(120, 60, QImage::Format_ARGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, qRgba(x * 2, y * 4, (x + y) % 256, 200));
    stripes.setDevicePixelRatio(2.0);
    masked->setContents(stripes);
    masked->addSublayer(std::make_unique<Mark>())->setFrame({7.5, 3.3, 4, 4});
    QImage mask(120, 60, QImage::Format_Alpha8);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) mask.scanLine(y)[x] = uchar((x * 255) / 119);
    mask.setDevicePixelRatio(2.0);
    masked->setMask(mask);

    auto draw = [&](const QRectF& clip) {
        QImage image(160, 80, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        // A null rectangle stands for the whole drawing, which the clipped one is measured
        // against.
        if (!clip.isNull()) painter.setClipRect(clip);
        root.render(painter);
        return image;
    };
    const QImage whole = draw({});
    const QRectF clip(13.3, 7.6, 21.5, 9.25);
    const QImage part = draw(clip);
    // The device pixels wholly inside the clip. Its left edge 26.6 rounds up to 27 and its right
    // edge 69.6 down to 69; the corners of a QRect are inclusive, so the last column is 68. Rows
    // run from 16 to 32 in the same way.
    const QRect inside(QPoint(int(std::ceil(clip.left() * 2)), int(std::ceil(clip.top() * 2))),
                       QPoint(int(std::floor(clip.right() * 2)) - 1, int(std::floor(clip.bottom() * 2)) - 1));
    // Pixels on the edge of the clip count for neither number. They are only partly covered and
    // may differ, so a margin of one pixel is left around it.
    int differing = 0, outside = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            if (inside.contains(x, y))
                differing += whole.pixel(x, y) != part.pixel(x, y);
            else if (!QRectF(clip.topLeft() * 2, clip.size() * 2).adjusted(-1, -1, 1, 1).contains(QPointF(x, y)))
                outside += qAlpha(part.pixel(x, y)) != 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(outside, 0);
    // Two empty pictures would pass both checks above, so the area compared must have something
    // drawn in it.
    EXPECT_GT(qAlpha(whole.pixel(inside.center())), 0) << "the clip shows something";
}

// The picture a masked layer is drawn apart in is kept between drawings, and
// may be given dirty: each drawing shows only what the layer draws then.
TEST_F(LayerTest, AMaskedLayerDrawnAgainInItsKeptPictureShowsOnlyItsDrawingOfNow) {
    auto build = [](QPointF markAt) {
        auto root = std::make_unique<Layer>();
        root->setFrame({0, 0, 40, 20});
        QImage mask(80, 40, QImage::Format_Alpha8);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) mask.scanLine(y)[x] = uchar(x * 3);
        mask.setDevicePixelRatio(2.0);
        root->setMask(mask);
        root->addSublayer(std::make_unique<Mark>())->setFrame(QRectF(markAt, QSizeF(4, 4)));
        return root;
    };
    auto draw = [](const Layer& layer) {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        layer.render(painter);
        return image;
    };
    std::unique_ptr<Layer> kept = build({5, 5});
    // As large as the layer in device pixels, 40x20 at a ratio of 2, and full of red, so anything
    // not cleared before drawing would show.
    QImage dirty = solid({80, 40}, Qt::red);
    dirty.setDevicePixelRatio(2.0);
    kept->setApartPicture(std::move(dirty));
    // A layer built fresh has no earlier picture, which makes it the reference for what should be
    // seen.
    EXPECT_EQ(draw(*kept), draw(*build({5, 5})));
    // The same layer is drawn again, now with its own last drawing in the kept picture. A trace of
    // the mark at its old place would make it differ from a fresh layer.
    kept->sublayers().front()->setFrame({25, 10, 4, 4});
    const QImage moved = draw(*kept);
    EXPECT_EQ(moved, draw(*build({25, 10})));
    EXPECT_NE(moved, draw(*build({5, 5}))) << "the mark shows where it is now";
}

}  // namespace

namespace {

// The anchor point: position keys move the origin, scale and rotation turn
// about it, hit tests follow the transform, and siblings draw by z position.
TEST(LayerTransformTest, AnchorPositionTransformAndZOrder) {
    vb::test::ensureGuiApp();
    vb::ui::Layer root;
    // The false sets the value without animation. This test has no manual clock, so nothing here
    // may depend on time passing.
    root.setFrame(QRectF(0, 0, 100, 100), false);
    auto* red = root.addSublayer(std::make_unique<vb::ui::Layer>());
    red->setFrame(QRectF(10, 10, 40, 20), false);
    // The anchor starts at the middle of the layer: 10 + 40 / 2 = 30 and 10 + 20 / 2 = 20.
    EXPECT_EQ(red->position(), QPointF(30, 20));
    red->setPosition(QPointF(50, 50), false);
    // Moving the position moves the origin with it: 50 - 20 = 30 and 50 - 10 = 40.
    EXPECT_EQ(red->frame(), QRectF(30, 40, 40, 20));
    // Changing the anchor leaves the frame where it is. The position is then that of the new
    // anchor point, here the frame's origin.
    red->setAnchorPoint(QPointF(0, 0));
    EXPECT_EQ(red->position(), QPointF(30, 40)) << "a new anchor names another point";

    red->setAnchorPoint(QPointF(0.5, 0.5));
    // Shrinks about the centre (50, 50) to x 40 to 60 and y 45 to 55. The point (32, 50) lies
    // within the unscaled frame but no longer within the layer.
    red->setValue(vb::ui::Layer::kScale, 0.5, false);
    EXPECT_TRUE(red->containsPoint(QPointF(50, 50)));
    EXPECT_FALSE(red->containsPoint(QPointF(32, 50))) << "outside the half-size bounds";
    red->setValue(vb::ui::Layer::kScale, 1, false);
    // The scale is back at 1, so a quarter turn about (50, 50) covers x 40 to 60 and y 30 to 70.
    red->setValue(vb::ui::Layer::kRotationZ, M_PI / 2, false);
    EXPECT_TRUE(red->containsPoint(QPointF(50, 65))) << "turned a quarter: 20 wide, 40 high";
    EXPECT_FALSE(red->containsPoint(QPointF(65, 50)));
    red->setValue(vb::ui::Layer::kRotationZ, 0, false);

    // An animation of the position moves the origin by the same amount.
    vb::ui::BasicAnimation move;
    move.keyPath = QLatin1String(vb::ui::Layer::kPositionX);
    move.fromValue = 0;
    move.toValue = 80;
    move.removedOnCompletion = false;
    move.fillForwards = true;
    // Without a duration the animation is over as soon as it is added. As it stays attached and
    // fills forwards, its final value is what is shown.
    move.duration = 0;
    red->addAnimation(move, QStringLiteral("move"));
    // The position 80 is that of the centre, so the origin is 80 - 40 / 2 = 60, although the model
    // frame still has x 30.
    EXPECT_DOUBLE_EQ(red->presentationFrame().x(), 60);

    // Z order: the blue layer added later lies under red once red's z is higher.
    red->removeAnimationForKey(QStringLiteral("move"));
    // Both layers will cover the whole root, so the colour of one pixel in the middle tells which
    // is on top.
    red->setFrame(QRectF(0, 0, 100, 100), false);
    red->setContents([] {
        QImage i(4, 4, QImage::Format_ARGB32);
        i.fill(Qt::red);
        return i;
    }());
    auto* blue = root.addSublayer(std::make_unique<vb::ui::Layer>());
    blue->setFrame(QRectF(0, 0, 100, 100), false);
    blue->setContents([] {
        QImage i(4, 4, QImage::Format_ARGB32);
        i.fill(Qt::blue);
        return i;
    }());
    auto colourAt50 = [&] {
        QImage out(100, 100, QImage::Format_ARGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        root.render(p);
        return out.pixelColor(50, 50);
    };
    // At equal z the layer added later is drawn over the earlier one.
    EXPECT_EQ(colourAt50(), QColor(Qt::blue));
    red->setZPosition(1);
    EXPECT_EQ(colourAt50(), QColor(Qt::red));
    red->setValue(vb::ui::Layer::kOpacity, 0, false);
    EXPECT_EQ(colourAt50(), QColor(Qt::blue)) << "an invisible layer draws nothing";

    // Ownership passes to the caller. The raw pointer blue remains usable below only because taken
    // keeps the layer alive.
    std::unique_ptr<vb::ui::Layer> taken = blue->removeFromSuperlayer();
    EXPECT_EQ(taken.get(), blue);
    EXPECT_EQ(blue->superlayer(), nullptr);
    EXPECT_EQ(root.sublayers().size(), 1u);
    // Red is still in the tree but has opacity 0, and blue is gone, so the white background shows.
    EXPECT_EQ(colourAt50(), QColor(Qt::white));
}

TEST(LayerTransformTest, TextLayerTruncatesAtTheEnd) {
    vb::test::ensureGuiApp();
    vb::ui::TextLayer text;
    text.setFrame(QRectF(0, 0, 100, 20), false);
    text.setFontSize(15);
    text.setString(QStringLiteral("Short"));
    // Text that fits the width of 100 is shown as it is, with no mark at its end.
    EXPECT_EQ(text.displayedString(), QStringLiteral("Short"));
    text.setString(QStringLiteral("A folder name far too long for the caption"));
    // U+2026 is the single ellipsis character, not three full stops.
    EXPECT_TRUE(text.displayedString().endsWith(QChar(0x2026)));
    // The layer keeps the full text in string(); only what it displays is cut.
    EXPECT_LT(text.displayedString().size(), text.string().size());
}

}  // namespace
