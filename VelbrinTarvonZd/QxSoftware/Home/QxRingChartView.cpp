/*
 * Lays out and paints a ring of slices with a count and a caption, and answers hovering, tool tips
 * and clicks on it. awakeFromNib fixes the radius, the centre and the clickable disc, and layout,
 * painting and hit tests all read them, so it has to run before slices are set. Layout and
 * painting share drawRingChart, which leaves each slice's outline in the slice itself; the tool
 * tip lookup later tests the pointer against those outlines. The mouse handlers record whether the
 * pointer is on the disc, and the next paint takes the text colour from that flag.
 */
#include "VelbrinTarvonZd/QxSoftware/Home/QxRingChartView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <numbers>

#include "platform/ui/look.h"

namespace {

// Because y grows upwards here, 90 degrees is the top: centre (85, 85) and radius 81 give (85,
// 166).
QPointF onCircle(QPointF center, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return QPointF(center.x() + radius * std::cos(a), center.y() + radius * std::sin(a));
}

// Points of an arc from `from` to `to` degrees, one at least every 2 degrees.
void arc(QPainterPath& path, QPointF center, double radius, double from, double to) {
    // At least one step, so equal angles do not divide by zero below. A quarter turn takes 45
    // steps and 46 points, both ends included; the signed difference lets an arc run backwards as
    // well.
    const int steps = std::max(1, int(std::ceil(std::abs(to - from) / 2.0)));
    for (int i = 0; i <= steps; ++i) path.lineTo(onCircle(center, radius, from + (to - from) * i / steps));
}

}  // namespace

QxRingChartView::QxRingChartView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void QxRingChartView::awakeFromNib() {
    const QRectF b = bounds();
    // A width of 170 starting at 0 gives radius 81 and centre (85, 85), a margin of 4 at each
    // side.
    radius_ = b.x() + b.width() / 2 - 4;
    center_ = QPointF(radius_ + 4, radius_ + 4);
    // Starts from an empty path, since under the path's default odd-even rule a second identical
    // ellipse would cancel the first and no point would be inside.
    bezierPath_ = QPainterPath();
    bezierPath_.addEllipse(center_, radius_, radius_);
    bezierPath_.closeSubpath();
}

void QxRingChartView::setStrValue(const QString& text) {
    strValue_ = text;
    setNeedsDisplay();
}

void QxRingChartView::setCount(qint32 count) {
    count_ = count;
    setNeedsDisplay();
}

void QxRingChartView::setSlicesArray(const QList<QxRingChartSliceRef>& slices) {
    slicesArray_ = slices;
    // Lays the outlines out at once, so tool tips work before the first paint.
    drawRingChart();
    setNeedsDisplay();
}

QPainterPath QxRingChartView::drawRingChartWith(double startAngle, double endAngle, const QColor& startColor,
                                                const QColor& endColor, int gradientAngle, QPainter* painter) {
    (void)endColor, (void)gradientAngle;  // kept by the slices, not drawn
    QPainterPath path;
    path.moveTo(onCircle(center_, radius_, startAngle));
    arc(path, center_, radius_, startAngle, endAngle);
    // The inner edge runs back from the end to the start, so the line between the arcs and the
    // closing line form the two straight ends. Run in the same direction, the outline would cross
    // itself.
    arc(path, center_, radius_ - kRingWidth, endAngle, startAngle);
    path.closeSubpath();
    if (painter) {
        // The flip, pen and brush must not leak out, as drawRect draws its texts with the same
        // painter afterwards.
        painter->save();
        // The view's coordinates run upwards; the painter's downwards.
        painter->setTransform(QTransform(1, 0, 0, -1, 0, bounds().height()), true);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(startColor, 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(startColor);
        painter->drawPath(path);
        painter->restore();
    }
    return path;
}

void QxRingChartView::drawRingChart(QPainter* painter) {
    double current = 90;  // the top
    for (const QxRingChartSliceRef& slice : slicesArray_) {
        // A null slice takes no room: the next one starts where the previous one ended.
        if (!slice) continue;
        // Going clockwise means falling angles. Shares 0.25 and 0.75 cover 0 to 90 and then -270
        // to 0. Shares are not scaled, so the ring closes only when they add up to 1.
        const double start = current - slice->percent() * 360;
        slice->setDrawPath(drawRingChartWith(start, current, slice->startColor(), slice->endColor(),
                                             int(slice->gradientAngle()), painter));
        current = start;
    }
}

QColor QxRingChartView::textColor() const { return isHighlight_ ? QColor(72, 172, 255) : QColor(Qt::black); }

void QxRingChartView::drawRect(QPainter& painter, const QRectF&) {
    drawRingChart(&painter);
    // An empty caption leaves out the count as well.
    if (strValue_.isEmpty()) return;
    const QRectF b = bounds();
    const auto drawCentred = [&](const QString& text, const QFont& font, double y) {
        const QFontMetricsF metrics(font);
        // The width is capped at the view's, so a long text is shortened in the middle instead of
        // running over the edges.
        const QSizeF size(std::min(metrics.horizontalAdvance(text), b.width()), metrics.height());
        const QRectF rect(b.x() + (b.width() - size.width()) / 2, y, size.width(), size.height());
        painter.setFont(font);
        painter.setPen(textColor());
        painter.drawText(qtRect(rect), Qt::AlignCenter, metrics.elidedText(text, Qt::ElideMiddle, rect.width()));
    };
    drawCentred(QString::number(count_), vb::ui::look::font(52), b.y() + b.height() / 2 - 20);
    drawCentred(strValue_, vb::ui::look::font(16), b.y() + b.height() / 2 - 35);
}

// The outlines cover only the band, so a point in the hole finds no slice although a click there
// counts.
QString QxRingChartView::toolTipAt(QPointF point) const {
    for (const QxRingChartSliceRef& slice : slicesArray_)
        if (slice && slice->drawPath().contains(point)) return slice->label();
    return {};
}

bool QxRingChartView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(viewPointFromQt(help->pos()));
        // A slice with an empty label is treated like a spot without a slice: a tip still showing
        // is taken down.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return View::event(event);
}

void QxRingChartView::updateTrackingAreas() {
    // Drops the old area first, so that repeated calls replace it with one for the current bounds
    // instead of piling areas up.
    removeAllTrackingAreas();
    addTrackingArea(bounds(),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways,
                    this);
}

// Until awakeFromNib has run the disc is empty and no point is inside, so clicks are ignored.
bool QxRingChartView::inside(const vb::ui::Event& event) const {
    return bezierPath_.contains(convertPointFromWindow(event.locationInWindow()));
}

void QxRingChartView::mouseMoved(const vb::ui::Event& event) {
    const bool in = inside(event);
    setCursor(in ? Qt::PointingHandCursor : Qt::ArrowCursor);
    isHighlight_ = in;
    setNeedsDisplay();
}

// The tracked area is the whole rectangle, and the pointer can leave it without a last move
// outside the disc, so the highlight is cleared here too.
void QxRingChartView::mouseExited(const vb::ui::Event&) {
    isHighlight_ = false;
    setCursor(Qt::ArrowCursor);
    setNeedsDisplay();
}

void QxRingChartView::mouseDown(vb::ui::Event& event) {
    if (!inside(event) || !delegate_) return;
    event.accept();
    // Members are written after this call, so the delegate must not delete the view during it.
    delegate_->actionOfRingChartView(customIdentifier_);
    // Cleared even with the pointer still on the disc; the next move there sets it again.
    isHighlight_ = false;
    setNeedsDisplay();
}
