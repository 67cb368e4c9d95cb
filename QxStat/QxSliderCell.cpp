/*
 * Painting lets QSlider draw first, then asks the style for the handle's rectangle and compares it
 * with the one remembered from the previous paint; a difference is what leads to a notification.
 */
#include "QxStat/QxSliderCell.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include "platform/notifications/notification_center.h"

QxSliderCell::QxSliderCell(Qt::Orientation orientation, QWidget* parent, vb::NotificationCenter* center)
    : QSlider(orientation, parent), center_(center ? *center : vb::NotificationCenter::defaultCenter()) {}

QRect QxSliderCell::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void QxSliderCell::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    drawKnob(knobRect());
}

void QxSliderCell::drawKnob(const QRect& rect) {
    if (rect == preKnobRect_) return;
    // Stored before posting, so an observer that asks preKnobRect() already gets the new place.
    preKnobRect_ = rect;
    center_.postNotificationName(QString::fromLatin1(kNotificationName), this);
}
