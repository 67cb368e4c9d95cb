/*
 * Paints the standard slider, then works out where the style puts the handle and announces a
 * changed place.
 */
#include "QxMiniFanSliderCell.h"

#include "platform/notifications/notification_center.h"

#include <QStyle>
#include <QStyleOptionSlider>

QxMiniFanSliderCell::QxMiniFanSliderCell(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void QxMiniFanSliderCell::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    drawKnob();
}

void QxMiniFanSliderCell::drawKnob() {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Repaints with an unmoved handle post nothing; the remembered rectangle starts out null, so
    // the first paint normally posts.
    if (knob == preKnobRect_) return;
    preKnobRect_ = knob;
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kQxSliderCellChangedNotification),
                                                                 this);
}
