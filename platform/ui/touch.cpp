/*
 * Gives views one form of touch event from two sources: Qt's touchpad events, converted point by
 * point, and a synthetic pad that keeps its own list of touches. Each pad call that changes
 * touches updates that list and sends one event with every touch on the pad, those not concerned
 * being stationary. Gesture begin and end take another path and climb from the view through its
 * superviews until one accepts. Positions have y pointing up, so values from Qt are flipped on the
 * way in.
 */
#include "platform/ui/touch.h"

#include "platform/ui/view.h"

#include <QPointingDevice>
#include <QTouchEvent>

namespace vb::ui {

Touch::Touch(QVariant identity, QPointF normalizedPosition, TouchPhase phase, bool resting, QSizeF deviceSize)
    : identity_(std::move(identity)),
      position_(normalizedPosition),
      phase_(phase),
      resting_(resting),
      deviceSize_(deviceSize) {}

TouchEvent::TouchEvent(QWidget* window, QPointF locationInWindow, QList<Touch> touches)
    : Event(Gesture, window, locationInWindow), touches_(std::move(touches)) {}

QList<Touch> TouchEvent::touchesMatchingPhase(unsigned phaseMask, const View*) const {
    QList<Touch> out;
    // Phases are single bits, so a mask of Began | Ended (1 | 8 = 9) passes a touch with phase 8
    // and drops a moved one, 2.
    for (const Touch& t : touches_)
        if (t.phase() & phaseMask) out.append(t);
    return out;
}

Touch touchFromQtPoint(int id, int qtState, QPointF n) {
    TouchPhase phase = TouchPhaseStationary;
    switch (QEventPoint::State(qtState)) {
    case QEventPoint::State::Pressed: phase = TouchPhaseBegan; break;
    case QEventPoint::State::Updated: phase = TouchPhaseMoved; break;
    case QEventPoint::State::Released: phase = TouchPhaseEnded; break;
    default: phase = TouchPhaseStationary; break;
    }
    // Qt measures y from the top: (0.25, 0.1) becomes (0.25, 0.9).
    return Touch(QVariant::fromValue(id), QPointF(n.x(), 1.0 - n.y()), phase, false);
}

TouchEvent touchEventFromQt(const QTouchEvent& event, QWidget* window, QPointF locationInWindow) {
    QList<Touch> touches;
    for (const QEventPoint& p : event.points())
        touches.append(touchFromQtPoint(p.id(), int(p.state()), p.normalizedPosition()));
    TouchEvent out(window, locationInWindow, touches);
    out.setModifierFlags(modifierFlagsFromQt(event.modifiers()));
    return out;
}

// --- synthetic pad ------------------------------------------------------------------

TouchPad::TouchPad(View* view) : view_(view) {
    if (view) {
        QWidget* top = view->window();
        const QPointF c = view->mapTo(top, QRectF(view->rect()).center());
        // Turned to y up: a centre 150 below the top of a window 600 high gives 450. Worked out
        // once, so it does not follow a view that moves later.
        pointer_ = QPointF(c.x(), top->height() - c.y());
    }
}

void TouchPad::send(QList<Touch> touches) {
    // view_ is a QPointer and turns null when the view is destroyed; the pad's list still changes
    // then, but nothing is delivered.
    if (!view_) return;
    TouchEvent event(view_->window(), pointer_, std::move(touches));
    view_->deliverTouches(event);
}

// Identities count up and are not reused. With touch 1 down, beginning two more reports 2 and 3 as
// began and 1 as stationary.
QList<QVariant> TouchPad::begin(std::initializer_list<QPointF> positions, bool resting) {
    QList<QVariant> ids;
    for (QPointF p : positions) {
        const QVariant id(nextId_++);
        touches_.append({id, p, resting});
        ids.append(id);
    }
    QList<Touch> touches;
    for (const State& s : touches_)
        touches.append(Touch(s.id, s.pos, ids.contains(s.id) ? TouchPhaseBegan : TouchPhaseStationary, s.resting));
    send(touches);
    return ids;
}

QVariant TouchPad::begin(QPointF position, bool resting) { return begin({position}, resting).first(); }

// An unknown identity is skipped, yet the event is still sent. If one is listed twice, the last
// position wins.
void TouchPad::move(std::initializer_list<Move> moves) {
    QList<QVariant> moved;
    for (const Move& m : moves)
        for (State& s : touches_)
            if (s.id == m.identity) {
                s.pos = m.position;
                moved.append(s.id);
            }
    QList<Touch> touches;
    for (const State& s : touches_)
        touches.append(Touch(s.id, s.pos, moved.contains(s.id) ? TouchPhaseMoved : TouchPhaseStationary, s.resting));
    send(touches);
}

void TouchPad::setResting(const QVariant& identity, bool resting) {
    QList<Touch> touches;
    for (State& s : touches_) {
        // There is no phase for resting, so a change of the mark is reported as a move; setting
        // the value it already has leaves the touch stationary.
        const bool changed = s.id == identity && s.resting != resting;
        if (s.id == identity) s.resting = resting;
        touches.append(Touch(s.id, s.pos, changed ? TouchPhaseMoved : TouchPhaseStationary, s.resting));
    }
    send(touches);
}

void TouchPad::end(std::initializer_list<QVariant> identities) {
    QList<QVariant> ended(identities);
    QList<Touch> touches;
    for (const State& s : touches_)
        touches.append(Touch(s.id, s.pos, ended.contains(s.id) ? TouchPhaseEnded : TouchPhaseStationary, s.resting));
    // Removed after the list is built, so the event still shows the ended touches, and before
    // sending, so touchCount() is already right inside the view's handler.
    touches_.removeIf([&](const State& s) { return ended.contains(s.id); });
    send(touches);
}

void TouchPad::cancelAll() {
    QList<Touch> touches;
    for (const State& s : touches_) touches.append(Touch(s.id, s.pos, TouchPhaseCancelled, s.resting));
    touches_.clear();
    send(touches);
}

void TouchPad::beginGesture() {
    if (!view_) return;
    Event e(BeginGesture, view_->window(), pointer_);
    for (View* v = view_; v; v = v->superview()) {
        // Accepted anew for each view, or one view's ignore() would carry over to the next.
        e.accept();
        v->beginGestureWithEvent(e);
        if (e.isAccepted()) break;
    }
}

// Searches from the view again and does not remember which view took the beginning.
void TouchPad::endGesture() {
    if (!view_) return;
    Event e(EndGesture, view_->window(), pointer_);
    for (View* v = view_; v; v = v->superview()) {
        e.accept();
        v->endGestureWithEvent(e);
        if (e.isAccepted()) break;
    }
}

}  // namespace vb::ui
