#pragma once
// QxStatPieChartView: the memory pie of the activity page. Slices are drawn in
// order from `offsetAngel` degrees counter-clockwise, each pushed out from the
// centre by `centerOffset` along its middle angle, with a radius of the bounds
// width / `hwanOfSize`; the image "chartBottom" sits in the middle, under the
// caption and the round purge button. Hovering a slice highlights it and shows
// its name and size in the caption; hovering the button (or leaving the chart)
// shows the purge caption "Stats-2-11". While purging, a spinner replaces the
// caption and the button is off and disabled.
//
//   auto* pie = new QxStatPieChartView({0, 0, 180, 180}, page);
//   pie->updateSlices({free, inactive, active, wired});
//   pie->addAction([this](QObject*) { purgeRAMAction(); });
//   pie->startAnimation();  ...  pie->stopAnimation();
//
// Geometry is in the view's (y-up) coordinates. Main thread only.

#include "qxstat_export.h"

#include <QList>
#include <QPainterPath>
#include <QPointer>

#include "QxStat/QxStatPieSlice.h"
#include "platform/ui/cells.h"
#include "platform/ui/view.h"

#include <QLabel>

// The purge state's spinner: a turning arc.
class QXSTAT_EXPORT QxStatSpinner : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxStatSpinner(const QRectF& frame, QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_ != 0; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int step_ = 0;
};

class QXSTAT_EXPORT QxStatPieChartView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxStatPieChartView(const QRectF& frame, QWidget* parent = nullptr);

    // Replaces the slices; does not redraw.
    void updateSlices(const QList<QxStatPieSliceRef>& slices);
    const QList<QxStatPieSliceRef>& slicesArray() const { return slicesArray_; }
    // The purge button's action.
    void addAction(vb::cells::Action action);

    void startAnimation();
    void stopAnimation();

    QPointF getCenterPoint() const;
    double hwanOfSize() const { return hwanOfSize_; }
    void setHwanOfSize(double divisor) { hwanOfSize_ = divisor; }
    double offsetAngel() const { return offsetAngel_; }
    void setOffsetAngel(double degrees) { offsetAngel_ = degrees; }
    double centerOffset() const { return centerOffset_; }
    void setCenterOffset(double offset) { centerOffset_ = offset; }
    bool drawBackground() const { return drawBackground_; }
    void setDrawBackground(bool draw) { drawBackground_ = draw; }

    // Lays the slices' paths out as a drawing pass does (drawRect calls it).
    void layoutSlices();
    // The hover rules for a pointer at `point` (view coordinates); leaving.
    void hoverAt(QPointF point);
    void hoverEnded();

    QLabel* titleView() const { return titleView_; }
    QString captionText() const;
    vb::cells::Button* purgeButton() const { return purgeButton_; }
    QxStatSpinner* loadingView() const { return loadingView_; }
    const QPainterPath& buttonPath() const { return buttonPath_; }

    void updateTrackingAreas() override;
    void mouseMoved(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    // Draws nothing; called first when drawBackground is on.
    virtual void drawChartBackground(QPainter& painter) { (void)painter; }

private:
    void setCaption(const QString& text);

    double hwanOfSize_ = 2.5;
    double offsetAngel_ = 90;
    double centerOffset_ = 4;
    bool drawBackground_ = false;
    QList<QxStatPieSliceRef> slicesArray_;
    QPointer<QLabel> titleView_;
    QPointer<vb::cells::Button> purgeButton_;
    QPointer<QxStatSpinner> loadingView_;
    QPainterPath buttonPath_;
};
