/*
 * Draws small synthetic pictures with QPainter, so the control tests need no image files for them,
 * and reads pixels back from what a view paints. The drawing functions start from one transparent
 * canvas that carries its scale as device pixel ratio, which lets them work in points while the
 * image holds scaled pixels. On the checking side a view is rendered at one pixel per point, a
 * pixel is picked by bottom-left coordinates, and the colour is compared channel by channel or
 * tested for transparency.
 */
#include "tests/QxUICommon/QxController/control_images.h"

#include "platform/ui/look.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace controls_test {

namespace {
QImage blank(QSizeF size, qreal scale) {
    // Sizes round up so that a fractional size keeps its last partly covered pixel: 10.5 points at
    // scale 1 give 11 pixels.
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised memory, so it is cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    return image;
}
}  // namespace

QImage solid(QSizeF size, const QColor& color, qreal scale) {
    QImage image = blank(size, scale);
    image.fill(color);
    return image;
}

QImage stars(int count, qreal side, const QColor& fill, const QColor& edge, qreal scale) {
    QImage image = blank(QSizeF(side * count, side), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        const QPointF c(side * i + side / 2, side / 2 + side * 0.04);
        // For a side of 16 the tips lie 7.36 points from the centre and the notches about 3.09.
        const double outer = side * 0.46, inner = outer * 0.42;
        QPainterPath star;
        for (int k = 0; k < 10; ++k) {
            const double r = (k % 2) ? inner : outer;
            // Ten corners, 36 degrees apart, alternate between tip and notch. Starting at -90
            // degrees puts the first tip at the top, because y grows downwards here.
            const double a = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
            const QPointF pt = c + QPointF(r * std::cos(a), r * std::sin(a));
            k ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawPath(star);
    }
    return image;
}

QImage barPiece(Piece piece, qreal width, qreal height, const QColor& top, const QColor& bottom, qreal scale) {
    QImage image = blank(QSizeF(width, height), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    const qreal r = height / 2;
    QPainterPath path;
    switch (piece) {
    case Piece::Middle: path.addRect(0, 0, width, height); break;
    // The shape is made r wider than the image so that its right-hand corners fall outside and are
    // cut off, leaving a straight edge to join the middle. With width 6 and height 12 it is 12
    // wide, and those corners begin at x = 6.
    case Piece::Left: path.addRoundedRect(0, 0, width + r, height, r, r); break;
    case Piece::Right: path.addRoundedRect(-r, 0, width + r, height, r, r); break;
    }
    p.fillPath(path, g);
    return image;
}

QImage badge(qreal side, const QColor& color, const QString& glyph, qreal scale) {
    QImage image = blank(QSizeF(side, side), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1, 1, side - 2, side - 2), side / 5, side / 5);
    p.setPen(Qt::white);
    p.setFont(vb::ui::look::boldFont(side * 0.5));
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, glyph);
    return image;
}

QImage bubbleShape(QSizeF size, qreal scale) {
    QImage image = blank(size, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal tail = 14;
    const QRectF body(1, 1, size.width() - 2, size.height() - tail - 1);
    QPainterPath path;
    path.addRoundedRect(body, 12, 12);
    QPainterPath point;
    // The tail starts 2 points inside the body so the two shapes overlap and unite into one
    // outline.
    point.moveTo(28, body.bottom() - 2);
    point.lineTo(22, size.height() - 1);
    point.lineTo(48, body.bottom() - 2);
    point.closeSubpath();
    path = path.united(point);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(40, 48, 60));
    g.setColorAt(1, QColor(20, 24, 32));
    p.fillPath(path, g);
    return image;
}

QImage render(QWidget* view) {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor at(const QImage& image, double x, double yUp) {
    // Rows are counted in pixels from the top, so the y is turned over: in an image 30 high, yUp
    // 25 reads row 4. This matches points only at a device pixel ratio of 1, as render() makes.
    return image.pixelColor(int(std::floor(x)), image.height() - 1 - int(std::floor(yUp)));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.alpha() - b.alpha()) <= tolerance && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool clear(const QColor& c) { return c.alpha() == 0; }

}  // namespace controls_test
