/*
 * Draws the progress as a ring sector and animates changes to it. Animation steps go through
 * setProgress(), which stores the value and asks for a redraw; drawRect() then clips to the sector
 * and paints the two images that blendsForProgress() picks. The images are cached for one display
 * scale at a time.
 */
#include "QxController/QxColorAnimationView.h"

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"

#include <QPainter>
#include <QPointer>

QxColorAnimationView::QxColorAnimationView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

QxColorAnimationView::~QxColorAnimationView() {
    // Callers may still hold the animation they were given, so dropping the pointer alone might
    // not end it.
    if (animation_) animation_->stopAnimation();
}

void QxColorAnimationView::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

std::shared_ptr<vb::ui::ValueAnimation> QxColorAnimationView::animateProgress(double progress, double duration) {
    // Stopping the old run keeps two animations from writing progress_ in turn. The new one starts
    // from the value reached: interrupted at 0.3 on the way to 0.8, it runs on from 0.3.
    if (animation_) animation_->stopAnimation();
    QPointer<QxColorAnimationView> self(this);
    animation_ = vb::ui::ValueAnimation::create(
        progress_, progress,
        [self](double value) {
            if (self) self->setProgress(value);
        },
        duration);
    animation_->setContext(this);
    animation_->startAnimation();
    return animation_;
}

QList<QxColorAnimationView::Blend> QxColorAnimationView::blendsForProgress(double p) {
    // The two opacities add up to 1. At 0.45 yellow and green get 0.5 each, at 0.9 yellow stands
    // alone, and at 0.95 yellow and red get about 0.5 each.
    if (p <= 0.9) return {{QStringLiteral("color_yellow"), p / 0.9}, {QStringLiteral("color_green"), 1 - p / 0.9}};
    const double u = (p - 0.9) / 0.1;
    return {{QStringLiteral("color_yellow"), 1 - u}, {QStringLiteral("color_red"), u}};
}

QImage QxColorAnimationView::colorImage(const QString& name, qreal scale) {
    // Images fetched for another scale would have the wrong resolution, so a change of scale
    // empties the cache.
    if (scale != imageScale_) {
        images_.clear();
        imageScale_ = scale;
    }
    auto it = images_.find(name);
    // The result is kept even when it is null, so a failed lookup is not repeated at this scale.
    if (it == images_.end()) it = images_.insert(name, vb::ui::imageNamed(vb::mainBundleIdentifier(), name, scale));
    return *it;
}

void QxColorAnimationView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    if (progress_ == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF b = qtRect(bounds());
    const qreal outer = std::min(b.width(), b.height()) / 2;
    // Angles run down from 90 degrees, 12 o'clock: progress 0.25 ends at 0 degrees, 3 o'clock. A
    // 40 x 40 view gives radii of 20 and 10.
    const QPainterPath sector =
        vb::ui::ringSectorPath(b.center(), outer, outer / 2, 90, 90 - 360 * progress_, /*clockwise*/ true);
    painter.setClipPath(sector, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const Blend& blend : blendsForProgress(progress_)) {
        const QImage image = colorImage(blend.image, scale);
        if (!image.isNull()) vb::ui::drawImage(painter, image, b, blend.opacity);
    }
    painter.restore();
}
