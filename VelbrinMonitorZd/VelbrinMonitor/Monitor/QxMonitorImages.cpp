/*
 * Draws the monitor's pictures in code and hands them out by name. QxMonitorImage looks in a cache
 * first and on a miss picks one of the drawing helpers, which start from a transparent
 * double-density canvas and paint in points. Several names share a helper and differ only in size,
 * colour or a flag, so a change to a helper shows in all of those pictures. The cache lives as
 * long as the program and has no lock, so calls must not overlap on different threads.
 */
#include "QxMonitorImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

const QColor kInk(70, 78, 90);

// A 30 x 30 point canvas holds 60 x 60 pixels. The device pixel ratio lets painters on it work in
// points, so the helpers' coordinates need no doubling. The fill is needed because a new QImage
// holds uninitialised pixels.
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
    // From 1.5 to 28.5 on a 30 point canvas, which leaves room for the outline and an even margin.
    p.drawRoundedRect(QRectF(1.5, 1.5, 27, 27), 6, 6);
    p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Kinds are matched by exact text, and one that matches none gets the network arrows; "net"
    // relies on that.
    if (kind == u"cpu") {
        p.drawRect(QRectF(10, 10, 10, 10));
        for (int i = 0; i < 3; ++i) {
            // c takes 11.5, 15 and 18.5, so the pins on all four sides are centred on the middle
            // of the tile at 15.
            const qreal c = 11.5 + i * 3.5;
            p.drawLine(QPointF(c, 6), QPointF(c, 9));
            p.drawLine(QPointF(c, 21), QPointF(c, 24));
            p.drawLine(QPointF(6, c), QPointF(9, c));
            p.drawLine(QPointF(21, c), QPointF(24, c));
        }
    } else if (kind == u"ram") {
        p.drawRect(QRectF(6, 11, 18, 8));
        // The chips start at x 8, 12, 16 and 20 and are 2 wide, so the last ends at 22, inside the
        // board's right edge at 24. The contacts below start on the board's lower edge at y 19.
        for (int i = 0; i < 4; ++i) p.fillRect(QRectF(8 + i * 4, 13, 2, 4), kInk);
        for (int i = 0; i < 5; ++i) p.drawLine(QPointF(7.5 + i * 3.5, 19), QPointF(7.5 + i * 3.5, 21));
    } else if (kind == u"fan") {
        p.drawEllipse(QPointF(15, 15), 9, 9);
        for (int i = 0; i < 3; ++i) {
            QPainterPath blade;
            // 2.0944 radians is about 120 degrees, which spaces three blades evenly. Each curve
            // leaves the centre and ends 6 points out, 0.9 radians further round, inside the ring
            // of radius 9.
            const qreal a = i * 2.0944;
            blade.moveTo(15, 15);
            blade.quadTo(15 + 7 * std::cos(a), 15 + 7 * std::sin(a), 15 + 6 * std::cos(a + 0.9),
                         15 + 6 * std::sin(a + 0.9));
            p.drawPath(blade);
        }
        // The brush is set only after the blades are drawn; set earlier, it would fill them as
        // well as the hub.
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

// Track and fill share the same size and corners, so one covers the other exactly when drawn over
// it. The radius of 4 is half the height, which makes the ends half circles.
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

// A box filled from `top` at the top edge to `bottom` at the bottom edge.
QImage verticalFill(QSize points, const QColor& top, const QColor& bottom) {
    QImage image = canvas(points);
    QPainter p(&image);
    // The gradient ends at the height in points, not pixels, because the painter's coordinates are
    // in points: 60 for a picture 120 pixels high.
    QLinearGradient g(0, 0, 0, points.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(points)), g);
    return image;
}

// The network rows' bar and speed arrows.
QImage netCellBack() { return verticalFill({64, 26}, QColor(214, 236, 250), QColor(186, 220, 244)); }

QImage arrow(bool up) {
    QImage image = canvas({7, 7});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(up ? QColor(229, 84, 88) : QColor(60, 150, 220));
    // y grows downwards, so the up arrow has its tip at y 0.5 and the down arrow at 6.5.
    QPolygonF shape;
    if (up)
        shape << QPointF(3.5, 0.5) << QPointF(6.5, 6) << QPointF(0.5, 6);
    else
        shape << QPointF(0.5, 1) << QPointF(6.5, 1) << QPointF(3.5, 6.5);
    p.drawPolygon(shape);
    return image;
}

// The product's mark: a rounded shield with a check, in a box of `size` points.
QImage productMark(qreal size, const QColor& ink, bool filled) {
    QImage image = canvas(QSize(int(size), int(size)));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is laid out in a box of 20 units and scaled to the size, pen widths included: at
    // 64 the factor is 3.2 and the 1.4 outline becomes about 4.5 points. The canvas takes whole
    // points, so a fractional size would lose its fraction there but not in the scale.
    p.scale(size / 20.0, size / 20.0);
    QPainterPath shield;
    shield.moveTo(10, 1.5);
    shield.cubicTo(13, 3, 15.5, 3.5, 17.5, 3.5);
    shield.cubicTo(17.5, 11, 15, 15.5, 10, 18.5);
    shield.cubicTo(5, 15.5, 2.5, 11, 2.5, 3.5);
    shield.cubicTo(4.5, 3.5, 7, 3, 10, 1.5);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(ink) : QBrush(Qt::NoBrush));
    p.drawPath(shield);
    // On a filled shield the check must be white, since in the shield's own ink it would not be
    // seen.
    p.setPen(QPen(filled ? QColor(Qt::white) : ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(9, 12.5), QPointF(13.5, 7)}));
    return image;
}

// The alert symbols, 36 x 36 points: a green disc with a check, or an amber
// triangle with an exclamation mark.
QImage alertSymbol(bool safe) {
    QImage image = canvas({36, 36});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (safe) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(52, 168, 83));
        p.drawEllipse(QRectF(2, 2, 32, 32));
        p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 18.5), QPointF(15.5, 24), QPointF(26, 12.5)}));
    } else {
        QPainterPath triangle;
        triangle.moveTo(18, 3);
        triangle.lineTo(34, 32);
        triangle.lineTo(2, 32);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(214, 130, 20), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(245, 166, 35));
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(18, 12), QPointF(18, 22));
        // A point drawn with a round-capped pen becomes a dot as wide as the pen, here 3.2 points,
        // matching the stroke above it.
        p.drawPoint(QPointF(18, 27.5));
    }
    return image;
}

// A rounded panel with a faint top band, stretched by the views that show it.
QImage panelBack(QSize points, const QColor& top, const QColor& bottom) {
    QImage image = canvas(points);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, points.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(g);
    // The one point outline is centred on its path, so the half point inset keeps it whole within
    // the canvas: a width of 300 gives a path from 0.5 to 299.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, points.width() - 1, points.height() - 1), 8, 8);
    return image;
}

// The memory view's fill: bands of blue, deeper towards the bottom.
QImage memoryFill() { return verticalFill({60, 60}, QColor(120, 190, 250), QColor(20, 110, 210)); }

// A small round glyph button, 16 x 16 points.
QImage glyph(const QString& kind, bool down = false) {
    QImage image = canvas({16, 16});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pressed colour comes before the kind, so it would apply to any glyph asked for with down
    // set; only the lock is.
    const QColor ink = down ? QColor(3, 149, 215) : kind == u"lock" ? QColor(90, 98, 110) : QColor(230, 234, 240);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind == u"lock") {
        p.drawRoundedRect(QRectF(4, 7.5, 8, 6), 1.5, 1.5);
        // Arc angles are in sixteenths of a degree, counted counter-clockwise from three o'clock.
        // The shut shackle spans the full upper half over the body; the open one sits 2 points
        // further right and 1 higher and starts at 20 degrees, so its right end stays short.
        if (down)
            p.drawArc(QRectF(5.5, 3, 5, 8), 0, 180 * 16);  // shut
        else
            p.drawArc(QRectF(7.5, 2, 5, 8), 20 * 16, 160 * 16);  // open
    } else if (kind == u"toBar") {                               // a window rising into the bar above it
        p.drawLine(QPointF(2, 2.5), QPointF(14, 2.5));
        p.drawRect(QRectF(4, 8, 8, 6));
        p.drawLine(QPointF(8, 7), QPointF(8, 4.5));
    } else if (kind == u"toWindow") {  // the bar dropping a window
        p.drawLine(QPointF(2, 2.5), QPointF(14, 2.5));
        p.drawRect(QRectF(4, 6, 8, 6));
        p.drawLine(QPointF(8, 13), QPointF(8, 15));
    } else if (kind == u"temp") {
        p.drawRoundedRect(QRectF(6.5, 2, 3, 8), 1.5, 1.5);
        p.drawEllipse(QPointF(8, 12), 2.5, 2.5);
    } else if (kind == u"cpu") {
        p.drawRect(QRectF(4.5, 4.5, 7, 7));
        p.drawRect(QRectF(7, 7, 2, 2));
    } else {  // network
        // As in tabButton, this last branch takes every other kind, "net" included.
        p.drawLine(QPointF(5.5, 13), QPointF(5.5, 3));
        p.drawLine(QPointF(3, 5.5), QPointF(5.5, 3));
        p.drawLine(QPointF(8, 5.5), QPointF(5.5, 3));
        p.drawLine(QPointF(10.5, 3), QPointF(10.5, 13));
        p.drawLine(QPointF(8, 10.5), QPointF(10.5, 13));
        p.drawLine(QPointF(13, 10.5), QPointF(10.5, 13));
    }
    return image;
}

// A dark rounded panel, the floating windows' body.
QImage darkPanel(QSize points, qreal alpha = 0.92) {
    QImage image = canvas(points);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, points.height());
    // The alpha share becomes a whole number by truncation: 255 * 0.92 = 234.6 gives 234, so what
    // lies behind shows through slightly.
    g.setColorAt(0, QColor(52, 58, 68, int(255 * alpha)));
    g.setColorAt(1, QColor(30, 34, 40, int(255 * alpha)));
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, points.width() - 1, points.height() - 1), 7, 7);
    return image;
}

// The loading picture at the mini window's place: the panel with the mark.
QImage launchImage() {
    QImage image = darkPanel({120, 60});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(3, 149, 215), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Starts at twelve o'clock and, with a negative span, runs 270 degrees clockwise to nine
    // o'clock. The box of 24 from (48, 18) is centred on the 120 x 60 panel at (60, 30).
    p.drawArc(QRectF(48, 18, 24, 24), 90 * 16, -270 * 16);
    return image;
}

// The status item's RAM bar: track and fill, 60 x 6 points.
QImage statusBar(const QColor& colour) {
    QImage image = canvas({60, 6});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The radius is half the height, which rounds the ends fully. The colour's own alpha is kept,
    // and the purge track uses that to stay translucent.
    p.drawRoundedRect(QRectF(0, 0, 60, 6), 3, 3);
    return image;
}

}  // namespace

QImage QxMonitorImage(const QString& name) {
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    // QImage shares its pixels until one copy is changed, so returning the cached picture is cheap
    // and a caller painting on its copy leaves the cache as it was.
    if (it != cache.end()) return *it;
    QImage image;
    // Names are compared with case, so "popButton_Net" is found and "popButton_net" is not. A new
    // picture needs its own branch here.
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
    else if (name == u"menuBarIcon")
        image = productMark(18, QColor(40, 44, 52), false);
    else if (name == u"productLogo")
        image = productMark(64, QColor(3, 149, 215), true);
    else if (name == u"scanSafe_lite")
        image = alertSymbol(true);
    else if (name == u"security_warning_lite")
        image = alertSymbol(false);
    else if (name == u"alertFileBack")
        image = panelBack({300, 100}, QColor(252, 252, 252), QColor(236, 238, 242));
    else if (name == u"unInstallBg")
        image = panelBack({420, 260}, QColor(246, 248, 251), QColor(222, 228, 236));
    else if (name == u"memoryFill")
        image = memoryFill();
    else if (name == u"launch")
        image = launchImage();
    else if (name == u"minMoveWindoContent")
        image = darkPanel({120, 60});
    else if (name == u"minWindowContent")
        image = panelBack({300, 340}, QColor(250, 251, 253), QColor(236, 239, 244));
    else if (name == u"statusWndBack")
        image = canvas({10, 22});  // the tray draws its own band
    else if (name == u"windowlock")
        image = glyph(QStringLiteral("lock"));
    else if (name == u"windowlock_down")
        image = glyph(QStringLiteral("lock"), true);
    else if (name == u"status_display1")
        image = glyph(QStringLiteral("toBar"));
    else if (name == u"normal_display1")
        image = glyph(QStringLiteral("toWindow"));
    else if (name == u"displayTemp")
        image = glyph(QStringLiteral("temp"));
    else if (name == u"displayCPU")
        image = glyph(QStringLiteral("cpu"));
    else if (name == u"displayNetWork")
        image = glyph(QStringLiteral("net"));
    else if (name == u"logoButton")
        image = productMark(16, QColor(3, 149, 215), true);
    else if (name == u"enteredButton")
        image = productMark(16, QColor(90, 190, 240), true);
    else if (name == u"statusPurgeBack")
        image = statusBar(QColor(0, 0, 0, 60));
    else if (name == u"statusMemoryNormal")
        image = statusBar(QColor(60, 160, 80));
    else if (name == u"statusMemoryHigh")
        image = statusBar(QColor(220, 70, 50));
    // An unknown name gives a null image and is not stored, so such names do not make the cache
    // grow. The blank "statusWndBack" canvas is transparent but not null, so it is cached like the
    // others.
    if (!image.isNull()) cache.insert(name, image);
    return image;
}
