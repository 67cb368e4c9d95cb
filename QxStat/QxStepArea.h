#pragma once
// Filling the area between a horizontal base line and a staircase outline,
// as the network graph draws its bars' upper envelope.
//
// The outline is a polyline in the painter's coordinates whose horizontal
// segments, left to right and not overlapping, give the height over each
// stretch; its vertical and other segments only join them. The area under
// each horizontal segment, down (or up) to the base line, is filled in one
// colour, antialiased by the share of each device pixel it covers, which is
// what filling the closed outline as a polygon gives, without the general
// polygon rasteriser: a few thousand narrow steps (several per pixel) cost it
// most of a graph's drawing.
//
//   QPolygonF outline{{0, 75}, {0, 40}, {0.5, 40}, {0.5, 60}, {3, 60}, {3, 75}};
//   QxStepArea::fill(painter, outline, 75, Qt::red);
//
// Painters that rotate or shear fill the outline as a polygon instead.

#include "qxstat_export.h"

#include <QColor>
#include <QPolygonF>

class QPainter;

struct QXSTAT_EXPORT QxStepArea {
    static void fill(QPainter& painter, const QPolygonF& outline, qreal baseLine, const QColor& colour);
};
