#pragma once
// QxPanelView: a half-dial gauge whose needle and coloured segment follow the
// progress (0 to 1). A change animates linearly over 2 x |old - new| seconds
// (a full sweep takes 2 s).
//
//   auto* gauge = new QxPanelView({10, 10, 120, 60}, page);
//   gauge->setProgress(0.42);

#include "qxuicommon_export.h"

#include "QxPanelView/QxSectorLayer.h"
#include "platform/ui/view.h"

#include <memory>

class QXUICOMMON_EXPORT QxPanelView : public vb::ui::View {
    Q_OBJECT
public:
    // Ring colour RGB (209, 209, 209), fill colour RGB (140, 191, 219).
    explicit QxPanelView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~QxPanelView() override;

    double progress() const { return progress_; }
    // Clamped to 0..1; the same value again does nothing.
    void setProgress(double progress);

    QxSectorLayer* sectorLayer() const { return layer_.get(); }

    // The end of the view's animation of the layer: the layer's model value
    // takes the stored progress.
    void animationDidStop(bool finished);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void resizeEvent(QResizeEvent* event) override;
    void viewDidMoveToWindow() override;

private:
    void viewFrameChanged();

    double progress_ = 0;
    std::unique_ptr<QxSectorLayer> layer_;
};
