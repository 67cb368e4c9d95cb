// The image buttons: the state button's hover, selected and disabled images
// and its cursor, the hand button, the hover-swapping button, the plain
// button's click, and the flipped container.
#include "QxController/QxButtonBase.h"
#include "QxController/QxCustonOurButton.h"
#include "QxController/QxFlipView.h"
#include "QxController/QxHandButton.h"
#include "QxController/QxStateButton.h"

#include "platform/ui/window.h"
#include "tests/QxUICommon/QxController/control_images.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QTest>
#include <memory>

namespace {

using namespace controls_test;
using vb::ui::Event;

// Plain colours make the images differ, so comparing images tells which one is shown. QImage,
// unlike QPixmap, can be built before the application object exists, which constants at file scope
// depend on.
const QImage kNormal = solid({20, 20}, Qt::red);
const QImage kHover = solid({20, 20}, Qt::green);
const QImage kSelected = solid({20, 20}, Qt::blue);
const QImage kOther = solid({20, 20}, Qt::yellow);

// The window stays hidden unless a test orders it front. Most tests call the enter and exit
// handlers directly and need no real pointer.
class ButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 120, 60), vb::ui::BorderlessWindowMask);
        button = new QxStateButton(QRectF(10, 10, 20, 20), window->contentView());
        button->setImage(kNormal);
        button->setImageEntered(kHover);
        button->setImageSelected(kSelected);
    }
    Event event(vb::ui::EventType type, vb::ui::View* view, QPointF viewPoint = {10, 10}) {
        // Converting to a null view gives window coordinates, which is what an event carries. The
        // default point (10, 10) is the centre of a 20 x 20 button.
        return Event(type, window.get(), view->convertPointToView(viewPoint, nullptr), 1);
    }
    void enter(vb::ui::View* v) { v->mouseEntered(event(vb::ui::MouseEntered, v)); }
    void exit(vb::ui::View* v) { v->mouseExited(event(vb::ui::MouseExited, v, {-5, 10})); }
    static bool handCursor(QWidget* w) {
        // The attribute is checked first because cursor() returns the parent's cursor when a
        // widget has none of its own.
        return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
    }

    std::unique_ptr<vb::ui::Window> window;
    QxStateButton* button = nullptr;
};

TEST_F(ButtonsTest, HoverShowsTheEnteredImageAndLeavingTheDefault) {
    button->setHasHandCursor(true);
    enter(button);
    EXPECT_EQ(button->image(), kHover);
    EXPECT_TRUE(handCursor(button));
    exit(button);
    EXPECT_EQ(button->image(), kNormal);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(button->imageDefault(), kNormal) << "showing an image never changes the default";
}

TEST_F(ButtonsTest, DisabledButtonChangesNeitherImageNorCursor) {
    button->setHasHandCursor(true);
    button->setEnabled(false);
    enter(button);
    EXPECT_EQ(button->image(), kNormal);
    // The cursor was never set, which is stricter than finding an arrow.
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
    button->setEnabled(true);
    enter(button);
    // Disabled between entering and leaving: the exit is ignored, so the hover image and the hand
    // stay on.
    button->setEnabled(false);
    exit(button);
    EXPECT_EQ(button->image(), kHover) << "leaving while disabled keeps what is shown";
    EXPECT_TRUE(handCursor(button));
}

TEST_F(ButtonsTest, SelectedKeepsItsImageOnHoverAndDeselectingShowsTheDefault) {
    button->setSelected(true);
    EXPECT_EQ(button->image(), kSelected);
    enter(button);
    EXPECT_EQ(button->image(), kSelected);
    exit(button);
    EXPECT_EQ(button->image(), kSelected);
    enter(button);
    button->setSelected(false);
    EXPECT_EQ(button->image(), kNormal) << "the default even with the pointer inside";

    // Selected without a selected image shows the default; an unchanged value does nothing.
    button->setImageSelected({});
    button->setSelected(true);
    EXPECT_EQ(button->image(), kNormal);
    button->setImageSelected(kSelected);
    button->setSelected(true);
    // The button was already selected, so the second setSelected(true) returns without refreshing.
    // Storing a new selected image does not show it by itself either.
    EXPECT_EQ(button->image(), kNormal);
}

TEST_F(ButtonsTest, SetImageWhileInsideReplacesTheDefaultSoLeavingShowsIt) {
    enter(button);
    // A new image given during hover is shown at once and also becomes the default, so leaving
    // must not bring back the old one.
    button->setImage(kOther);
    EXPECT_EQ(button->image(), kOther);
    exit(button);
    EXPECT_EQ(button->image(), kOther);
    EXPECT_EQ(button->imageDefault(), kOther);
}

TEST_F(ButtonsTest, WithoutEnteredImageOnlyTheCursorChanges) {
    // A null image stands for no hover image: the shown image stays, while the hand cursor still
    // follows the pointer.
    button->setImageEntered({});
    button->setHasHandCursor(true);
    enter(button);
    EXPECT_EQ(button->image(), kNormal);
    EXPECT_TRUE(handCursor(button));
    exit(button);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);

    // And without the hand cursor the cursor is never touched.
    QxStateButton plain(QRectF(0, 0, 20, 20), window->contentView());
    enter(&plain);
    exit(&plain);
    EXPECT_FALSE(plain.testAttribute(Qt::WA_SetCursor));
}

TEST_F(ButtonsTest, AwakeFromNibTakesTheImagesThatAreUnset) {
    QxStateButton loaded(QRectF(0, 0, 20, 20));
    // The qualified call goes past the state button's own setImage, which would also record the
    // default. The image is shown but imageDefault stays null until awakeFromNib copies it.
    loaded.QxButtonBase::setImage(kNormal);  // as an interface file sets it
    loaded.setAlternateImage(kSelected);
    EXPECT_TRUE(loaded.imageDefault().isNull());
    loaded.awakeFromNib();
    EXPECT_EQ(loaded.imageDefault(), kNormal);
    EXPECT_EQ(loaded.imageSelected(), kSelected);

    QxStateButton given(QRectF(0, 0, 20, 20));
    given.setImage(kNormal);
    given.setImageSelected(kHover);
    given.setAlternateImage(kSelected);
    given.QxButtonBase::setImage(kOther);
    // Images already set win over what the interface supplies: the default stays red although
    // yellow is shown, and the selected image stays green although the alternate is blue.
    given.awakeFromNib();
    EXPECT_EQ(given.imageDefault(), kNormal);
    EXPECT_EQ(given.imageSelected(), kHover);
}

TEST_F(ButtonsTest, TrackingAreaCoversTheBoundsAndFollowsThem) {
    ASSERT_EQ(button->trackingAreas().size(), 1);
    const auto* area = button->trackingAreas().first();
    EXPECT_EQ(area->rect(), QRectF(0, 0, 20, 20));
    EXPECT_EQ(area->options(),
              vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways);
    EXPECT_EQ(area->owner(), button);
    // A resize must leave one area with the new bounds, not add a second. The area is fetched
    // again below, as the pointer taken earlier may no longer be the current one.
    button->setFrameSize({40, 24});
    ASSERT_EQ(button->trackingAreas().size(), 1);
    EXPECT_EQ(button->trackingAreas().first()->rect(), QRectF(0, 0, 40, 24));
}

TEST_F(ButtonsTest, PointerMovingOverTheWindowDrivesTheHover) {
    button->setHasHandCursor(true);
    window->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Flips y for Qt: in a window 60 high, the point (20, 20) from the bottom becomes (20, 40)
    // from the top.
    auto at = [&](qreal x, qreal y) { return QPoint(int(x), int(window->height() - y)); };
    // Starts outside the button, so that the next move crosses its edge and counts as entering.
    QTest::mouseMove(window->windowHandle(), at(80, 50));
    QTest::mouseMove(window->windowHandle(), at(20, 20));  // inside the button (10..30)
    EXPECT_EQ(button->image(), kHover);
    EXPECT_TRUE(handCursor(button));
    QTest::mouseMove(window->windowHandle(), at(80, 50));
    EXPECT_EQ(button->image(), kNormal);
}

TEST_F(ButtonsTest, HandButtonHasTheHandCursorMadeInCodeOrLoaded) {
    QxHandButton hand(QRectF(0, 0, 20, 20), window->contentView());
    EXPECT_TRUE(hand.hasHandCursor());
    hand.setHasHandCursor(false);
    // Loading turns the hand cursor on even after it was switched off, so a hand button from an
    // interface file cannot end up without it.
    hand.awakeFromNib();
    EXPECT_TRUE(hand.hasHandCursor());
    enter(&hand);
    EXPECT_TRUE(handCursor(&hand));
}

TEST_F(ButtonsTest, ButtonSendsItsActionOnlyForAPressReleasedInside) {
    // Destroyed at the end of the test, before the fixture's window. A QObject leaves its parent
    // when destroyed, so the window does not delete it again.
    QxButtonBase plain(QRectF(40, 10, 30, 20), window->contentView());
    int actions = 0, signals_ = 0;
    plain.setAction([&](QxButtonBase* sender) {
        EXPECT_EQ(sender, &plain);
        ++actions;
    });
    QObject::connect(&plain, &QxButtonBase::clicked, [&] { ++signals_; });
    // A press highlights the button, and any release ends the highlight, inside or out; only where
    // the release falls decides whether the action is sent.
    auto click = [&](QPointF down, QPointF up) {
        Event d = event(vb::ui::LeftMouseDown, &plain, down), u = event(vb::ui::LeftMouseUp, &plain, up);
        plain.mouseDown(d);
        EXPECT_TRUE(plain.isHighlighted());
        plain.mouseUp(u);
        EXPECT_FALSE(plain.isHighlighted());
    };
    click({5, 5}, {25, 15});
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(signals_, 1);
    // x 35 lies beyond the button's width of 30, though the press at (5, 5) was inside.
    click({5, 5}, {35, 15});  // released outside
    EXPECT_EQ(actions, 1);
    plain.setEnabled(false);
    Event d = event(vb::ui::LeftMouseDown, &plain, {5, 5});
    plain.mouseDown(d);
    EXPECT_FALSE(plain.isHighlighted());
    // Being disabled blocks the click made from code as well as the mouse, so the count stays at
    // 1.
    plain.performClick();
    EXPECT_EQ(actions, 1);
}

TEST_F(ButtonsTest, CustonOurButtonSwapsToItsAlternateImageOnHover) {
    auto* swap = new QxCustonOurButton(QRectF(40, 10, 20, 20), window->contentView());
    swap->setImage(kNormal);
    swap->setAlternateImage(kHover);
    // Records the current image for leaving and the alternate one for entering, so both have to be
    // set before this call.
    swap->awakeFromNib();
    EXPECT_EQ(swap->imageExited(), kNormal);
    EXPECT_EQ(swap->imageEntered(), kHover);
    EXPECT_TRUE(swap->trackingAreas().isEmpty()) << "the rectangle comes with the window";

    window->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The area appears once the window is shown, with the button's own bounds as its rectangle.
    ASSERT_EQ(swap->trackingAreas().size(), 1);
    const auto* rect = swap->trackingAreas().first();
    EXPECT_EQ(rect->rect(), QRectF(0, 0, 20, 20));
    EXPECT_FALSE(rect->isInside()) << "not assumed inside";
    EXPECT_FALSE(rect->options() & vb::ui::TrackingAssumeInside);

    enter(swap);
    EXPECT_EQ(swap->image(), kHover);
    exit(swap);
    EXPECT_EQ(swap->image(), kNormal);

    // Moved into another window: still one rectangle.
    vb::ui::Window other(QRectF(300, 100, 120, 60), vb::ui::BorderlessWindowMask);
    // Changing windows must drop the old rectangle as the new one is made, or the button would end
    // up with two.
    other.contentView()->addSubview(swap);
    other.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_EQ(swap->trackingAreas().size(), 1);
}

TEST_F(ButtonsTest, FlipViewPlacesSubviewsFromTheTop) {
    QxFlipView flip(QRectF(0, 0, 100, 80));
    EXPECT_TRUE(flip.isFlipped());
    vb::ui::View row(QRectF(0, 10, 100, 20), &flip);
    // In an unflipped parent 80 high the same frame would land at a Qt y of 80 - 10 - 20 = 50.
    EXPECT_EQ(row.geometry(), QRect(0, 10, 100, 20));  // 10 from the top, not the bottom
}

}  // namespace
