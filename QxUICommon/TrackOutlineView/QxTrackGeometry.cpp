/*
 * Works out positions from plain numbers and keeps no state. Row and container frames come from
 * the metrics; a nested container first passes through nestedParentFrame(), whose result is meant
 * as the parent for containerFrame(). Inside a row, the triangle, its press zone and the running
 * mark are all measured from the title's x, passed as s, so they move together with the title.
 */
#include "TrackOutlineView/QxTrackGeometry.h"

#include <cmath>

// 0 means unset, so this has to run before subRowHeight() is used: with the defaults 24 and 6, the
// sub-row height goes from 0 to 30.
void QxTrackMetrics::substituteDefaults() {
    if (subCellOffset == 0) subCellOffset = cellOffset;
    if (subXOffset == 0) subXOffset = xOffset;
    if (subCellHeight == 0) subCellHeight = cellHeight;
}

namespace QxTrackGeometry {

QRectF topRowFrame(double boundsX, double y, double width, const QxTrackMetrics& m) {
    return QRectF(boundsX, y, width, m.rowHeight());
}

QRectF containerFrame(const QRectF& parent, qint64 count, const QxTrackMetrics& m) {
    return QRectF(parent.x(), parent.y() + parent.height(), parent.width(), m.containerHeight(count));
}

// Counting back from the end puts the first row on top: of three rows of 30, index 0 gets y 60 and
// index 2 gets y 0.
QRectF subRowFrame(qint64 index, qint64 count, double width, const QxTrackMetrics& m) {
    return QRectF(0, double(count - 1 - index) * m.subRowHeight(), width, m.subRowHeight());
}

// A container at y 42, height 90, with a row at y 30 gives y 12, height 90; containerFrame() then
// yields 102, the row's bottom edge.
QRectF nestedParentFrame(const QRectF& container, const QRectF& row, const QRectF& topParent) {
    // containerFrame() adds y + height: container top - row y + container height
    // is the row's bottom edge in the tree's (flipped) coordinates.
    return QRectF(topParent.x(), container.y() - row.y(), topParent.width(), container.height());
}

double badgeWidth(double textWidth) { return textWidth < 8 ? 20 : std::trunc(textWidth + 6); }

BadgeLayout badgeLayout(double boundsX, double width, double height, QSizeF textSize) {
    const double w = badgeWidth(textSize.width());
    const double x = std::trunc(boundsX + width - 5 - w);
    const double y = std::trunc((height - textSize.height()) / 2);
    return {QRectF(x, y, w, kBadgeHeight), QPointF(x + (textSize.width() < 8 ? 6 : 4), y)};
}

QColor alternateSelectedControlColor() { return QColor::fromRgbF(0.2196f, 0.4588f, 0.8431f); }
QColor disabledControlTextColor() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
QColor darkGrayColor() { return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3); }
QColor grayColor() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }

// The cases run from most to least specific: without V, F no longer matters and S alone decides.
BadgeColors badgeColors(bool V, bool F, bool S) {
    const QColor white = Qt::white;
    if (V && F && S) return {white, alternateSelectedControlColor()};
    if (V && F) return {QColor::fromRgbF(0.53f, 0.60f, 0.74f), white};
    if (V && S) return {white, QColor::fromRgbF(0.51f, 0.58f, 0.72f)};
    if (S) return {white, disabledControlTextColor()};
    return {disabledControlTextColor(), white};
}

QPolygonF disclosureTriangle(double s, double H, bool open) {
    if (!open) {
        const double x0 = s - 8.8;
        return QPolygonF(
            {QPointF(x0, std::trunc((H - 9) / 2)), QPointF(x0 + 6.8, H / 2), QPointF(x0, std::trunc((H + 9) / 2))});
    }
    // With s 25 and H 30 the base lies at y 18 from x 14 to 23 and the tip at (18, 11), below it
    // because y grows upwards.
    const double x0 = s - 11;
    const double y0 = std::trunc((H + 6.8) / 2);
    return QPolygonF({QPointF(x0, y0), QPointF(x0 + 9, y0), QPointF(x0 + 4, std::trunc((H - 6.8) / 2))});
}

// Only x is tested, so a press at any height of the row counts.
bool inTriangleZone(double x, double s, bool open) { return (open ? s - 11 : s - 9) < x && x < s; }

QRectF iconRect(double xOffset, double height, QSizeF icon) {
    return integral(QRectF(xOffset + 3, (height - icon.height()) / 2, icon.width(), icon.height()));
}

double textAreaX(double boundsX, double xOffset, double iconWidth, bool hasIcon) {
    return hasIcon ? xOffset + 3 + iconWidth : boundsX + xOffset;
}

QPointF runningMarkOrigin(double s, double boundsY, double H, bool hasChildView, bool hasIcon, double iconWidth,
                          double attributedTitleWidth, double visibleHeight) {
    const double d = hasChildView && !hasIcon ? 9 : 0;
    const double icon = hasIcon ? iconWidth : 0;
    double x = s - 20 - d - icon;
    // With s 25, a child view and no icon, x comes to -4, so a plain title's mark moves to 65,
    // right of the title's start.
    if (x < 0 && visibleHeight != 0) x = s + attributedTitleWidth + icon + 40;
    return QPointF(x, boundsY + H / 2 - 8);
}

QPointF buttonOrigin(double W, double H, QSizeF b, bool expandAtEnd, bool hasBadge) {
    double x = 5;
    if (expandAtEnd) x = W - b.width() - (hasBadge ? 26 : 0);
    return QPointF(x, (H - b.height()) / 2);
}

// Rounding outwards never cuts content: (25, 7.5, 175, 15) becomes (25, 7, 175, 16).
QRectF integral(const QRectF& r) {
    if (r.isEmpty()) return QRectF(r.topLeft(), QSizeF(0, 0));
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace QxTrackGeometry
