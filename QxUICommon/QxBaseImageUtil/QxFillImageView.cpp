/*
 * Paints the repainted area with an image brush anchored to the view's bottom-left corner. Because
 * the anchor does not depend on the dirty rectangle, tiles painted in separate partial repaints
 * line up.
 */
#include "QxBaseImageUtil/QxFillImageView.h"

#include "platform/ui/drawing.h"

#include <QPainter>

QxFillImageView::QxFillImageView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxFillImageView::setBackImage(const QImage& image) {
    backImage_ = image;
    update();
}

void QxFillImageView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    if (backImage_.isNull()) return;
    QBrush pattern(backImage_);
    // Tiles run from the bottom-left corner, as the view counts.
    pattern.setTransform(
        QTransform::fromTranslate(0, qtPoint(QPointF(0, 0)).y() - vb::ui::imagePointSize(backImage_).height()));
    painter.fillRect(qtRect(dirtyRect), pattern);
}
