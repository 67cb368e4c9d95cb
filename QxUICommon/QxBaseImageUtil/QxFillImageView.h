#pragma once
// QxFillImageView: a view tiled with an image, as a pattern colour.
//
//   auto* stripes = new QxFillImageView({0, 0, 400, 30}, page);
//   stripes->setBackImage(stripe);

#include "qxuicommon_export.h"

#include "platform/ui/view.h"

#include <QImage>

class QXUICOMMON_EXPORT QxFillImageView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxFillImageView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);

    QImage backImage() const { return backImage_; }
    void setBackImage(const QImage& image);

protected:
    // Fills the dirty rectangle with the image as a pattern, tiles starting at
    // the view's bottom-left corner.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage backImage_;
};
