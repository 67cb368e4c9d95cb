/*
 * Fills the area between a staircase outline and a base line by computing how much of each device
 * pixel it covers. The horizontal segments become rectangles in device coordinates, their joint
 * extent is cut to the paint event's clip, and each rectangle adds its coverage to two per-pixel
 * buffers. Those are then summed row by row into an image of the colour, which is drawn one to one
 * on the device. Rotated or sheared painters and very large areas go to the ordinary polygon fill
 * instead.
 */
#include "QxStat/QxStepArea.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Beyond this many device pixels the polygon rasteriser does no worse.
constexpr qint64 kMaxPixels = 4 << 20;

// The rectangle between one horizontal segment and the base line, on the device.
struct Step {
    double x0, x1;  // device columns, x0 < x1
    double y0, y1;  // device rows, y0 < y1
};

void fillAsPolygon(QPainter& painter, const QPolygonF& outline, const QColor& colour) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(outline);
    painter.restore();
}

}  // namespace

void QxStepArea::fill(QPainter& painter, const QPolygonF& outline, qreal baseLine, const QColor& colour) {
    if (outline.size() < 2) return;
    const QTransform device = painter.deviceTransform();
    // With no more than scaling and translation, x and y map independently, so m11, m22, dx and dy
    // are enough below.
    if (device.type() > QTransform::TxScale) return fillAsPolygon(painter, outline, colour);

    std::vector<Step> steps;
    steps.reserve(size_t(outline.size()) / 2 + 1);
    const double base = device.m22() * baseLine + device.dy();
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (qsizetype i = 0; i + 1 < outline.size(); ++i) {
        const QPointF a = outline[i], b = outline[i + 1];
        // Vertical and slanted segments enclose nothing of their own, and a segment on the base
        // line has no height.
        if (a.y() != b.y() || a.y() == baseLine) continue;
        double x0 = device.m11() * a.x() + device.dx(), x1 = device.m11() * b.x() + device.dx();
        // A mirroring transform, or a segment drawn right to left, gives the ends in reverse
        // order.
        if (x1 < x0) std::swap(x0, x1);
        // Written as a negation so that NaN is skipped along with zero width.
        if (!(x1 > x0)) continue;
        const double y = device.m22() * a.y() + device.dy();
        const Step step{x0, x1, std::min(y, base), std::max(y, base)};
        steps.push_back(step);
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, step.y0);
        bottom = std::max(bottom, step.y1);
    }
    if (steps.empty()) return;
    // Only what the paint event may change (device coordinates).
    if (const QPaintEngine* engine = painter.paintEngine()) {
        const QRect clip = engine->systemClip().boundingRect();
        if (!clip.isEmpty()) {
            left = std::max(left, double(clip.left()));
            // QRect::right() is left + width - 1, so the exclusive edge is computed from the
            // width.
            right = std::min(right, double(clip.left() + clip.width()));
            top = std::max(top, double(clip.top()));
            bottom = std::min(bottom, double(clip.top() + clip.height()));
        }
    }
    if (!(right > left) || !(bottom > top)) return;
    const int c0 = int(std::floor(left)), r0 = int(std::floor(top));
    const int cols = int(std::ceil(right)) - c0, rows = int(std::ceil(bottom)) - r0;
    if (cols <= 0 || rows <= 0) return;
    // Multiplied in 64 bits, because the product of two int extents can overflow int.
    if (qint64(cols) * rows > kMaxPixels) return fillAsPolygon(painter, outline, colour);

    // Covered area per pixel: partly covered pixels directly, whole runs of
    // rows inside a step as a difference along the column (summed per row).
    // Kept between fills (drawing is on the main thread): fresh buffers of
    // this size would come from the kernel zeroed page by page each time.
    thread_local std::vector<float> partial, runs, running;
    partial.assign(size_t(cols) * size_t(rows), 0.0f);
    // One row more than the image, since a run that reaches the bottom edge is closed in row
    // `rows`.
    runs.assign(size_t(cols) * size_t(rows + 1), 0.0f);
    auto at = [cols](std::vector<float>& v, int row, int col) -> float& {
        return v[size_t(row) * size_t(cols) + size_t(col)];
    };
    for (const Step& s : steps) {
        const double x0 = std::max(s.x0, double(c0)), x1 = std::min(s.x1, double(c0 + cols));
        const double y0 = std::max(s.y0, double(r0)), y1 = std::min(s.y1, double(r0 + rows));
        if (!(x1 > x0) || !(y1 > y0)) continue;
        // ra is the row holding the upper edge, rb the one holding the lower. For rows 1.25 to 4.5
        // at full width, partial gets 0.75 in row 1 and 0.5 in row 4, while runs gets +1 at row 2
        // and -1 at row 4, so rows 2 and 3 count as full: 3.25 in all.
        const int ra = int(std::floor(y0)) - r0, rb = std::min(int(std::floor(y1)) - r0, rows);
        const int first = int(std::floor(x0)) - c0, last = std::min(int(std::ceil(x1)) - c0, cols);
        for (int c = first; c < last; ++c) {
            const double w = std::min(x1, double(c0 + c + 1)) - std::max(x0, double(c0 + c));
            if (w <= 0) continue;
            const float fw = float(w);
            if (ra == rb) {
                at(partial, ra, c) += float(w * (y1 - y0));
                continue;
            }
            at(partial, ra, c) += float(w * (double(r0 + ra + 1) - y0));
            // When rb equals rows, the step ends on the lower edge and has no last partial row.
            if (rb < rows) at(partial, rb, c) += float(w * (y1 - double(r0 + rb)));
            if (ra + 1 < rb) {
                at(runs, ra + 1, c) += fw;
                at(runs, rb, c) -= fw;
            }
        }
    }

    QImage image(cols, rows, QImage::Format_ARGB32_Premultiplied);
    // One premultiplied colour per coverage level, as the image format requires, so the pixel loop
    // only looks values up.
    QRgb shades[256];
    for (int a = 0; a < 256; ++a) {
        QColor c = colour;
        c.setAlphaF(colour.alphaF() * float(a) / 255.0f);
        shades[a] = qPremultiply(c.rgba());
    }
    running.assign(size_t(cols), 0.0f);
    for (int r = 0; r < rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        const float* runRow = &runs[size_t(r) * size_t(cols)];
        const float* partRow = &partial[size_t(r) * size_t(cols)];
        for (int c = 0; c < cols; ++c) {
            running[size_t(c)] += runRow[c];
            // The clamp absorbs float rounding in the sums; adding 0.5 rounds to the nearest
            // shade, so coverage 0.5 takes shade 128.
            const float covered = std::clamp(running[size_t(c)] + partRow[c], 0.0f, 1.0f);
            line[c] = shades[int(covered * 255.0f + 0.5f)];
        }
    }
    painter.save();
    // Device pixels one to one.
    painter.setTransform(device.inverted(), true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint(c0, r0), image);
    painter.restore();
}
