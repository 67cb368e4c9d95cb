/*
 * Draws one row in layers: usage bar, upload speed, download speed, icon and name, so that the
 * texts lie over the bar. drawWithFrame takes the places of name and icon from the two rect
 * overrides, which shift the base class's rectangles, and sets the speed lines half a title height
 * above and below the name's line. The bar's picture comes from awakeFromNib, so a cell needs that
 * call, or must be copied from one that had it, before it draws.
 */
#include "QxNetInfoImageCell.h"

#include "QxMonitorImages.h"

#include <QPainter>
#include <algorithm>

void QxNetInfoImageCell::awakeFromNib() {
    QxImageTextCell::awakeFromNib();
    setIsOffsetX(true);
    bgImage_ = QxMonitorImage(QStringLiteral("netCellBack"));
}

QRectF QxNetInfoImageCell::titleRectForBounds(const QRectF& bounds) const {
    QRectF r = QxImageTextCell::titleRectForBounds(bounds);
    r.moveLeft(45);
    // drawWithFrame elides the name to this width, so the cap here is what shortens long names.
    r.setWidth(std::min<qreal>(r.width(), 120));
    return r;
}

QRectF QxNetInfoImageCell::imageRectForBounds(const QRectF& bounds) const {
    QRectF r = QxImageTextCell::imageRectForBounds(bounds);
    return QRectF(5, r.y() + 1, r.width(), r.height() - 2);
}

void QxNetInfoImageCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost*) {
    const QColor colour = fontColor_.value_or(QColor(Qt::black));
    QFont font = painter.font();
    font.setPointSizeF(11);
    painter.save();
    painter.setFont(font);
    const QRectF t = titleRectForBounds(frame);
    const qreal w = frame.width();
    // The speeds in a smaller face, so that "1000KB/s" fits the 50 points at the right.
    QFont small = font;
    small.setPointSizeF(8.5);
    painter.setFont(small);
    if (!detailTitle1_.isEmpty()) {
        // The bar is tied to the upload text: a row without detailTitle1_ gets none. A usage of
        // 0.25 in a row 240 wide stretches the picture to 60 points.
        if (currentUsage_ > 0) painter.drawImage(QRectF(0, frame.y(), currentUsage_ * w, frame.height()), bgImage_);
        const QRectF line(w - 50, t.y() - t.height() / 2, 100, t.height());
        painter.setPen(colour);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, detailTitle1_);
        if (!upImage_.isNull()) {
            const QSizeF s = upImage_.deviceIndependentSize();
            painter.setOpacity(iconAlpha());
            painter.drawImage(QRectF(w - 50 - 3 - s.width(), line.y() + 4, s.width(), s.height()), upImage_);
            // Back to full opacity, so that a faded row fades its pictures but not the text drawn
            // next.
            painter.setOpacity(1);
        }
    }
    if (!detailTitle2_.isEmpty()) {
        const QRectF line(w - 50, t.y() + t.height() / 2, 100, t.height());
        painter.setPen(colour);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, detailTitle2_);
        if (!downImage_.isNull()) {
            const QSizeF s = downImage_.deviceIndependentSize();
            painter.setOpacity(iconAlpha());
            painter.drawImage(QRectF(w - 50 - 3 - s.width(), line.y() + 4, s.width(), s.height()), downImage_);
            painter.setOpacity(1);
        }
    }
    if (!image().isNull()) {
        painter.setOpacity(iconAlpha());
        painter.drawImage(imageRectForBounds(frame), image());
        painter.setOpacity(1);
    }
    // The 11 point font must be back before eliding, because fontMetrics() measures the painter's
    // current font.
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(t, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(stringValue(), Qt::ElideRight, int(t.width())));
    painter.restore();
}
