/*
 * Maps data series into a plotting area and strokes or fills them over a frame and grid. Each
 * drawing pass first recomputes the plotting area from the bounds, because the conversions from
 * values to points read that rectangle; it then draws the axes and, on top, the series in the
 * order they were added. axesLines and seriesPath only compute geometry in view coordinates, and
 * the drawing methods pass their points through qtPoint before painting. The setters in the header
 * only store a value and ask for a repaint.
 */
#include "QxStat/QxStatRateChartView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

QxStatRateChartView::QxStatRateChartView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    drawDataArray_.reserve(10);
    // Computed here as well, so that the conversions have a plotting area before the first drawing
    // pass.
    updateAxesRect();
}

void QxStatRateChartView::addRateData(const QxStatRateDataRef& series) {
    // Null entries are dropped here because drawRect dereferences the list unchecked. The object
    // is shared with the caller, so values changed later show at the next repaint.
    if (!series) return;
    drawDataArray_.append(series);
    update();
}

void QxStatRateChartView::updateAxesRect() {
    const QRectF b = bounds();
    const QPointF origin = convertPointToThinOffset(QPointF(b.x() + axesOriginOffset_, b.y() + axesOriginOffset_));
    axesRect_ = QRectF(origin, QSizeF(b.width() - 2 * axesOriginOffset_, b.height() - 2 * axesOriginOffset_));
}

void QxStatRateChartView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    updateAxesRect();
}

QPointF QxStatRateChartView::convertPointToThinOffset(QPointF point) {
    return QPointF(std::trunc(point.x()) + 0.5, std::trunc(point.y()) + 0.5);
}

QPointF QxStatRateChartView::convertRawPoint(QPointF value) const {
    // std::clamp needs its low bound first, so the limits are ordered; a range set with min above
    // max still clamps and runs the other way.
    const double x = std::clamp(value.x(), std::min(minX_, maxX_), std::max(minX_, maxX_));
    const double y = std::clamp(value.y(), std::min(minY_, maxY_), std::max(minY_, maxY_));
    const QRectF a = axesRect_;
    double px = (x - minX_) / (maxX_ - minX_) * a.width() + a.x();
    const double py = (y - minY_) / (maxY_ - minY_) * a.height() + a.y();
    // Mirrors px inside the area: for the range 0..1 and an area 291 wide from 4.5, x 0.25 gives
    // 77.25, mirrored 222.75. The end where maxX_ falls is held half a point inside the frame.
    if (revertDirect_)
        px = std::max(a.x() + a.width() - (px - a.x()), a.x() + 0.5);
    else
        px = std::min(px, a.x() + a.width() - 0.5);
    return QPointF(px, py);
}

QPointF QxStatRateChartView::convertPointOffsetToAxes(QPointF point, double strokeWidth) const {
    return QPointF(point.x(), std::max(point.y(), axesRect_.y() + strokeWidth));
}

QList<QLineF> QxStatRateChartView::axesLines() const {
    const QRectF a = axesRect_;
    const double left = a.x(), right = a.x() + a.width(), bottom = a.y(), top = a.y() + a.height();
    // The frame's sides must stay the first four entries, as drawAxesAndBackground picks the
    // darker pen by index.
    QList<QLineF> lines{QLineF(left, bottom, right, bottom), QLineF(right, bottom, right, top),
                        QLineF(right, top, left, top), QLineF(left, top, left, bottom)};
    if (!drawBackLines_) return lines;
    // Inner lines only, since the frame covers both ends: 16 intervals give 15 lines.
    for (int i = 1; i < xAxesPointCount_; ++i) {
        const double x = a.x() + a.width() / xAxesPointCount_ * i;
        lines.append(QLineF(convertPointToThinOffset(QPointF(x, bottom)), convertPointToThinOffset(QPointF(x, top))));
    }
    for (int i = 1; i < yAxesPointCount_; ++i) {
        const double y = a.y() + a.height() / yAxesPointCount_ * i;
        lines.append(QLineF(convertPointToThinOffset(QPointF(left, y)), convertPointToThinOffset(QPointF(right, y))));
    }
    return lines;
}

QList<QPointF> QxStatRateChartView::seriesPath(const QxStatRateData& series) const {
    const qsizetype count = series.xAxesData.size();
    if (count != series.yAxesData.size() || count <= 1) return {};
    auto pointAt = [&](qsizetype i) {
        const QPointF p = convertRawPoint(QPointF(series.xAxesData[i], series.yAxesData[i]));
        return series.fillChart ? p : convertPointOffsetToAxes(p, kLineWidth);
    };
    QList<QPointF> path;
    const QPointF first = pointAt(0);
    if (series.fillChart) path.append(QPointF(first.x(), axesRect_.y()));
    path.append(first);
    for (qsizetype i = 1; i < count; ++i) {
        path.append(pointAt(i));
        // The point reaching maxX_ is still added, clamped to the edge: with maxX_ 1, the x values
        // 0, 0.5, 1.5, 2 end at the third.
        if (series.xAxesData[i] >= maxX_) break;
    }
    if (series.fillChart) path.append(QPointF(path.last().x(), axesRect_.y()));
    return path;
}

void QxStatRateChartView::drawAxesAndBackground(QPainter& painter) {
    const QList<QLineF> lines = axesLines();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A cosmetic pen of width 0: one device pixel, as a hairline is.
        QPen pen(i < 4 ? QColor(199, 199, 199) : QColor(242, 242, 242));
        pen.setWidth(0);
        painter.setPen(pen);
        // Pixel centres in view coordinates become pixel edges of the widget;
        // the aliased hairline fills the pixel below-right of an edge.
        const QLineF line(qtPoint(lines[i].p1()), qtPoint(lines[i].p2()));
        painter.drawLine(line.translated(-0.5, -0.5));
    }
    painter.restore();
}

void QxStatRateChartView::drawRect(QPainter& painter, const QRectF&) {
    updateAxesRect();
    if (drawBackground_) drawAxesAndBackground(painter);
    for (const QxStatRateDataRef& series : drawDataArray_) {
        const QList<QPointF> points = seriesPath(*series);
        if (points.isEmpty()) continue;
        QPainterPath path(qtPoint(points.first()));
        for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(qtPoint(points[i]));
        if (series->fillChart) {
            path.closeSubpath();
            painter.fillPath(path, series->color);
        } else {
            QPen pen(series->color, kLineWidth);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.strokePath(path, pen);
        }
    }
}
