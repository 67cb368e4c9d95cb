/*
 * Paints a picture from its lower edge up to the stored share of the view, and asks for a redraw
 * only when that share has moved far enough.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Donate/QxMemoryView.h"

#include <QPainter>
#include <cmath>

QxMemoryView::QxMemoryView(const QRectF& frame, QWidget* parent) : vb::ui::View(parent) { setFrame(frame); }

void QxMemoryView::setPercentage(float percentage) {
    if (percentage == percentage_) return;
    // Compared with the last accepted share: from 0.50, 0.58 is dropped and a following 0.62 is
    // taken.
    if (std::fabs(percentage - percentage_) > 0.1f) {
        percentage_ = percentage;
        ++redraws_;
        setNeedsDisplay(true);
    }
}

void QxMemoryView::drawRect(QPainter& painter, const QRectF&) {
    if (fillImage_.isNull()) return;
    QRectF r = bounds();
    r.setHeight(r.height() * qreal(percentage_));
    // The image's matching part (its lower share, in its own pixels).
    const QSizeF image = fillImage_.size();
    const QRectF b = bounds();
    // With share 0.25 and an image 120 pixels high, the source starts at 90 and is 30 high.
    const QRectF source(0, image.height() * (1 - r.height() / b.height()), image.width(),
                        image.height() * r.height() / b.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(qtRect(r), fillImage_, source);
}
