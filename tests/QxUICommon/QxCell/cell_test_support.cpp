/*
 * Lets cells be drawn and tracked without a window on screen. A scripted host hands queued events
 * to a cell's tracking loop and records what the cell asks of it. It counts a redraw request
 * before running the test's hook, so the hook can read the cell's state at that moment. The
 * drawing helpers paint a cell over white, which is why the ink count takes a pixel that isn't
 * pure white as drawn.
 */
#include <gtest/gtest.h>

#include "cell_test_support.h"

#include "tests/support/qt_app.h"

#include <QPainter>

namespace cells_test {

ScriptHost::ScriptHost(QSize size) {
    vb::test::ensureGuiApp();
    widget_ = std::make_unique<QWidget>();
    widget_->resize(size);
    visible = QRectF(QPointF(0, 0), QSizeF(size));
}

void ScriptHost::setNeedsDisplayInRect(const QRectF&) {
    ++redraws;
    if (onRedraw) onRedraw();
}

void ScriptHost::updateCell(vb::cells::Cell*) {
    ++redraws;
    if (onRedraw) onRedraw();
}

// Events that don't match the mask are dropped, not kept for later. An empty script gives no
// event, which lets a cell's tracking loop end instead of blocking it.
std::optional<vb::ui::Event> ScriptHost::nextEventMatchingMask(vb::ui::EventMask mask) {
    while (!script.empty()) {
        vb::ui::Event e = script.front();
        script.pop_front();
        if (mask & vb::ui::maskForType(e.type())) return e;
    }
    return std::nullopt;
}

void ScriptHost::addTrackingArea(const QRectF& rect, unsigned options, const QVariant& userInfo) {
    areas.push_back({rect, options, userInfo});
}

void ScriptHost::addCursorRect(const QRectF& rect, const QCursor&) { cursorRects.push_back(rect); }

QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QImage drawCell(vb::cells::Cell& cell, QSize size, vb::cells::CellHost& host) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    cell.drawWithFrame(p, QRectF(QPointF(0, 0), QSizeF(size)), &host);
    p.end();
    return image;
}

QImage drawCell(vb::cells::Cell& cell, QSize size) {
    ScriptHost host(size);
    return drawCell(cell, size, host);
}

bool near(QColor a, QColor b, int t) {
    return std::abs(a.red() - b.red()) <= t && std::abs(a.green() - b.green()) <= t &&
           std::abs(a.blue() - b.blue()) <= t && std::abs(a.alpha() - b.alpha()) <= t;
}

::testing::AssertionResult colourNear(QColor actual, QColor expected, int tolerance) {
    if (near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString() << " is not near "
                                         << expected.name(QColor::HexArgb).toStdString();
}

int inkIn(const QImage& image, const QRect& region) {
    int ink = 0;
    // QRect's right and bottom are the last column and row inside, hence <= in the loops; a region
    // off the image is empty and counts 0.
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white)) ++ink;
    return ink;
}

}  // namespace cells_test
