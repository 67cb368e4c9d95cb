#pragma once
// QxTouchSliderView: turns a two-finger trackpad swipe into one step of the
// display mode. A swipe counts once it has travelled more than 20 points on
// the trackpad; then the horizontal call comes first (crossSlider: YES to the
// left, NO to the right), then the vertical one (longitudinalSlider: YES up,
// NO down). Gestures with one or three fingers do nothing, and a gesture is
// reported at most once.
//
// The gesture begins with the gesture-begin event or when two fingers are
// down, and ends with the gesture-end event or when the last finger lifts.

#include "platform/ui/touch.h"
#include "platform/ui/view.h"

#include <QPointF>
#include <QSizeF>

class QxTouchSliderViewDelegate {
public:
    virtual ~QxTouchSliderViewDelegate() = default;
    virtual void crossSlider(bool left) { (void)left; }
    virtual void longitudinalSlider(bool up) { (void)up; }
};

class QxTouchSliderView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxTouchSliderView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    QxTouchSliderViewDelegate* sliderDelegate() const { return sliderDelegate_; }
    void setSliderDelegate(QxTouchSliderViewDelegate* delegate) { sliderDelegate_ = delegate; }
    bool isTracking() const { return isTracking_; }
    QSizeF deviceSize() const { return deviceSize_; }  // points

    void beginGestureWithEvent(vb::ui::Event& event) override;
    void endGestureWithEvent(vb::ui::Event& event) override;
    // (dx, dy) of the fingers' travel in points, y up.
    QPointF deltaOrigin() const;

    void touchesBeganWithEvent(vb::ui::TouchEvent& event) override;
    void touchesMovedWithEvent(vb::ui::TouchEvent& event) override;
    void touchesEndedWithEvent(vb::ui::TouchEvent& event) override;
    void touchesCancelledWithEvent(vb::ui::TouchEvent& event) override;

private:
    void beginWith(const QList<vb::ui::Touch>& touching);
    void endWith(const QList<vb::ui::Touch>& touches);

    QxTouchSliderViewDelegate* sliderDelegate_ = nullptr;
    QPointF initialPoint_[2];
    QPointF currentPoint_[2];
    bool isTracking_ = false;
    bool began_ = false;
    QSizeF deviceSize_;
    QList<vb::ui::Touch> lastTouches_;
};
