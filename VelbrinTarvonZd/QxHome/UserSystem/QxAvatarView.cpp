/*
 * Shows a picture that is cropped and rounded once, when it is set, and then painted as it is. The
 * activity_ flag ties the rest together: while it is false the picture is dimmed, a spinner child
 * exists and clicks are dropped. A later change of bounds or of the zoom flag reaches the crop at
 * the next setImage.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarView.h"

#include <QPainter>
#include <QPainterPath>

QxAvatarView::QxAvatarView(QWidget* parent) : vb::ui::View(parent) {}

void QxAvatarView::setImage(const QImage& image) {
    if (image.isNull()) return;
    const QRectF box = bounds();
    image_ = roundCorner(image, box, isZoomFlag_ ? 3.0 : box.width() / 2);
    setNeedsDisplay();
}

bool QxAvatarView::isSpinning() const { return loadingView_ && loadingView_->isAnimating(); }

void QxAvatarView::setActivity(bool idle) {
    activity_ = idle;
    if (idle) {
        if (loadingView_) loadingView_->stopAnimation();
        // The QPointer becomes null with the delete, so isSpinning() turns false and the next busy
        // call builds a new spinner.
        delete loadingView_;
    } else {
        // A regular spinner, 25 x 25, centred over the picture and above
        // everything else in the view.
        if (!loadingView_) {
            const QRectF box = bounds();
            loadingView_ = new QxHeaderSpinner(
                QRectF(box.x() + box.width() / 2 - 12, box.y() + box.height() / 2 - 12, 25, 25), this);
        }
        loadingView_->show();
        loadingView_->raise();
        loadingView_->startAnimation();
    }
    setNeedsDisplay();
}

QImage QxAvatarView::roundCorner(const QImage& image, const QRectF& rect, double radius) {
    if (image.isNull() || rect.isEmpty()) return {};
    const QSize size = rect.size().toSize();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const double sw = image.width(), sh = image.height();
    QRectF source;
    if (sw / sh > rect.width() / rect.height()) {
        // Cuts the sides of a picture that is too wide: 400 x 200 into a square keeps w = 200,
        // starting at x = 100.
        const double w = rect.width() / rect.height() * sh;
        source = QRectF((sw - w) / 2, 0, w, sh);
    } else {
        const double h = rect.height() / rect.width() * sw;
        source = QRectF(0, (sh - h) / 2, sw, h);
    }
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    // For a 40 x 40 view the inset path is 38 x 38; Qt limits the radius of 20 to half of that,
    // which gives a circle.
    clip.addRoundedRect(QRectF(QPointF(), rect.size()).adjusted(1, 1, -1, -1), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(QPointF(), rect.size()), image, source);
    return out;
}

void QxAvatarView::drawRect(QPainter& painter, const QRectF&) {
    if (image_.isNull()) return;
    painter.setOpacity(activity_ ? 1.0 : 0.6);
    painter.drawImage(qtRect(bounds()), image_);
}

void QxAvatarView::mouseDown(vb::ui::Event& event) {
    // The second press of a double click has a count of 2 and is dropped, so the delegate hears of
    // a double click once.
    if (event.clickCount() <= 1 && activity_ && delegate_) delegate_->avatarViewMouseDown(this);
}
