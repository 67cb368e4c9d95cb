/*
 * Places the text in the middle of the frame's height and draws just that: in a frame 40 high,
 * text 14 high starts 13 below the frame's y.
 */
#include "QxCell/QxCenterTextFieldCell.h"

#include <QPainter>

QRectF QxCenterTextFieldCell::titleRectForBounds(const QRectF& b) const {
    const QSizeF t = attributedSize();
    return QRectF(b.x(), b.y() + b.height() / 2 - t.height() / 2, std::min(b.width(), t.width()),
                  std::min(b.height(), t.height()));
}

void QxCenterTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    if (!hasValue()) return;
    const QRectF r = titleRectForBounds(frame);
    drawValue(painter, r, r);
}
