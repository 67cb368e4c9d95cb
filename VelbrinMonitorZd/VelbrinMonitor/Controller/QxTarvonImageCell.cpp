/*
 * Paints a process row in two layers: usageBarRect gives the bar, drawn first, and the base class
 * then draws icon and texts over it, using the title and detail rects overridden here.
 */
#include "QxTarvonImageCell.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

void QxTarvonImageCell::awakeFromNib() {
    QxImageTextCell::awakeFromNib();
    currentUsage_ = 0.5f;
}

QImage QxTarvonImageCell::cellBackImage() {
    // Painted once, at the first call, then stretched to whatever bar size is asked for.
    static const QImage image = [] {
        QImage img(QSize(64, 20), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 20);
        g.setColorAt(0, QColor(196, 222, 247));
        g.setColorAt(1, QColor(160, 199, 238));
        p.fillRect(img.rect(), g);
        p.fillRect(QRect(0, 19, 64, 1), QColor(132, 178, 226));
        return img;
    }();
    return image;
}

QRectF QxTarvonImageCell::usageBarRect(const QRectF& frame) const {
    // A usage of 0.25 in a row 200 wide and 18 high gives a bar 50 wide and 20 high with the
    // default spacing of 2. A usage above 1 is not cut off.
    const qreal width = qreal(currentUsage_) * frame.width();
    if (width <= 0) return {};
    return QRectF(0, frame.y() - 1, width, frame.height() + intercellHeight_);
}

QRectF QxTarvonImageCell::titleRectForBounds(const QRectF& bounds) const {
    QRectF r = QxImageTextCell::titleRectForBounds(bounds);
    r.setWidth(std::min<qreal>(r.width(), 140));
    // The detail stands beside the title, not above it: the title is centred in the row.
    r.moveTop(bounds.y() + (bounds.height() - r.height()) / 2);
    return r;
}

QRectF QxTarvonImageCell::getDetailTitleRect(const QRectF& bounds) const {
    const QRectF title = titleRectForBounds(bounds);
    return QRectF(title.right(), title.y(), bounds.width(), title.height());
}

void QxTarvonImageCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    const QRectF bar = usageBarRect(frame);
    if (!bar.isEmpty()) painter.drawImage(bar, cellBackImage());
    QRectF content = frame;
    // moveLeft keeps the width, so the right edge shifts too.
    content.moveLeft(14);
    QxImageTextCell::drawWithFrame(painter, content, view);
}
