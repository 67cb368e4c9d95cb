#pragma once
// Frames as the suite's views give them: x, y from the bottom-left corner of the
// parent (y grows upwards) unless the parent is flipped (y grows downwards, as
// in Qt). Everything is converted here, once, to Qt's top-left rectangles.
//
//   QRectF qt = vb::ui::qtRectFromMac({10, 20, 100, 30}, /*parentHeight*/ 200, /*flipped*/ false);
//   // qt == QRectF(10, 150, 100, 30)
//
// Screen frames of windows work the same way against the primary screen: the
// Mac's screen origin is the bottom-left corner of the primary screen.

#include "platform_ui_export.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vb::ui {

// A frame in a parent of the given height, Mac style, to Qt's rectangle in the
// same parent, and back. A flipped parent keeps y as it is.
PLATFORM_UI_EXPORT QRectF qtRectFromMac(const QRectF& frame, qreal parentHeight, bool parentFlipped);
PLATFORM_UI_EXPORT QRectF macRectFromQt(const QRectF& rect, qreal parentHeight, bool parentFlipped);
PLATFORM_UI_EXPORT QPointF qtPointFromMac(QPointF point, qreal height, bool flipped);
PLATFORM_UI_EXPORT QPointF macPointFromQt(QPointF point, qreal height, bool flipped);

// Screen coordinates (bottom-left of the primary screen) and back.
PLATFORM_UI_EXPORT qreal primaryScreenHeight();
PLATFORM_UI_EXPORT QRectF qtScreenRectFromMac(const QRectF& frame);
PLATFORM_UI_EXPORT QRectF macScreenRectFromQt(const QRectF& rect);
PLATFORM_UI_EXPORT QPointF qtScreenPointFromMac(QPointF point);
PLATFORM_UI_EXPORT QPointF macScreenPointFromQt(QPointF point);

// Whole-pixel rectangle for a fractional frame: edges are rounded, so two
// frames that touch stay touching.
PLATFORM_UI_EXPORT QRect pixelRect(const QRectF& rect);

// Point-in-rectangle as the pointer sees it: the visual bottom edge lies
// outside and the visual top edge inside. In an unflipped view that is
// minY < y <= maxY, in a flipped one minY <= y < maxY; always minX <= x < maxX.
PLATFORM_UI_EXPORT bool mouseInRect(QPointF point, const QRectF& rect, bool flipped);

// Autoresizing of a child when its parent changes size, in the parent's Mac
// coordinates (so "min y margin" is the bottom margin of an unflipped parent
// and the top margin of a flipped one).
enum AutoresizingMask : unsigned {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8,
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32,
};
// The change along an axis is shared by its flexible parts (margins, size) in
// proportion to their current lengths, evenly when all of them are 0.
PLATFORM_UI_EXPORT QRectF autoresizedFrame(const QRectF& frame, unsigned mask, QSizeF oldParentSize,
                                           QSizeF newParentSize);

}  // namespace vb::ui
