#pragma once
// Geometry of the navigation tree and its rows, as plain functions: where the
// tree puts rows and containers when it builds, and where a row puts its
// badge, number, disclosure triangle, open/close button and running mark.
//
// Coordinates follow the views that use them: the tree is flipped (y grows
// downwards from its top), containers and rows are not (y grows upwards from
// their bottom edge). Nothing here paints or needs a widget.
//
//   QxTrackMetrics m;                      // 24 / 6 / 0 ... as after loading
//   m.substituteDefaults();                // sub-entry values default to the top-level ones
//   QRectF row = QxTrackGeometry::topRowFrame(0, 12, 200, m);   // (0, 12, 200, 30)

#include "qxuicommon_export.h"

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

// The tree's layout settings (its properties of the same names).
struct QXUICOMMON_EXPORT QxTrackMetrics {
    double xOffset = 0;
    double cellHeight = 24;
    double cellOffset = 6;
    double subXOffset = 0;
    double subCellHeight = 0;
    double subCellOffset = 0;

    // A sub-entry value of 0 takes the top-level one.
    void substituteDefaults();
    double rowHeight() const { return cellHeight + cellOffset; }
    double subRowHeight() const { return subCellHeight + subCellOffset; }
    // Height of an open container of `count` sub-entry rows.
    double containerHeight(qint64 count) const { return double(count) * subRowHeight(); }
};

namespace QxTrackGeometry {

// --- building the tree ------------------------------------------------------------

// A top-level row at the running y (tree coordinates).
QXUICOMMON_EXPORT QRectF topRowFrame(double boundsX, double y, double width, const QxTrackMetrics& m);
// The container of `count` sub-entries directly below the parent frame
// `parent` (tree coordinates), open.
QXUICOMMON_EXPORT QRectF containerFrame(const QRectF& parent, qint64 count, const QxTrackMetrics& m);
// Row `index` of `count` inside a container (container coordinates, y up: the
// first sub-entry is the highest).
QXUICOMMON_EXPORT QRectF subRowFrame(qint64 index, qint64 count, double width, const QxTrackMetrics& m);
// The frame a nested container is built from, so that it lands directly below
// `row` (container coordinates) of `container` (tree coordinates).
QXUICOMMON_EXPORT QRectF nestedParentFrame(const QRectF& container, const QRectF& row, const QRectF& topParent);

// --- a row ------------------------------------------------------------------------------

// Badge width for a number text `textWidth` points wide.
QXUICOMMON_EXPORT double badgeWidth(double textWidth);
struct QXUICOMMON_EXPORT BadgeLayout {
    QRectF rect;           // row coordinates (y up); height 14
    QPointF numberOrigin;  // bottom-left of the number text (y up)
};
// The badge of a row W x H whose bounds start at `boundsX`, for a number text
// measured as `textSize` with the default text attributes.
QXUICOMMON_EXPORT BadgeLayout badgeLayout(double boundsX, double width, double height, QSizeF textSize);
inline constexpr double kBadgeHeight = 14;
inline constexpr double kBadgeRadiusX = 7;
inline constexpr double kBadgeRadiusY = 8;

struct QXUICOMMON_EXPORT BadgeColors {
    QColor fill;
    QColor number;
};
// `mainWindowVisible` V, `firstResponder` F, `highlighted` S.
QXUICOMMON_EXPORT BadgeColors badgeColors(bool mainWindowVisible, bool firstResponder, bool highlighted);

// Platform colours the row draws with.
QXUICOMMON_EXPORT QColor alternateSelectedControlColor();
QXUICOMMON_EXPORT QColor disabledControlTextColor();
QXUICOMMON_EXPORT QColor darkGrayColor();
QXUICOMMON_EXPORT QColor grayColor();

// The disclosure triangle of a row of height H whose title starts at
// `strXOffset` (row coordinates, y up).
QXUICOMMON_EXPORT QPolygonF disclosureTriangle(double strXOffset, double height, bool open);
// A press at x (row coordinates) lies on the triangle.
QXUICOMMON_EXPORT bool inTriangleZone(double x, double strXOffset, bool open);

// Where the icon is drawn (whole points) and where the text area starts.
QXUICOMMON_EXPORT QRectF iconRect(double xOffset, double height, QSizeF iconSize);
QXUICOMMON_EXPORT double textAreaX(double boundsX, double xOffset, double iconWidth, bool hasIcon);
// The title text's x: 5 points into the text area.
inline double titleX(double textAreaX) { return textAreaX + 5; }

// The running mark's origin (16 x 16, row coordinates). `iconWidth` is the
// normal icon's width (0 without one); `attributedTitleWidth` the width of an
// attributed title (0 for a plain one); `visibleHeight` the height of the
// row's visible rectangle.
QXUICOMMON_EXPORT QPointF runningMarkOrigin(double strXOffset, double boundsY, double height, bool hasChildView,
                                            bool hasIcon, double iconWidth, double attributedTitleWidth,
                                            double visibleHeight);
inline constexpr double kRunningMarkSize = 16;

// The open/close button's origin in a row W x H.
QXUICOMMON_EXPORT QPointF buttonOrigin(double width, double height, QSizeF buttonSize, bool expandAtEnd, bool hasBadge);
inline constexpr double kTextButtonWidth = 42;
inline constexpr double kTextButtonHeight = 10;

// The whole-point rectangle around a fractional one (origin down, far edge up).
QXUICOMMON_EXPORT QRectF integral(const QRectF& rect);

}  // namespace QxTrackGeometry
