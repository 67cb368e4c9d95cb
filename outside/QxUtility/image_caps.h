#pragma once
// The outside utility library's addition to the image class: an image made of
// another image's left cap, its middle stretched to a width, and its right cap.
//
//   QImage bezel = qx::image(onImage, cap, frameWidth - 2 * cap, cap);
//   painter.drawImage(frameRect, bezel);
//
// Widths are in points; the answer keeps the source's scale (devicePixelRatio)
// and height, and is leftCapWidth + middleWidth + rightCapWidth points wide.
// The middle is the part of the source between the two caps, stretched
// horizontally (the left cap's last column when the caps meet). Caps
// wider than the source are cut to it; a negative middle width counts as 0.

#include <QImage>
#include "qxutilityimage_export.h"

namespace qx {

QXUTILITYIMAGE_EXPORT QImage image(const QImage& image, float leftCapWidth, float middleWidth, float rightCapWidth);

}  // namespace qx
