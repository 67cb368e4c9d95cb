#pragma once
// Drawing an image, or a part of it, into a rectangle of a view, the way the
// controls of this folder give their pieces: rectangles in the view's own
// coordinates (origin bottom-left unless the view is flipped) and image parts
// counted from the image's own origin on the same side.
//
//   qxDrawImage(*this, painter, showImg, QRectF(x, y, w * p, h), QRectF(0, 0, iw * p, ih));

#include "platform/ui/view.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

// Draws `source` of `image` (image points; a null rect means the whole image)
// into `target`, source-over, at `opacity`. A source that overhangs the image
// is cut to it and the target shrinks in proportion, so nothing is drawn where
// the image has no pixels. Nothing is drawn for a null image or a target
// without area.
void qxDrawImage(const vb::ui::View& view, QPainter& painter, const QImage& image, const QRectF& target,
                 const QRectF& source = QRectF(), qreal opacity = 1.0);

// An image of `size` centred in `area`, shrunk to fit keeping its aspect ratio
// when it is larger (never enlarged).
QRectF qxCentredFit(QSizeF size, const QRectF& area);
