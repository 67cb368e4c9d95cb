/*
 * Lays a picture out under a crop rectangle, lets the pointer drag it, and renders what lies under
 * the rectangle as a new image. setImage works out the layout at zoom 1 and the zoom limit,
 * setZoom scales that layout about the crop centre, and moveBy shifts the result; painting and
 * screenShot both read drawRect_. The layout is taken from the bounds at the time of setImage, so
 * the frame has to be set first.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarImageView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/ui/drawing.h"

namespace {

// Origin and size cut to whole numbers.
QRectF whole(const QRectF& r) {
    return QRectF(std::trunc(r.x()), std::trunc(r.y()), std::trunc(r.width()), std::trunc(r.height()));
}

QRectF centredOn(QPointF centre, QSizeF size) {
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// One axis: moves [start, start + length) by `delta` and keeps it over
// [low, high).
double moved(double start, double length, double delta, double low, double high) {
    // Besides pinning a picture that fits, this return keeps the clamp bounds in order: past it,
    // high - length is below low. With a crop from 16 to 144 and a length of 170, start may range
    // from -26 to 16, so -5 moved by 30 stops at 16.
    if (length <= high - low) return start;
    const double next = start + delta;
    return std::clamp(next, high - length, low);
}

}  // namespace

QxAvatarImageView::QxAvatarImageView(QWidget* parent) : vb::ui::View(parent) {}

QRectF QxAvatarImageView::avatarRect() const {
    const double dx = avatarInsetWidth(), dy = avatarInsetHeight();
    return bounds().adjusted(dx, dy, -dx, -dy);
}

void QxAvatarImageView::setImage(const QImage& image) {
    image_ = image;
    if (!image_.isNull()) {
        const QRectF crop = avatarRect();
        const double w = image_.width(), h = image_.height();
        const double a = crop.width(), b = crop.height();
        // The factor by which the picture shrinks until it just covers the
        // crop rectangle; a picture narrower than the rectangle stays as it is.
        if (a > w)
            maxZoom_ = 1;
        else
            maxZoom_ = w / h > a / b ? h / b : w / a;
        // In bounds of 160 x 160 the crop is 128 x 128, so a 640 x 480 picture gets maxZoom_ = 480
        // / 128 = 3.75 and, once truncated, a size of 170 x 128 here.
        imageRect_ = whole(centredOn(crop.center(), QSizeF(w / maxZoom_, h / maxZoom_)));
        zoom_ = 0;  // so that setZoom(1) always lays out
        setZoom(1);
        return;
    }
    imageRect_ = drawRect_ = QRectF();
    maxZoom_ = zoom_ = 1;
    setNeedsDisplay();
}

void QxAvatarImageView::setZoom(double zoom) {
    zoom_ = std::max(std::min(zoom, maxZoom_), 1.0);
    // Scaling starts from imageRect_, not from the last drawRect_, so truncation does not add up
    // over repeated zooms; it also recentres the picture, dropping earlier drags.
    drawRect_ = whole(centredOn(avatarRect().center(), imageRect_.size() * zoom_));
    setNeedsDisplay();
}

void QxAvatarImageView::moveBy(QPointF delta) {
    const QRectF crop = avatarRect();
    drawRect_.moveLeft(moved(drawRect_.x(), drawRect_.width(), delta.x(), crop.left(), crop.right()));
    drawRect_.moveTop(moved(drawRect_.y(), drawRect_.height(), delta.y(), crop.top(), crop.bottom()));
    setNeedsDisplay();
}

void QxAvatarImageView::mouseDown(vb::ui::Event&) {
    setCursor(Qt::ClosedHandCursor);
    dragFlag_ = false;
}

void QxAvatarImageView::mouseDragged(vb::ui::Event& event) {
    const QPointF point = convertPointFromWindow(event.locationInWindow());
    // The first drag event after a press just records its point, as lastPoint_ still holds one
    // from an earlier drag.
    if (dragFlag_) moveBy(point - lastPoint_);
    dragFlag_ = true;
    lastPoint_ = point;
}

void QxAvatarImageView::mouseUp(vb::ui::Event&) {
    setCursor(Qt::ArrowCursor);
    dragFlag_ = false;
}

void QxAvatarImageView::drawRect(QPainter& painter, const QRectF&) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image_.isNull()) painter.drawImage(qtRect(drawRect_), image_);
    const double dx = avatarInsetWidth(), dy = avatarInsetHeight();
    // The veil is a single thick outline centred in the margin: with insets of 16 in 160 x 160
    // bounds it runs along 8 and 152, and a 16 wide pen fills 0 to 16 and 144 to 160.
    const QRectF veil = avatarRect().adjusted(-dx / 2, -dy / 2, dx / 2, dy / 2);
    painter.setPen(QPen(QColor(160, 160, 160, 204), std::max(dx, dy), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qtRect(veil));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(qtRect(bounds()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QImage QxAvatarImageView::screenShot() const {
    const QRectF crop = avatarRect();
    QImage shot(crop.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    if (image_.isNull()) return shot;
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture's place relative to the crop rectangle, y down.
    const double x = drawRect_.x() - avatarInsetWidth();
    const double yUp = drawRect_.y() - avatarInsetHeight();
    // Flips y: with a crop height of 128, yUp = -26 and a picture height of 200, the top lands at
    // 128 + 26 - 200 = -46.
    painter.drawImage(QRectF(x, crop.height() - yUp - drawRect_.height(), drawRect_.width(), drawRect_.height()),
                      image_);
    return shot;
}
