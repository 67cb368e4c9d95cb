#pragma once
// QxStatRateChartView: a line or area chart over fixed axes, with its series
// QxStatRateData. The plotting area lies `axesOriginOffset` inside the bounds
// on every side, its corner on a pixel centre; the axes frame is a grey
// hairline (199/255) and the grid lighter (242/255), `xAxesPointCount` x and
// `yAxesPointCount` y intervals.
//
//   auto* chart = new QxStatRateChartView({0, 0, 300, 120}, page);
//   chart->setMaxYAxes(100);
//   auto series = std::make_shared<QxStatRateData>();
//   series->xAxesData = {0, 1, 2}; series->yAxesData = {10, 40, 20};
//   chart->addRateData(series);
//
// Values are clamped to the ranges; with `revertDirect` (the default) x runs
// from right to left. A series is drawn only when its x and y arrays have the
// same number of values, more than one, and ends at its first x at or beyond
// `maxXAxes`. Lines are stroked 1.5 wide with round joins and kept 1.5 above
// the bottom of the area; an area series is filled down to the bottom.
// Geometry is in the view's (y-up) coordinates.

#include "qxstat_export.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <memory>

#include "platform/ui/view.h"

class QXSTAT_EXPORT QxStatRateData {
public:
    QList<double> xAxesData;
    QList<double> yAxesData;
    QColor color = Qt::black;
    bool fillChart = false;
    double updateTime = 0;
};
using QxStatRateDataRef = std::shared_ptr<QxStatRateData>;

class QXSTAT_EXPORT QxStatRateChartView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kLineWidth = 1.5;

    explicit QxStatRateChartView(const QRectF& frame = QRectF(0, 0, 300, 120), QWidget* parent = nullptr);

    void addRateData(const QxStatRateDataRef& series);
    const QList<QxStatRateDataRef>& drawDataArray() const { return drawDataArray_; }

    double minXAxes() const { return minX_; }
    void setMinXAxes(double v) { minX_ = v, update(); }
    double maxXAxes() const { return maxX_; }
    void setMaxXAxes(double v) { maxX_ = v, update(); }
    double minYAxes() const { return minY_; }
    void setMinYAxes(double v) { minY_ = v, update(); }
    double maxYAxes() const { return maxY_; }
    void setMaxYAxes(double v) { maxY_ = v, update(); }
    double axesOriginOffset() const { return axesOriginOffset_; }
    void setAxesOriginOffset(double v) { axesOriginOffset_ = v, updateAxesRect(), update(); }
    int xAxesPointCount() const { return xAxesPointCount_; }
    void setXAxesPointCount(int n) { xAxesPointCount_ = n, update(); }
    int yAxesPointCount() const { return yAxesPointCount_; }
    void setYAxesPointCount(int n) { yAxesPointCount_ = n, update(); }
    bool drawBackground() const { return drawBackground_; }
    void setDrawBackground(bool on) { drawBackground_ = on, update(); }
    bool drawBackLines() const { return drawBackLines_; }
    void setDrawBackLines(bool on) { drawBackLines_ = on, update(); }
    bool revertDirect() const { return revertDirect_; }
    void setRevertDirect(bool on) { revertDirect_ = on, update(); }

    // The plotting area of the last drawing pass (or of the current bounds).
    QRectF axesRect() const { return axesRect_; }
    void updateAxesRect();

    // (whole x + 0.5, whole y + 0.5): one-point lines on pixel centres.
    static QPointF convertPointToThinOffset(QPointF point);
    // A value pair into the plotting area (clamped, mirrored when revertDirect).
    QPointF convertRawPoint(QPointF value) const;
    // y raised to at least the area's bottom + width.
    QPointF convertPointOffsetToAxes(QPointF point, double strokeWidth) const;

    // What a drawing pass strokes: the frame's four sides, then the grid
    // lines (vertical first), in view coordinates.
    QList<QLineF> axesLines() const;
    // The points of a series' path as drawn (for an area: from the bottom
    // under the first point to the bottom under the last); empty when the
    // series is not drawn.
    QList<QPointF> seriesPath(const QxStatRateData& series) const;

    void drawAxesAndBackground(QPainter& painter);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QxStatRateDataRef> drawDataArray_;
    bool drawBackLines_ = true;
    bool drawBackground_ = true;
    bool revertDirect_ = true;
    double minX_ = 0, maxX_ = 1, minY_ = 0, maxY_ = 1;
    QRectF axesRect_;
    double axesOriginOffset_ = 4.5;
    int xAxesPointCount_ = 16;
    int yAxesPointCount_ = 5;
};
