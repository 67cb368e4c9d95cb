// The score view: the image rectangle, presses rounded up to fifths, values
// kept as given but drawn clamped, one redraw per change, and the tracking
// area and hand cursor that follow the touch setting.
#include "QxController/QxScoreView.h"

#include "platform/ui/window.h"
#include "tests/QxUICommon/QxController/control_images.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

using namespace controls_test;
using vb::ui::Event;

// Each test drives a score view through its setters or left mouse presses, then reads back the
// stored progress, the tracking and cursor lists, or single pixels. The fixture's score lives in a
// window, because a press carries window coordinates and a redraw count needs real painting. Tests
// of geometry and drawing build views of their own with sizes that suit their numbers. Background
// and fill have two plain colours, so one pixel tells which of them is on top there.
const QColor kGrey(150, 150, 150), kGold(240, 180, 20);

// Counts what it draws.
class CountingScore : public QxScoreView {
public:
    using QxScoreView::QxScoreView;
    int draws = 0;

protected:
    // Counts first and then hands on to the real drawing, so the picture stays that of the plain
    // view.
    void drawRect(QPainter& painter, const QRectF& dirty) override {
        ++draws;
        QxScoreView::drawRect(painter, dirty);
    }
};

class ScoreViewTest : public ::testing::Test {
protected:
    // The window comes first because the score is placed in its content view, which then owns it.
    // Touch is left at its initial setting, which the touch-off test relies on, so tests that
    // press for a result switch it on themselves.
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 200, 80), vb::ui::BorderlessWindowMask);
        // A 100 x 20 image in a 120 x 30 view: the image rectangle is (10, 5, 100, 20).
        score = new CountingScore(QRectF(40, 20, 120, 30), window->contentView());
        score->setBgImg(solid({100, 20}, kGrey));
        score->setShowImg(solid({100, 20}, kGold));
    }
    // Takes a point in the score's own coordinates and converts it to the window's before calling
    // the handler directly, past the window's event delivery. The accept check runs for every
    // press, including those that must change nothing.
    void press(QPointF viewPoint) {
        Event e(vb::ui::LeftMouseDown, window.get(), score->convertPointToView(viewPoint, nullptr), 1);
        score->mouseDown(e);
        EXPECT_TRUE(e.isAccepted()) << "a press never goes on to the next responder";
    }
    void flushPaints() {
        // Handling one event can post another, so a single pass might return with a repaint still
        // waiting.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    std::unique_ptr<vb::ui::Window> window;
    CountingScore* score = nullptr;
};

TEST_F(ScoreViewTest, ImageRectangleCentresFitsAndTruncates) {
    struct Case {
        QSizeF view, image;
        QRectF rect;
    };
    const Case cases[] = {
        {{120, 30}, {100, 20}, {10, 5, 100, 20}},  // fits: centred at its own size
        {{101, 31}, {50, 20}, {25, 5, 50, 20}},    // offsets 25.5 and 5.5 truncated
        {{100, 20}, {200, 20}, {0, 5, 100, 10}},   // wider than the view: width kept, height 10
        {{100, 20}, {50, 40}, {37, 0, 25, 20}},    // taller: height kept, width 25, x 37.5 -> 37
        {{100, 20}, {200, 40}, {0, 0, 100, 20}},   // same ratio, larger: the whole bounds
        {{100, 20}, {203, 40}, {0, 0, 100, 19}},   // 100 x 40 / 203 = 19.7 -> 19, y 0.5 -> 0
    };
    for (const Case& c : cases) {
        // The view has no parent or window: the rectangle comes from the bounds and the background
        // image alone, and no fill image is needed.
        QxScoreView view(QRectF(QPointF(0, 0), c.view));
        view.setBgImg(solid(c.image, kGrey));
        EXPECT_EQ(view.imgRrawRect(), c.rect)
            << c.view.width() << "x" << c.view.height() << " image " << c.image.width() << "x" << c.image.height();
    }
    QxScoreView empty(QRectF(0, 0, 100, 20));
    // With no image only the size is fixed at zero; the position is left open.
    EXPECT_EQ(empty.imgRrawRect().size(), QSizeF(0, 0));
}

TEST_F(ScoreViewTest, PressSetsTheNumberOfStartedFifths) {
    score->setCanTouch(true);
    struct Case {
        double offset;  // from the image rectangle's left edge (its width is 100)
        double expected;
    };
    const Case cases[] = {
        {0, 0.0},  // exactly on the left edge
        {10, 0.2}, {19.9, 0.2},  {20, 0.2}, {20.5, 0.4}, {35, 0.4},
        {50, 0.6}, {60.01, 0.8}, {80, 0.8}, {99, 1.0},   {99.99, 1.0},
    };
    for (const Case& c : cases) {
        // 0.5123 is no fifth, so a press that was ignored cannot pass for one of the expected
        // results. An offset of 20.5 is 1.025 fifths and rounds up to 2, giving 0.4, while exactly
        // 20 stays at one fifth, 0.2.
        score->setProgress(0.5123);
        press({10 + c.offset, 15});
        EXPECT_DOUBLE_EQ(score->progress(), c.expected) << "offset " << c.offset;
    }
    // The right edge and points outside the image rectangle change nothing.
    for (QPointF outside : {QPointF(110, 15), QPointF(9.5, 15), QPointF(50, 26), QPointF(50, 4)}) {
        // The image rectangle spans x 10 to 110 and y 5 to 25, so each of these points misses it
        // on one axis only.
        score->setProgress(0.5123);
        press(outside);
        EXPECT_DOUBLE_EQ(score->progress(), 0.5123) << outside.x() << "," << outside.y();
    }
}

TEST_F(ScoreViewTest, RealClickThroughTheWindowRatesAndDragsChangeNothing) {
    score->setCanTouch(true);
    // The click goes through the native window handle, so the window has to be on screen before it
    // is sent.
    window->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Window point of the view point (45, 15): the fourth fifth.
    const QPointF w = score->convertPointToView(QPointF(10 + 65, 15), nullptr);
    // Window points count y from the bottom and Qt counts it from the top, hence the subtraction
    // from the height. The offset of 65 in a width of 100 is 3.25 fifths, which rounds up to 4 and
    // gives 0.8.
    const QPoint qt(int(w.x()), int(window->height() - w.y()));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, qt);
    EXPECT_DOUBLE_EQ(score->progress(), 0.8);
    // 50 points to the left is offset 15, which would rate 0.2 if drags or releases were followed.
    QTest::mouseMove(window->windowHandle(), qt - QPoint(50, 0));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, qt - QPoint(50, 0));
    EXPECT_DOUBLE_EQ(score->progress(), 0.8);
}

TEST_F(ScoreViewTest, WithTouchOffPressesDoNothingAndNoHandShows) {
    score->setProgress(0.4);
    // This point would rate 0.6 with touch on. The event must still be accepted, as the helper
    // checks.
    press({60, 15});
    EXPECT_DOUBLE_EQ(score->progress(), 0.4);
    EXPECT_TRUE(score->trackingAreas().isEmpty());
    score->resetCursorRects();
    EXPECT_TRUE(score->cursorRects().isEmpty());
}

TEST_F(ScoreViewTest, TouchSettingAddsAndRemovesTheAreaAndTheHand) {
    score->setCanTouch(true);
    ASSERT_EQ(score->trackingAreas().size(), 1);
    const vb::ui::TrackingArea* area = score->trackingAreas().first();
    // The area covers the image rectangle and not the whole view, so the margins around the image
    // do not react.
    EXPECT_EQ(area->rect(), QRectF(10, 5, 100, 20));
    EXPECT_EQ(area->options(),
              vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways);
    EXPECT_EQ(area->owner(), score);
    EXPECT_FALSE(area->userInfo().isValid());
    score->setCanTouch(true);  // unchanged: still one area
    EXPECT_EQ(score->trackingAreas().size(), 1);

    score->resetCursorRects();
    ASSERT_EQ(score->cursorRects().size(), 1);
    EXPECT_EQ(score->cursorRects().first().rect, QRectF(10, 5, 100, 20));
    EXPECT_EQ(score->cursorRects().first().cursor.shape(), Qt::PointingHandCursor);

    // The area follows the view's size.
    score->setFrameSize({140, 30});
    ASSERT_EQ(score->trackingAreas().size(), 1);
    EXPECT_EQ(score->trackingAreas().first()->rect(), QRectF(20, 5, 100, 20));

    // An area the view did not make itself, to show that switching off clears the whole list.
    score->addTrackingArea(QRectF(0, 0, 5, 5), vb::ui::TrackingMouseMoved);
    score->setCanTouch(false);
    EXPECT_TRUE(score->trackingAreas().isEmpty()) << "switching off removes every area";
}

TEST_F(ScoreViewTest, OutOfRangeValuesAreKeptButDrawnClamped) {
    QxScoreView view(QRectF(0, 0, 100, 20));
    view.setBgImg(solid({100, 20}, kGrey));
    view.setShowImg(solid({100, 20}, kGold));
    // Sets the value and draws at once. The progress checks below read what the latest call left
    // behind, so each must directly follow its own drawing.
    auto drawnAt = [&](double p) {
        view.setProgress(p);
        return render(&view);
    };
    const QImage full = drawnAt(1.0), empty = drawnAt(0.0);
    EXPECT_EQ(drawnAt(1.5), full);
    EXPECT_DOUBLE_EQ(view.progress(), 1.5);
    EXPECT_EQ(drawnAt(-0.2), empty);
    EXPECT_DOUBLE_EQ(view.progress(), -0.2);
    // Column 99 is the last one and column 0 the first, where a fill one point short or one point
    // too long would show.
    EXPECT_TRUE(near(at(full, 99, 10), kGold));
    EXPECT_TRUE(near(at(empty, 0, 10), kGrey));

    // The fill is cut, not squeezed: at 0.55 the first 55 points are gold.
    const QImage part = drawnAt(0.55);
    EXPECT_TRUE(near(at(part, 54, 10), kGold));
    EXPECT_TRUE(near(at(part, 55, 10), kGrey));
}

TEST_F(ScoreViewTest, CutFillLinesUpWithTheBackgroundStars) {
    QxScoreView view(QRectF(0, 0, 80, 16));
    // Five stars of 16 points make up the 80 point width. At 0.6 the cut falls at 48, the border
    // between the third star (32 to 48) and the fourth (48 to 64).
    const QImage grey = stars(5, 16, kGrey, kGrey), gold = stars(5, 16, kGold, kGold);
    view.setBgImg(grey);
    view.setShowImg(gold);
    view.setProgress(0.6);
    const QImage drawn = render(&view);
    // Third star's centre gold, fourth star's centre grey, like the stars' own pixels.
    EXPECT_EQ(drawn.pixelColor(40, 8), gold.pixelColor(40, 8));
    EXPECT_EQ(drawn.pixelColor(56, 8), grey.pixelColor(56, 8));
}

TEST_F(ScoreViewTest, SettingTheSameValueRedrawsOnce) {
    window->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Showing the window paints the score too; those draws must be over before the starting count
    // is read.
    flushPaints();
    const int before = score->draws;
    score->setProgress(0.6);
    flushPaints();
    EXPECT_EQ(score->draws, before + 1);
    score->setProgress(0.6);
    // Paint events are flushed after the repeated value as well, or a needless redraw could still
    // be queued and go uncounted.
    flushPaints();
    EXPECT_EQ(score->draws, before + 1);
}

TEST_F(ScoreViewTest, WithoutBackgroundNothingIsDrawnOrClickable) {
    // Declared inside the test, so it leaves its parent before the fixture destroys the window.
    QxScoreView view(QRectF(0, 0, 100, 20), window->contentView());
    view.setShowImg(solid({100, 20}, kGold));
    view.setProgress(1);
    view.setCanTouch(true);
    const QImage drawn = render(&view);
    EXPECT_TRUE(clear(at(drawn, 50, 10)));
    // With a background of the view's size this press would rate 0.6 (2.5 fifths, rounded up to
    // 3). The value staying at 1.0 shows that an empty image rectangle takes no press.
    Event e(vb::ui::LeftMouseDown, window.get(), view.convertPointToView(QPointF(50, 10), nullptr), 1);
    view.mouseDown(e);
    EXPECT_DOUBLE_EQ(view.progress(), 1.0);
}

}  // namespace
