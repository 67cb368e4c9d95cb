#include "QxMonitorImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

const QColor kInk(70, 78, 90);

QImage canvas(QSize points) {
    QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

// A rounded tile with a glyph, 30 x 30 points.
QImage tabButton(const QString& kind) {
    QImage image = canvas({30, 30});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 156, 166), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(1.5, 1.5, 27, 27), 6, 6);
    p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind == u"cpu") {
        p.drawRect(QRectF(10, 10, 10, 10));
        for (int i = 0; i < 3; ++i) {
            const qreal c = 11.5 + i * 3.5;
            p.drawLine(QPointF(c, 6), QPointF(c, 9));
            p.drawLine(QPointF(c, 21), QPointF(c, 24));
            p.drawLine(QPointF(6, c), QPointF(9, c));
            p.drawLine(QPointF(21, c), QPointF(24, c));
        }
    } else if (kind == u"ram") {
        p.drawRect(QRectF(6, 11, 18, 8));
        for (int i = 0; i < 4; ++i) p.fillRect(QRectF(8 + i * 4, 13, 2, 4), kInk);
        for (int i = 0; i < 5; ++i) p.drawLine(QPointF(7.5 + i * 3.5, 19), QPointF(7.5 + i * 3.5, 21));
    } else if (kind == u"fan") {
        p.drawEllipse(QPointF(15, 15), 9, 9);
        for (int i = 0; i < 3; ++i) {
            QPainterPath blade;
            const qreal a = i * 2.0944;
            blade.moveTo(15, 15);
            blade.quadTo(15 + 7 * std::cos(a), 15 + 7 * std::sin(a), 15 + 6 * std::cos(a + 0.9),
                         15 + 6 * std::sin(a + 0.9));
            p.drawPath(blade);
        }
        p.setBrush(kInk);
        p.drawEllipse(QPointF(15, 15), 1.5, 1.5);
    } else {  // network: up and down arrows
        p.drawLine(QPointF(11, 22), QPointF(11, 8));
        p.drawLine(QPointF(7.5, 11.5), QPointF(11, 8));
        p.drawLine(QPointF(14.5, 11.5), QPointF(11, 8));
        p.drawLine(QPointF(19, 8), QPointF(19, 22));
        p.drawLine(QPointF(15.5, 18.5), QPointF(19, 22));
        p.drawLine(QPointF(22.5, 18.5), QPointF(19, 22));
    }
    return image;
}

QImage bar(bool fill) {
    QImage image = canvas({220, 8});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (fill) {
        QLinearGradient g(0, 0, 0, 8);
        g.setColorAt(0, QColor(120, 200, 120));
        g.setColorAt(1, QColor(60, 160, 70));
        p.setBrush(g);
    } else {
        p.setBrush(QColor(218, 220, 224));
    }
    p.drawRoundedRect(QRectF(0, 0, 220, 8), 4, 4);
    return image;
}

// The network rows' bar and speed arrows.
QImage netCellBack() {
    QImage image = canvas({64, 26});
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 26);
    g.setColorAt(0, QColor(214, 236, 250));
    g.setColorAt(1, QColor(186, 220, 244));
    p.fillRect(QRectF(0, 0, 64, 26), g);
    return image;
}

QImage arrow(bool up) {
    QImage image = canvas({7, 7});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(up ? QColor(229, 84, 88) : QColor(60, 150, 220));
    QPolygonF shape;
    if (up)
        shape << QPointF(3.5, 0.5) << QPointF(6.5, 6) << QPointF(0.5, 6);
    else
        shape << QPointF(0.5, 1) << QPointF(6.5, 1) << QPointF(3.5, 6.5);
    p.drawPolygon(shape);
    return image;
}

}  // namespace

QImage QxMonitorImage(const QString& name) {
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it;
    QImage image;
    if (name == u"popButton_cpu")
        image = tabButton(QStringLiteral("cpu"));
    else if (name == u"popButton_ram")
        image = tabButton(QStringLiteral("ram"));
    else if (name == u"popButton_fan")
        image = tabButton(QStringLiteral("fan"));
    else if (name == u"popButton_Net")
        image = tabButton(QStringLiteral("net"));
    else if (name == u"fanProgressBg")
        image = bar(false);
    else if (name == u"fanProgressShow")
        image = bar(true);
    else if (name == u"netCellBack")
        image = netCellBack();
    else if (name == u"netSpeedUp")
        image = arrow(true);
    else if (name == u"netSpeedDown")
        image = arrow(false);
    if (!image.isNull()) cache.insert(name, image);
    return image;
}
