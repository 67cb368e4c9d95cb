// Event monitors, click counts, tracking areas, cursor rectangles and touches,
// driven through the window the way the platform delivers input.
#include "platform/ui/event.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <memory>

namespace {

using namespace vb::ui;

// Records what reaches it.
class Probe : public View {
public:
    using View::View;
    // Tests compare these entries literally, so changing the wording or number format of a handler
    // below changes what the tests expect.
    QStringList log;
    // When false, presses and releases are both ignored and leave no entry here, so the parent
    // view gets its turn.
    bool takesMouse = true;
    bool flipped = false;
    bool isFlipped() const override { return flipped; }
    bool acceptsFirstResponder() const override { return true; }

    void mouseDown(Event& e) override {
        if (!takesMouse) return e.ignore();
        // The event carries window coordinates. With the probe's frame at (100, 50), a press at
        // window (120, 60) is logged as 20,10.
        const QPointF p = convertPointFromWindow(e.locationInWindow());
        log << QStringLiteral("down %1 at %2,%3").arg(e.clickCount()).arg(p.x()).arg(p.y());
    }
    void mouseUp(Event& e) override {
        if (!takesMouse) return e.ignore();
        log << QStringLiteral("up %1").arg(e.clickCount());
    }
    void keyDown(Event& e) override { log << "key " + e.characters(); }
    // Kept apart from keyDown so that the log shows which of the two an arrow key arrived at.
    void moveDown() override { log << "moveDown"; }
    // The userInfo is the value given to addTrackingArea, which lets one view with several areas
    // tell them apart in the log.
    void mouseEntered(const Event& e) override { log << "entered " + e.trackingArea()->userInfo().toString(); }
    void mouseExited(const Event& e) override { log << "exited " + e.trackingArea()->userInfo().toString(); }
    void mouseMoved(const Event& e) override {
        const QPointF p = convertPointFromWindow(e.locationInWindow());
        log << QStringLiteral("moved %1,%2").arg(p.x()).arg(p.y());
    }
    void touchesBeganWithEvent(TouchEvent& e) override { logTouches("began", e, TouchPhaseBegan); }
    void touchesMovedWithEvent(TouchEvent& e) override { logTouches("moved", e, TouchPhaseMoved); }
    void touchesEndedWithEvent(TouchEvent& e) override { logTouches("ended", e, TouchPhaseEnded); }
    void touchesCancelledWithEvent(TouchEvent& e) override { logTouches("cancelled", e, TouchPhaseCancelled); }

    // Lists the touches of this view that are in the given phase, then counts those still on the
    // pad. The two can differ: when one of two fingers lifts, the entry names that finger and ends
    // with touching=1.
    void logTouches(const QString& what, const TouchEvent& e, unsigned phase) {
        QStringList parts;
        for (const Touch& t : e.touchesMatchingPhase(phase, this))
            parts << QStringLiteral("%1@%2,%3")
                         .arg(t.identity().toString())
                         .arg(t.normalizedPosition().x())
                         .arg(t.normalizedPosition().y());
        log << what + " " + parts.join(' ') +
                   QStringLiteral(" touching=%1").arg(e.touchesMatchingPhase(TouchPhaseTouching, this).size());
    }
};

// Puts a borderless 300x200 window on screen with a 100x100 probe at (100, 50) in its content
// view. The probe therefore covers window x 100 to 200 and y 50 to 150, and subtracting (100, 50)
// from a window point gives the coordinates expected in its log.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = std::make_unique<Window>(QRectF(50, 50, 300, 200), BorderlessWindowMask);
        probe = new Probe(QRectF(100, 50, 100, 100), window->contentView());
        window->orderFront();
        // Input is sent to the native window, so a test must not start before that is on screen.
        // The assertion ends the test here if it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // Monitors are registered globally, not with the window, and their lambdas refer to locals
        // of the test that added them. One left behind could be called by a later test after those
        // locals are gone.
        for (auto id : monitors) EventMonitor::removeMonitor(id);
    }
    // Simulated input enters at the QWindow and not at a view, so it passes the monitors and the
    // hit testing before it reaches the probe.
    QWindow* handle() { return window->windowHandle(); }
    // A point given in the window's y-up coordinates, as Qt's window point.
    QPoint at(qreal x, qreal y) { return QPoint(int(x), int(window->height() - y)); }

    std::unique_ptr<Window> window;
    Probe* probe = nullptr;
    // Monitors to take away at the end. A test that removes one itself also takes its id out of
    // here.
    std::vector<EventMonitor::Id> monitors;
};

TEST_F(InputTest, MonitorSeesMouseAndKeyEventsAndPassesThemOnUnchanged) {
    QStringList seen;
    monitors.push_back(EventMonitor::addLocalMonitorForEventsMatchingMask(
        LeftMouseDownMask | LeftMouseUpMask | KeyDownMask, [&](Event* e) {
            seen << QStringLiteral("%1 %2,%3 clicks=%4")
                        .arg(e->type())
                        .arg(e->locationInWindow().x())
                        .arg(e->locationInWindow().y())
                        .arg(e->clickCount());
            // Returning the event it was given lets it travel on to the view.
            return e;
        }));
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at(120, 60));
    EXPECT_EQ(seen, QStringList({"1 120,60 clicks=1", "2 120,60 clicks=1"}));
    // The view got the same click, in its own coordinates.
    EXPECT_EQ(probe->log, QStringList({"down 1 at 20,10", "up 1"}));

    // Keys go to the focused view, not to the one under the pointer, so the probe needs the focus
    // first.
    probe->setFocus();
    QTest::keyClick(handle(), Qt::Key_A);
    // The pointer position of a key event is not fixed here: x and y are cut out of the recorded
    // entry and put back into the expected text. What is really checked is the type, the click
    // count of 0 and the shape of the entry.
    EXPECT_EQ(seen.last(), QStringLiteral("10 %1,%2 clicks=0")
                               .arg(seen.last().section(' ', 1, 1).section(',', 0, 0))
                               .arg(seen.last().section(' ', 1, 1).section(',', 1, 1)));
    EXPECT_EQ(probe->log.last(), "key a");
}

TEST_F(InputTest, MonitorAnsweringNothingSwallowsTheEvent) {
    int swallowed = 0;
    monitors.push_back(EventMonitor::addLocalMonitorForEventsMatchingMask(LeftMouseDownMask, [&](Event*) -> Event* {
        ++swallowed;
        return nullptr;
    }));
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, at(150, 100));
    EXPECT_EQ(swallowed, 1);
    EXPECT_TRUE(probe->log.isEmpty());
    // Ends the press that was swallowed, so that the button does not count as held when the click
    // below begins.
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, at(150, 100));

    EventMonitor::removeMonitor(monitors.back());
    // The id is already removed, so it is dropped from the list and TearDown does not remove it a
    // second time.
    monitors.pop_back();
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at(150, 100));
    EXPECT_EQ(swallowed, 1);
    // Looking at the first entry also shows that the lone release above was not logged: the
    // probe's log starts with the press of the new click.
    EXPECT_EQ(probe->log.first(), "down 1 at 50,50");
}

TEST_F(InputTest, MonitorsOnlySeeTheirMaskAndMayRemoveThemselves) {
    int downs = 0, ups = 0;
    // Declared before the monitor is added because the lambda captures it by reference. It gets
    // its value when the call returns, before any event can run the lambda.
    EventMonitor::Id self = 0;
    self = EventMonitor::addLocalMonitorForEventsMatchingMask(LeftMouseDownMask, [&](Event* e) {
        ++downs;
        // The monitor is removed while its own handler is still running, and the event it returns
        // afterwards must still be passed on. With two clicks sent, downs stays at 1 while ups
        // reaches 2.
        EventMonitor::removeMonitor(self);
        return e;
    });
    monitors.push_back(EventMonitor::addLocalMonitorForEventsMatchingMask(LeftMouseUpMask, [&](Event* e) {
        ++ups;
        return e;
    }));
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at(10, 10));
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at(10, 10));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 2);
}

TEST_F(InputTest, DoubleClickCountsTwoOnTheSecondPress) {
    QTest::mouseDClick(handle(), Qt::LeftButton, Qt::NoModifier, at(150, 100));
    // The release carries the count of its press, so the second pair reads 2 for both.
    EXPECT_EQ(probe->log, QStringList({"down 1 at 50,50", "up 1", "down 2 at 50,50", "up 2"}));
}

TEST_F(InputTest, IgnoredMouseDownGoesToTheParentView) {
    auto* inner = new Probe(QRectF(10, 10, 20, 20), probe);
    inner->takesMouse = false;
    // A child added to a parent that is already on screen stays hidden until it is shown, and hit
    // testing would then pass it by.
    inner->show();
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at(115, 65));
    // The inner view covers window x 110 to 130 and y 60 to 80, so the point is 5,5 in it. The log
    // must say 15,15, which shows that the position is worked out anew for the parent.
    EXPECT_EQ(probe->log.first(), "down 1 at 15,15");
}

TEST_F(InputTest, ArrowKeysReachTheMoveHandlers) {
    probe->setFocus();
    QTest::keyClick(handle(), Qt::Key_Down);
    // The whole log is compared, so an extra "key" entry would fail too: the arrow goes to
    // moveDown in place of keyDown.
    EXPECT_EQ(probe->log, QStringList({"moveDown"}));
}

TEST_F(InputTest, TrackingAreasReportEnterMoveAndExitOverSubviews) {
    // Area rectangles are in the probe's own coordinates. Only the left one asks for moves, which
    // is why moving over the right one logs no position.
    probe->addTrackingArea(QRectF(0, 0, 50, 100),
                           TrackingMouseEnteredAndExited | TrackingMouseMoved | TrackingActiveAlways, nullptr, "left");
    probe->addTrackingArea(QRectF(50, 0, 50, 100), TrackingMouseEnteredAndExited | TrackingActiveAlways, nullptr,
                           "right");
    // A subview covering the left half does not hide the parent's area.
    auto* cover = new View(QRectF(0, 0, 50, 100), probe);
    cover->show();

    QTest::mouseMove(handle(), at(20, 100));  // outside the probe
    EXPECT_TRUE(probe->log.isEmpty());
    QTest::mouseMove(handle(), at(120, 100));  // left area, over the cover
    QTest::mouseMove(handle(), at(130, 90));
    QTest::mouseMove(handle(), at(170, 90));  // right area
    QTest::mouseMove(handle(), at(280, 90));  // out
    // Crossing from left to right reports the exit before the entry. The first point inside counts
    // as an entry only, and the next one, window (130, 90), is logged as the move 30,40.
    EXPECT_EQ(probe->log, QStringList({"entered left", "moved 30,40", "exited left", "entered right", "exited right"}));
}

// Receives enter and exit calls without being a view, to show that an area can report to an object
// other than the view it was added to.
class Owner : public TrackingOwner {
public:
    int entered = 0, exited = 0;
    void mouseEntered(const Event&) override { ++entered; }
    void mouseExited(const Event&) override { ++exited; }
};

TEST_F(InputTest, TrackingAreaOwnedByAnotherObjectAndLeavingTheWindow) {
    Owner owner;
    // The rectangle is left null: with TrackingInVisibleRect the area covers what is visible of
    // the view, so a pointer at (10, 10) is inside.
    window->contentView()->addTrackingArea(
        QRectF(), TrackingMouseEnteredAndExited | TrackingActiveAlways | TrackingInVisibleRect, &owner);
    // Two moves: Qt drops a move to where the pointer already is.
    QTest::mouseMove(handle(), at(10, 10));
    QTest::mouseMove(handle(), at(11, 12));
    EXPECT_EQ(owner.entered, 1);
    // The last move ended inside the window, so the exit can only come from this leave event, sent
    // by hand to the native window.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(handle(), &leave);
    EXPECT_EQ(owner.exited, 1);
}

TEST_F(InputTest, CursorRectanglesSetTheCursorWhileThePointerIsInside) {
    probe->addCursorRect(QRectF(0, 0, 50, 50), Qt::PointingHandCursor);
    QTest::mouseMove(handle(), at(110, 60));
    EXPECT_EQ(window->cursor().shape(), Qt::PointingHandCursor);
    // Window (180, 130) is (80, 80) in the probe: still over the view but outside the 50x50
    // rectangle, so the cursor has to go back to the arrow.
    QTest::mouseMove(handle(), at(180, 130));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(InputTest, SyntheticTouchesKeepTheirIdentityAndLeaveOutRestingFingers) {
    probe->setAcceptsTouchEvents(true);
    TouchPad pad(probe);
    // The pad hands out the identities, here 1 and 2, and the later calls name a finger by them
    // and not by its order.
    const auto ids = pad.begin({{0.25, 0.5}, {0.75, 0.5}});
    pad.move({{ids[0], {0.3, 0.5}}, {ids[1], {0.8, 0.5}}});
    pad.end(ids[1]);
    ASSERT_EQ(probe->log.size(), 3);
    EXPECT_EQ(probe->log[0], "began 1@0.25,0.5 2@0.75,0.5 touching=2");
    EXPECT_EQ(probe->log[1], "moved 1@0.3,0.5 2@0.8,0.5 touching=2");
    // Ending a finger takes no position, so the entry repeats the last one it had, 0.8,0.5.
    EXPECT_EQ(probe->log[2], "ended 2@0.8,0.5 touching=1");

    // Finger 1 is still on the pad and only the log starts afresh, so it counts in the totals
    // below.
    probe->log.clear();
    const QVariant resting = pad.begin({0.5, 0.2}, true);
    EXPECT_TRUE(probe->log.isEmpty());  // not wanted: not reported
    probe->setWantsRestingTouches(true);
    pad.move(resting, {0.5, 0.25});
    // Finger 1 did not move and is not listed, but it is touching as well, hence 2. The resting
    // finger appears under the identity 3 it got while it was not being reported.
    EXPECT_EQ(probe->log, QStringList({"moved 3@0.5,0.25 touching=2"}));
    pad.cancelAll();
    // Cancelling reports both remaining fingers at their last positions, and nothing is touching
    // afterwards.
    EXPECT_EQ(probe->log.last(), "cancelled 1@0.3,0.5 3@0.5,0.25 touching=0");
}

TEST_F(InputTest, ViewsThatDoNotTakeTouchesPassThemToTheirSuperview) {
    probe->setAcceptsTouchEvents(true);
    auto* inner = new View(QRectF(0, 0, 10, 10), probe);
    TouchPad pad(inner);
    // The touch starts on the inner view, which never asked for touches, so the single entry in
    // the probe's log must have come up through the superview.
    pad.begin({0.5, 0.5});
    EXPECT_EQ(probe->log.size(), 1);
}

TEST_F(InputTest, TouchpadEventsFromQtMapTheSameWay) {
    probe->setAcceptsTouchEvents(true);
    QPointingDevice pad("pad", 7, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                        QInputDevice::Capability::Position | QInputDevice::Capability::NormalizedPosition, 5, 0);
    QEventPoint finger(4, QEventPoint::State::Pressed, QPointF(10, 10), QPointF(10, 10));
    QTouchEvent begin(QEvent::TouchBegin, &pad, Qt::NoModifier, {finger});
    QCoreApplication::sendEvent(probe, &begin);
    ASSERT_EQ(probe->log.size(), 1);
    // Only the identity, taken from the point's id 4, is checked. No normalised position was set
    // on the point, so the rest of the entry is left open.
    EXPECT_TRUE(probe->log[0].startsWith("began 4@")) << probe->log[0].toStdString();

    // A touchscreen is not a trackpad: its touches are not views' touches.
    QPointingDevice screen("screen", 8, QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger,
                           QInputDevice::Capability::Position, 5, 0);
    QTouchEvent other(QEvent::TouchBegin, &screen, Qt::NoModifier, {finger});
    QCoreApplication::sendEvent(probe, &other);
    // Still the one entry from the touchpad: the same finger data from a device of another type
    // adds nothing.
    EXPECT_EQ(probe->log.size(), 1);

    // Qt's normalised y runs down, the pad's runs up.
    const Touch t = touchFromQtPoint(4, int(QEventPoint::State::Updated), QPointF(0.2, 0.3));
    EXPECT_EQ(t.identity(), QVariant(4));
    // Qt's Updated state is the pad's moved phase.
    EXPECT_EQ(t.phase(), TouchPhaseMoved);
    EXPECT_DOUBLE_EQ(t.normalizedPosition().x(), 0.2);
    // The y is turned over, 1 - 0.3 = 0.7, while x stays as it is.
    EXPECT_DOUBLE_EQ(t.normalizedPosition().y(), 0.7);
}

// The X server asks a window to draw a part again when a window over it moves
// or closes. Qt would only copy its picture back, which a window holding a
// texture-drawn view (a web pane) does not get: the window draws that part.
class PaintCounter : public QObject {
public:
    // A union of regions, since the window may draw the part in several paint events.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the event go on to the window, so watching does not stop it from
        // drawing.
        return false;
    }
};

TEST_F(InputTest, AnExposedPartOfAWindowIsDrawnAgain) {
    PaintCounter counter;
    window->installEventFilter(&counter);
    // Both kinds of event are tried, because either one can bring the request to draw the part
    // again.
    for (const bool paint : {false, true}) {
        SCOPED_TRACE(paint ? "paint" : "expose");
        // Lets paints that are still pending happen before the region is cleared. Otherwise one
        // left over from showing the window could pass for the redraw.
        QCoreApplication::processEvents();
        counter.painted = QRegion();
        const QRect part(10, 10, 80, 60);
        if (paint) {
            QPaintEvent event{QRegion(part)};
            // Sent to the native window while the counter watches the widget, so a region is
            // counted only when the request has been passed from one to the other.
            QCoreApplication::sendEvent(handle(), &event);
        } else {
            QExposeEvent event{QRegion(part)};
            QCoreApplication::sendEvent(handle(), &event);
        }
        // Drawing may be put off to a later turn of the event loop, so the check waits instead of
        // looking at once.
        EXPECT_TRUE(vb::test::waitUntil([&] { return counter.painted.contains(part); }, std::chrono::seconds(5),
                                        "the exposed part drawn again"));
    }
    // The window belongs to the fixture and lives longer than the counter, which is local to this
    // test.
    window->removeEventFilter(&counter);
}

}  // namespace
