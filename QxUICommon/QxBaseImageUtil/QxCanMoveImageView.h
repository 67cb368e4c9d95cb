#pragma once
// QxCanMoveImageView: an image view that lets a drag on it move its window
// (for borderless windows without a title bar).
//
//   auto* logo = new QxCanMoveImageView({0, 0, 120, 40}, window->contentView());
//   logo->setImage(banner);

#include "qxuicommon_export.h"

#include "platform/ui/view.h"

#include <QImage>
#include <QPointF>

class QXUICOMMON_EXPORT QxCanMoveImageView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxCanMoveImageView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);

    // Drawn centred, shrunk to fit when larger than the view.
    QImage image() const { return image_; }
    void setImage(const QImage& image);

    // Yes: a press here moves the window instead of being taken by the view.
    bool mouseDownCanMoveWindow() const { return true; }

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_;
    QPointF grab_;  // the press in screen coordinates, less the window's origin
};
