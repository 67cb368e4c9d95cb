#pragma once
// Image helpers of the switch: bitmap copies of bundle images, and crops.
//
// Images are QImages whose devicePixelRatio is their scale, so their size in
// points is QImage::size() / devicePixelRatio (vb::ui::imagePointSize).

#include "qxuicommon_export.h"

#include <QImage>
#include <QRectF>

class QXUICOMMON_EXPORT PPImageUtils {
public:
    // A new bitmap of the image's size: 8 bits per component, RGB with
    // premultiplied alpha first in 32-bit little-endian order
    // (QImage::Format_ARGB32_Premultiplied), the image copied into it at full
    // opacity. Null for a null image.
    static QImage createCGRefFromNSImage(const QImage& image);
    // A new image of the rectangle's size holding that part of the image. The
    // rectangle is in points from the image's bottom-left corner (y up); parts
    // outside the image stay transparent. Null for an empty rectangle.
    static QImage cropImage(const QImage& image, const QRectF& rect);
};
