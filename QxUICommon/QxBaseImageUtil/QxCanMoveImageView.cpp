/*
 * Shows an image and moves the surrounding window when dragged. The press stores the pointer's
 * distance from the window's origin, and each drag subtracts it from the pointer's position, so
 * the grabbed spot stays under the pointer.
 */
#include "QxBaseImageUtil/QxCanMoveImageView.h"

#include "QxController/QxImageDrawing.h"
#include "platform/ui/drawing.h"
#include "platform/ui/window.h"

QxCanMoveImageView::QxCanMoveImageView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxCanMoveImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

namespace {
// The window's origin, screen coordinates from the bottom-left.
QPointF windowOrigin(QWidget* top) {
    // With y running up, the rectangle's smallest y is its bottom edge, so topLeft() is the
    // bottom-left corner.
    if (auto* w = qobject_cast<vb::ui::Window*>(top)) return w->frame().topLeft();
    return vb::ui::macScreenRectFromQt(QRectF(top->geometry())).topLeft();
}
}  // namespace

void QxCanMoveImageView::mouseDown(vb::ui::Event& event) {
    event.accept();
    grab_ = event.screenLocation() - windowOrigin(window());
}

void QxCanMoveImageView::mouseDragged(vb::ui::Event& event) {
    event.accept();
    QWidget* top = window();
    if (!top || top == this) return;
    // A press at (500, 400) on a window at (300, 200) stores (200, 200); a drag to (510, 400) puts
    // the window at (310, 200).
    const QPointF origin = event.screenLocation() - grab_;
    if (auto* w = qobject_cast<vb::ui::Window*>(top))
        w->setFrameOrigin(origin);
    else
        top->move(vb::ui::qtScreenRectFromMac(QRectF(origin, QSizeF(top->size()))).topLeft().toPoint());
}

void QxCanMoveImageView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    if (image_.isNull()) return;
    vb::ui::drawImage(painter, image_, qtRect(qxCentredFit(vb::ui::imagePointSize(image_), bounds())));
}
