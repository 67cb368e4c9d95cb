/*
 * Draws a whole number as a row of digit images followed by a percent image. The value is split
 * into decimal digits, these are laid out as frames, and drawing pairs each frame with its image.
 */
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxNumberView.h"

#include <QPainter>

#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxAnimationLayer.h"
#include "platform/ui/drawing.h"

QxNumberView::QxNumberView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    for (int digit = 0; digit < 10; ++digit) numberImages_.append(qxAnimationImage(QStringLiteral("n%1").arg(digit)));
    percentImage_ = qxAnimationImage(QStringLiteral("%"));
}

void QxNumberView::setValue(unsigned value) {
    value_ = value;
    setNeedsDisplay();
}

QList<unsigned> QxNumberView::digits() const {
    QList<unsigned> out;
    unsigned rest = value_;
    // Runs at least once, so 0 yields one digit; 42 gives 2, then 4, each put in front.
    do {
        out.prepend(rest % 10);
        rest /= 10;
    } while (rest != 0);
    return out;
}

QList<QRectF> QxNumberView::imageFrames() const {
    const QList<unsigned> shown = digits();
    const QSizeF zero = vb::ui::imagePointSize(numberImages_.value(0));
    const qreal percentWidth = vb::ui::imagePointSize(percentImage_).width();
    // Centring counts each digit as wide as the zero: in 240 points, two digits of 40 and a
    // percent sign of 50 start at x = 55. The loop then advances by each digit's own width.
    qreal x = (bounds().width() - qreal(shown.size()) * zero.width() - percentWidth) / 2;
    const qreal y = (bounds().height() - zero.height()) / 2;
    QList<QRectF> frames;
    for (unsigned digit : shown) {
        const QSizeF size = vb::ui::imagePointSize(numberImages_.value(int(digit)));
        frames.append(QRectF(QPointF(x, y), size));
        x += size.width();
    }
    frames.append(QRectF(QPointF(x, y), vb::ui::imagePointSize(percentImage_)));
    return frames;
}

void QxNumberView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QList<unsigned> shown = digits();
    const QList<QRectF> frames = imageFrames();
    for (int i = 0; i < frames.size(); ++i) {
        // There is one frame more than digits, and that last one takes the percent image.
        const QImage& image = i < shown.size() ? numberImages_.value(int(shown[i])) : percentImage_;
        vb::ui::drawImage(painter, image, qtRect(frames[i]));
    }
}
