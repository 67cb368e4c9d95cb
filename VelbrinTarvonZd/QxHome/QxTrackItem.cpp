/*
 * Stretches a sidebar icon to a square, counted in its own pixel density: at ratio 2, a 100 x 80
 * image becomes 48 x 48.
 */
#include "VelbrinTarvonZd/QxHome/QxTrackItem.h"

QImage QxTrackItem::resized(const QImage& image) {
    if (image.isNull()) return image;
    const qreal scale = image.devicePixelRatio();
    const int pixels = qRound(kIconSize * scale);
    if (image.width() == pixels && image.height() == pixels) return image;
    QImage out = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(scale);
    return out;
}
