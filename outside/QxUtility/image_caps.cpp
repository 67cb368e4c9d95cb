/*
 * Builds a widened copy of an image by working out the three column ranges in device pixels,
 * copying the two caps unscaled and stretching what lies between them.
 */
#include "outside/QxUtility/image_caps.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qx {

QImage image(const QImage& source, float leftCapWidth, float middleWidth, float rightCapWidth) {
    if (source.isNull()) return {};
    const qreal dpr = source.devicePixelRatio();
    const int srcW = source.width(), srcH = source.height();
    // Rounds points to whole pixels and lifts negatives to 0; at a scale of 2, 3.3 points become 7
    // pixels.
    auto px = [dpr](qreal points) { return std::max(0, int(std::lround(points * dpr))); };
    int left = std::min(px(leftCapWidth), srcW);
    // The left cap is served first: with a source 10 pixels wide and caps of 6 and 6, left is 6,
    // right is 4 and no middle remains.
    int right = std::min(px(rightCapWidth), srcW - left);
    const int middle = px(std::max(0.0f, middleWidth));
    const int width = left + middle + right;
    if (width <= 0 || srcH <= 0) return {};

    QImage out(width, srcH, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (left > 0) p.drawImage(QRect(0, 0, left, srcH), source, QRect(0, 0, left, srcH));
        if (middle > 0) {
            int srcMiddle = srcW - left - right;
            int srcX = left;
            if (srcMiddle <= 0) {  // caps meet: stretch the left cap's last column
                srcMiddle = 1;
                srcX = std::max(0, left - 1);
            }
            p.drawImage(QRect(left, 0, middle, srcH), source, QRect(srcX, 0, srcMiddle, srcH));
        }
        if (right > 0) p.drawImage(QRect(left + middle, 0, right, srcH), source, QRect(srcW - right, 0, right, srcH));
    }
    // Set only after painting, because the rectangles above are in pixels and a scaled target
    // would enlarge them.
    out.setDevicePixelRatio(dpr);
    return out;
}

}  // namespace qx
