// The graph's staircase fill against the toolkit's antialiased polygon fill
// of the same outline: narrow steps several to a pixel, wide ones, a base line
// between pixel rows, both directions, on painters that scale by 1, 2 and 1.5
// and move by fractions of a pixel, and a rotated painter (filled as a
// polygon).

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "QxStat/QxStepArea.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// A staircase over `base`: `count` steps of `width`, heights from `height`,
// up (towards smaller y) or down.
QPolygonF staircase(double left, double width, int count, double base, bool up,
                    const std::function<double(int)>& height) {
    QPolygonF outline;
    outline << QPointF(left, base);
    for (int i = 0; i < count; ++i) {
        const double y = up ? base - height(i) : base + height(i);
        outline << QPointF(left + i * width, y) << QPointF(left + (i + 1) * width, y);
    }
    outline << QPointF(left + count * width, base);
    return outline;
}

TEST(StatStepAreaTest, FillsWhatThePolygonFillOfTheOutlineFills) {
    vb::test::ensureGuiApp();
    const struct {
        const char* name;
        QPolygonF outline;
        double base;
    } outlines[] = {
        {"six steps a pixel, up", staircase(3, 1.0 / 6, 600, 60.5, true,
                                            [](int i) { return 20 + 18 * std::sin(i / 9.0) + (i % 37 == 0 ? 25 : 0); }),
         60.5},
        {"six steps a pixel, down",
         staircase(3, 1.0 / 6, 600, 60.5, false, [](int i) { return 10 + 9 * std::cos(i / 7.0); }), 60.5},
        {"wide steps, fractional edges", staircase(2.3, 7.7, 12, 40, true, [](int i) { return 3.3 * i + 0.4; }), 40},
        {"a step lower than a pixel", staircase(10, 30, 3, 20.25, true, [](int i) { return 0.2 + i * 0.3; }), 20.25},
    };
    const struct {
        const char* name;
        QTransform transform;
        qreal dpr;
    } painters[] = {
        {"plain", QTransform(), 1},
        {"device pixel ratio 2", QTransform(), 2},
        {"moved by fractions", QTransform::fromTranslate(0.3, 0.6), 1},
        {"scaled by 1.5 and moved", QTransform::fromScale(1.5, 1.5).translate(0.25, 0.5), 1},
        {"rotated", QTransform().rotate(3), 1},
    };
    const QColor colour(130, 37, 37);
    for (const auto& o : outlines) {
        for (const auto& p : painters) {
            auto draw = [&](bool steps) {
                QImage image(QSize(240, 150) * p.dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(p.dpr);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setTransform(p.transform);
                if (steps) {
                    QxStepArea::fill(painter, o.outline, o.base, colour);
                } else {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(colour);
                    painter.drawPolygon(o.outline);
                }
                painter.end();
                return image;
            };
            const QImage expected = draw(false), got = draw(true);
            EXPECT_EQ(vb::test::differingPixels(got, expected), 0) << o.name << ", " << p.name;
            QImage blank(got.size(), got.format());
            blank.fill(Qt::white);
            EXPECT_GT(vb::test::differingPixels(got, blank), 0) << o.name << ", " << p.name;
        }
    }
}

}  // namespace
