// Colour ring, pop buttons, fly window and alert window.
#include <gtest/gtest.h>

#include "QxController/QxAlertWindow.h"
#include "QxController/QxColorAnimationView.h"
#include "QxController/QxFlyWindow.h"
#include "QxController/QxPopButtonView.h"
#include "cell_test_support.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"

#include <QTest>
#include <cmath>

using cells_test::colourNear;

namespace {

// Each test gets its own hand-driven clock, put in place before the body runs. Animations
// therefore move only when a test calls advanceSeconds, and the checks made midway do not depend
// on how fast the machine is.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.test.cells"));
        clock = std::make_shared<vb::ManualClock>();
        use = std::make_unique<vb::ScopedClock>(clock);
    }
    // The bundle identifier is global to the process, so it is set back to empty for whatever test
    // runs next.
    void TearDown() override { vb::setMainBundleIdentifier(QString()); }

    std::shared_ptr<vb::ManualClock> clock;
    // Declared after `clock`, so it is destroyed first, and both outlive the windows that a test
    // body makes on its stack.
    std::unique_ptr<vb::ScopedClock> use;
};

// --- colour ring ---------------------------------------------------------------------------------

// A ring of 100 x 100 on white, drawn at the given progress.
QImage ring(double progress) {
    // One pixel per point (the scale of 1.0 below) lets the tests use view coordinates directly as
    // pixel coordinates in the returned image.
    vb::ui::Window window(QRectF(0, 0, 100, 100), vb::ui::BorderlessWindowMask);
    window.setBackgroundColor(Qt::white);
    auto* view = new QxColorAnimationView(QRectF(0, 0, 100, 100), window.contentView());
    view->setProgress(progress);
    return vb::ui::renderWidget(&window, 1.0);
}

// Layers are given from the bottom up, and rounding happens once at the end. Yellow at 0.5 and
// then green at 0.5 gives red 240 * 0.5 + 255 * 0.5 = 247.5, then 76 * 0.5 + 247.5 * 0.5 = 161.75,
// so 162; the whole result is (162, 206, 119).
QColor mix(std::initializer_list<std::pair<QColor, double>> layers) {
    // Each layer over what is there: c = layer * a + below * (1 - a), starting from white.
    double r = 255, g = 255, b = 255;
    for (const auto& [c, a] : layers) {
        r = c.red() * a + r * (1 - a);
        g = c.green() * a + g * (1 - a);
        b = c.blue() * a + b * (1 - a);
    }
    return QColor(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)));
}

const QColor kGreen(0x4C, 0xBB, 0x56), kYellow(0xF0, 0xC4, 0x32), kRed(0xDE, 0x42, 0x34);

// A point of the ring's band (radius 37.5 of 50) at `degrees` clockwise from 12 o'clock.
QPoint onBand(double degrees) {
    // Turns a clockwise angle from 12 o'clock into the counterclockwise angle from 3 o'clock that
    // cos and sin expect. The sine is subtracted because image rows grow downwards. For 90 degrees
    // `a` is 0 and the point is (88, 50).
    const double a = (90 - degrees) * M_PI / 180;
    return QPoint(int(std::lround(50 + 37.5 * std::cos(a))), int(std::lround(50 - 37.5 * std::sin(a))));
}

TEST_F(WindowsTest, RingBlendsByProgress) {
    using Blend = QxColorAnimationView::Blend;
    // Writes each layer as its image name and its opacity to two decimals, so that layers, their
    // order and their strength are compared in one go without trouble from floating point.
    auto blends = [](double p) {
        QStringList out;
        for (const Blend& b : QxColorAnimationView::blendsForProgress(p))
            out << QStringLiteral("%1 %2").arg(b.image).arg(b.opacity, 0, 'f', 2);
        return out;
    };
    // 0.45 is halfway from 0 to 0.9, the progress at which the ring is fully yellow; 0.95 below is
    // halfway from there to red at 1.0.
    EXPECT_EQ(blends(0.45), QStringList({"color_yellow 0.50", "color_green 0.50"}));
    // The turning point 0.9 still belongs to the green range: the second layer is green at zero
    // opacity, not red.
    EXPECT_EQ(blends(0.9), QStringList({"color_yellow 1.00", "color_green 0.00"}));
    EXPECT_EQ(blends(0.95), QStringList({"color_yellow 0.50", "color_red 0.50"}));
    EXPECT_EQ(blends(1.0), QStringList({"color_yellow 0.00", "color_red 1.00"}));
}

TEST_F(WindowsTest, RingAtZeroDrawsNothing) {
    const QImage image = ring(0);
    // A grid of every third pixel, 34 by 34 points, is enough to catch a stray arc. ASSERT stops
    // at the first wrong pixel instead of reporting hundreds.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3) ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST_F(WindowsTest, RingAtHalfwayToYellowCovers162DegreesHalfGreenHalfYellow) {
    // The arc spans 0.45 * 360 = 162 degrees. The samples at 157 and 167 sit five degrees to
    // either side of its end, clear of the smoothed edge.
    const QImage image = ring(0.45);
    // Yellow comes first because the view lists it as the lower layer; swapping the two would give
    // another colour, as the upper one hides half of what is below.
    const QColor expected = mix({{kYellow, 0.5}, {kGreen, 0.5}});
    for (double d : {5.0, 45.0, 90.0, 157.0}) EXPECT_TRUE(colourNear(image.pixelColor(onBand(d)), expected)) << d;
    for (double d : {167.0, 200.0, 270.0, 355.0}) EXPECT_EQ(image.pixelColor(onBand(d)), QColor(Qt::white)) << d;
    // Neither the hole nor the corners.
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(52, 30), QColor(Qt::white));  // radius 20 < 25
    // About 66 points from the centre, well outside the outer radius of 50.
    EXPECT_EQ(image.pixelColor(97, 3), QColor(Qt::white));
}

TEST_F(WindowsTest, RingAtOneIsAFullRedRing) {
    const QImage image = ring(1.0);
    // Twelve points from 2 to 332 degrees; starting at 2 keeps the samples off the seam at 12
    // o'clock.
    for (double d = 2; d < 360; d += 30) EXPECT_TRUE(colourNear(image.pixelColor(onBand(d)), kRed)) << d;
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));
}

TEST_F(WindowsTest, RingRedrawsOnlyOnChangeAndAnimatesThroughTheAnimator) {
    vb::ui::Window window(QRectF(0, 0, 100, 100), vb::ui::BorderlessWindowMask);
    auto* view = new QxColorAnimationView(QRectF(0, 0, 100, 100), window.contentView());
    view->setProgress(0.3);
    view->animateProgress(0.7, 0.25);
    // Half of the 0.25 seconds. Only the bounds are checked, so the test holds for any easing
    // curve that stays strictly between the two values here.
    clock->advanceSeconds(0.125);
    EXPECT_GT(view->progress(), 0.3);
    EXPECT_LT(view->progress(), 0.7);
    // 0.325 seconds in all, past the end: the animation has to land exactly on its target and not
    // overshoot it.
    clock->advanceSeconds(0.2);
    EXPECT_DOUBLE_EQ(view->progress(), 0.7);
}

// --- pop buttons -------------------------------------------------------------------------------------

class PopButtonsTest : public WindowsTest {
protected:
    void SetUp() override {
        // The base comes first, since the window needs the application and the animations need the
        // manual clock.
        WindowsTest::SetUp();
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 100, 140), vb::ui::BorderlessWindowMask);
        column = new QxPopButtonView(QRectF(0, 0, 100, 140), window->contentView());
        window->orderFront();
        // Pointer events are sent through the native window handle, so the window must be on
        // screen. If this fails, googletest skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Unequal heights show that each button is placed by the heights of those before it and
        // not by a fixed step.
        for (int h : {20, 30, 20})
            items.append(QxPopButtonItem::itemWithImage(
                [&] {
                    QImage image(24, h, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::darkCyan);
                    return image;
                }(),
                window.get(), [this](QObject* sender) { clicked.push_back(sender); }));
    }

    std::unique_ptr<vb::ui::Window> window;
    QxPopButtonView* column = nullptr;
    QList<QxPopButtonItem*> items;
    std::vector<QObject*> clicked;
};

TEST_F(PopButtonsTest, ItemIsAToggleImageButtonOfItsImageSize) {
    QxPopButtonItem* item = items[1];
    EXPECT_EQ(item->frame(), QRectF(0, 0, 24, 30));
    EXPECT_FALSE(item->buttonCell()->isBordered());
    EXPECT_EQ(item->buttonCell()->buttonType(), vb::cells::ButtonCell::Toggle);
    EXPECT_EQ(item->buttonCell()->imageScaling(), vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    EXPECT_FALSE(item->buttonCell()->imageDimsWhenDisabled());
    // These items were not handed to the column, so the test deletes them itself.
    for (auto* i : items) delete i;
}

TEST_F(PopButtonsTest, ButtonsPopIntoAColumnAndStayDisabledUntilTheyArrive) {
    column->refreshWithItems(items);
    for (auto* item : items) {
        EXPECT_EQ(item->superview(), column);
        // All buttons start stacked on one spot, 5 points from the right edge: 100 - 24 - 5 = 71.
        EXPECT_EQ(item->frame().topLeft(), QPointF(100 - 24 - 5, 5));
        EXPECT_FALSE(item->isEnabled());
    }
    clock->advanceSeconds(0.25);
    for (auto* item : items) EXPECT_FALSE(item->isEnabled());
    // Halfway through, the last button is somewhere between its start at 5 and its place at 60.
    EXPECT_GT(items[2]->frame().y(), 5);
    EXPECT_LT(items[2]->frame().y(), 60);
    clock->advanceSeconds(0.25);
    // Each button begins 5 points after the end of the one before: 0, then 0 + 20 + 5 = 25, then
    // 25 + 30 + 5 = 60.
    EXPECT_EQ(items[0]->frame(), QRectF(71, 0, 24, 20));
    EXPECT_EQ(items[1]->frame(), QRectF(71, 25, 24, 30));
    EXPECT_EQ(items[2]->frame(), QRectF(71, 60, 24, 20));
    for (auto* item : items) EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(column->popAnimation(), nullptr);
}

TEST_F(PopButtonsTest, ButtonUnderThePointerIsOpaqueTheOthersDimmed) {
    column->refreshWithItems(items);
    // Runs the pop animation to its end, so that the buttons are in their places and enabled
    // before the pointer arrives.
    clock->advanceSeconds(0.5);
    // The middle button, 40 points up in the column (Mac coordinates).
    const QPointF inColumn(80, 40);
    // Qt counts y from the top of the window, so 40 up from the bottom of 140 becomes 100. The
    // point lies in the middle button, which covers x 71 to 95 and y 25 to 55.
    const QPoint inWindow(int(inColumn.x()), int(window->height() - inColumn.y()));
    // The global cursor and the window's own mouse event are put on the same point, so the two
    // cannot disagree when the column looks for the button under the pointer.
    QCursor::setPos(window->mapToGlobal(inWindow));
    QTest::mouseMove(window->windowHandle(), inWindow);
    column->mouseEvent();
    EXPECT_EQ(items[0]->alphaValue(), 0.6);
    EXPECT_EQ(items[1]->alphaValue(), 1.0);
    EXPECT_EQ(items[2]->alphaValue(), 0.6);

    // A click on it toggles it and sends its action.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    EXPECT_EQ(clicked, std::vector<QObject*>({items[1]}));
    EXPECT_EQ(items[1]->state(), 1);
}

TEST_F(PopButtonsTest, RefreshReplacesTheOldButtons) {
    column->refreshWithItems(items);
    QPointer<QxPopButtonItem> old = items[0];
    auto* fresh = QxPopButtonItem::itemWithImage(QImage(10, 10, QImage::Format_ARGB32_Premultiplied), nullptr, {});
    // items[1] is in both the old and the new list: it has to survive the refresh, while the
    // buttons left out are removed.
    column->refreshWithItems({fresh, items[1]});
    // No event loop runs between these lines, so pending deferred deletions are carried out by
    // hand before the guarded pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(column->items(), QList<QxPopButtonItem*>({fresh, items[1]}));
    clock->advanceSeconds(0.5);
    // The new first button is 10 high, so the kept one moves to 10 + 5 = 15.
    EXPECT_EQ(items[1]->frame().y(), 15);
}

// --- fly window --------------------------------------------------------------------------------------

TEST_F(WindowsTest, FlyWindowIsAFloatingClearBorderlessWindow) {
    QxFlyWindow fly;
    EXPECT_EQ(fly.styleMask(), unsigned(vb::ui::BorderlessWindowMask));
    EXPECT_EQ(fly.frame().size(), QSizeF(64, 64));
    EXPECT_EQ(fly.level(), vb::ui::FloatingWindowLevel + 3000);
    EXPECT_FALSE(fly.isOpaque());
    EXPECT_FALSE(fly.hasShadow());
    // This window lives on the stack; were it deleted on close, it would be destroyed twice.
    EXPECT_FALSE(fly.testAttribute(Qt::WA_DeleteOnClose));

    QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::magenta);
    fly.setFrameOrigin(QPointF(200, 300));
    fly.setImage(picture);
    // Taking an image resizes the window to the picture and leaves its origin where it was.
    EXPECT_EQ(fly.frame(), QRectF(200, 300, 40, 30));
    ASSERT_NE(fly.imageView(), nullptr);
    EXPECT_EQ(fly.imageView()->frame().size(), QSizeF(40, 30));
    // Shown, the image keeps its size (the window's late resize must not
    // shrink it as a 64 x 64 content view would).
    fly.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fly.imageView()->frame().size(), QSizeF(40, 30));
    EXPECT_EQ(fly.contentView()->frame().size(), QSizeF(40, 30));
}

TEST_F(WindowsTest, ImageWithViewPicturesTheViewsBounds) {
    vb::ui::View view(QRectF(0, 0, 30, 20), nullptr);
    view.setBackgroundColor(Qt::blue);
    const QImage picture = QxFlyWindow::imageWithView(&view);
    // Compared in points, because the picture may hold more pixels than points on a dense display.
    // The centre below is taken from the pixel size for the same reason.
    EXPECT_EQ(vb::ui::imagePointSize(picture), QSizeF(30, 20));
    EXPECT_TRUE(colourNear(picture.pixelColor(picture.width() / 2, picture.height() / 2), Qt::blue));
}

struct FlightCase {
    qint64 effect;
    double startAlpha;
    bool brighterMidway;
};

// Runs one flight per effect on the manual clock of the base fixture.
class Flight : public WindowsTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(Flight, CarriesTheWindowBetweenCentresFadingAndEndsOnce) {
    const FlightCase c = GetParam();
    QxFlyWindow fly;
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::magenta);
    fly.setImage(picture);
    fly.setFlyDuration(0.4);
    fly.setFlyEffect(c.effect);
    int ends = 0;
    fly.flyWithFrom(QPointF(100, 100), QPointF(300, 500), [&] {
        ++ends;
        // The window must already be hidden when the handler runs, so a handler can rely on the
        // flight being over.
        EXPECT_FALSE(fly.isVisible());
    });
    EXPECT_TRUE(fly.isVisible());
    // The points given are centres: a 40 x 40 window centred on (100, 100) has its origin at (80,
    // 80).
    EXPECT_EQ(fly.frame(), QRectF(80, 80, 40, 40));
    EXPECT_DOUBLE_EQ(fly.alphaValue(), c.startAlpha);

    clock->advanceSeconds(0.2);
    const QPointF centre = fly.frame().center();
    EXPECT_GT(centre.x(), 100);
    EXPECT_LT(centre.x(), 300);
    // Holds for both directions of fading, as halfway the window is neither fully shown nor fully
    // clear.
    EXPECT_GT(fly.alphaValue(), 0.05);
    EXPECT_LT(fly.alphaValue(), 0.95);
    EXPECT_EQ(ends, 0);

    clock->advanceSeconds(0.3);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(fly.isVisible());
    // The handler is dropped once it has run, so nothing it captured stays held, and the further
    // second below cannot call it again.
    EXPECT_FALSE(fly.completionHandler());
    EXPECT_EQ(fly.frame().center(), QPointF(300, 500));
    clock->advanceSeconds(1);
    EXPECT_EQ(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Cells, Flight, ::testing::Values(FlightCase{0, 1.0, false}, FlightCase{1, 0.0, true}),
                         [](const auto& test) { return test.param.effect == 0 ? "FadeOut" : "FadeIn"; });

TEST_F(WindowsTest, FlightWithoutHandlerJustOrdersOutAndAStopEndsIt) {
    QxFlyWindow fly;
    fly.setFlyDuration(1);
    fly.flyWithFrom(QPointF(0, 0), QPointF(50, 50), nullptr);
    clock->advanceSeconds(1.1);
    EXPECT_FALSE(fly.isVisible());

    int ends = 0;
    fly.flyWithFrom(QPointF(0, 0), QPointF(50, 50), [&] { ++ends; });
    ASSERT_NE(fly.animation(), nullptr);
    // The clock does not move after this call, so the handler has to run from within the stop
    // itself and not at the flight's normal end.
    fly.animation()->stopAnimation();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(fly.isVisible());
}

// --- alert window ---------------------------------------------------------------------------------------

struct RecordingDelegate : QxAlertContentWndDelegate {
    // Kept as an ordered list, so a repeated or misplaced call shows up as well as a missing one.
    QStringList log;
    void mouseEnterWnd() override { log << "enter"; }
    void mouseExitedWnd() override { log << "exit"; }
};

TEST_F(WindowsTest, AlertWindowTellsItsDelegateWhenThePointerComesAndGoes) {
    QxAlertWindow alert(QRectF(100, 100, 200, 80), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask);
    EXPECT_EQ(alert.styleMask(), unsigned(vb::ui::BorderlessWindowMask));
    EXPECT_FALSE(alert.isOpaque());
    RecordingDelegate delegate;
    alert.setAlertContentWndDelegate(&delegate);
    alert.awakeFromNib();
    alert.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
    QTest::mouseMove(alert.windowHandle(), QPoint(50, 40));
    QTest::mouseMove(alert.windowHandle(), QPoint(60, 40));
    // x 250 is outside the 200-point width and ends the visit. The two moves before it were both
    // inside and must produce a single "enter".
    QTest::mouseMove(alert.windowHandle(), QPoint(250, 40));
    EXPECT_EQ(delegate.log, QStringList({"enter", "exit"}));
    // With no delegate the pointer's return goes unreported. Clearing it also matters at the end
    // of the test, where `delegate`, declared after `alert`, is destroyed first.
    alert.setAlertContentWndDelegate(nullptr);
    QTest::mouseMove(alert.windowHandle(), QPoint(50, 40));
    EXPECT_EQ(delegate.log.size(), 2);
}

}  // namespace
