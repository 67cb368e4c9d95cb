/*
 * Both helpers paint into a cleared premultiplied bitmap in Source mode, so the picture's pixels,
 * alpha included, replace the transparent ground instead of blending with it. The source's scale
 * is carried over to the result.
 */
#include "MondoSwitch/PPImageUtils.h"

#include <QPainter>
#include <cmath>

QImage PPImageUtils::createCGRefFromNSImage(const QImage& image) {
    if (image.isNull()) return {};
    QImage bitmap(image.size(), QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(image.devicePixelRatio());
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
    return bitmap;
}

QImage PPImageUtils::cropImage(const QImage& image, const QRectF& rect) {
    if (rect.isEmpty()) return {};
    const qreal scale = image.isNull() ? 1.0 : image.devicePixelRatio();
    // Partial pixels round up: 10.1 points at scale 2 are 20.2 pixels and give 21. The 1e-9 keeps
    // a product a hair above 20 from becoming 21.
    const QSize pixels(qMax(1, int(std::ceil(rect.width() * scale - 1e-9))),
                       qMax(1, int(std::ceil(rect.height() * scale - 1e-9))));
    QImage crop(pixels, QImage::Format_ARGB32_Premultiplied);
    crop.setDevicePixelRatio(scale);
    crop.fill(Qt::transparent);
    if (image.isNull()) return crop;
    // The rectangle's top edge, measured from the image's top (y down).
    const qreal imageHeight = image.height() / scale;
    // Turns the y-up rectangle over: in an image 100 points high, y 10 with height 20 starts 70
    // points from the top.
    const QRectF source(rect.x(), imageHeight - rect.y() - rect.height(), rect.width(), rect.height());
    QPainter painter(&crop);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), rect.size()), image,
                      QRectF(source.topLeft() * scale, source.size() * scale));
    return crop;
}
