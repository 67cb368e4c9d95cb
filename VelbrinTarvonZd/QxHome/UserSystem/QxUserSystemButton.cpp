/*
 * Draws a right-aligned name with a small picture after it and runs a callback when pressed. The
 * setters only store their value and ask for a repaint, so their order does not matter. drawRect
 * then measures both parts, shortens the name if it must, and lets the static layout place them.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

namespace {}  // namespace

QxUserSystemButton::QxUserSystemButton(QWidget* parent) : vb::ui::View(parent) { setCursor(Qt::PointingHandCursor); }

void QxUserSystemButton::setNameValue(const QString& name) {
    nameValue_ = name;
    setNeedsDisplay();
}

void QxUserSystemButton::setImage(const QImage& image) {
    image_ = image;
    setNeedsDisplay();
}

QxUserSystemButton::Layout QxUserSystemButton::layout(const QRectF& bounds, QSizeF nameSize, QSizeF imageSize) {
    // Worked out from the right edge: in bounds of 120 by 18, a name of 40 by 15 and a picture of
    // 10 by 6 put the name at x 120 - 10 - 5 - 40 = 65 and the picture at x 110, y 6, ending at
    // 120.
    const QRectF name(bounds.width() - imageSize.width() - 5 - nameSize.width(), 0, nameSize.width(),
                      nameSize.height());
    const QRectF image(name.right() + 5, (bounds.height() - imageSize.height()) / 2, imageSize.width(),
                       imageSize.height());
    return {name, image};
}

void QxUserSystemButton::drawRect(QPainter& painter, const QRectF&) {
    if (nameValue_.isEmpty()) return;
    const QRectF box(QPointF(), size());
    const QSizeF imageSize = image_.isNull() ? QSizeF(0, 0) : vb::ui::imagePointSize(image_);
    painter.setFont(vb::ui::look::font(12));
    const QFontMetricsF metrics(painter.font());
    // A long name gives way in its middle, so that the picture keeps its room.
    const double room = std::max(0.0, box.width() - imageSize.width() - 5);
    const QString name = metrics.elidedText(nameValue_, Qt::ElideMiddle, room);
    const QSizeF nameSize(std::min(room, metrics.horizontalAdvance(name)), metrics.height());
    const Layout place = layout(box, nameSize, imageSize);
    painter.setPen(Qt::black);
    painter.drawText(place.name, Qt::AlignRight | Qt::AlignTop, name);
    if (!image_.isNull()) vb::ui::drawImage(painter, image_, place.image);
}

void QxUserSystemButton::mouseDown(vb::ui::Event&) {
    if (action_) action_();
}
