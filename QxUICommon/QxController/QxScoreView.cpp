/*
 * Draws a background image and, over it, the left part of a second image that matches the
 * progress. imgRrawRect() is the shared geometry: drawing, tracking, the hand cursor and presses
 * all use it, so they agree on where the image is. With touch on, mouseDown() turns a press into a
 * value and passes it to setProgress(), which redraws.
 */
#include "QxController/QxScoreView.h"

#include "QxController/QxImageDrawing.h"
#include "platform/ui/drawing.h"

#include <algorithm>
#include <cmath>

namespace {
// Truncated toward zero to a whole number of points.
double whole(double v) { return std::trunc(v); }
}  // namespace

QxScoreView::QxScoreView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxScoreView::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay(true);
}

void QxScoreView::setCanTouch(bool canTouch) {
    if (canTouch == canTouch_) return;
    canTouch_ = canTouch;
    if (canTouch)
        addTrackingArea();
    else
        removeAllTrackingAreas();
    discardCursorRects();  // the hand cursor follows the setting
}

void QxScoreView::setBgImg(const QImage& image) {
    bgImg_ = image;
    // The cursor rectangle depends on the background image's size, so it has to be worked out
    // again.
    discardCursorRects();
    setNeedsDisplay(true);
}

void QxScoreView::setShowImg(const QImage& image) {
    showImg_ = image;
    setNeedsDisplay(true);
}

QRectF QxScoreView::imgRrawRect() const {
    const QRectF b = bounds();
    const QSizeF img = vb::ui::imagePointSize(bgImg_);
    const double iw = img.width(), ih = img.height();
    if (iw <= 0 || ih <= 0) return QRectF(b.x(), b.y(), 0, 0);
    const double bw = b.width(), bh = b.height();
    // Fits as it is: an 80 x 16 image in a 90 x 18 view is placed at (5, 1).
    if (iw <= bw && ih <= bh) return QRectF(b.x() + whole((bw - iw) / 2), b.y() + whole((bh - ih) / 2), iw, ih);
    if (bh <= 0 || bw <= 0) return QRectF(b.x(), b.y(), 0, 0);
    const double viewRatio = bw / bh, imageRatio = iw / ih;
    // The view is wider in shape, so height limits: 100 x 50 in 90 x 18 becomes 36 x 18 at x 27.
    if (viewRatio > imageRatio) {
        const double w = whole(bh * iw / ih);
        return QRectF(b.x() + whole((bw - w) / 2), b.y(), w, bh);
    }
    // Width limits: 200 x 20 in 90 x 18 becomes 90 x 9, its y offset of 4.5 truncated to 4.
    if (imageRatio > viewRatio) {
        const double h = whole(bw * ih / iw);
        return QRectF(b.x(), b.y() + whole((bh - h) / 2), bw, h);
    }
    // Equal ratios: the shrunk image fills the bounds exactly.
    return b;
}

void QxScoreView::addTrackingArea() {
    View::addTrackingArea(
        imgRrawRect(),
        vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways, this);
}

void QxScoreView::updateTrackingAreas() {
    View::updateTrackingAreas();
    if (!canTouch_) return;
    // Replaces the area instead of adding to it, since the image rectangle may have moved with the
    // view.
    removeAllTrackingAreas();
    addTrackingArea();
}

void QxScoreView::resetCursorRects() {
    View::resetCursorRects();
    if (canTouch_) addCursorRect(imgRrawRect(), QCursor(Qt::PointingHandCursor));
}

void QxScoreView::mouseDown(vb::ui::Event& event) {
    // The press stays here, touch or not.
    event.accept();
    if (!canTouch_) return;
    const QPointF point = convertPointFromWindow(event.locationInWindow());
    const QRectF rect = imgRrawRect();
    if (rect.width() <= 0 || !mouse(point, rect)) return;
    // Rounds up to the fifth that was pressed: at 40 of 90 points x is 2.22, which becomes 3 and
    // stores 0.6. Only the exact left edge would give 0.
    const double x = (point.x() - rect.x()) / rect.width() * 5;
    setProgress(std::ceil(x) / 5);
}

void QxScoreView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    // Clamped for drawing only; the stored value stays as given.
    const double p = std::clamp(progress_, 0.0, 1.0);
    const QRectF rect = imgRrawRect();
    if (rect.isEmpty()) return;
    qxDrawImage(*this, painter, bgImg_, rect);
    if (showImg_.isNull()) return;
    const QSizeF show = vb::ui::imagePointSize(showImg_);
    // Target and source are cut by the same fraction, so the image is revealed, not squeezed: at
    // 0.5 a 90-point image shows its left 45 points. At 0 the target has no width and
    // qxDrawImage() draws nothing.
    qxDrawImage(*this, painter, showImg_, QRectF(rect.x(), rect.y(), whole(rect.width() * p), rect.height()),
                QRectF(0, 0, whole(show.width() * p), show.height()));
}
