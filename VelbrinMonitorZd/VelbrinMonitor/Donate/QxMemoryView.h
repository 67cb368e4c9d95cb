#pragma once
// QxMemoryView: a picture filled from the bottom up to a share (0..1) of the
// view's height. A change of 0.1 or less is dropped, so that small wobbles do
// not redraw.

#include "platform/ui/view.h"

#include <QImage>

class QxMemoryView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxMemoryView(const QRectF& frame = QRectF(0, 0, 60, 60), QWidget* parent = nullptr);

    float percentage() const { return percentage_; }
    void setPercentage(float percentage);
    QImage fillImage() const { return fillImage_; }
    void setFillImage(const QImage& image) { fillImage_ = image; }
    // Redraws asked for by setPercentage (tests).
    int redrawRequests() const { return redraws_; }

    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    float percentage_ = 0;
    QImage fillImage_;
    int redraws_ = 0;
};
