/*
 * Paints a single image over a cleared background; setting an image stores it and schedules a
 * repaint, and a null image leaves the view fully transparent.
 */
#include "QxStat/QxStatCustomView.h"

#include <QPainter>

#include "platform/ui/drawing.h"

QxStatCustomView::QxStatCustomView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void QxStatCustomView::setBgImage(const QImage& image) {
    bgImage_ = image;
    update();
}

void QxStatCustomView::drawRect(QPainter& painter, const QRectF&) {
    // Erased to transparent, then the image at the origin (bottom-left).
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode wipes the pixels, whereas blending a transparent colour over them would change
    // nothing.
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (bgImage_.isNull()) return;
    vb::ui::drawImage(painter, bgImage_, qtRect(QRectF(QPointF(0, 0), vb::ui::imagePointSize(bgImage_))));
}
