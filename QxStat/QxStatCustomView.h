#pragma once
// QxStatCustomView: a transparent view that draws one background image at its
// origin, at the image's own size (the monitor pages' alarm area).

#include "qxstat_export.h"

#include <QImage>

#include "platform/ui/view.h"

class QXSTAT_EXPORT QxStatCustomView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxStatCustomView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    QImage bgImage() const { return bgImage_; }
    void setBgImage(const QImage& image);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage bgImage_;
};
