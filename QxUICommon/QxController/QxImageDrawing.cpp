/*
 * Maps a part of an image onto a view rectangle, handling overhang and the direction of y, and
 * works out centred placements for images that may be too large.
 */
#include "QxController/QxImageDrawing.h"

#include "platform/ui/drawing.h"

void qxDrawImage(const vb::ui::View& view, QPainter& painter, const QImage& image, const QRectF& target,
                 const QRectF& source, qreal opacity) {
    if (image.isNull() || target.width() <= 0 || target.height() <= 0) return;
    const QSizeF size = vb::ui::imagePointSize(image);
    const QRectF whole(QPointF(0, 0), size);
    const QRectF src = source.isNull() ? whole : source;
    if (src.width() <= 0 || src.height() <= 0) return;
    const QRectF cut = src.intersected(whole);
    if (cut.isEmpty()) return;
    // The scale comes from the uncut source: 20 points asked of a 10-point-wide image into a
    // 40-wide target give scale 2, so 20 points are painted.
    const qreal sx = target.width() / src.width();
    const qreal sy = target.height() / src.height();
    const QRectF to(target.x() + (cut.x() - src.x()) * sx, target.y() + (cut.y() - src.y()) * sy, cut.width() * sx,
                    cut.height() * sy);
    // Image parts count from the image's bottom in an unflipped view, from its
    // top in a flipped one; QImage counts from the top.
    const QRectF from =
        view.isFlipped() ? cut : QRectF(cut.x(), size.height() - cut.y() - cut.height(), cut.width(), cut.height());
    // In an unflipped view, a 10-high part at y 0 of a 40-high image is read from y 30.
    vb::ui::drawImage(painter, image, view.qtRect(to), opacity, from);
}

QRectF qxCentredFit(QSizeF size, const QRectF& area) {
    // A 200 x 100 image in a 100 x 100 area becomes 100 x 50, placed 25 from the area's y.
    if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
}
