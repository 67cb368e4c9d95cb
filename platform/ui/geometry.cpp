/*
 * Mirrors rectangles and points between y-up and y-down coordinates, and resizes child frames
 * along with their parent. The conversions end in qtRectFromMac() or qtPointFromMac(); the screen
 * variants pass the primary screen's height and treat it as an unflipped parent. No state is kept,
 * so a result holds only for the height used in that call.
 */
#include "platform/ui/geometry.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <cmath>

namespace vb::ui {

QRectF qtRectFromMac(const QRectF& frame, qreal parentHeight, bool parentFlipped) {
    if (parentFlipped) return frame;
    // The frame's y is its bottom edge and Qt's is the top, so the height comes off too: y 10,
    // height 25 in a parent of 100 gives 65, and 100 - 65 - 25 gives 10 again.
    return QRectF(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height());
}

QRectF macRectFromQt(const QRectF& rect, qreal parentHeight, bool parentFlipped) {
    // The conversion is its own inverse.
    return qtRectFromMac(rect, parentHeight, parentFlipped);
}

QPointF qtPointFromMac(QPointF point, qreal height, bool flipped) {
    return flipped ? point : QPointF(point.x(), height - point.y());
}

QPointF macPointFromQt(QPointF point, qreal height, bool flipped) { return qtPointFromMac(point, height, flipped); }

qreal primaryScreenHeight() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->geometry().height();
    // With a height of 0 the screen conversions merely mirror y around 0.
    return 0;
}

QRectF qtScreenRectFromMac(const QRectF& frame) { return qtRectFromMac(frame, primaryScreenHeight(), false); }
QRectF macScreenRectFromQt(const QRectF& rect) { return macRectFromQt(rect, primaryScreenHeight(), false); }
QPointF qtScreenPointFromMac(QPointF point) { return qtPointFromMac(point, primaryScreenHeight(), false); }
QPointF macScreenPointFromQt(QPointF point) { return macPointFromQt(point, primaryScreenHeight(), false); }

QRect pixelRect(const QRectF& rect) {
    // Frames 0 to 10.5 and 10.5 to 21 become 0 to 11 and 11 to 21; rounding the widths instead
    // could open a gap or an overlap.
    const int left = int(std::lround(rect.left()));
    const int top = int(std::lround(rect.top()));
    const int right = int(std::lround(rect.right()));
    const int bottom = int(std::lround(rect.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

bool mouseInRect(QPointF p, const QRectF& r, bool flipped) {
    if (r.width() <= 0 || r.height() <= 0) return false;
    if (p.x() < r.left() || p.x() >= r.left() + r.width()) return false;
    const qreal minY = r.top(), maxY = r.top() + r.height();
    return flipped ? (p.y() >= minY && p.y() < maxY) : (p.y() > minY && p.y() <= maxY);
}

namespace {
// Shares `delta` among up to three parts (low margin, size, high margin) that
// are flexible; answers the new (origin, size).
void resizeAxis(qreal& origin, qreal& size, qreal parentOld, qreal delta, bool lowFlex, bool sizeFlex, bool highFlex) {
    if (delta == 0 || !(lowFlex || sizeFlex || highFlex)) return;
    const qreal low = origin, high = parentOld - origin - size;
    qreal total = (lowFlex ? low : 0) + (sizeFlex ? size : 0) + (highFlex ? high : 0);
    const int count = int(lowFlex) + int(sizeFlex) + int(highFlex);
    auto share = [&](bool flex, qreal part) -> qreal {
        if (!flex) return 0;
        // Origin 20, size 60 in a parent of 100 that grows by 50, low margin and size flexible:
        // the total is 80, so they take 12.5 and 37.5, and the high margin stays 20. The high
        // margin's share is never added, as it follows from the other two.
        return total > 0 ? delta * part / total : delta / count;
    };
    const qreal lowShare = share(lowFlex, low);
    const qreal sizeShare = share(sizeFlex, size);
    origin += lowShare;
    size = std::max<qreal>(0, size + sizeShare);
}
}  // namespace

QRectF autoresizedFrame(const QRectF& frame, unsigned mask, QSizeF oldParent, QSizeF newParent) {
    qreal x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    resizeAxis(x, w, oldParent.width(), newParent.width() - oldParent.width(), mask & ViewMinXMargin,
               mask & ViewWidthSizable, mask & ViewMaxXMargin);
    resizeAxis(y, h, oldParent.height(), newParent.height() - oldParent.height(), mask & ViewMinYMargin,
               mask & ViewHeightSizable, mask & ViewMaxYMargin);
    return QRectF(x, y, w, h);
}

}  // namespace vb::ui
