#pragma once
// Trackpad touches as the views read them: each touch has an identity that
// stays the same from its start to its end, a position normalised to the
// trackpad (0..1 on both axes, origin at the bottom-left, y up), a phase and a
// resting mark (a finger lying still on the pad).
//
// Real touchpads: a View that accepts touch events gets Qt's touchpad
// QTouchEvents translated into TouchEvents the same way.
//
// Tests and demos: TouchPad sends synthetic touches to a view.
//
//   vb::ui::TouchPad pad(tree);                  // pointer over the tree
//   auto ids = pad.begin({{0.4, 0.5}, {0.6, 0.5}});
//   pad.end(ids[0]);                             // lift the left finger

#include "platform_ui_export.h"

#include "platform/ui/event.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <initializer_list>

class QTouchEvent;

namespace vb::ui {

class View;

enum TouchPhase : unsigned {
    TouchPhaseBegan = 1u << 0,
    TouchPhaseMoved = 1u << 1,
    TouchPhaseStationary = 1u << 2,
    TouchPhaseEnded = 1u << 3,
    TouchPhaseCancelled = 1u << 4,
    TouchPhaseTouching = TouchPhaseBegan | TouchPhaseMoved | TouchPhaseStationary,
    TouchPhaseAny = ~0u,
};

class PLATFORM_UI_EXPORT Touch {
public:
    Touch() = default;
    Touch(QVariant identity, QPointF normalizedPosition, TouchPhase phase, bool resting, QSizeF deviceSize = {100, 70});
    // Compare identities with ==; a touch keeps its identity while it lasts.
    QVariant identity() const { return identity_; }
    QPointF normalizedPosition() const { return position_; }
    TouchPhase phase() const { return phase_; }
    bool isResting() const { return resting_; }
    QSizeF deviceSize() const { return deviceSize_; }  // millimetres
    bool operator==(const Touch& other) const { return identity_ == other.identity_; }

private:
    QVariant identity_;
    QPointF position_;
    TouchPhase phase_ = TouchPhaseBegan;
    bool resting_ = false;
    QSizeF deviceSize_{100, 70};
};

class PLATFORM_UI_EXPORT TouchEvent : public Event {
public:
    TouchEvent(QWidget* window, QPointF locationInWindow, QList<Touch> touches);
    // Touches whose phase is in `phaseMask`. The view argument is kept for the
    // callers' shape; every touch of the event belongs to the pad under the view.
    QList<Touch> touchesMatchingPhase(unsigned phaseMask, const View* view = nullptr) const;
    const QList<Touch>& allTouches() const { return touches_; }

private:
    QList<Touch> touches_;
};

// Qt touchpad event -> TouchEvent (identity = the point's id, y turned up).
// Points that Qt marks stationary stay stationary; Qt has no resting mark, so
// none is resting.
PLATFORM_UI_EXPORT TouchEvent touchEventFromQt(const QTouchEvent& event, QWidget* window, QPointF locationInWindow);
// One point of it: Qt's state and normalised position (y down) -> a Touch.
PLATFORM_UI_EXPORT Touch touchFromQtPoint(int id, int qtState, QPointF normalizedYDown);

// Synthetic trackpad bound to one view: the pointer stays at `pointer` (the
// view's centre by default, in window coordinates) and every call delivers one
// TouchEvent holding all touches on the pad with their phases.
class PLATFORM_UI_EXPORT TouchPad {
public:
    explicit TouchPad(View* view);
    void setPointerInWindow(QPointF windowPoint) { pointer_ = windowPoint; }

    // New touches; answers their identities.
    QList<QVariant> begin(std::initializer_list<QPointF> positions, bool resting = false);
    QVariant begin(QPointF position, bool resting = false);
    struct Move {
        QVariant identity;
        QPointF position;
    };
    void move(std::initializer_list<Move> moves);
    void move(const QVariant& identity, QPointF position) { move({Move{identity, position}}); }
    void setResting(const QVariant& identity, bool resting);
    void end(std::initializer_list<QVariant> identities);
    void end(const QVariant& identity) { end({identity}); }
    void cancelAll();
    void beginGesture();
    void endGesture();
    int touchCount() const { return int(touches_.size()); }

private:
    void send(QList<Touch> touches);
    QPointer<View> view_;
    QPointF pointer_;
    struct State {
        QVariant id;
        QPointF pos;
        bool resting;
    };
    QList<State> touches_;
    int nextId_ = 1;
};

}  // namespace vb::ui
