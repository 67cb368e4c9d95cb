/*
 * Measures a two-finger swipe by its start and end alone: beginWith stores where the fingers went
 * down, move events only refresh lastTouches_, and endWith takes the finishing positions and calls
 * the delegate. Gesture events and touch events both lead to this pair; the gesture handlers use
 * the touches saved by the last touch event. began_ admits only a swipe that started with two
 * fingers, and isTracking_ keeps a second ending of the same swipe from reporting it again.
 */
#include "QxTouchSliderView.h"

#include <algorithm>

namespace {
constexpr qreal kThreshold = 20;
// The kit gives the pad's size in millimetres; the swipe counts in points.
QSizeF pointsFromMillimetres(QSizeF mm) { return mm * (72.0 / 25.4); }
QList<vb::ui::Touch> inPhases(const QList<vb::ui::Touch>& touches, unsigned phases) {
    QList<vb::ui::Touch> out;
    for (const auto& t : touches)
        if (t.phase() & phases) out.append(t);
    return out;
}
}  // namespace

QxTouchSliderView::QxTouchSliderView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    setAcceptsTouchEvents(true);
}

void QxTouchSliderView::beginWith(const QList<vb::ui::Touch>& touching) {
    // A gesture of another number of fingers is none of ours, also when
    // fingers lift from it one by one down to two.
    began_ = touching.size() == 2;
    if (!began_) return;
    initialPoint_[0] = touching[0].normalizedPosition();
    initialPoint_[1] = touching[1].normalizedPosition();
    deviceSize_ = pointsFromMillimetres(touching[0].deviceSize());
    currentPoint_[0] = initialPoint_[0];
    currentPoint_[1] = initialPoint_[1];
    // Re-arms the report; endWith leaves the flag set until the next two-finger start.
    isTracking_ = false;
}

void QxTouchSliderView::endWith(const QList<vb::ui::Touch>& touches) {
    if (touches.size() != 2 || !began_) return;
    currentPoint_[0] = touches[0].normalizedPosition();
    currentPoint_[1] = touches[1].normalizedPosition();
    if (isTracking_) return;
    const QPointF d = deltaOrigin();
    // Nothing is latched below the threshold, so a later ending of the same gesture can still
    // count.
    if (std::abs(d.x()) <= kThreshold && std::abs(d.y()) <= kThreshold) return;
    isTracking_ = true;
    if (!sliderDelegate_) return;
    // The axes are tested separately, so a diagonal swipe of (-30, 25) calls crossSlider(true) and
    // then longitudinalSlider(true).
    if (d.x() < -kThreshold) sliderDelegate_->crossSlider(true);
    if (d.x() > kThreshold) sliderDelegate_->crossSlider(false);
    if (d.y() < -kThreshold) sliderDelegate_->longitudinalSlider(false);
    if (d.y() > kThreshold) sliderDelegate_->longitudinalSlider(true);
}

QPointF QxTouchSliderView::deltaOrigin() const {
    const qreal dx =
        (std::min(currentPoint_[0].x(), currentPoint_[1].x()) - std::min(initialPoint_[0].x(), initialPoint_[1].x())) *
        deviceSize_.width();
    const qreal dy =
        (std::min(currentPoint_[0].y(), currentPoint_[1].y()) - std::min(initialPoint_[0].y(), initialPoint_[1].y())) *
        deviceSize_.height();
    return QPointF(dx, dy);
}

void QxTouchSliderView::beginGestureWithEvent(vb::ui::Event&) {
    beginWith(inPhases(lastTouches_, vb::ui::TouchPhaseTouching));
}

void QxTouchSliderView::endGestureWithEvent(vb::ui::Event&) { endWith(lastTouches_); }

void QxTouchSliderView::touchesBeganWithEvent(vb::ui::TouchEvent& event) {
    lastTouches_ = event.allTouches();
    // Two fingers down start a gesture.
    beginWith(event.touchesMatchingPhase(vb::ui::TouchPhaseTouching, this));
}

void QxTouchSliderView::touchesMovedWithEvent(vb::ui::TouchEvent& event) { lastTouches_ = event.allTouches(); }

void QxTouchSliderView::touchesEndedWithEvent(vb::ui::TouchEvent& event) {
    lastTouches_ = event.allTouches();
    // Fewer than two fingers left end it.
    if (event.touchesMatchingPhase(vb::ui::TouchPhaseTouching, this).size() < 2)
        endWith(event.touchesMatchingPhase(vb::ui::TouchPhaseAny, this));
}

void QxTouchSliderView::touchesCancelledWithEvent(vb::ui::TouchEvent& event) { lastTouches_ = event.allTouches(); }
