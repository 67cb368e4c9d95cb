/*
 * Draws a horizontal bar whose fill is the stored fraction of its width. drawRect() picks the
 * colour or the image form on each redraw, so changes to colours and images show at the next one.
 * The image form works out its rectangles first and then paints the track before the fill, which
 * must lie on top.
 */
#include "QxController/QxProgressBar.h"

#include "QxController/QxImageDrawing.h"
#include "platform/ui/drawing.h"

#include <QPainter>
#include <algorithm>

QxProgressBar::QxProgressBar(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxProgressBar::setPercentage(float percentage) {
    // Compares the value before clamping, so 1.5 given to a full bar still redraws.
    if (percentage == percentage_) return;
    percentage_ = std::clamp(percentage, 0.0f, 1.0f);
    setNeedsDisplay(true);
}

void QxProgressBar::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const QRectF b = bounds();
    if (b.height() <= 0) return;
    // One valid colour is enough to choose the colour form; the other part is then left unpainted.
    if (backColor_.isValid() || fullColor_.isValid())
        drawColorByRect(painter, b);
    else
        drawImageByRect(painter, b);
}

void QxProgressBar::drawColorByRect(QPainter& painter, const QRectF& r) {
    if (backColor_.isValid()) painter.fillRect(qtRect(r), backColor_);
    // A bar 120 wide at 0.4 is filled for 48 points.
    if (fullColor_.isValid())
        painter.fillRect(qtRect(QRectF(r.x(), r.y(), r.width() * percentage_, r.height())), fullColor_);
}

void QxProgressBar::drawImageByRect(QPainter& painter, const QRectF& r) {
    const double w = r.width() * percentage_;
    auto sizeOf = [](const QImage& image) { return vb::ui::imagePointSize(image); };
    // A piece is drawn only when its width is not 0; an unset image has the
    // zero rectangle.
    auto piece = [&](const QImage& image, const QRectF& target, const QRectF& source = QRectF()) {
        if (target.width() != 0) qxDrawImage(*this, painter, image, target, source);
    };

    // Track: left cap, right cap, stretched middle.
    QRectF leftBg;
    if (!leftBgImage_.isNull()) {
        const QSizeF s = sizeOf(leftBgImage_);
        // A cap wider than the bar takes the bar's rectangle as target and source, so it is cut
        // rather than squeezed.
        leftBg = s.width() > r.width() ? r : QRectF(QPointF(0, 0), s);
    }
    QRectF rightBg;
    if (!rightBgImage_.isNull()) {
        const QSizeF s = sizeOf(rightBgImage_);
        rightBg = QRectF(r.width() - s.width(), 0, s.width(), s.height());
    }
    piece(leftBgImage_, leftBg, leftBg);
    piece(rightBgImage_, rightBg);
    if (!bgImage_.isNull())
        piece(bgImage_, QRectF(leftBg.width(), 0, r.width() - leftBg.width() - rightBg.width(), r.height()));

    // Fill: a left cap cut to the fill while the fill is shorter than it.
    QRectF left;
    if (!leftImage_.isNull()) {
        const QSizeF s = sizeOf(leftImage_);
        // The same rectangle later serves as the source: a 6-point cap with a fill of 3 shows its
        // left 3 points unscaled.
        left = w <= s.width() ? QRectF(r.x(), r.y(), w, r.height()) : QRectF(QPointF(r.x(), r.y()), s);
    }
    QRectF right;
    // The right cap appears only once the fill is longer than the left one.
    if (!rightImage_.isNull() && w - left.width() > 0) right = QRectF(QPointF(0, 0), sizeOf(rightImage_));
    QRectF middle;
    if (!middleImage_.isNull()) {
        const QSizeF s = sizeOf(middleImage_);
        // A fill of 80 with caps of 6 gives a middle 68 wide from x 6, and the right cap starts at
        // 73.5. With a fill of 8 the width is -4: the middle is not drawn, but it still places the
        // right cap, at 1.5.
        middle = QRectF(left.x() + left.width(), 0, w - left.width() - right.width(), s.height());
        right.moveLeft(middle.x() + middle.width() - 0.5);  // overlaps the middle by half a point
    }
    piece(leftImage_, left, left);
    if (middle.width() > 0) {
        const QSizeF s = sizeOf(middleImage_);
        // A middle narrower than its slice takes only that much of it; a wider one stretches the
        // whole slice.
        piece(middleImage_, middle, QRectF(0, 0, std::min(middle.width(), s.width()), s.height()));
    }
    piece(rightImage_, right);
}
