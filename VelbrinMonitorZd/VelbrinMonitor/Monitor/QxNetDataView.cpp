/*
 * Keeps the last 60 speed readings in a ring and turns them into two filled staircases. addNetData
 * fills the newest slot and, once the ring is full, moves the oldest one on. drawRect asks
 * areaPath for each outline, which first has layoutColumns recompute the rectangles from the ring
 * and the present frame, so a new sample or size leaves nothing to invalidate. Adding a sample
 * does not request a repaint; the caller does.
 */
#include "QxNetDataView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

QxNetDataView::QxNetDataView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void QxNetDataView::addNetData(QxNetSample sample) {
    // The count must be read before currentIndex_ moves: with start 0 and current 59 the ring is
    // full, so start goes to 1 and the new sample replaces slot 0.
    if (netDataCount() == kSamples) startIndex_ = (startIndex_ + 1) % kSamples;
    currentIndex_ = (currentIndex_ + 1) % kSamples;
    netDataArray_[size_t(currentIndex_)] = sample;
}

int QxNetDataView::netDataCount() const {
    // The newest slot lies before the oldest only after wrapping, when the ring is full.
    if (currentIndex_ < startIndex_) return kSamples;
    return currentIndex_ + 1 - startIndex_;
}

qreal QxNetDataView::getDrawRectHeight(QxNetSample sample, bool up) const {
    const double v = up ? sample.upSpeedValue : sample.downSpeedValue;
    if (!std::isfinite(v) || v <= 0) return 0;
    // Above the table's last band: that band's top.
    const double b = std::min(v * 1024, kBands.back());
    const double band = frame().height() / 10;
    // At a height of 80 a band is 8: 12.5 KB/s is 12800 B/s, stops at k = 2 (25600) and gives 8 +
    // 0.5 * 8 = 12. The cap above ends the loop at the last band.
    size_t k = 0;
    while (kBands[k] < b) ++k;
    const double height = (double(k) - 1) * band + (b / kBands[k]) * band;
    return std::max(0.0, height);
}

void QxNetDataView::layoutColumns() const {
    const int n = netDataCount();
    const qreal width = frame().width();
    const qreal block = netDataBlockWidth();
    const qreal columnWidth = block > 1 ? block : 1;
    for (int i = 0; i < n; ++i) {
        const int slot = (startIndex_ + i) % kSamples;
        // Aligned to the right edge: at 240 wide a block is 4, so two samples stand at 232 and
        // 236.
        const qreal x = width - (n - i) * block;
        const QxNetSample s = netDataArray_[size_t(slot)];
        upDrawArray_[size_t(slot)] = QRectF(x, 0, columnWidth, getDrawRectHeight(s, true));
        downDrawArray_[size_t(slot)] = QRectF(x, 0, columnWidth, getDrawRectHeight(s, false));
    }
}

QRectF QxNetDataView::columnRect(int slot, bool up) const {
    layoutColumns();
    return (up ? upDrawArray_ : downDrawArray_)[size_t(slot)];
}

QPainterPath QxNetDataView::areaPath(bool up) const {
    layoutColumns();
    const auto& columns = up ? upDrawArray_ : downDrawArray_;
    const int n = netDataCount();
    const qreal width = frame().width();
    QPainterPath path;
    // A staircase along the column tops, from the baseline under the oldest.
    path.moveTo(width - (n + startIndex_) * width / kSamples, 0);
    QRectF last = columns[size_t(startIndex_)];
    path.lineTo(path.currentPosition().x(), last.height());
    for (int i = 1; i < n; ++i) {
        const QRectF c = columns[size_t((startIndex_ + i) % kSamples)];
        path.lineTo(c.x(), last.height());
        path.lineTo(c.x(), c.height());
        last = c;
    }
    path.lineTo(last.right(), last.height());
    path.lineTo(width, 0);
    path.closeSubpath();
    return path;
}

void QxNetDataView::drawRect(QPainter& painter, const QRectF&) {
    // View coordinates (y up) into the painter's.
    const QTransform flip(1, 0, 0, -1, 0, frame().height());
    const QRectF all = qtRect(bounds());
    // Upload goes first so that download lies over it; at 80% opacity the lower area still shows
    // through.
    for (bool up : {true, false}) {
        const QPainterPath path = flip.map(areaPath(up));
        if (path.isEmpty()) continue;
        painter.save();
        painter.setClipPath(path);
        painter.fillRect(all, up ? QColor::fromRgbF(229 / 255.0, 84 / 255.0, 88 / 255.0, 0.8)
                                 : QColor::fromRgbF(164 / 255.0, 222 / 255.0, 1.0, 0.8));
        painter.restore();
    }
}
