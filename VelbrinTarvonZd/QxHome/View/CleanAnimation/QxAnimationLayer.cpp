#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxAnimationLayer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"

namespace {

constexpr qreal kImageScale = 2.0;

// A layer's frame as the painter of its superlayer (height `height`) sees it.
QRectF qtFrame(const vb::ui::Layer& layer, qreal height) {
    return vb::ui::qtRectFromMac(layer.presentationFrame(), height, false);
}

// Draws `part` (its contents, or `shown`: the contents already at the
// device's scale) turned about its anchor by its rotation.
void drawPart(QPainter& painter, const QxPartLayer& part, qreal height, const QImage& shown = QImage()) {
    if (part.isHidden() || part.contents().isNull()) return;
    const QRectF frame = qtFrame(part, height);
    const QPointF pivot(frame.left() + frame.width() * part.anchorPoint().x(),
                        frame.bottom() - frame.height() * part.anchorPoint().y());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(pivot);
    // Counter-clockwise in the Mac's coordinates is clockwise with y down.
    painter.rotate(-part.rotation() * 180.0 / std::numbers::pi);
    painter.translate(-pivot);
    if (shown.isNull())
        vb::ui::drawImage(painter, part.contents(), frame);
    else
        painter.drawImage(frame, shown);
    painter.restore();
}

// A layer with `image` as contents at (0, 0) in the image's size.
std::unique_ptr<vb::ui::Layer> imageLayer(const QImage& image) {
    auto layer = std::make_unique<vb::ui::Layer>();
    layer->setContents(image);
    layer->setFrame(QRectF(QPointF(0, 0), vb::ui::imagePointSize(image)), false);
    return layer;
}

}  // namespace

QImage qxAnimationImage(const QString& name) {
    return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, kImageScale);
}

QPointF QxPartLayer::position() const {
    const QRectF frame = presentationFrame();
    return QPointF(frame.x() + frame.width() * anchor_.x(), frame.y() + frame.height() * anchor_.y());
}

// --- the moving parts ----------------------------------------------------------------------

QxMovingPartLayer::QxMovingPartLayer(const QString& background, const QString& highlight, const QString& moving) {
    const QImage dimmed = qxAnimationImage(background);
    setFrame(QRectF(QPointF(0, 0), vb::ui::imagePointSize(dimmed)), false);
    background_ = std::make_unique<vb::ui::Layer>();
    background_->setContents(dimmed);
    background_->setFrame(bounds(), false);
    hightLightLayer_ = imageLayer(qxAnimationImage(highlight));
    hightLightLayer_->setHidden(true);
    const QImage image = qxAnimationImage(moving);
    animationLayer_ = std::make_unique<QxPartLayer>();
    animationLayer_->setContents(image);
    animationLayer_->setHidden(true);
    maskLayer_ = std::make_unique<QxPartLayer>();
    maskLayer_->setContents(image);
    for (vb::ui::Layer* part :
         {background_.get(), hightLightLayer_.get(), static_cast<vb::ui::Layer*>(animationLayer_.get()),
          static_cast<vb::ui::Layer*>(maskLayer_.get())})
        part->setDisplayHandler([this] {
            if (!holdDisplay_) setNeedsDisplay();
        });
}

QxMovingPartLayer::~QxMovingPartLayer() {
    if (auto stopping = std::move(running_)) stopping->stopAnimation();
}

void QxMovingPartLayer::run(double period, std::function<void(double)> setter) {
    lastFrame_ = {};
    running_ = vb::ui::RepeatingAnimation::create(period, [this, setter = std::move(setter)](double phase) {
        const vb::Clock::TimePoint now = vb::monotonicNow();
        const bool draw = lastFrame_ == vb::Clock::TimePoint{} || now - lastFrame_ >= kFrameSpacing;
        holdDisplay_ = !draw;
        setter(phase);
        holdDisplay_ = false;
        if (!draw) return;
        lastFrame_ = now;
        setNeedsDisplay();
    });
    running_->startAnimation();
}

void QxMovingPartLayer::animationStop() {
    animationLayer_->setHidden(true);
    hightLightLayer_->setHidden(true);
    if (running_) {
        auto stopping = std::move(running_);
        stopping->stopAnimation();
    }
    // The parts rest where they were placed.
    animationLayer_->setValue(QxPartLayer::kRotation, 0, false);
    maskLayer_->setValue(QxPartLayer::kRotation, 0, false);
}

void QxMovingPartLayer::drawInContext(QPainter& painter) const {
    const qreal height = bounds().height();
    const QRectF area(0, 0, bounds().width(), height);
    // Everything is drawn at the pixels of the device; what does not move is
    // drawn once and kept.
    const qreal scale = painter.device() ? std::max<qreal>(painter.device()->devicePixelRatioF(), 1) : 1;
    const QSize pixels(int(std::ceil(bounds().width() * scale)), int(std::ceil(height * scale)));
    const auto prepare = [&](QImage& image) {
        const bool fresh = image.size() != pixels || image.devicePixelRatio() != scale;
        if (fresh) {
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
        }
        image.fill(Qt::transparent);
    };
    if (dimmedCache_.size() != pixels || dimmedCache_.devicePixelRatio() != scale) {
        prepare(dimmedCache_);
        QPainter p(&dimmedCache_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(0.5);
        background_->render(p);
        prepare(brightCache_);
        QPainter q(&brightCache_);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        hightLightLayer_->render(q);
        // The moving image (the mask's too) at the device's scale.
        const QSizeF part = vb::ui::imagePointSize(animationLayer_->contents());
        partCache_ = animationLayer_->contents().scaled(
            QSize(int(std::ceil(part.width() * scale)), int(std::ceil(part.height() * scale))), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
        partCache_.setDevicePixelRatio(scale);
    }
    painter.drawImage(area, dimmedCache_);
    if (!hightLightLayer_->isHidden()) {
        // The bright background only where the mask's image covers it. A
        // composition mode acts only where something is drawn, so the mask
        // is first made whole, transparent around the turned image.
        prepare(maskBuffer_);
        {
            QPainter p(&maskBuffer_);
            drawPart(p, *maskLayer_, height, partCache_);
        }
        prepare(brightBuffer_);
        {
            QPainter p(&brightBuffer_);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(area, brightCache_);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(area, maskBuffer_);
        }
        painter.drawImage(area, brightBuffer_);
    }
    drawPart(painter, *animationLayer_, height, partCache_);
}

QxScanLayer::QxScanLayer()
    : QxMovingPartLayer(QStringLiteral("mainAnimationScanBg"), QStringLiteral("mainAnimationScanBgHL"),
                        QStringLiteral("mainAnimationScan")) {
    // The sweep's right edge is the pivot, 8 points right of the centre line.
    const QSizeF sweep = vb::ui::imagePointSize(animationLayer_->contents());
    const QRectF frame(bounds().width() / 2 - sweep.width() + 8, 75, sweep.width(), sweep.height());
    for (QxPartLayer* part : {animationLayer_.get(), maskLayer_.get()}) {
        part->setAnchorPoint(QPointF(1, 0.5));
        part->setFrame(frame, false);
    }
}

void QxScanLayer::animationStart() {
    animationStop();
    animationLayer_->setHidden(false);
    hightLightLayer_->setHidden(false);
    run(kPeriod, [this](double phase) {
        const double angle = -2 * std::numbers::pi * phase;
        animationLayer_->setValue(QxPartLayer::kRotation, angle, false);
        maskLayer_->setValue(QxPartLayer::kRotation, angle, false);
    });
}

QxCleanLayer::QxCleanLayer()
    : QxMovingPartLayer(QStringLiteral("mainAnimationCleanBg"), QStringLiteral("mainAnimationCleanBgHL"),
                        QStringLiteral("mainAnimationClean")) {
    const QSizeF bar = vb::ui::imagePointSize(animationLayer_->contents());
    restingX_ = -60;
    for (QxPartLayer* part : {animationLayer_.get(), maskLayer_.get()})
        part->setFrame(QRectF(-60, 110, bar.width(), bar.height()), false);
}

void QxCleanLayer::animationStart() {
    animationStop();
    animationLayer_->setHidden(false);
    hightLightLayer_->setHidden(false);
    run(kPeriod, [this](double phase) {
        const double x = restingX_ + kDistance * phase;
        animationLayer_->setValue(vb::ui::Layer::kOriginX, x, false);
        maskLayer_->setValue(vb::ui::Layer::kOriginX, x, false);
    });
}

// --- the container --------------------------------------------------------------------------

QxAnimationLayer::QxAnimationLayer() {
    // The background picture gives the size; the view under this layer draws it.
    setFrame(QRectF(QPointF(0, 0), vb::ui::imagePointSize(qxAnimationImage(QStringLiteral("mainAnimationBg")))), false);
    contentLayer_ = std::make_unique<vb::ui::Layer>();
    contentLayer_->setFrame(bounds(), false);
    contentLayer_->setDisplayHandler([this] { setNeedsDisplay(); });
    maskLayer_ = imageLayer(qxAnimationImage(QStringLiteral("mainAnimationBgMask")));
    scanLayer_ = static_cast<QxScanLayer*>(contentLayer_->addSublayer(std::make_unique<QxScanLayer>()));
    cleanLayer_ = static_cast<QxCleanLayer*>(contentLayer_->addSublayer(std::make_unique<QxCleanLayer>()));
    scanLayer_->setHidden(true);
    cleanLayer_->setHidden(true);
}

QxAnimationLayer::~QxAnimationLayer() { stopAnimation(); }

void QxAnimationLayer::startScanAnimation() {
    stopAnimation();
    scanLayer_->setHidden(false);
    scanLayer_->animationStart();
}

void QxAnimationLayer::startCleanAnimation() {
    stopAnimation();
    cleanLayer_->setHidden(false);
    cleanLayer_->animationStart();
}

void QxAnimationLayer::stopAnimation() {
    scanLayer_->animationStop();
    cleanLayer_->animationStop();
    scanLayer_->setHidden(true);
    cleanLayer_->setHidden(true);
}

void QxAnimationLayer::drawInContext(QPainter& painter) const {
    if (scanLayer_->isHidden() && cleanLayer_->isHidden()) return;
    // At the pixels of the device, in a buffer kept between frames; the mask
    // is drawn at that scale once.
    const qreal ratio = painter.device() ? std::max<qreal>(painter.device()->devicePixelRatioF(), 1) : 1;
    const QSize pixels(int(std::ceil(bounds().width() * ratio)), int(std::ceil(bounds().height() * ratio)));
    if (content_.size() != pixels || content_.devicePixelRatio() != ratio) {
        content_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        content_.setDevicePixelRatio(ratio);
        mask_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        mask_.setDevicePixelRatio(ratio);
        mask_.fill(Qt::transparent);
        QPainter p(&mask_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        maskLayer_->render(p);
    }
    content_.fill(Qt::transparent);
    {
        QPainter p(&content_);
        contentLayer_->render(p);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QRectF(QPointF(0, 0), bounds().size()), mask_);
    }
    painter.drawImage(QRectF(QPointF(0, 0), bounds().size()), content_);
}
