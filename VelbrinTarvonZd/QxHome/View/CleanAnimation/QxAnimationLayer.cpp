#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxAnimationLayer.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"

namespace {

constexpr qreal kImageScale = 2.0;
// Qt's raster painter splits a drawing of more than 95 rows over its threads.
constexpr int kBandRows = 64;

// A layer's frame as the painter of its superlayer (height `height`) sees it.
QRectF qtFrame(const vb::ui::Layer& layer, qreal height) {
    return vb::ui::qtRectFromMac(layer.presentationFrame(), height, false);
}

// The turn of `part` about its anchor by its rotation, in the Qt coordinates
// of its superlayer (height `height`).
QTransform partTransform(const QxPartLayer& part, qreal height) {
    const QRectF frame = qtFrame(part, height);
    const QPointF pivot(frame.left() + frame.width() * part.anchorPoint().x(),
                        frame.bottom() - frame.height() * part.anchorPoint().y());
    QTransform turn;
    turn.translate(pivot.x(), pivot.y());
    // Counter-clockwise in the Mac's coordinates is clockwise with y down.
    turn.rotate(-part.rotation() * 180.0 / std::numbers::pi);
    turn.translate(-pivot.x(), -pivot.y());
    return turn;
}

// Draws `part` (its contents, or `shown`: the contents already at the
// device's scale) turned about its anchor by its rotation.
void drawPart(QPainter& painter, const QxPartLayer& part, qreal height, const QImage& shown = QImage()) {
    if (part.isHidden() || part.contents().isNull()) return;
    const QRectF frame = qtFrame(part, height);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setWorldTransform(partTransform(part, height), true);
    if (shown.isNull())
        vb::ui::drawImage(painter, part.contents(), frame);
    else
        painter.drawImage(frame, shown);
    painter.restore();
}

// The part of `area` to draw: the painter's clip when it has one, widened to
// whole pixels of the device (`scale` pixels per point).
QRectF workArea(const QPainter& painter, const QRectF& area, qreal scale) {
    const QRectF clipped = painter.hasClipping() ? painter.clipBoundingRect().intersected(area) : area;
    if (clipped.isEmpty()) return {};
    const QRect pixels = QRectF(clipped.topLeft() * scale, clipped.size() * scale).toAlignedRect();
    return QRectF(QPointF(pixels.topLeft()) / scale, QSizeF(pixels.size()) / scale).intersected(area);
}

// `image` as `size` device pixels at `scale`, transparent, unless it is so
// already; answers whether it was made.
bool ensureBuffer(QImage& image, QSize size, qreal scale) {
    if (image.size() == size && image.devicePixelRatio() == scale &&
        image.format() == QImage::Format_ARGB32_Premultiplied)
        return false;
    image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return true;
}

// The device pixels of `work` (points) in `image`.
QRect pixelsOf(const QRectF& work, const QImage& image) {
    const qreal scale = image.devicePixelRatio();
    return QRectF(work.topLeft() * scale, work.size() * scale).toAlignedRect().intersected(image.rect());
}

// c × a / 255 for each of the four 8-bit channels of a premultiplied pixel.
inline uint byteMul(uint c, uint a) {
    uint t = (c & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    c = ((c >> 8) & 0xff00ff) * a;
    c = (c + ((c >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return c | t;
}

// `top` over `bottom`, premultiplied.
inline uint over(uint top, uint bottom) { return top + byteMul(bottom, 255 - qAlpha(top)); }

// The bounding box of the pixels of `image` that are not transparent, in
// unit coordinates of the image (top-left origin); empty for none.
QRectF drawnUnitRect(const QImage& image) {
    if (image.isNull()) return QRectF(0, 0, 1, 1);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int left = argb.width(), right = -1, top = argb.height(), bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (!qAlpha(line[x])) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    const qreal w = argb.width(), h = argb.height();
    return QRectF(left / w, top / h, (right + 1 - left) / w, (bottom + 1 - top) / h);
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

void qxDrawImageInBands(QPainter& painter, const QImage& image, const QRectF& work) {
    const qreal scale = image.devicePixelRatio();
    const QRect pixels = QRectF(work.topLeft() * scale, work.size() * scale).toAlignedRect().intersected(image.rect());
    for (int top = pixels.top(); top <= pixels.bottom(); top += kBandRows) {
        const QRect band(pixels.left(), top, pixels.width(), std::min(kBandRows, pixels.bottom() + 1 - top));
        painter.drawImage(QRectF(QPointF(band.topLeft()) / scale, QSizeF(band.size()) / scale), image, band);
    }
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
    drawnPart_ = drawnUnitRect(image);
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
    shownArea_ = QRectF();
    running_ = vb::ui::RepeatingAnimation::create(period, [this, setter = std::move(setter)](double phase) {
        const vb::Clock::TimePoint now = vb::monotonicNow();
        const bool first = lastFrame_ == vb::Clock::TimePoint{};
        const bool draw = first || now - lastFrame_ >= kFrameSpacing;
        // The parts' own requests are held: the step asks once, below.
        holdDisplay_ = true;
        setter(phase);
        holdDisplay_ = false;
        if (!draw) return;
        lastFrame_ = now;
        // Only where the moving image was and where it is now has changed
        // since the last step drawn; the first step may change everything.
        const QRectF area = movingArea();
        if (!first) changed_ = shownArea_.united(area);
        shownArea_ = area;
        setNeedsDisplay();
        changed_.reset();
    });
    running_->startAnimation();
}

QRectF QxMovingPartLayer::movingArea() const {
    const QxPartLayer& part = *animationLayer_;
    if (part.isHidden() || part.contents().isNull()) return {};
    const QRectF frame = qtFrame(part, bounds().height());
    const QRectF drawn(frame.x() + frame.width() * drawnPart_.x(), frame.y() + frame.height() * drawnPart_.y(),
                       frame.width() * drawnPart_.width(), frame.height() * drawnPart_.height());
    return partTransform(part, bounds().height()).mapRect(drawn).adjusted(-2, -2, 2, 2);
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

void QxMovingPartLayer::prepare(qreal scale) const {
    const QSize pixels(int(std::ceil(bounds().width() * scale)), int(std::ceil(bounds().height() * scale)));
    if (!ensureBuffer(dimmedCache_, pixels, scale)) return;
    {
        QPainter p(&dimmedCache_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(0.5);
        background_->render(p);
    }
    ensureBuffer(brightCache_, pixels, scale);
    {
        QPainter p(&brightCache_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn whether or not it is shown now: compose() asks for it.
        p.drawImage(QRectF(QPointF(0, 0), bounds().size()), hightLightLayer_->contents());
    }
    const QSizeF part = vb::ui::imagePointSize(animationLayer_->contents());
    partCache_ = animationLayer_->contents()
                     .scaled(QSize(int(std::ceil(part.width() * scale)), int(std::ceil(part.height() * scale))),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    partCache_.setDevicePixelRatio(scale);
}

void QxMovingPartLayer::compose(QImage& out, const QImage* mask, const QRectF& work, qreal scale) const {
    prepare(scale);
    ensureBuffer(out, dimmedCache_.size(), scale);
    ensureBuffer(movingBuffer_, dimmedCache_.size(), scale);
    const QRect pixels = pixelsOf(work, out);
    if (pixels.isEmpty()) return;
    // The moving image turned and placed, once for the picture and the mask,
    // in bands of whole rows on a fixed grid (as in qxDrawImageInBands): the
    // painter's drawing of a turned picture depends on where each row and
    // each band starts, so a part drawn again gives the same pixels as the
    // whole.
    const int firstRow = pixels.top() / kBandRows * kBandRows;
    const int endRow = std::min(movingBuffer_.height(), (pixels.bottom() / kBandRows + 1) * kBandRows);
    for (int y = firstRow; y < endRow; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(movingBuffer_.scanLine(y)), movingBuffer_.width(), 0u);
    {
        QPainter p(&movingBuffer_);
        for (int top = firstRow; top < endRow; top += kBandRows) {
            const QRect band(0, top, movingBuffer_.width(), std::min(kBandRows, endRow - top));
            p.setClipRect(QRectF(QPointF(band.topLeft()) / scale, QSizeF(band.size()) / scale));
            drawPart(p, *animationLayer_, bounds().height(), partCache_);
        }
    }
    // The rest pixel by pixel: the painter's composition would take three
    // passes more, each handed to other threads on a large picture.
    const bool bright = !hightLightLayer_->isHidden();
    const bool masked = mask && mask->size() == out.size();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto* dimmed = reinterpret_cast<const QRgb*>(dimmedCache_.constScanLine(y));
        const auto* light = reinterpret_cast<const QRgb*>(brightCache_.constScanLine(y));
        const auto* moving = reinterpret_cast<const QRgb*>(movingBuffer_.constScanLine(y));
        const auto* cut = masked ? reinterpret_cast<const QRgb*>(mask->constScanLine(y)) : nullptr;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const uint m = moving[x];
            uint pixel = dimmed[x];
            if (qAlpha(m)) {
                if (bright) pixel = over(byteMul(light[x], qAlpha(m)), pixel);
                pixel = over(m, pixel);
            }
            if (cut) {
                const uint keep = qAlpha(cut[x]);
                pixel = keep == 255 ? pixel : keep == 0 ? 0 : byteMul(pixel, keep);
            }
            line[x] = pixel;
        }
    }
}

void QxMovingPartLayer::drawInContext(QPainter& painter) const {
    // Everything is drawn at the pixels of the device; what does not move is
    // drawn once and kept. Only the painter's clip is drawn again.
    const QRectF area(QPointF(0, 0), bounds().size());
    const qreal scale = painter.device() ? std::max<qreal>(painter.device()->devicePixelRatioF(), 1) : 1;
    const QRectF work = workArea(painter, area, scale);
    if (work.isEmpty()) return;
    compose(composed_, nullptr, work, scale);
    qxDrawImageInBands(painter, composed_, work);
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

std::optional<QRectF> QxAnimationLayer::changedArea() const {
    for (const QxMovingPartLayer* part :
         {static_cast<const QxMovingPartLayer*>(scanLayer_), static_cast<const QxMovingPartLayer*>(cleanLayer_)}) {
        if (part->isHidden()) continue;
        const std::optional<QRectF> changed = part->changedArea();
        if (!changed) return std::nullopt;
        const QPointF content = qtFrame(*contentLayer_, bounds().height()).topLeft();
        return changed->translated(content + qtFrame(*part, contentLayer_->bounds().height()).topLeft());
    }
    return std::nullopt;
}

void QxAnimationLayer::drawInContext(QPainter& painter) const {
    const QxMovingPartLayer* shown = !scanLayer_->isHidden()    ? static_cast<const QxMovingPartLayer*>(scanLayer_)
                                     : !cleanLayer_->isHidden() ? static_cast<const QxMovingPartLayer*>(cleanLayer_)
                                                                : nullptr;
    if (!shown) return;
    // At the pixels of the device, in a buffer kept between frames, of which
    // only the painter's clip is drawn again; the mask is drawn at that scale
    // once. The parts fill the content, which fills this layer.
    const qreal ratio = painter.device() ? std::max<qreal>(painter.device()->devicePixelRatioF(), 1) : 1;
    const QRectF area(QPointF(0, 0), bounds().size());
    const QRectF work = workArea(painter, area, ratio);
    if (work.isEmpty()) return;
    const QSize pixels(int(std::ceil(bounds().width() * ratio)), int(std::ceil(bounds().height() * ratio)));
    if (ensureBuffer(mask_, pixels, ratio)) {
        QPainter p(&mask_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        maskLayer_->render(p);
    }
    shown->compose(content_, &mask_, work, ratio);
    qxDrawImageInBands(painter, content_, work);
}
