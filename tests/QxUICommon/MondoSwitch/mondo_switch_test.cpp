// The switch: the negated isOn reading, rest positions, clicks, double clicks,
// the disabled state, the drag clamp and the settle rule, and the image helpers.
#include "MondoSwitch/MondoSwitch.h"
#include "MondoSwitch/PPImageUtils.h"

#include "platform/dispatch/clock.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QTest>
#include <QWindow>

namespace {

using vb::ui::Event;
using Knob = MondoSwitchButtonCALayer;

// Reads isOn() inside the callback, so a test can tell that the switch already holds its new state
// when the delegate hears of it.
struct Recorder : MondoSwithDelegate {
    int calls = 0;
    MondoSwitch* sender = nullptr;
    bool isOnSeen = false;
    void swithChange(MondoSwitch* s) override {
        ++calls;
        sender = s;
        isOnSeen = s->isOn();
    }
};

constexpr double kWidth = 57, kHeight = 22;
constexpr double kStripWidth = 94;                  // 57 x 94 / 57
// The strip is 94 wide in a 57 wide view, so at x -37 its right edge meets the view's right edge
// (-37 + 94 = 57), and at x 0 the left edges meet.
constexpr double kLeftRest = kWidth - kStripWidth;  // -37

// The helpers build events and hand them straight to the switch's handlers, so a test decides each
// point and click count. Time stands still until a test advances the manual clock, which makes
// half-finished animations repeatable.
class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = new vb::ui::Window({200, 200, 120, 60}, vb::ui::BorderlessWindowMask);
        sw = new MondoSwitch({20, 20, kWidth, kHeight}, window->contentView());
        sw->setMondoSwithDelegate(&delegate);
        window->show();
    }
    void TearDown() override { delete window; }

    Event event(vb::ui::EventType type, QPointF viewPoint, int clicks) {
        return Event(type, window, sw->convertPointToView(viewPoint, nullptr), clicks);
    }
    void press(QPointF p, int clicks = 1) {
        Event e = event(vb::ui::LeftMouseDown, p, clicks);
        sw->mouseDown(e);
    }
    void drag(QPointF p) {
        Event e = event(vb::ui::LeftMouseDragged, p, 1);
        sw->mouseDragged(e);
    }
    void release(QPointF p, int clicks = 1) {
        Event e = event(vb::ui::LeftMouseUp, p, clicks);
        sw->mouseUp(e);
    }
    void click(QPointF p = {28, 11}, int clicks = 1) {
        press(p, clicks);
        release(p, clicks);
    }
    // The strip's set position, which jumps to its target at once. shownX() reads what a running
    // animation shows at the clock's present time.
    double stripX() const { return sw->switchLayer()->stripFrame().x(); }
    double shownX() const { return sw->switchLayer()->presentedStripFrame().x(); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Initialised from clock, so it has to stay declared after it. As a member it is in force
    // before SetUp() creates the switch.
    vb::ScopedClock useClock{clock};
    vb::ui::Window* window = nullptr;
    MondoSwitch* sw = nullptr;
    Recorder delegate;
};

// A new switch reads on while its layer reads off: the two isOn() readings are opposites, and
// strip x 0 belongs to the layer's off state.
TEST_F(SwitchTest, FreshSwitchReadsOnWithTheStripAtZero) {
    EXPECT_TRUE(sw->isOn());
    EXPECT_FALSE(sw->switchLayer()->isOn());
    EXPECT_TRUE(sw->enable());
    EXPECT_FALSE(sw->bSelfRefresh());
    EXPECT_EQ(sw->switchLayer()->stripFrame(), QRectF(0, 0, kStripWidth, kHeight));
    EXPECT_EQ(sw->switchLayer()->eventState(), Knob::kEventIdle);
    EXPECT_DOUBLE_EQ(sw->maskCornerRadius(), kWidth / 5);
    EXPECT_FALSE(sw->switchLayer()->normalImage().isNull());
    EXPECT_FALSE(sw->switchLayer()->disabledImage().isNull());
    EXPECT_EQ(sw->switchLayer()->stripContents(), sw->switchLayer()->normalImage());
}

TEST_F(SwitchTest, SetOnIsReadBackNegatedAndRestsTheStrip) {
    sw->setOn(true);
    EXPECT_FALSE(sw->isOn());
    EXPECT_TRUE(sw->switchLayer()->isOn());
    EXPECT_DOUBLE_EQ(stripX(), kLeftRest);
    // The strip slides there through the implicit animation.
    EXPECT_TRUE(sw->switchLayer()->isAnimating());
    // The slide has to be under way at 0.125 s and over at 0.325 s, so a duration outside that
    // span fails here. stripX() was -37 from the start.
    clock->advanceSeconds(0.125);
    EXPECT_GT(shownX(), kLeftRest);
    EXPECT_LT(shownX(), 0);
    clock->advanceSeconds(0.2);
    EXPECT_DOUBLE_EQ(shownX(), kLeftRest);
    EXPECT_FALSE(sw->switchLayer()->isAnimating());

    // The same value again changes nothing.
    sw->setOn(true);
    EXPECT_FALSE(sw->switchLayer()->isAnimating());
    EXPECT_FALSE(sw->isOn());

    sw->setOn(false);
    EXPECT_TRUE(sw->isOn());
    EXPECT_DOUBLE_EQ(stripX(), 0);

    // Without animation the strip is shown at rest at once.
    sw->setOn(true, false);
    EXPECT_FALSE(sw->isOn());
    EXPECT_FALSE(sw->switchLayer()->isAnimating());
    EXPECT_DOUBLE_EQ(shownX(), kLeftRest);
    // None of the four setOn() calls reaches the delegate; it hears of clicks and drags, not of
    // changes made by the program.
    EXPECT_EQ(delegate.calls, 0);
}

// The toggle comes first and the call to the delegate second, as isOnSeen shows. The place of the
// click within the switch doesn't matter: the first is at the middle, the second near a corner.
TEST_F(SwitchTest, ClickTogglesAndTellsTheDelegateOnce) {
    click();
    EXPECT_FALSE(sw->isOn());
    EXPECT_DOUBLE_EQ(stripX(), kLeftRest);
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.sender, sw);
    EXPECT_FALSE(delegate.isOnSeen);

    click({5, 5});
    EXPECT_TRUE(sw->isOn());
    EXPECT_DOUBLE_EQ(stripX(), 0);
    EXPECT_EQ(delegate.calls, 2);
    EXPECT_TRUE(delegate.isOnSeen);

    // After a click setOn compares with the state the click left.
    sw->setOn(false);
    EXPECT_TRUE(sw->isOn());
    EXPECT_DOUBLE_EQ(stripX(), 0);
}

TEST_F(SwitchTest, DoubleClickTogglesOnlyOnItsFirstClick) {
    click({28, 11}, 2);
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(delegate.calls, 0);
    EXPECT_EQ(sw->switchLayer()->eventState(), Knob::kEventIdle);

    // A double click reaches the switch as count 1 and then count 2. If both toggled, isOn() would
    // be back at true with two delegate calls.
    click({28, 11}, 1);
    click({28, 11}, 2);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(delegate.calls, 1);
}

TEST_F(SwitchTest, DisabledSwitchIgnoresThePointerAndShowsTheDisabledImage) {
    sw->setEnable(false);
    EXPECT_FALSE(sw->enable());
    EXPECT_EQ(sw->switchLayer()->stripContents(), sw->switchLayer()->disabledImage());
    // The pointer moves 25 to the left, which on an enabled switch would pass the middle at -18.5
    // and change the state.
    press({30, 11});
    drag({5, 11});
    release({5, 11});
    EXPECT_TRUE(sw->isOn());
    EXPECT_DOUBLE_EQ(stripX(), 0);
    EXPECT_EQ(delegate.calls, 0);
    EXPECT_EQ(sw->switchLayer()->eventState(), Knob::kEventIdle);

    // The program may still set it.
    sw->setOn(true, false);
    EXPECT_FALSE(sw->isOn());

    sw->setEnable(true);
    EXPECT_EQ(sw->switchLayer()->stripContents(), sw->switchLayer()->normalImage());
    click();
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(delegate.calls, 1);
}

// The strip settles left when its centre, x + 47, lies left of the view's centre at 28.5, that is
// below x -18.5. At -20 the centre is 27 and the layer ends on; at -15 it is 32 and the layer ends
// off.
TEST_F(SwitchTest, DragIsClampedAndSettlesByTheStripCentre) {
    struct Case {
        const char* name;
        bool startKnobOn;
        std::vector<double> moves;  // pointer x offsets from the press, in order
        double xBeforeRelease;
        bool knobOnAfter;
    };
    // Moves out of range are dropped instead of being cut to the limit: -40 leaves the strip at 0,
    // not at -37. Offsets count from the press, so the -20 after it gives x -20. From the left
    // rest a move of 2 would give -35, yet the strip stays at -37, while 10 gives -27 and is
    // taken.
    const Case cases[] = {
        {"left past the middle", false, {-10, -30}, -30, true},
        {"left short of the middle", false, {-15}, -15, false},
        {"past the left clamp is ignored", false, {-40}, 0, false},
        {"the press point stays while clamped", false, {-40, -20}, -20, true},
        {"right of zero is ignored", false, {5}, 0, false},
        {"from the left rest, a small move is clamped", true, {2}, kLeftRest, true},
        {"from the left rest back past the middle", true, {30}, kLeftRest + 30, false},
        {"from the left rest, not past the middle", true, {10}, kLeftRest + 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sw->setOn(c.startKnobOn, false);
        ASSERT_EQ(sw->switchLayer()->isOn(), c.startKnobOn);
        const int callsBefore = delegate.calls;
        const QPointF start(40, 11);
        press(start);
        EXPECT_EQ(sw->switchLayer()->eventState(), Knob::kEventPressedOnStrip);
        for (double dx : c.moves) drag(start + QPointF(dx, 0));
        EXPECT_EQ(sw->switchLayer()->eventState(), Knob::kEventDragging);
        EXPECT_DOUBLE_EQ(stripX(), c.xBeforeRelease);
        EXPECT_DOUBLE_EQ(shownX(), c.xBeforeRelease);  // dragging does not animate
        // Released at the last dragged point, so the release itself adds no movement. The list of
        // moves must not be empty.
        release(start + QPointF(c.moves.back(), 0));
        EXPECT_EQ(sw->switchLayer()->isOn(), c.knobOnAfter);
        EXPECT_EQ(sw->isOn(), !c.knobOnAfter);
        EXPECT_DOUBLE_EQ(stripX(), c.knobOnAfter ? kLeftRest : 0);
        EXPECT_EQ(sw->switchLayer()->eventState(), Knob::kEventIdle);
        // One call for each finished drag, including those that settle back to the state they
        // started from.
        EXPECT_EQ(delegate.calls, callsBefore + 1);
        // Lets the settling slide run out before the next case.
        clock->advanceSeconds(1);
    }
}

TEST_F(SwitchTest, HiddenKnobDoesNotMove) {
    sw->switchLayer()->setHidden(true);
    press({40, 11});
    // The same 20 to the left takes a visible strip to -20 in the drag table above.
    drag({20, 11});
    EXPECT_DOUBLE_EQ(stripX(), 0);
}

TEST_F(SwitchTest, RealClicksThroughTheWindow) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint centre = sw->mapTo(window, QPoint(28, 11));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(delegate.calls, 1);

    // A double click: its first click toggles, its second does nothing.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, centre);
    // The single click left isOn() at false, so one toggle brings it to true and the count to 2; a
    // toggle on the second click would give false and 3.
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(delegate.calls, 2);
}

TEST_F(SwitchTest, GradientDefaultAndArchive) {
    const QGradientStops stops = sw->gradient();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_NEAR(stops[0].second.redF(), 0.72, 1e-3);
    EXPECT_NEAR(stops[1].second.redF(), 0.46, 1e-3);

    // Through an archive and back into another switch.
    struct Holder : vb::Archivable {
        MondoSwitch* from = nullptr;
        QString archiveClassName() const override { return "MondoSwitchHolder"; }
        void encodeWithCoder(vb::ArchiveEncoder& c) const override { from->encodeWithCoder(c); }
    };
    auto holder = std::make_shared<Holder>();
    holder->from = sw;
    // Three stops against the default two, with a half transparent one in the middle, so count,
    // position and alpha each have to survive the trip.
    sw->setGradient({{0.0, QColor(10, 20, 30)}, {0.5, QColor(40, 50, 60, 128)}, {1.0, Qt::white}});
    MondoSwitch other;
    vb::registerArchiveClass("MondoSwitchHolder", [&](vb::ArchiveDecoder& d) -> vb::ArchivableRef {
        other.initWithCoder(d);
        return std::make_shared<Holder>();
    });
    QString error;
    ASSERT_TRUE(vb::unarchiveValue(vb::archivedData(holder), {"MondoSwitchHolder"}, &error).isValid())
        << error.toStdString();
    const QGradientStops back = other.gradient();
    ASSERT_EQ(back.size(), 3);
    EXPECT_DOUBLE_EQ(back[1].first, 0.5);
    EXPECT_EQ(back[1].second.rgba(), QColor(40, 50, 60, 128).rgba());
}

TEST(PPImageUtils, BitmapCopyAndCrop) {
    vb::test::ensureGuiApp();
    EXPECT_TRUE(PPImageUtils::createCGRefFromNSImage(QImage()).isNull());

    QImage source(4, 2, QImage::Format_ARGB32);
    source.fill(QColor(255, 0, 0, 128));
    source.setPixelColor(3, 0, QColor(0, 0, 255));  // top-right pixel
    const QImage bitmap = PPImageUtils::createCGRefFromNSImage(source);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bitmap.size(), source.size());
    EXPECT_EQ(bitmap.pixelColor(0, 1).rgba(), QColor(255, 0, 0, 128).rgba());  // copied, not blended

    // (2, 1, 2, 1) from the bottom-left is the top-right pair of pixels.
    const QImage crop = PPImageUtils::cropImage(source, QRectF(2, 1, 2, 1));
    ASSERT_EQ(crop.size(), QSize(2, 1));
    // A rectangle at y 1 with height 1 in an image 2 high is row 2 - 1 - 1 = 0 from the top.
    // Columns 2 and 3 become 0 and 1, so the blue pixel lands at 1.
    EXPECT_EQ(crop.pixelColor(1, 0).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_EQ(crop.pixelColor(0, 0).alpha(), 128);
    // Outside the image stays transparent.
    const QImage beyond = PPImageUtils::cropImage(source, QRectF(3, 0, 2, 1));
    EXPECT_EQ(beyond.pixelColor(1, 0).alpha(), 0);
    EXPECT_TRUE(PPImageUtils::cropImage(source, QRectF(0, 0, 0, 3)).isNull());
}

}  // namespace
