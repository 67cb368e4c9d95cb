#pragma once
// Images drawn in code for the controls' tests and pictures, and the pixel
// helpers the tests read them with.

#include "platform/ui/view.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

namespace controls_test {

// A block of one colour, `size` points at `scale` pixels per point.
QImage solid(QSizeF size, const QColor& color, qreal scale = 1.0);
// A row of `count` five-pointed stars of `side` points each.
QImage stars(int count, qreal side, const QColor& fill, const QColor& edge, qreal scale = 1.0);
// A rounded bar piece: the left cap, the middle or the right cap of a bar of
// `height`, in the colour given.
enum class Piece { Left, Middle, Right };
QImage barPiece(Piece piece, qreal width, qreal height, const QColor& top, const QColor& bottom, qreal scale = 1.0);
// An icon-like picture: a rounded square with a glyph, for buttons.
QImage badge(qreal side, const QColor& color, const QString& glyph, qreal scale = 1.0);
// A speech-bubble shape of that size with its tail at the bottom left.
QImage bubbleShape(QSizeF size, qreal scale = 1.0);

// The view's own drawing (with its subviews) on a transparent ground, one
// pixel per point.
QImage render(QWidget* view);
// The pixel at a point given in the view's unflipped coordinates (origin
// bottom-left): the column of x and the row of y counted from the bottom.
QColor at(const QImage& image, double x, double yUp);
bool near(const QColor& a, const QColor& b, int tolerance = 3);
bool clear(const QColor& c);

}  // namespace controls_test
