/*
 * Paints a window's shape from one stored image, wiping the view first so that nothing of an
 * earlier shape shows through the translucent drawing.
 */
#include "QxController/QxCustomOurView.h"

#include "QxController/QxImageDrawing.h"
#include "platform/ui/drawing.h"

#include <QPainter>

QxCustomOurView::QxCustomOurView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxCustomOurView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    if (diffShapeImage_.isNull()) return;
    painter.save();
    // Source mode replaces pixels; under the default mode a transparent fill would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(qtRect(bounds()), Qt::transparent);
    painter.restore();
    qxDrawImage(*this, painter, diffShapeImage_, QRectF(QPointF(0, 0), vb::ui::imagePointSize(diffShapeImage_)),
                QRectF(), 0.8);
}
