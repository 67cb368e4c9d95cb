/*
 * Paints a background image and, over it, a bar filled to a fraction. drawRect picks the bar's
 * form by which images are set: a left image selects the three slices, and the single middle image
 * is used only when left and right are both null.
 */
#include "QxController/QxBackgroundView.h"

#include "QxController/QxImageDrawing.h"
#include "platform/ui/drawing.h"

QxBackgroundView::QxBackgroundView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxBackgroundView::awakeFromNib() { alphValue_ = 1.0f; }

void QxBackgroundView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const QRectF b = bounds();
    if (b.height() <= 0) return;
    auto draw = [&](const QImage& image, const QRectF& target) {
        qxDrawImage(*this, painter, image, target, QRectF(), alphValue_);
    };
    if (!bgImage_.isNull()) draw(bgImage_, b);
    if (!leftImage_.isNull()) {
        // The slices are drawn all together or not at all.
        if (rightImage_.isNull() || middleImage_.isNull()) return;
        const QSizeF l = vb::ui::imagePointSize(leftImage_);
        const QSizeF r = vb::ui::imagePointSize(rightImage_);
        // Only the middle scales: 300 wide with caps of 10 and a percentage of 0.5 gives a middle
        // of 140, ending at x 150.
        const QRectF middle(b.x() + l.width(), b.y(), (b.width() - l.width() - r.width()) * percentage_, b.height());
        draw(leftImage_, QRectF(QPointF(b.x(), b.y()), l));
        draw(middleImage_, middle);
        // The right cap overlaps the middle by one point.
        draw(rightImage_, QRectF(QPointF(middle.x() + middle.width() - 1, b.y()), r));
        return;
    }
    if (!rightImage_.isNull() || middleImage_.isNull()) return;
    const QSizeF m = vb::ui::imagePointSize(middleImage_);
    draw(middleImage_, QRectF(b.x() + 1, b.y() + 1, b.width() * percentage_, m.height()));
}
