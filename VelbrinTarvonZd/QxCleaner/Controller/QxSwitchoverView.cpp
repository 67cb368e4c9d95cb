/*
 * Shows two pictures and swaps which one is large and coloured. A click tells the delegate, flips
 * the chosen picture and starts an animation; each step passes its progress back to the view for
 * shaping, then hands the shaped value to the view, which places and tints both pictures from it.
 * A finished run fetches the chosen image again and reports the change. The images come from the
 * delegate during set-up, so it has to be set before that.
 */
#include "VelbrinTarvonZd/QxCleaner/Controller/QxSwitchoverView.h"

#include <QPainter>

#include <algorithm>

#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"

// --- pictures ---

QImage qxSaturatedImage(const QImage& image, float saturation) {
    // Full saturation returns the image as it is, in its own format and without a pixel pass.
    if (image.isNull() || saturation >= 1.0f) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const float s = std::max(0.0f, saturation);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const float r = float(qRed(p)), g = float(qGreen(p)), b = float(qBlue(p));
            // The weights add up to 1, so greys keep their value. Opaque pure red has a luma of
            // about 54: at saturation 0 all three channels become 54, at 0.5 red becomes 155 and
            // the others 27.
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            // The pixels are premultiplied, so no channel may exceed the alpha; the clamp keeps
            // this after rounding.
            const auto mix = [&](float c) { return std::clamp(int(luma + s * (c - luma) + 0.5f), 0, qAlpha(p)); };
            line[x] = qRgba(mix(r), mix(g), mix(b), qAlpha(p));
        }
    }
    return out;
}

QxSwitchPicture::QxSwitchPicture(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    // Mouse events pass through to the switch, which finds the picture under the pointer itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QxSwitchPicture::setImage(const QImage& image) {
    image_ = image;
    // No clamped saturation equals -1, so the next drawing rebuilds the tinted copy from the new
    // image.
    shownSaturation_ = -1;
    setNeedsDisplay();
}

void QxSwitchPicture::setSaturation(float saturation) {
    saturation_ = std::clamp(saturation, 0.0f, 1.0f);
    setNeedsDisplay();
}

void QxSwitchPicture::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    if (image_.isNull()) return;
    // The tinted copy is made only when drawing finds it out of date, so several changes between
    // two paints cost one conversion.
    if (shownSaturation_ != saturation_) {
        shown_ = qxSaturatedImage(image_, saturation_);
        shownSaturation_ = saturation_;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(qtRect(bounds()), shown_);
}

// --- animation ---

QxSwitchAnimation::QxSwitchAnimation(double duration) : Animation(duration, vb::ui::AnimationCurve::Linear) {}

void QxSwitchAnimation::apply(double progress) {
    // Clearing the delegate silences a run: its later steps and its end then do nothing.
    if (!delegate_) return;
    const float value = delegate_->animationValueForProgress(this, float(progress));
    delegate_->animationProgressChanged(this, value);
}

void QxSwitchAnimation::didFinish(bool finished) {
    // A run that ends unfinished reports nothing, so the chosen image is not fetched again and the
    // delegate gets no did-change message, though the choice was already flipped at the start.
    if (finished && delegate_) delegate_->animationDidEnd(this);
}

// --- the switch ---

QxSwitchoverView::QxSwitchoverView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

// The animation is shared and may have another holder, so it loses its pointer to this view before
// it is stopped; no callback can then reach a view being destroyed.
QxSwitchoverView::~QxSwitchoverView() {
    if (animation_) {
        animation_->setDelegate(nullptr);
        animation_->stopAnimation();
    }
}

// Set-up alone leaves the switch disabled, and clicks are ignored until it is enabled.
void QxSwitchoverView::awakeFromNib() {
    setUpDefault();
    enabled_ = true;
}

void QxSwitchoverView::setUpDefault() {
    // A repeated set-up replaces the old pictures; the guarded pointers become null on deletion.
    delete viewA_;
    delete viewB_;
    const QRectF b = bounds();
    // In a 400 by 200 view the large picture is at (126, 12). The small one is 103.6 by 123.2 at
    // (0, 38.4), so its centre is at 51.8, the side centre the animation uses.
    viewA_ =
        new QxSwitchPicture(QRectF(b.width() / 2 - kWidth / 2, b.height() / 2 - kHeight / 2, kWidth, kHeight), nullptr);
    viewA_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin |
                                vb::ui::ViewMaxYMargin);
    if (delegate_) viewA_->setImage(delegate_->switchoverImage(this, 0));
    viewA_->setSaturation(1);
    addSubview(viewA_);
    const qreal w = kWidth * kSideScale, h = kHeight * kSideScale;
    viewB_ = new QxSwitchPicture(QRectF(0, b.height() / 2 - h / 2, w, h), nullptr);
    viewB_->setAutoresizingMask(vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin | vb::ui::ViewMaxYMargin);
    if (delegate_) viewB_->setImage(delegate_->switchoverImage(this, 1));
    viewB_->setSaturation(0);
    addSubview(viewB_);
    viewShow_ = viewA_;
    updateTrackingAreas();
}

bool QxSwitchoverView::isAnimating() const { return animation_ && animation_->isAnimating(); }

void QxSwitchoverView::updateTrackingAreas() {
    // Clearing first keeps repeated calls from piling up areas.
    removeAllTrackingAreas();
    addTrackingArea(bounds(),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved |
                        vb::ui::TrackingActiveInActiveApp | vb::ui::TrackingInVisibleRect,
                    this);
}

QxSwitchPicture* QxSwitchoverView::pictureAt(QPointF point) const {
    // The first picture wins where both frames hold the point, which can happen at rest once the
    // view is narrower than 355.2.
    if (viewA_ && viewA_->frame().contains(point)) return viewA_;
    if (viewB_ && viewB_->frame().contains(point)) return viewB_;
    return nullptr;
}

void QxSwitchoverView::mouseEntered(const vb::ui::Event& event) { mouseMoved(event); }

void QxSwitchoverView::mouseExited(const vb::ui::Event&) { setCursor(Qt::ArrowCursor); }

void QxSwitchoverView::mouseMoved(const vb::ui::Event& event) {
    setCursor(Qt::ArrowCursor);
    if (!enabled_ || isAnimating()) return;
    QxSwitchPicture* picture = pictureAt(convertPointFromWindow(event.locationInWindow()));
    if (picture && picture != viewShow_) setCursor(Qt::PointingHandCursor);
}

void QxSwitchoverView::mouseDown(vb::ui::Event& event) {
    if (!enabled_ || isAnimating()) return;
    QxSwitchPicture* picture = pictureAt(convertPointFromWindow(event.locationInWindow()));
    if (!picture || picture == viewShow_) return;
    // The delegate hears this before the flip, so the selected index still gives the old choice
    // while the argument gives the new one.
    if (delegate_) delegate_->switchoverSeletedWillChange(this, picture == viewA_ ? 0 : 1);
    startAnimation();
}

void QxSwitchoverView::startAnimation() {
    if (!viewA_ || !viewB_) return;
    // A direct call can come during a run, as only clicks are held back then. The old run is
    // silenced so that it neither moves the pictures nor reports an end.
    if (animation_) animation_->setDelegate(nullptr);
    animation_ = std::make_shared<QxSwitchAnimation>(1.0);
    animation_->setDelegate(this);
    animation_->setAnimationBlockingMode(vb::ui::AnimationBlockingMode::NonblockingThreaded);
    animation_->setContext(this);
    // The flip comes before the first step because the steps read the chosen picture as the one
    // that grows. The centres are taken from the present frames, so movement begins where the
    // pictures stand.
    viewShow_ = viewShow_ == viewA_ ? viewB_ : viewA_;
    startCenterA_ = viewA_->frame().center().x();
    startCenterB_ = viewB_->frame().center().x();
    setCursor(Qt::ArrowCursor);
    animation_->startAnimation();
}

void QxSwitchoverView::stopAnimation() {
    if (animation_) animation_->stopAnimation();
}

float QxSwitchoverView::valueForProgress(float progress) {
    // Progress 0 gives 0.06, 0.5 gives 0.536, and the cap is reached at about 0.987, so the
    // pictures arrive slightly before the run ends.
    return std::min(1.0f, progress + 0.06f * (1.0f - 0.8f * progress));
}

float QxSwitchoverView::animationValueForProgress(QxSwitchAnimation*, float progress) {
    return valueForProgress(progress);
}

void QxSwitchoverView::animationProgressChanged(QxSwitchAnimation*, float v) {
    if (!viewA_ || !viewB_) return;
    const qreal width = bounds().width(), height = bounds().height();
    const bool aChosen = viewShow_ == viewA_;
    QxSwitchPicture* chosen = aChosen ? viewA_ : viewB_;
    QxSwitchPicture* other = aChosen ? viewB_ : viewA_;
    chosen->setSaturation(v);
    other->setSaturation(1 - v);
    chosen->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin |
                                vb::ui::ViewMaxYMargin);
    // The outer side's margin stays fixed, so the small picture keeps to its edge when the view is
    // resized.
    other->setAutoresizingMask((aChosen ? vb::ui::ViewMaxXMargin : vb::ui::ViewMinXMargin) | vb::ui::ViewMinYMargin |
                               vb::ui::ViewMaxYMargin);
    // Targets use the present width, so a resize during the run still ends in the right place.
    // With index 1 chosen in a 400 wide view, the centres go from 51.8 to 200 and from 200 to
    // 348.2; at value 0.5 they are 125.9 and 274.1, both at scale 0.85.
    const qreal chosenTarget = width / 2;
    const qreal otherTarget = aChosen ? kSideCentre : width - kSideCentre;
    const qreal chosenStart = aChosen ? startCenterA_ : startCenterB_;
    const qreal otherStart = aChosen ? startCenterB_ : startCenterA_;
    const auto place = [height](QxSwitchPicture* picture, qreal scale, qreal centre) {
        const qreal w = kWidth * scale, h = kHeight * scale;
        picture->setFrame(QRectF(centre - w / 2, height / 2 - h / 2, w, h));
    };
    place(chosen, kSideScale + (1 - kSideScale) * v, chosenStart + (chosenTarget - chosenStart) * v);
    place(other, kSideScale + (1 - kSideScale) * (1 - v), otherStart + (otherTarget - otherStart) * v);
    display();
}

void QxSwitchoverView::animationDidEnd(QxSwitchAnimation*) {
    const std::uint64_t index = selectedIndex();
    // The delegate may supply a different image now that this picture is chosen; the other keeps
    // its image. The did-change message follows, so its receiver finds the new image in place.
    if (delegate_) viewShow_->setImage(delegate_->switchoverImage(this, index));
    if (delegate_) delegate_->switchoverSeletedDidChanged(this, index);
}
