#pragma once
// Input events as the views read them, and application-wide event monitors.
//
// An Event wraps the Qt event that caused it and answers in the views' terms:
// a type number, the pointer in the window's coordinates (y up, origin at the
// window's bottom-left), the click count, modifier flags, key text.
//
//   auto id = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
//       vb::ui::LeftMouseDownMask | vb::ui::KeyDownMask,
//       [](vb::ui::Event* e) { seen(e); return e; });   // return e: pass it on
//   ...
//   vb::ui::EventMonitor::removeMonitor(id);
//
// A monitor sees each mouse, key and scroll event of every window of the
// application once, before any widget does. Answering the event passes it on
// unchanged; answering nullptr swallows it (no widget receives it).

#include "platform_ui_export.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QEvent;
class QInputEvent;
class QWindow;

namespace vb::ui {

class TrackingArea;

// Event type numbers (stable: the masks below are 1 << type).
enum EventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    CursorUpdate = 17,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
    Gesture = 29,
    BeginGesture = 19,
    EndGesture = 20,
};

using EventMask = std::uint64_t;
constexpr EventMask maskForType(EventType t) { return EventMask(1) << t; }
enum : EventMask {
    LeftMouseDownMask = EventMask(1) << LeftMouseDown,
    LeftMouseUpMask = EventMask(1) << LeftMouseUp,
    RightMouseDownMask = EventMask(1) << RightMouseDown,
    RightMouseUpMask = EventMask(1) << RightMouseUp,
    MouseMovedMask = EventMask(1) << MouseMoved,
    LeftMouseDraggedMask = EventMask(1) << LeftMouseDragged,
    RightMouseDraggedMask = EventMask(1) << RightMouseDragged,
    KeyDownMask = EventMask(1) << KeyDown,
    KeyUpMask = EventMask(1) << KeyUp,
    ScrollWheelMask = EventMask(1) << ScrollWheel,
    OtherMouseDownMask = EventMask(1) << OtherMouseDown,
    OtherMouseUpMask = EventMask(1) << OtherMouseUp,
    AnyEventMask = ~EventMask(0),
};

// Modifier flags (device-independent bits).
enum ModifierFlag : unsigned {
    ShiftKeyMask = 1u << 17,
    ControlKeyMask = 1u << 18,
    AlternateKeyMask = 1u << 19,
    CommandKeyMask = 1u << 20,
};

class PLATFORM_UI_EXPORT Event {
public:
    Event() = default;
    Event(EventType type, QWidget* window, QPointF locationInWindow, int clickCount = 0);

    EventType type() const { return type_; }
    // Top-level widget the event belongs to (null for synthetic events without one).
    QWidget* window() const { return window_; }
    // Pointer in the window's coordinates: origin bottom-left, y up.
    QPointF locationInWindow() const { return location_; }
    // Pointer in screen coordinates (origin bottom-left of the primary screen).
    QPointF screenLocation() const;
    int clickCount() const { return clickCount_; }
    unsigned modifierFlags() const { return modifiers_; }
    int keyCode() const { return keyCode_; }  // Qt::Key value for key events
    QString characters() const { return characters_; }
    bool isARepeat() const { return repeat_; }
    qreal scrollingDeltaX() const { return deltaX_; }
    qreal scrollingDeltaY() const { return deltaY_; }
    double timestamp() const { return timestamp_; }  // seconds
    // The tracking area that raised an entered/exited/moved/cursor-update event.
    TrackingArea* trackingArea() const { return area_; }
    // The Qt event behind it (null for synthetic events).
    QInputEvent* qtEvent() const { return qt_; }

    // Handlers mark an event they do not take; the kit then passes it to the
    // parent view, as Qt does with ignored events.
    void accept() { accepted_ = true; }
    void ignore() { accepted_ = false; }
    bool isAccepted() const { return accepted_; }

    // Builds an Event from a Qt input event delivered to `window` (a
    // top-level widget); false for events the kit does not translate.
    static bool fromQt(QInputEvent* qtEvent, QWidget* window, Event* out);

    void setTrackingArea(TrackingArea* area) { area_ = area; }
    void setModifierFlags(unsigned flags) { modifiers_ = flags; }
    void setKey(int keyCode, const QString& characters, bool repeat = false) {
        keyCode_ = keyCode;
        characters_ = characters;
        repeat_ = repeat;
    }
    void setScrollingDelta(qreal dx, qreal dy) {
        deltaX_ = dx;
        deltaY_ = dy;
    }
    void setClickCount(int count) { clickCount_ = count; }

private:
    EventType type_ = MouseMoved;
    QPointer<QWidget> window_;
    QPointF location_;
    int clickCount_ = 0;
    unsigned modifiers_ = 0;
    int keyCode_ = 0;
    QString characters_;
    bool repeat_ = false;
    qreal deltaX_ = 0, deltaY_ = 0;
    double timestamp_ = 0;
    TrackingArea* area_ = nullptr;
    QInputEvent* qt_ = nullptr;
    bool accepted_ = true;
};

PLATFORM_UI_EXPORT unsigned modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);
// The top-level widget shown in a QWindow (null when it holds none).
PLATFORM_UI_EXPORT QWidget* widgetForWindow(QWindow* window);

class PLATFORM_UI_EXPORT EventMonitor {
public:
    using Handler = std::function<Event*(Event*)>;
    using Id = std::uint64_t;

    // Monitors the application's own events of the types in `mask`.
    static Id addLocalMonitorForEventsMatchingMask(EventMask mask, Handler handler);
    // Removing an unknown or removed id does nothing; safe inside a handler.
    static void removeMonitor(Id id);
    static int monitorCount();
};

}  // namespace vb::ui
