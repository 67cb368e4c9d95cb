/*
 * Paints the dial for a progress value held by the base layer. draw() lays down the full ring,
 * then the filled segment, then the needle and its hub, each over the one before, all sized from
 * one radius. The appearance setters store a property and ask for a redraw, while progress goes
 * through the base layer, which drawInContext() asks for the presented value at each paint.
 */
#include "QxPanelView/QxSectorLayer.h"

#include "MondoSwitch/PPImageUtils.h"
#include "platform/ui/drawing.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// The needle is drawn scaled to the dial's radius; render it finely enough.
constexpr qreal kNeedleScale = 4.0;
// The hub over the needle's foot: a disc on the dial's centre, so it stays in
// place however the needle turns (radii as fractions of the dial's radius).
constexpr double kHubRadius = 0.06, kHubDotRadius = 0.024;
const QColor kHubColor(75, 90, 104);

const QImage& sharedNeedle() {
    static const QImage needle = PPImageUtils::createCGRefFromNSImage(
        vb::ui::imageNamed(QStringLiteral("com.velbrin.tarvon.uicommon"), QStringLiteral("panel_point"), kNeedleScale));
    return needle;
}

}  // namespace

QxSectorLayer::QxSectorLayer() : imgRef_(sharedNeedle().copy()) {
    imgRef_.setDevicePixelRatio(sharedNeedle().devicePixelRatio());
    setImplicitAnimation(kProgress, kImplicitDuration, vb::ui::AnimationCurve::EaseOut);
}

// The base starts fresh, so the implicit animation must be registered again here. The progress
// copied is the model value; presentationLayer() replaces it with the presented one.
QxSectorLayer::QxSectorLayer(const QxSectorLayer& other)
    : vb::ui::Layer(),
      startAngle_(other.startAngle_),
      endAngle_(other.endAngle_),
      bgColor_(other.bgColor_),
      fillColor_(other.fillColor_),
      imgRef_(other.imgRef_) {
    setImplicitAnimation(kProgress, kImplicitDuration, vb::ui::AnimationCurve::EaseOut);
    setValue(kProgress, other.progress(), false);
}

void QxSectorLayer::setStartAngle(double radians) {
    startAngle_ = radians;
    setNeedsDisplay();
}

void QxSectorLayer::setEndAngle(double radians) {
    endAngle_ = radians;
    setNeedsDisplay();
}

void QxSectorLayer::setBgColor(const QColor& color) {
    bgColor_ = color;
    setNeedsDisplay();
}

void QxSectorLayer::setFillColor(const QColor& color) {
    fillColor_ = color;
    setNeedsDisplay();
}

void QxSectorLayer::setImgRef(const QImage& image) {
    imgRef_ = image.copy();
    imgRef_.setDevicePixelRatio(image.devicePixelRatio());
    setNeedsDisplay();
}

void QxSectorLayer::setProgress(double progress) { setValue(kProgress, progress); }

void QxSectorLayer::addAnimation(const QxProgressAnimation& animation, const QString& key) {
    // The caller's animation stays unchanged; the copy's key path is overwritten, so it acts on
    // progress whatever the caller set.
    QxProgressAnimation ofProgress = animation;
    ofProgress.keyPath = kProgress;
    vb::ui::Layer::addAnimation(ofProgress, key);
}

std::unique_ptr<QxSectorLayer> QxSectorLayer::presentationLayer() const {
    auto copy = std::make_unique<QxSectorLayer>(*this);
    // The copy constructor leaves out frame and scale, so they are set here.
    copy->setFrame(frame(), false);
    copy->setContentsScale(contentsScale());
    copy->setValue(kProgress, presentationProgress(), false);
    return copy;
}

void QxSectorLayer::drawInContext(QPainter& painter) const { draw(painter, presentationProgress()); }

void QxSectorLayer::drawWithStartAngle(double startAngle, double radius, const QColor& color, QPainter& painter) const {
    // Centre at the middle of the bottom edge; angles counter-clockwise as seen.
    const QPointF centre(bounds().width() / 2, bounds().height());
    const double inner = radius / 2;
    const QRectF outerRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    const double from = startAngle * kDegreesPerRadian;
    const double sweep = (endAngle_ - startAngle) * kDegreesPerRadian;
    QPainterPath path;
    path.arcMoveTo(outerRect, from);
    path.arcTo(outerRect, from, sweep);
    // Runs back along the inner arc so that the outline encloses the ring: with the default angles
    // the full ring goes from 30 to 150 degrees outside and from 150 to 30 inside.
    path.arcTo(innerRect, from + sweep, -sweep);
    path.closeSubpath();
    painter.fillPath(path, color);
}

void QxSectorLayer::draw(QPainter& painter, double progress) const {
    const double width = bounds().width(), height = bounds().height();
    if (width <= 0 || height <= 0) return;
    // A 120 by 40 layer gives min(40, 60) = 40, so the half dial fits both ways.
    const float radius = std::min(float(height), float(width / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawWithStartAngle(startAngle_, radius, bgColor_, painter);
    const double range = endAngle_ - startAngle_;
    // At progress 0.25 with the default angles this starts at 150 - 0.25 * 120 = 120 degrees and
    // runs to 150.
    drawWithStartAngle(endAngle_ - progress * range, radius, fillColor_, painter);

    const QSizeF imageSize = vb::ui::imagePointSize(imgRef_);
    // An empty image leaves out the hub as well as the needle, and keeps the division by its
    // height from meeting zero.
    if (!imageSize.isEmpty()) {
        const double needleWidth = imageSize.width() * radius / imageSize.height();
        // (-w / 2, 0, w, R) above the centre, made whole points.
        const double left = std::floor(-needleWidth / 2), right = std::ceil(needleWidth / 2);
        const double top = std::ceil(double(radius));
        painter.translate(width / 2, height);
        // Measured from straight up: at 0.25 with the default angles, 0.75 * 120 - 60 = 30 degrees
        // to the left, which meets the fill's edge at 120. The sign flips below because QPainter
        // turns clockwise for positive angles.
        const double turn = (1 - progress) * range - range / 2;  // counter-clockwise
        painter.rotate(-turn * kDegreesPerRadian);
        vb::ui::drawImage(painter, imgRef_, QRectF(left, -top, right - left, top));
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHubColor);
        painter.drawEllipse(QPointF(0, 0), kHubRadius * radius, kHubRadius * radius);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(0, 0), kHubDotRadius * radius, kHubDotRadius * radius);
    }
    painter.restore();
}
