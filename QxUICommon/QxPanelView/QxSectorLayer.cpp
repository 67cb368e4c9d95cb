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

const QImage& sharedNeedle() {
    static const QImage needle = PPImageUtils::createCGRefFromNSImage(vb::ui::imageNamed(
        QStringLiteral("com.velbrin.tarvon.uicommon"), QStringLiteral("panel_point"), kNeedleScale));
    return needle;
}

}  // namespace

struct QxSectorLayer::Running {
    QxProgressAnimation spec;
    double value = 0;
    bool done = false;
    std::shared_ptr<vb::ui::ValueAnimation> driver;
};

QxSectorLayer::QxSectorLayer() : imgRef_(sharedNeedle().copy()) {
    imgRef_.setDevicePixelRatio(sharedNeedle().devicePixelRatio());
}

QxSectorLayer::QxSectorLayer(const QxSectorLayer& other)
    : startAngle_(other.startAngle_), endAngle_(other.endAngle_), progress_(other.progress_),
      bgColor_(other.bgColor_), fillColor_(other.fillColor_), imgRef_(other.imgRef_) {}

QxSectorLayer::~QxSectorLayer() {
    display_ = nullptr;
    stopImplicit();
    if (running_ && running_->driver) {
        running_->driver->setCompletion(nullptr);
        running_->driver->stopAnimation();
    }
}

void QxSectorLayer::setFrame(const QRectF& frame) {
    frame_ = frame;
    needsDisplay();
}

void QxSectorLayer::setStartAngle(double radians) {
    startAngle_ = radians;
    needsDisplay();
}

void QxSectorLayer::setEndAngle(double radians) {
    endAngle_ = radians;
    needsDisplay();
}

void QxSectorLayer::setBgColor(const QColor& color) {
    bgColor_ = color;
    needsDisplay();
}

void QxSectorLayer::setFillColor(const QColor& color) {
    fillColor_ = color;
    needsDisplay();
}

void QxSectorLayer::setImgRef(const QImage& image) {
    imgRef_ = image.copy();
    imgRef_.setDevicePixelRatio(image.devicePixelRatio());
    needsDisplay();
}

void QxSectorLayer::setProgress(double progress) {
    const double shown = presentationProgress();
    progress_ = progress;
    if (running_) return;   // the explicit animation decides what is shown
    stopImplicit();
    if (shown != progress) {
        implicitValue_ = shown;
        implicit_ = vb::ui::ValueAnimation::create(
            shown, progress,
            [this](double v) {
                implicitValue_ = v;
                needsDisplay();
            },
            kImplicitDuration, vb::ui::AnimationCurve::EaseOut);
        implicit_->startAnimation();
    }
    needsDisplay();
}

void QxSectorLayer::stopImplicit() {
    if (auto running = std::move(implicit_)) running->stopAnimation();
}

void QxSectorLayer::addAnimation(const QxProgressAnimation& animation, const QString& key) {
    const double from = animation.fromValue.value_or(presentationProgress());
    stopImplicit();
    std::unique_ptr<Running> previous = std::move(running_);
    if (previous && previous->driver) {
        previous->driver->setCompletion(nullptr);
        previous->driver->stopAnimation();
    }
    running_ = std::make_unique<Running>();
    runningKey_ = key;
    Running* r = running_.get();
    r->spec = animation;
    r->value = from;
    if (previous && previous->spec.didStop) previous->spec.didStop(false);
    if (running_.get() != r) return;   // the callback attached another one

    r->driver = vb::ui::ValueAnimation::create(
        from, animation.toValue,
        [this, r](double v) {
            r->value = v;
            needsDisplay();
        },
        animation.duration, animation.timing);
    r->driver->setCompletion([this, r](bool finished) {
        if (!finished || running_.get() != r) return;
        r->done = true;
        r->value = r->spec.toValue;
        const auto didStop = r->spec.didStop;
        if (didStop) didStop(true);
        if (running_.get() == r && r->spec.removedOnCompletion) running_.reset();
        needsDisplay();
    });
    const auto driver = r->driver;   // the layer may drop it when it ends at once
    driver->startAnimation();
}

const QxProgressAnimation* QxSectorLayer::animationForKey(const QString& key) const {
    return running_ && runningKey_ == key ? &running_->spec : nullptr;
}

void QxSectorLayer::removeAnimationForKey(const QString& key) {
    if (!running_ || runningKey_ != key) return;
    std::unique_ptr<Running> removed = std::move(running_);
    if (removed->driver) {
        removed->driver->setCompletion(nullptr);
        removed->driver->stopAnimation();
    }
    if (!removed->done && removed->spec.didStop) removed->spec.didStop(false);
    needsDisplay();
}

double QxSectorLayer::presentationProgress() const {
    if (running_ && (!running_->done || running_->spec.fillForwards)) return running_->value;
    if (implicit_ && implicit_->isAnimating()) return implicitValue_;
    return progress_;
}

std::unique_ptr<QxSectorLayer> QxSectorLayer::presentationLayer() const {
    auto copy = std::make_unique<QxSectorLayer>(*this);
    copy->frame_ = frame_;
    copy->contentsScale_ = contentsScale_;
    copy->progress_ = presentationProgress();
    return copy;
}

void QxSectorLayer::drawInContext(QPainter& painter) const { draw(painter, presentationProgress()); }

void QxSectorLayer::drawWithStartAngle(double startAngle, double radius, const QColor& color,
                                       QPainter& painter) const {
    // Centre at the middle of the bottom edge; angles counter-clockwise as seen.
    const QPointF centre(frame_.width() / 2, frame_.height());
    const double inner = radius / 2;
    const QRectF outerRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    const double from = startAngle * kDegreesPerRadian;
    const double sweep = (endAngle_ - startAngle) * kDegreesPerRadian;
    QPainterPath path;
    path.arcMoveTo(outerRect, from);
    path.arcTo(outerRect, from, sweep);
    path.arcTo(innerRect, from + sweep, -sweep);
    path.closeSubpath();
    painter.fillPath(path, color);
}

void QxSectorLayer::draw(QPainter& painter, double progress) const {
    const double width = frame_.width(), height = frame_.height();
    if (width <= 0 || height <= 0) return;
    const float radius = std::min(float(height), float(width / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawWithStartAngle(startAngle_, radius, bgColor_, painter);
    const double range = endAngle_ - startAngle_;
    drawWithStartAngle(endAngle_ - progress * range, radius, fillColor_, painter);

    const QSizeF imageSize = vb::ui::imagePointSize(imgRef_);
    if (!imageSize.isEmpty()) {
        const double needleWidth = imageSize.width() * radius / imageSize.height();
        // (-w / 2, 0, w, R) above the centre, made whole points.
        const double left = std::floor(-needleWidth / 2), right = std::ceil(needleWidth / 2);
        const double top = std::ceil(double(radius));
        painter.translate(width / 2, height);
        const double turn = (1 - progress) * range - range / 2;   // counter-clockwise
        painter.rotate(-turn * kDegreesPerRadian);
        vb::ui::drawImage(painter, imgRef_, QRectF(left, -top, right - left, top));
    }
    painter.restore();
}

void QxSectorLayer::needsDisplay() {
    if (display_) display_();
}
