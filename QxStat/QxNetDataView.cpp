/*
 * Draws a scrolling, zoomable graph of network speeds and, in a second view, the totals of a
 * selected stretch. addNetData() puts samples into a ring, or parks them in tempDataArray_ while a
 * selection rectangle exists, so that the bars stand still under it; drawRect() turns the ring
 * into bars, upload on one side of a middle line and download on the other. Mouse handling sets
 * the hover point, the selected range and the zoom, which is a change of the frame's width.
 * Selection changes are posted as kNotifyUpdateData, and the totals view answers by reading
 * selectedItems() from the graph. One sample is counted as one second throughout.
 */
#include "QxStat/QxNetDataView.h"

#include "QxStat/QxStepArea.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/event.h"
#include "platform/ui/geometry.h"

namespace {

// Speed bands in bytes per second; the last, 0, is the top band.
constexpr std::array<qint32, 10> kBands = {500, 5120, 20480, 51200, 153600, 307200, 512000, 1048576, 10485760, 0};

const QColor kUpFill = QColor(130, 37, 37);
const QColor kDownFill = QColor(85, 133, 176);

QImage bundleImage(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

// NaN, infinities and negative speeds become 0, so the bar heights and the sums built on the
// samples stay finite and not negative.
float sane(float value) { return std::isfinite(value) && value > 0 ? value : 0.0f; }

QFont systemFont(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// --- texts -----------------------------------------------------------------------

QString QxNetText::stringWithTimer(quint64 s) {
    if (s < 3600) return QString::asprintf("%02llu:%02llu", s / 60, s % 60);
    return QString::asprintf("%llu:%02llu:%02llu", s / 3600, (s / 60) % 60, s % 60);
}

// The amount is in kilobytes. The limits are exclusive, so 1024 still prints as "1024.0K", while
// 1536 prints as "1.5M".
QString QxNetText::getBytesSizeText(float x) {
    if (x > 1048576) return QString::asprintf("%1.1fG", double(x / 1048576));
    if (x > 1024) return QString::asprintf("%1.1fM", double(x / 1024));
    return QString::asprintf("%1.1fK", double(x));
}

// The speed is in kilobytes per second. Megabytes begin above 1000 although the divisor is 1024,
// which keeps the text short: 1000 gives "1000KB" and 1001 gives "1.0MB". Below 1 it switches to
// bytes, so 0.5 gives "512B".
QString QxNetText::getSpeedText(float x) {
    QString unit = QStringLiteral("KB");
    float value = x;
    if (x > 1000) {
        unit = QStringLiteral("MB");
        value = x / 1024;
    } else if (x < 1) {
        unit = QStringLiteral("B");
        value = x * 1024;
    }
    // One decimal below 100; from there on the fraction is cut off, not rounded, so 250.7 gives
    // "250KB".
    if (value < 100) return QString::asprintf("%.1f", double(value)) + unit;
    return QString::number(int(value)) + unit;
}

// --- the graph -------------------------------------------------------------------

QxNetDataView::QxNetDataView(const QRectF& frame, QWidget* parent, vb::NotificationCenter* center)
    : View(frame, parent), center_(center ? *center : vb::NotificationCenter::defaultCenter()) {
    lineImage_ = bundleImage("timeLine");
    downPointImage_ = bundleImage("downPoint");
    upPointImage_ = bundleImage("upPoint");
    updateTrackingAreas();
}

QxNetDataView::~QxNetDataView() = default;

int QxNetDataView::netDataCount() const {
    // The start index passes the current one just after the ring has filled and wrapped, so in
    // that state the count is the full size. Before that it is a plain difference: start 0 and
    // current 9 make 10 samples.
    return startIndex_ <= currentIndex_ ? currentIndex_ + 1 - startIndex_ : kRingSize;
}

// A full ring spans the whole view, so widening the frame is what makes the bars wider when
// zooming.
float QxNetDataView::netDataBlockWidth() const { return float(bounds().width()) / float(kRingSize); }

double QxNetDataView::visibleWidth() const {
    // The zoomed view can be wider than its parent, so the parent's width is the part that can be
    // seen. Without a parent the view's own width stands in.
    auto* parent = superview();
    return parent ? parent->frame().width() : frame().width();
}

// k counts samples in time order, not ring slots; slotOf() does the translation.
QxNetSpeedSample QxNetDataView::sampleAt(int k) const { return netDataArray_[size_t(slotOf(k))]; }

void QxNetDataView::addNetData(QxNetSpeedSample sample) {
    sample = {sane(sample.downSpeedValue), sane(sample.upSpeedValue)};
    // With a selection present the ring stays as it is, since new samples would move the bars away
    // from under the rectangle. The parked list is flat, download then upload, and
    // addTempsDataToNetData() relies on that order.
    if (!drawBackRect_.isNull()) {
        tempDataArray_ << sample.downSpeedValue << sample.upSpeedValue;
        return;
    }
    // Parked samples are older than this one, so they go into the ring first.
    if (!tempDataArray_.isEmpty()) addTempsDataToNetData();
    // When the ring is full the start moves on before the write, giving up the oldest sample,
    // whose slot is the one written next.
    if (netDataCount() == kRingSize) startIndex_ = (startIndex_ + 1) % kRingSize;
    currentIndex_ = (currentIndex_ + 1) % kRingSize;
    netDataArray_[size_t(currentIndex_)] = sample;
}

void QxNetDataView::addTempsDataToNetData() {
    if (tempDataArray_.isEmpty()) return;
    // The count is taken before the indices change, as the overflow below is computed from it.
    const int n = netDataCount();
    const int q = int(tempDataArray_.size() / 2);
    for (int i = 0; i < q; ++i)
        netDataArray_[size_t((currentIndex_ + 1 + i) % kRingSize)] = {tempDataArray_[2 * i], tempDataArray_[2 * i + 1]};
    // Moves the start past the samples that were overwritten. With a ring of 10 holding 8 from
    // slot 0, four more go to slots 8, 9, 0 and 1; 8 + 4 - 10 = 2 moves the start to 2, and the
    // current index becomes 1.
    if (n + q > kRingSize) startIndex_ = (startIndex_ + (n + q - kRingSize)) % kRingSize;
    currentIndex_ = (currentIndex_ + q) % kRingSize;
    tempDataArray_.clear();
}

void QxNetDataView::refreshNetData() {
    if (drawBackRect_.isNull()) {
        addTempsDataToNetData();
    } else if (mousePress_) {
        // The left edge of the bars, which are aligned to the right. Once a drag still in progress
        // reaches past it, the time label and grid go back to their unshifted places.
        const double left = bounds().width() - netDataCount() * double(netDataBlockWidth());
        if (left < drawBackRect_.right()) drawTimeIndator_ = false;
    }
    update();
}

// Snaps a point over the bars to the middle of its block, so hover line and selection edges step
// from sample to sample. With blocks 2 wide starting at 100, x = 105.5 lies in block 2 and becomes
// 105. Points left of the bars come back unchanged.
QPointF QxNetDataView::getRectPoint(QPointF point) const {
    const double bw = netDataBlockWidth();
    const double e = bounds().width() - netDataCount() * bw;
    if (point.x() > e) {
        const double f = (point.x() - e) / bw;
        if (f > 0) return QPointF(e + std::floor(f) * bw + bw / 2, point.y());
    }
    return point;
}

float QxNetDataView::getDrawRectHeight(QxNetSpeedSample sample, bool upData) const {
    // One unit is a twentieth of the height less 10, so ten units fill one half up to a margin of
    // 5: a height of 210 gives units of 10.
    return barHeight(upData ? sample.upSpeedValue : sample.downSpeedValue, float(bounds().height() - 10) / 20);
}

// Gives each speed band one unit of height, so slow and fast traffic are both visible. 10 KB/s is
// 10240 bytes, which falls into the third band, ending at 20480: two full units plus 10240 / 20480
// of the next make 2.5 units.
float QxNetDataView::barHeight(float kilobytesPerSecond, float unit) {
    const float v = kilobytesPerSecond * 1024;
    if (v == 0) return 0;
    // Starts at the last entry, 0, which stays chosen when no limit is high enough.
    int i = 9;
    for (int b = 0; b < 9; ++b)
        if (float(kBands[size_t(b)]) >= v) {
            i = b;
            break;
        }
    const float entry = float(kBands[size_t(i)]);
    // Beyond the highest limit the bar stays at 9 units, the height that limit itself reaches.
    // This return also keeps the last entry's 0 out of the division below.
    if (v > entry) return 9 * unit;
    return float(i) * unit + (v / entry) * unit;
}

// --- drawing ---------------------------------------------------------------------

void QxNetDataView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    // The record of what was drawn starts empty on each pass; the hover, the selection band and
    // the outlines are filled in below and read by the later drawing steps.
    drawn_ = Drawn();
    const double w = bounds().width(), h = bounds().height();
    const double bw = netDataBlockWidth();
    const int n = netDataCount();
    const double mid = (bounds().y() + h) / 2;
    const float unit = float(h - 10) / 20;
    drawTimerIndicator(painter);

    std::vector<int> ringSlots(static_cast<size_t>(std::max(n, 0)), 0);
    for (int k = 0; k < n; ++k) {
        const int slot = slotOf(k);
        ringSlots[size_t(k)] = slot;
        // The newest bar ends at the right edge. A bar is at least 1 wide even where blocks are
        // narrower, so neighbours can overlap; addLinesToContext() is built for that.
        const double x = w - (n - k) * bw, width = std::max(bw, 1.0);
        const QxNetSpeedSample s = netDataArray_[size_t(slot)];
        // Both rectangles start at the middle line and store a positive height. Which side a bar
        // is drawn on is decided later, when the outline is built.
        upDrawArray_[size_t(slot)] = QRectF(x, mid, width, barHeight(s.upSpeedValue, unit));
        downDrawArray_[size_t(slot)] = QRectF(x, mid, width, barHeight(s.downSpeedValue, unit));
        // The point (-1, -1) stands for no mouse and fails the first two tests. Where bars
        // overlap, the later sample wins because the loop overwrites the earlier hit.
        if (mousePoint_.x() >= 0 && mousePoint_.y() >= 0 && mousePoint_.x() > x && mousePoint_.x() < x + width) {
            drawn_.hovered = s;
            // A speed of 0 has no bar, and the null rectangle tells drawNetDataInfo() to leave out
            // its label.
            drawn_.hoverDownRect = downDrawArray_[size_t(slot)].height() != 0 ? downDrawArray_[size_t(slot)] : QRectF();
            drawn_.hoverUpRect = upDrawArray_[size_t(slot)].height() != 0 ? upDrawArray_[size_t(slot)] : QRectF();
        }
        // The band starts in the middle of the first selected bar, matching the drag points, which
        // are snapped to block middles.
        if (selectedRange_.length != 0 && quint32(k) == selectedRange_.location)
            drawn_.selectionBand = QRectF(x + width / 2, 0, selectedRange_.length * bw, h);
    }

    const double frameHeight = frame().height();
    const bool flipped = isFlipped();
    for (bool up : {true, false}) {
        QList<QPointF>& points = up ? drawn_.upOutline : drawn_.downOutline;
        const QRectF last = addLinesToContext(points, up, ringSlots);
        if (points.isEmpty()) continue;
        // Closes the outline: across the last bar to its right edge at its own height, then back
        // to the middle line.
        points << QPointF(last.x() + last.width(), up ? last.y() + last.height() : last.y() - last.height());
        points << QPointF(w, mid);
        // The outline never crosses the middle line and is the bars' upper
        // envelope: a staircase over it, filled as one.
        QPolygonF outline;
        outline.reserve(points.size());
        for (const QPointF& point : points) outline << vb::ui::qtPointFromMac(point, frameHeight, flipped);
        QxStepArea::fill(painter, outline, vb::ui::qtPointFromMac(QPointF(0, mid), frameHeight, flipped).y(),
                         up ? kUpFill : kDownFill);
    }
    // The shade goes over the finished bars, and the hover line and labels come after it so that
    // they are not dimmed.
    drawDragRectBack(painter, dirtyRect);
    drawTimeLine(painter);
    if (drawn_.hovered) drawNetDataInfo(painter, *drawn_.hovered, drawn_.hoverDownRect, drawn_.hoverUpRect);
}

// Walks overlapping bars from left to right and collects the corners of their common outline. From
// the current bar it moves to the first taller bar that starts before its right edge, else to the
// tallest of the overlapping lower ones, else to the next in order. Bars at 0, 0.5 and 1, each 1
// wide with heights 4, 2 and 3, give steps at x = 1 from 4 to 2 and then up to 3.
QRectF QxNetDataView::addLinesToContext(QList<QPointF>& points, bool isUp, const std::vector<int>& ringSlots) {
    const auto& rects = isUp ? upDrawArray_ : downDrawArray_;
    const double mid = (bounds().y() + bounds().height()) / 2;
    auto at = [&](double x, double height) { return QPointF(x, isUp ? mid + height : mid - height); };
    auto lineTo = [&](QPointF p) { points << p; };
    if (ringSlots.empty()) return {};
    size_t c = 0;
    QRectF cur = rects[size_t(ringSlots[0])];
    points << QPointF(cur.x(), mid);
    lineTo(at(cur.x(), cur.height()));
    while (c + 1 < ringSlots.size()) {
        const double r = cur.x() + cur.width();
        std::optional<size_t> taller, tallest;
        size_t j = c + 1;
        for (; j < ringSlots.size(); ++j) {
            const QRectF& b = rects[size_t(ringSlots[j])];
            if (b.x() >= r) break;
            // A bar starting no further right than the current one adds no new step.
            if (b.x() <= cur.x()) continue;
            if (b.height() > cur.height()) {
                taller = j;
                break;
            }
            if (b.height() > 0 && (!tallest || b.height() > rects[size_t(ringSlots[*tallest])].height())) tallest = j;
        }
        if (taller) {
            const QRectF& b = rects[size_t(ringSlots[*taller])];
            // A taller bar interrupts the current one: the line runs to its left edge and rises
            // there, before the current bar's own right edge.
            lineTo(at(b.x(), cur.height()));
            lineTo(at(b.x(), b.height()));
            c = *taller;
            cur = b;
            continue;
        }
        lineTo(at(r, cur.height()));
        // The next index is greater than c in either case, so the walk moves forward and ends.
        const size_t next = tallest ? *tallest : c + 1;
        const QRectF& b = rects[size_t(ringSlots[next])];
        lineTo(at(r, b.height()));
        c = next;
        cur = b;
    }
    // The last bar reached, which drawRect() needs to close the outline. With no samples the
    // function returned earlier and left the point list empty.
    return cur;
}

void QxNetDataView::drawTimerIndicator(QPainter& painter) {
    const double bw = netDataBlockWidth();
    const double x0 = visibleLeft(), sw = visibleWidth();
    // The age in seconds of the graph's visible left edge: blocks between that edge and the right
    // end, one block being one second. The frame's x is negative when the view is scrolled.
    const qint64 secs = std::llround((bounds().width() + frame().x()) / bw);
    // A tenth of the visible seconds, in whole seconds: 600 wide with blocks of 0.5 shows 1200
    // seconds and gives 120. With fewer than ten seconds visible it is 0.
    const qint64 step = qint64(sw / bw + 0.5) / 10;
    const qint64 q = tempDataArray_.size() / 2;
    painter.setFont(systemFont(11));
    painter.setPen(QColor(90, 90, 90));
    auto label = [&](double x, qint64 seconds) {
        painter.drawText(qtRect(QRectF(x, 0, 60, 14)), Qt::AlignLeft | Qt::AlignVCenter,
                         QxNetText::stringWithTimer(quint64(std::max<qint64>(0, seconds))));
    };
    if (!drawTimeIndator_) {
        label(x0, secs);
    } else {
        // While the bars are held still, the label moves right by one block for each parked
        // sample.
        const qint64 d = qint64(q * bw);
        double x = x0 + double(d);
        qint64 extra = 0;
        // Past the visible width the label starts again at the left and counts a further screen of
        // seconds. With 600 visible, d = 700 and secs = 1200 it stands at x0 + 100 and shows 2400
        // seconds; the total is capped at one hour. The test for a whole width above 0 protects
        // the remainder.
        if (x > x0 + sw && qint64(sw) > 0) {
            x = x0 + double(d % qint64(sw));
            extra = qint64(double(d) / sw) * secs;
            if (secs + extra > 3600) extra = 3600 - secs;
        }
        label(x, secs + extra);
    }
    if (lineImage_.isNull()) return;
    auto lineX = [&](int i) {
        // The shift stays below one step, since after a full step the lines would look the same
        // again. A step of 0 must not reach the remainder.
        const qint64 shift = drawTimeIndator_ && step > 0 ? q % step : 0;
        // Line i lies i steps left of the visible right edge, less half a block. With 600 visible
        // from 0, blocks of 0.5 and a step of 120, the first line is at 540 and the tenth at 0.
        return int(double(shift) * bw + x0 + sw - double(i * step) * bw - bw / 2 + 0.5);
    };
    const QTransform device = painter.deviceTransform();
    // A rotated or sheared painter cannot take an upright image pixel for pixel, so it gets
    // ordinary scaled drawing.
    if (device.type() > QTransform::TxScale) {
        for (int i = 1; i <= 10; ++i)
            vb::ui::drawImage(painter, lineImage_, qtRect(QRectF(lineX(i), 0, 1.0, bounds().height())));
        return;
    }
    // The grid line's image scaled once to its drawn size in device pixels,
    // and each of the ten copied one to one there: scaled drawing of a tall
    // image goes through the toolkit's row-by-row (and threaded) path.
    const QSize size(std::max(1, int(std::lround(std::fabs(device.m11())))),
                     std::max(1, int(std::lround(bounds().height() * std::fabs(device.m22())))));
    // The scaled copy is kept between passes and rebuilt when the view's height or the device
    // scale changes.
    if (lineImageScaled_.size() != size) {
        lineImageScaled_ = lineImage_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        lineImageScaled_.setDevicePixelRatio(1);
    }
    painter.save();
    // Cancels the painter's transform so that coordinates are device pixels; the targets below are
    // mapped with the copy taken before.
    painter.setTransform(device.inverted(), true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int i = 1; i <= 10; ++i) {
        const QRectF target = device.mapRect(qtRect(QRectF(lineX(i), 0, 1.0, bounds().height())));
        painter.drawImage(QPoint(int(std::lround(target.left())), int(std::lround(target.top()))), lineImageScaled_);
    }
    painter.restore();
}

void QxNetDataView::drawDragRectBack(QPainter& painter, const QRectF& dirtyRect) {
    const QRectF band = drawn_.selectionBand;
    if (band.isNull()) return;
    const double x0 = visibleLeft();
    const QColor shade(0, 0, 0, 128);
    // Darkens what lies outside the band. With the visible part from 0 to 600 and a band from 100
    // to 250, the left shade covers 0 to 100 and the right one 350 from 250 on. Both are cut to
    // the area being redrawn.
    const QRectF left = QRectF(x0, 0, band.x() - x0, band.height()).intersected(dirtyRect);
    const QRectF right =
        QRectF(band.x() + band.width(), 0, visibleWidth() - band.width() - (band.x() - x0), band.height())
            .intersected(dirtyRect);
    if (!left.isEmpty()) painter.fillRect(qtRect(left), shade);
    if (!right.isEmpty()) painter.fillRect(qtRect(right), shade);
}

void QxNetDataView::drawTimeLine(QPainter& painter) {
    const double w = bounds().width(), h = bounds().height();
    // After the mouse has left, the point (-1, -1) ends the drawing here.
    if (!bounds().contains(mousePoint_) || mousePoint_.x() < 0) return;
    const int x = int(mousePoint_.x());
    painter.fillRect(qtRect(QRectF(x, 0, 1.0, h)), QColor(24, 24, 24, 153));
    if (w - x < 0) return;
    // Seconds back from the newest edge: at x = 500 of 600 with blocks of 0.5 the label reads
    // "03:20".
    const qint64 secs = qint64((w - x) / netDataBlockWidth() + 0.5);
    // The box stands right of the line and changes to the left near the edge: at x = 560 of 600 it
    // would end at 610, so it goes to 510.
    drawn_.timeBox = x + 50 > w ? QRectF(x - 50, 5, 45, 15) : QRectF(x + 5, 5, 45, 15);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(qtRect(drawn_.timeBox), 4, 4);
    painter.fillPath(box, QColor(93, 93, 93, 153));
    painter.setFont(systemFont(11));
    painter.setPen(Qt::white);
    painter.drawText(qtRect(drawn_.timeBox), Qt::AlignCenter, QxNetText::stringWithTimer(quint64(secs)));
}

void QxNetDataView::drawBezierRect(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(qtRect(rect), 4, 4);
    painter.fillPath(path, fill);
    // An invalid colour, such as a default QColor, means no border.
    if (border.isValid()) painter.strokePath(path, QPen(border, 1));
}

void QxNetDataView::drawNetDataInfo(QPainter& painter, QxNetSpeedSample sample, const QRectF& downRect,
                                    const QRectF& upRect) {
    const double xr = visibleLeft() + visibleWidth(), h = bounds().height();
    painter.setFont(systemFont(9));
    // Puts the marker image at the free end of the bar and returns the place for the text box just
    // beyond it, moved as needed to stay in sight.
    auto place = [&](const QRectF& rect, const QImage& image, bool up) {
        // The image's size in view units, not pixels: an image with a ratio of 2 covers half its
        // pixel size.
        const QSizeF size = image.isNull() ? QSizeF(0, 0) : image.size() / image.devicePixelRatio();
        const double y =
            up ? std::floor(rect.y() + rect.height()) : std::floor(rect.y() - rect.height() - size.height());
        if (!image.isNull()) vb::ui::drawImage(painter, image, qtRect(QRectF(QPointF(rect.x(), y), size)));
        QRectF box(rect.x() + size.width() + 2, up ? y + size.height() + 5 : y - (size.height() + 5), 45, 15);
        // Boxes are 45 wide and kept 2 inside the visible right edge, which in a zoomed view need
        // not be the graph's own.
        if (box.right() > xr) box.moveLeft(xr - 45 - 2);
        // The time box covers y from 5 to 20, so a floor of 23 keeps the download box clear of it.
        if (!up && box.y() < 23) box.moveTop(23);
        if (up && box.y() > h - 30) box.moveTop(h - 30);
        return box;
    };
    if (!downRect.isNull()) {
        drawn_.downBox = place(downRect, downPointImage_, false);
        drawBezierRect(painter, drawn_.downBox, QColor(85, 133, 176, 204), Qt::white);
        painter.setPen(Qt::white);
        painter.drawText(qtRect(drawn_.downBox), Qt::AlignCenter, QxNetText::getSpeedText(sample.downSpeedValue));
    }
    if (!upRect.isNull()) {
        drawn_.upBox = place(upRect, upPointImage_, true);
        drawBezierRect(painter, drawn_.upBox, QColor(130, 37, 37, 204), Qt::white);
        painter.setPen(Qt::white);
        painter.drawText(qtRect(drawn_.upBox), Qt::AlignCenter, QxNetText::getSpeedText(sample.upSpeedValue));
    }
}

// --- hover -----------------------------------------------------------------------

void QxNetDataView::updateTrackingAreas() {
    // The area depends on the frame, so it is replaced as a whole. The constructor and the end of
    // each frame animation call this.
    removeAllTrackingAreas();
    addTrackingArea(QRectF(visibleLeft(), 0, frame().width() + frame().x(), frame().height()),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways,
                    this);
}

void QxNetDataView::mouseMovedTo(QPointF point) {
    mousePoint_ = getRectPoint(point);
    update();
}

void QxNetDataView::mouseExitedView() {
    // Stands for no mouse over the graph; drawRect() and drawTimeLine() test for it.
    mousePoint_ = QPointF(-1, -1);
    update();
}

void QxNetDataView::mouseMoved(const vb::ui::Event& event) {
    mouseMovedTo(convertPointFromWindow(event.locationInWindow()));
}

void QxNetDataView::mouseExited(const vb::ui::Event&) { mouseExitedView(); }

// --- selection and zoom ----------------------------------------------------------

void QxNetDataView::mouseDown(vb::ui::Event& event) {
    mouseDownAt(convertPointFromWindow(event.locationInWindow()), event.clickCount());
}

void QxNetDataView::mouseDragged(vb::ui::Event& event) {
    mouseDraggedTo(convertPointFromWindow(event.locationInWindow()));
}

void QxNetDataView::mouseUp(vb::ui::Event&) { mouseUpAt(); }

void QxNetDataView::mouseDownAt(QPointF point, int clickCount) {
    // A double click returns to scale 1 and ends there. The delegate is told even if the scale was
    // 1 already, when setScaleSize() does nothing.
    if (clickCount == 2) {
        setScaleSize(1.0f);
        if (delegate_) delegate_->scaleValueChange(1.0f);
        return;
    }
    mousePoint_ = getRectPoint(point);
    // A new press drops the old selection. With the rectangle null again, addNetData() writes to
    // the ring once more until a drag sets it anew.
    selectedRange_.length = 0;
    drawBackRect_ = QRectF();
    lastPoint_ = mousePoint_;
    mousePress_ = true;
    // Counted before the samples move into the ring, because that empties the parked list.
    const qsizetype q = tempDataArray_.size() / 2;
    if (q > 0) {
        // The new bars slide in from the right.
        const QRectF remembered = frame();
        addTempsDataToNetData();
        // Adding q samples shifts the bars left by q blocks. Moving the frame right by the same
        // distance, cut to whole units, leaves the old bars where they were, and the animation
        // then takes the frame back to its remembered place.
        setFrameOrigin(
            QPointF(remembered.x() + double(qint64(double(q) * bounds().width() / kRingSize)), remembered.y()));
        animateFrameTo(remembered, 0.25);
    }
    // Posted after the range is cleared, because the totals view reads selectedItems() when it
    // handles this.
    center_.postNotificationName(QString::fromLatin1(kNotifyUpdateData), this, {{QStringLiteral("object"), false}});
    update();
}

void QxNetDataView::mouseDraggedTo(QPointF point) {
    const double x0 = visibleLeft();
    // The drag is held to the visible part, so pulling the mouse outside does not select bars that
    // are out of sight.
    const double p = std::clamp(getRectPoint(point).x(), x0, visibleWidth() + x0);
    // Works in both directions from the pressed point. The rectangle has the view's full height
    // and so is not null even at width 0, which is enough to park new samples.
    drawBackRect_ = QRectF(std::min(p, lastPoint_.x()), 0, std::fabs(p - lastPoint_.x()), bounds().height());
    updateSelectedRange();
    center_.postNotificationName(QString::fromLatin1(kNotifyUpdateData), this, {{QStringLiteral("object"), true}});
    update();
}

void QxNetDataView::updateSelectedRange() {
    const double bw = netDataBlockWidth();
    const int n = netDataCount();
    const QRectF shown(bounds().width() - n * bw, 0, n * bw, bounds().height());
    const QRectF cut = drawBackRect_.intersected(shown);
    // A cut with some width also means there is at least one sample, so n - 1 below cannot wrap
    // round.
    if (cut.isNull() || cut.width() <= 0) return;
    // The length is rounded and the start cut down to a whole block. With blocks of 2, bars from
    // 100 and a cut from 105 to 115, the range starts at 2 and is 5 long: both ends are block
    // middles.
    selectedRange_.length = quint32(cut.width() / bw + 0.5);
    selectedRange_.location = quint32((cut.x() - shown.x()) / bw);
    // A range never runs past the newest sample.
    selectedRange_.location = std::min<quint32>(selectedRange_.location, quint32(n - 1));
    selectedRange_.length = std::min<quint32>(selectedRange_.length, quint32(n) - selectedRange_.location);
}

void QxNetDataView::mouseUpAt() {
    mousePress_ = false;
    drawTimeIndator_ = false;
    auto clear = [this] {
        drawBackRect_ = QRectF();
        update();
    };
    // A drag that returns to its start has width 0 but full height, so the width is tested and not
    // isNull(); left in place, the rectangle would go on parking samples.
    if (drawBackRect_.width() == 0) return clear();
    const double d = bounds().width() - netDataCount() * double(netDataBlockWidth());
    // A selection wholly left of the bars is dropped; one that begins there is trimmed to the
    // first bar.
    if (drawBackRect_.right() < d) return clear();
    if (drawBackRect_.x() < d) drawBackRect_.setLeft(d);
    if (selectedRange_.length == 0) return clear();
    drawTimeIndator_ = true;
    // At the largest scale the selection stays marked but cannot zoom further.
    if (scaleSize_ == kMaxScale) return update();
    const double sw = visibleWidth();
    if (scaleSize_ != 1.0f || drawBackRect_.width() <= sw) {
        // Zooms until the selection fills the visible width: at scale 1 with 600 visible, a
        // selection of 150 gives 4, unless kMaxScale is lower.
        const float z = std::min(kMaxScale, float(double(scaleSize_) * (sw / drawBackRect_.width())));
        if (z == scaleSize_) return update();
        setScaleSize(z);
        if (delegate_) delegate_->scaleValueChange(z);
        return update();
    }
    // Reached at scale 1 with a selection wider than the visible part, which zooming in could not
    // fit.
    drawBackRect_ = QRectF();
    selectedRange_ = {};
    update();
}

void QxNetDataView::setScaleSize(float z) {
    // Refuses the current scale as well, so a repeated value does not start another animation.
    if (z == scaleSize_ || !std::isfinite(z) || z <= 0) return;
    scaleSize_ = z;
    const double sw = visibleWidth();
    const double nw = double(z) * sw;
    double s = nw;
    // The first selected bar's position in the new width, so that it lands at the visible left
    // edge. Without a selection the offset is the full width, and the check below then aligns the
    // right ends.
    if (selectedRange_.length != 0) s = nw - (netDataCount() - double(selectedRange_.location)) * nw / kRingSize;
    double x = -s;
    // Keeps the right end from leaving a gap. With 600 visible, a new width of 1200 and an offset
    // of 900, just 300 would be covered, so x becomes -600; an offset of 300 stays.
    if (-s + nw < sw) x = sw - nw;
    animateFrameTo(QRectF(x, frame().y(), nw, frame().height()), 0.25);
}

void QxNetDataView::animateFrameTo(const QRectF& target, double duration) {
    // Two animations would both move the frame, so the running one is stopped first. The tracking
    // area is renewed at the end, when the frame has its new place.
    if (animation_) animation_->stopAnimation();
    animation_ = vb::ui::animateFrame(this, target, duration, vb::ui::AnimationCurve::EaseInOut,
                                      [this](bool) { updateTrackingAreas(); });
}

void QxNetDataView::viewDidEndLiveResize() {
    if (selectedRange_.length == 0) return;
    const double bw = netDataBlockWidth();
    const int n = netDataCount();
    const QRectF band(bounds().width() - (n - double(selectedRange_.location)) * bw, 0, selectedRange_.length * bw,
                      bounds().height());
    const QRectF visible(visibleLeft(), 0, visibleWidth(), bounds().height());
    // The selection survives a resize if its band is still wholly visible. Otherwise it is dropped
    // and the samples parked for it go into the ring at once.
    if (band.intersected(visible).width() < band.width()) {
        selectedRange_.length = 0;
        drawBackRect_ = QRectF();
        addTempsDataToNetData();
        update();
    }
}

QList<QxNetSpeedSample> QxNetDataView::selectedItems() const {
    if (selectedRange_.length == 0 || qint32(selectedRange_.location) < 0) return {};
    const int n = netDataCount();
    QList<QxNetSpeedSample> items;
    // Stops at the newest sample even if the range reaches further, and returns copies in time
    // order, so the caller does not depend on the ring afterwards.
    for (quint32 i = 0; i < selectedRange_.length && int(selectedRange_.location + i) < n; ++i)
        items << sampleAt(int(selectedRange_.location + i));
    return items;
}

// --- the totals ------------------------------------------------------------------

QxNetDataContaintView::QxNetDataContaintView(const QRectF& frame, QWidget* parent, vb::NotificationCenter* center)
    : View(frame, parent), center_(center ? *center : vb::NotificationCenter::defaultCenter()) {
    backImage_ = bundleImage("statNetBack");
    // The callback captures this view, which is why the destructor has to remove the observer
    // before the view is gone.
    center_.addObserver(
        this, QString::fromLatin1(QxNetDataView::kNotifyUpdateData), nullptr,
        [this](const vb::Notification& n) { updateDisplayData(n.userInfo.value(QStringLiteral("object")).toBool()); });
}

QxNetDataContaintView::~QxNetDataContaintView() { center_.removeObserver(this); }

void QxNetDataContaintView::updateDisplayData(bool show) {
    needShowData_ = show;
    const QList<QxNetSpeedSample> items = netDataView_ ? netDataView_->selectedItems() : QList<QxNetSpeedSample>();
    // Without selected samples the texts of the last selection stay stored, but the flag keeps
    // them from being drawn.
    if (items.isEmpty()) {
        needShowData_ = false;
        return;
    }
    float up = 0, down = 0;
    for (const QxNetSpeedSample& s : items) {
        // Each sample is a speed held for one second, so adding kilobytes per second gives
        // kilobytes. Three samples of 512 make 1536, shown as "1.5M" next to "00:03".
        up += s.upSpeedValue;
        down += s.downSpeedValue;
    }
    timeStr_ = QxNetText::stringWithTimer(quint64(items.size()));
    totalUpStr_ = QxNetText::getBytesSizeText(up);
    totalDownStr_ = QxNetText::getBytesSizeText(down);
    update();
}

void QxNetDataContaintView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    if (!backImage_.isNull()) {
        QBrush pattern(backImage_);
        painter.fillRect(qtRect(dirtyRect), pattern);
    }
    if (!needShowData_) return;
    const double w = bounds().width(), h = bounds().height();
    const struct {
        double x;
        QColor fill;
        const QString& text;
    } boxes[] = {{(w - 60) / 2 - 60 - 10, QColor(93, 93, 93), timeStr_},
                 {(w - 60) / 2, QColor(149, 76, 76), totalUpStr_},
                 {(w - 60) / 2 + 60 + 10, QColor(115, 154, 188), totalDownStr_}};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(systemFont(12));
    for (const auto& box : boxes) {
        const QRectF r = qtRect(QRectF(box.x, h - 18 - 10, 60, 18));
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        painter.fillPath(path, box.fill);
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignCenter, box.text);
    }
}
