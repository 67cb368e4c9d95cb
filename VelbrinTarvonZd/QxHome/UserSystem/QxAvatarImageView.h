#pragma once
// The crop editor of the avatar chooser: the picture under a square crop
// rectangle (the bounds inset by a tenth on each side) with the margin veiled.
// At zoom 1 the picture just covers the crop rectangle, at maxZoom() it is at
// its natural size; dragging moves it only along an axis on which it is larger
// than the crop rectangle, never so far that the rectangle shows anything else.
//
//   auto* editor = new QxAvatarImageView(area);
//   editor->setFrame({38, 56, 160, 160});
//   editor->setImage(picture);
//   editor->setZoom(editor->maxZoom());
//   QImage avatar = editor->screenShot();

#include <QImage>
#include <QRectF>

#include "platform/ui/view.h"

class QxAvatarImageView : public vb::ui::View {
public:
    explicit QxAvatarImageView(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    // A null image clears the editor.
    void setImage(const QImage& image);
    double zoom() const { return zoom_; }
    // Clamped to at most maxZoom(), then to at least 1.
    void setZoom(double zoom);
    double maxZoom() const { return maxZoom_; }

    double avatarInsetWidth() const { return bounds().width() * 0.1; }
    double avatarInsetHeight() const { return bounds().height() * 0.1; }
    QRectF avatarRect() const;
    // Where the picture lies now (view coordinates), and at zoom 1.
    QRectF drawRect() const { return drawRect_; }
    QRectF imageRect() const { return imageRect_; }
    // Moves the picture by `delta` within the limits above.
    void moveBy(QPointF delta);
    // The part of the picture under the crop rectangle.
    QImage screenShot() const;

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirty) override;

private:
    QImage image_;
    double zoom_ = 1;
    double maxZoom_ = 1;
    QRectF imageRect_;
    QRectF drawRect_;
    QPointF lastPoint_;
    bool dragFlag_ = false;
};
