#pragma once
// Snapshots of views: a picture of a view's bounds as the view draws them, with
// its subviews, transparent where nothing is drawn. Hidden views and views not
// yet placed in a window are drawn as well, at their bounds' size.
//
//   QImage before = snapshot(pageView);     // for a page-turn animation

#include "qxuicommon_export.h"

#include <QImage>

class QWidget;

// An image of the view's bounds, `scale` device pixels per point (the view's
// screen's when 0); its devicePixelRatio is the scale, so its size in points is
// the bounds' size. Null for a view without area.
QXUICOMMON_EXPORT QImage snapshot(QWidget* view, qreal scale = 0);
