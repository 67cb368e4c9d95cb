// Window-level input routing: event monitors, click counting, tracking areas
// and cursor rectangles. One application event filter sees each input event
// when it reaches its QWindow, before Qt hands it to a widget.
#include "platform/ui/event.h"
#include "platform/ui/input_router.h"
#include "platform/ui/view.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

namespace vb::ui {

// --- Event ---------------------------------------------------------------------

Event::Event(EventType type, QWidget* window, QPointF locationInWindow, int clickCount)
    : type_(type), window_(window), location_(locationInWindow), clickCount_(clickCount) {}

// Turns y back to Qt's direction inside the window, maps to the screen, then mirrors against the
// primary screen. Without a window, or once it is destroyed, the stored location comes back as it
// is.
QPointF Event::screenLocation() const {
    if (!window_) return location_;
    const QPointF local(location_.x(), window_->height() - location_.y());
    return macScreenPointFromQt(window_->mapToGlobal(local));
}

unsigned modifierFlagsFromQt(Qt::KeyboardModifiers m) {
    unsigned flags = 0;
    if (m & Qt::ShiftModifier) flags |= ShiftKeyMask;
    if (m & Qt::ControlModifier) flags |= CommandKeyMask;  // the Mac's command key
    if (m & Qt::MetaModifier) flags |= ControlKeyMask;
    if (m & Qt::AltModifier) flags |= AlternateKeyMask;
    return flags;
}

QWidget* widgetForWindow(QWindow* window) {
    // A top-level widget without a native window has a null handle too, so a null argument would
    // match it in the loop.
    if (!window) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

namespace {
EventType mouseType(QEvent::Type t, Qt::MouseButton button, Qt::MouseButtons buttons) {
    if (t == QEvent::MouseMove) {
        // A move is caused by no button, so the held ones decide; with left and right both down it
        // is a left drag.
        if (buttons & Qt::LeftButton) return LeftMouseDragged;
        if (buttons & Qt::RightButton) return RightMouseDragged;
        if (buttons) return OtherMouseDragged;
        return MouseMoved;
    }
    const bool down = t != QEvent::MouseButtonRelease;
    if (button == Qt::LeftButton) return down ? LeftMouseDown : LeftMouseUp;
    if (button == Qt::RightButton) return down ? RightMouseDown : RightMouseUp;
    return down ? OtherMouseDown : OtherMouseUp;
}
}  // namespace

// Fills a local Event and copies it to `out` only at the end, so a false answer leaves `out`
// untouched. The result keeps the bare Qt pointer and is meant for use while that event is being
// delivered.
bool Event::fromQt(QInputEvent* qt, QWidget* window, Event* out) {
    if (!qt || !out) return false;
    Event e;
    e.window_ = window;
    e.qt_ = qt;
    e.timestamp_ = qt->timestamp() / 1000.0;
    e.modifiers_ = modifierFlagsFromQt(qt->modifiers());
    auto windowPoint = [&](QPointF scenePos) {
        // In a window 300 high, a scene y of 40 becomes 260.
        return window ? QPointF(scenePos.x(), window->height() - scenePos.y()) : scenePos;
    };
    switch (qt->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(qt);
        e.type_ = mouseType(qt->type(), me->button(), me->buttons());
        e.location_ = windowPoint(me->scenePosition());
        // The count comes from the router, so a press must be counted there before it is
        // translated. Releases and drags carry the count of the latest press.
        e.clickCount_ = (e.type_ == MouseMoved) ? 0 : InputRouter::instance().clickCount();
        break;
    }
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(qt);
        e.type_ = ScrollWheel;
        e.location_ = windowPoint(we->scenePosition());
        // Pixel deltas win where the device gives them. Otherwise an angle delta of 120, one notch
        // of a common wheel, becomes 1.0, so the two cases differ in unit.
        if (!we->pixelDelta().isNull()) {
            e.deltaX_ = we->pixelDelta().x();
            e.deltaY_ = we->pixelDelta().y();
        } else {
            e.deltaX_ = we->angleDelta().x() / 120.0;
            e.deltaY_ = we->angleDelta().y() / 120.0;
        }
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(qt);
        e.type_ = qt->type() == QEvent::KeyPress ? KeyDown : KeyUp;
        e.keyCode_ = ke->key();
        e.characters_ = ke->text();
        e.repeat_ = ke->isAutoRepeat();
        // Key events carry no position; this is where the pointer is at the time of translation.
        if (window) e.location_ = windowPoint(window->mapFromGlobal(QCursor::pos()));
        break;
    }
    default: return false;
    }
    *out = e;
    return true;
}

// --- monitors ------------------------------------------------------------------

EventMonitor::Id EventMonitor::addLocalMonitorForEventsMatchingMask(EventMask mask, Handler handler) {
    auto& r = InputRouter::instance();
    const Id id = ++r.nextMonitorId;
    // The handler is shared so that copies of the list keep it alive: a handler that removes its
    // own monitor is not destroyed while it runs.
    r.monitors.push_back({id, mask, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void EventMonitor::removeMonitor(Id id) {
    auto& m = InputRouter::instance().monitors;
    m.erase(std::remove_if(m.begin(), m.end(), [id](const auto& x) { return x.id == id; }), m.end());
}

int EventMonitor::monitorCount() { return int(InputRouter::instance().monitors.size()); }

// --- router --------------------------------------------------------------------

InputRouter& InputRouter::instance() {
    static InputRouter* router = new InputRouter;
    // Tried at each call, because the filter cannot be installed before the application object
    // exists; install() does nothing once it has succeeded.
    router->install();
    return *router;
}

void InputRouter::install() {
    if (installed || !qApp) return;
    qApp->installEventFilter(this);
    installed = true;
}

bool InputRouter::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here: the receiver is looked at
    // only for the input this router takes (objects of libraries built without
    // type information get all the other events).
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Qt sends an input event to the QWindow first and then to widgets, and both pass this
        // filter. Taking only the window stage lets the monitors see it once.
        if (!watched->isWindowType()) return false;
        return routeInput(static_cast<QWindow*>(watched), static_cast<QInputEvent*>(event));
    case QEvent::Leave:
        if (!watched->isWindowType()) return false;
        // No further moves arrive once the pointer has left, so track() would not notice the exit.
        if (QWidget* tw = widgetForWindow(static_cast<QWindow*>(watched))) exitAll(tw);
        return false;
    case QEvent::Expose:
    case QEvent::Paint:
        // The X server's request to draw a part of a window again (another
        // window over it moved or closed). Qt only copies its picture of the
        // window back, and a window that holds a texture-drawn view (a web
        // pane) gets no copy at all: the closed window's pixels stay. The part
        // is drawn again instead.
        if (!watched->isWindowType()) return false;
        if (QWidget* tw = widgetForWindow(static_cast<QWindow*>(watched)); tw && tw->isVisible()) {
            if (event->type() == QEvent::Paint)
                tw->update(static_cast<QPaintEvent*>(event)->region());
            else
                tw->update();
        }
        return false;
    default: return false;
    }
}

// A press continues the series when it has the same button as the press before, lies near it and
// comes soon enough; otherwise the count restarts at 1. Each press is compared with the previous
// one, not with the first of the series.
void InputRouter::countClick(QMouseEvent* me) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    const QPointF pos = me->globalPosition();
    // Both axes add up: with a distance of 10, a press 6 to the right and 5 down is already too
    // far.
    const bool near = (pos - lastPressPos).manhattanLength() <= distance;
    // The subtraction is unsigned: a timestamp earlier than the last one wraps to a huge value and
    // starts a new series.
    const ulong elapsed = me->timestamp() - lastPressTime;
    if (me->button() == lastButton && near && lastPressTime != 0 && elapsed <= ulong(interval))
        ++clicks;
    else
        clicks = 1;
    lastButton = me->button();
    // 0 stands for no press so far, so a press stamped 0 is stored as 1.
    lastPressTime = me->timestamp() ? me->timestamp() : 1;
    lastPressPos = pos;
}

// Counts presses, offers the event to the monitors in the order they were added, then updates
// tracking. True stops the event before Qt hands it to a widget.
bool InputRouter::routeInput(QWindow* window, QInputEvent* qt) {
    QWidget* tw = widgetForWindow(window);
    if (!tw) return false;
    const auto type = qt->type();
    if (type == QEvent::MouseButtonDblClick) {
        // Qt's extra double-click event: the second press already went out
        // with a click count of 2; it follows the fate of that press.
        return lastPressSwallowed;
    }
    if (type == QEvent::MouseButtonPress) {
        ++pressSerial;
        // Must come before Event::fromQt(), which reads the count for this very press.
        countClick(static_cast<QMouseEvent*>(qt));
    }

    bool swallow = false;
    Event ev;
    if (Event::fromQt(qt, tw, &ev)) {
        const auto snapshot = monitors;  // handlers may add or remove monitors
        for (const auto& m : snapshot) {
            if (!(m.mask & maskForType(ev.type()))) continue;
            // A handler earlier in this loop may have removed this monitor, which the snapshot
            // still holds. Monitors added meanwhile wait for the next event.
            const bool live =
                std::any_of(monitors.begin(), monitors.end(), [&](const auto& x) { return x.id == m.id; });
            if (!live) continue;
            // Only null matters: any other answer passes on the Qt event as it came. The monitors
            // share one Event, so a change made by one is seen by the next.
            if ((*m.handler)(&ev) == nullptr) {
                swallow = true;
                break;
            }
        }
    }
    if (type == QEvent::MouseButtonPress) lastPressSwallowed = swallow;
    // Runs even for a swallowed move, and for drags, so that the inside flags keep up with the
    // pointer.
    if (type == QEvent::MouseMove) track(tw, static_cast<QMouseEvent*>(qt)->scenePosition(), qt);
    return swallow;
}

// Does two jobs in one pass over the window's views: it reports entering, leaving and moving to
// the tracking areas' owners, and finds the cursor rectangle of the deepest view under the
// pointer.
void InputRouter::track(QWidget* tw, QPointF scenePos, QInputEvent* qt) {
    const QPointF windowPoint(scenePos.x(), tw->height() - scenePos.y());
    const QList<View*> snapshot = views;
    View* cursorView = nullptr;
    QCursor cursor;
    int cursorDepth = -1;
    for (View* v : snapshot) {
        // Owners called below may delete views, so membership is checked by pointer before the
        // view is touched.
        if (!views.contains(v) || v->window() != tw) continue;
        // A hidden view is not skipped yet: its areas count as outside, so one that held the
        // pointer still gets its exit.
        const bool visible = v->isVisible();
        const QPointF local = v->viewPointFromQt(v->mapFrom(tw, scenePos));
        for (auto& area : v->areas_) {
            TrackingArea* a = area.get();
            const QRectF rect = (a->options_ & TrackingInVisibleRect) ? v->bounds() : a->rect_;
            const bool inside = visible && mouseInRect(local, rect, v->isFlipped());
            TrackingOwner* owner = a->owner_ ? a->owner_ : v;
            auto send = [&](EventType t, void (TrackingOwner::*fn)(const Event&)) {
                Event e(t, tw, windowPoint);
                e.setTrackingArea(a);
                if (qt) e.setModifierFlags(modifierFlagsFromQt(qt->modifiers()));
                (owner->*fn)(e);
            };
            if (inside != a->inside_) {
                // Set before the owner is called, so a nested pass does not report the same
                // crossing again. The move that enters an area sends no MouseMoved for it.
                a->inside_ = inside;
                if (a->options_ & TrackingMouseEnteredAndExited)
                    send(inside ? MouseEntered : MouseExited,
                         inside ? &TrackingOwner::mouseEntered : &TrackingOwner::mouseExited);
                if (inside && (a->options_ & TrackingCursorUpdate)) send(CursorUpdate, &TrackingOwner::cursorUpdate);
            } else if (inside && (a->options_ & TrackingMouseMoved)) {
                send(MouseMoved, &TrackingOwner::mouseMoved);
            }
            if (!views.contains(v)) break;  // an owner deleted the view
        }
        if (!views.contains(v) || !visible) continue;
        // Cursor rectangles are rebuilt only when marked invalid, at the next move over the window
        // while the view is visible.
        if (!v->cursorRectsValid_) {
            v->cursorRects_.clear();
            v->resetCursorRects();
            v->cursorRectsValid_ = true;
        }
        for (const auto& cr : v->cursorRects_) {
            if (!mouseInRect(local, cr.rect, v->isFlipped())) continue;
            int depth = 0;
            for (QWidget* p = v; p && p != tw; p = p->parentWidget()) ++depth;
            // A child at depth 2 beats its parent at depth 1 whatever their order in the list; at
            // equal depth the first match stays.
            if (depth > cursorDepth) {
                cursorDepth = depth;
                cursorView = v;
                cursor = cr.cursor;
            }
        }
    }
    if (cursorView)
        tw->setCursor(cursor);
    else if (tw->testAttribute(Qt::WA_SetCursor))
        tw->unsetCursor();
}

// Closes each area still marked inside for this window. The exit events carry a zero location and
// no modifiers, so owners cannot tell from them where the pointer left.
void InputRouter::exitAll(QWidget* tw) {
    const QList<View*> snapshot = views;
    for (View* v : snapshot) {
        if (!views.contains(v) || v->window() != tw) continue;
        for (auto& area : v->areas_) {
            TrackingArea* a = area.get();
            if (!a->inside_) continue;
            // Cleared even when the area wants no exit event, so that the next move inside counts
            // as entering.
            a->inside_ = false;
            if (a->options_ & TrackingMouseEnteredAndExited) {
                Event e(MouseExited, tw, {});
                e.setTrackingArea(a);
                (a->owner_ ? a->owner_ : v)->mouseExited(e);
            }
            if (!views.contains(v)) break;
        }
    }
    if (tw->testAttribute(Qt::WA_SetCursor)) tw->unsetCursor();
}

}  // namespace vb::ui
