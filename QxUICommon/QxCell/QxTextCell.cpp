/*
 * Lays out and draws a cell's text, with titleRectForBounds supplying the rectangle that
 * drawInteriorWithFrame paints in.
 */
#include "QxCell/QxTextCell.h"

#include <QPainter>

QRectF QxTextCell::titleRectForBounds(const QRectF& b) const {
    const QSizeF t = attributedSize();
    // A text 50 wide gets 52 in a frame of 100, but 38 in a frame of 40.
    const qreal width = b.width() > t.width() + 2 ? t.width() + 2 : b.width() - 2;
    return QRectF(b.x() + 2, b.y() + (b.height() - t.height()) / 2, width, t.height());
}

void QxTextCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    if (!hasValue()) return;
    const QRectF r = titleRectForBounds(frame);
    drawValue(painter, r, r);
}

std::optional<QColor> QxTextCell::highlightColorWithFrame(const QRectF& frame, vb::cells::CellHost* view) const {
    (void)frame, (void)view;
    return std::nullopt;
}
