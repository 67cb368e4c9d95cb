#pragma once
// QxCustomOurView: the content of a see-through window whose shape is an image:
// it clears its rectangle and draws the shape image at its origin at 0.8
// opacity, so the window shows only where the image has pixels.
//
//   window->setContentView(new QxCustomOurView);
//   view->setDiffShapeImage(bubbleShape);

#include "qxuicommon_export.h"

#include "platform/ui/view.h"

#include <QImage>

class QXUICOMMON_EXPORT QxCustomOurView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxCustomOurView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);

    QImage diffShapeImage() const { return diffShapeImage_; }
    void setDiffShapeImage(const QImage& image) { diffShapeImage_ = image; }

protected:
    // Nothing without a shape image.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage diffShapeImage_;
};
