/*
 * Draws a cell's value at a place worked out from the title's own size: a title 16 high in a frame
 * 24 high starts 4 below its top, one 30 high starts 3 above it.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxCenterTextCell.h"

QRectF QxCenterTextCell::titleRectForBounds(const QRectF& bounds) const {
    const QSizeF title = attributedSize();
    return QRectF(bounds.x(), bounds.y() + (bounds.height() - title.height()) / 2, title.width(), title.height());
}

void QxCenterTextCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    if (!hasValue()) return;
    const QRectF title = titleRectForBounds(frame);
    drawValue(painter, title, title);
}
