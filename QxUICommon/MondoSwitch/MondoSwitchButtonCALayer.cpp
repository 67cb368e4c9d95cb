/*
 * Slides an image strip between two rest positions and derives the on state from where the strip
 * lies. A press records whether it hit the strip, and drags that began on it move it. A release or
 * a changed value goes through switchSide(), which picks the state, places the strip and returns
 * to idle. The bounds must be set before createImage(), which sizes the strip from them.
 */
#include "MondoSwitch/MondoSwitchButtonCALayer.h"

#include "MondoSwitch/PPImageUtils.h"
#include "platform/ui/drawing.h"

namespace {

constexpr const char* kBundle = "com.velbrin.tarvon.uicommon";
// The strip images are drawn scaled to the strip; render them finely enough.
constexpr qreal kImageScale = 3.0;

QImage bundleBitmap(const char* name) {
    return PPImageUtils::createCGRefFromNSImage(
        vb::ui::imageNamed(QString::fromLatin1(kBundle), QString::fromLatin1(name), kImageScale));
}

}  // namespace

MondoSwitchButtonCALayer::MondoSwitchButtonCALayer() : strip_(addSublayer(std::make_unique<vb::ui::Layer>())) {
    strip_->setImplicitAnimation(kOriginX, kImplicitAnimationDuration, vb::ui::AnimationCurve::EaseInOut);
    setCornerRadius(5);
    setBounds(QRectF(0, 0, 20, 20));
}

void MondoSwitchButtonCALayer::layoutSublayers() {
    const QRectF strip = strip_->frame();
    if (!strip.isNull()) strip_->setBounds(QRectF(0, 0, strip.width(), bounds().height()));
}

void MondoSwitchButtonCALayer::createImage() {
    disabled_ = bundleBitmap("switch_diseable");
    normal_ = bundleBitmap("switch");
    // At a width of 57 the strip is 94 wide, so its rest positions are 0 and 57 - 94 = -37.
    strip_->setFrame(QRectF(0, 0, bounds().width() * 94.0 / 57.0, bounds().height()), false);
    strip_->setContents(normal_);
}

void MondoSwitchButtonCALayer::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    switchSide();
}

void MondoSwitchButtonCALayer::setOn(bool on, bool animated) {
    if (animated) {
        setOn(on);
        return;
    }
    const bool previous = animates_;
    // switchSide() reads animates_, so it is off just for this call.
    animates_ = false;
    setOn(on);
    animates_ = previous;
}

void MondoSwitchButtonCALayer::setEnable(bool enable) {
    enable_ = enable;
    updateContents();
}

void MondoSwitchButtonCALayer::setIsBorder(bool border) {
    isBorder_ = border;
    updateContents();
}

void MondoSwitchButtonCALayer::mouseDown(QPointF point) {
    eventState_ = strip_->hitTest(point) ? kEventPressedOnStrip : kEventPressedOutside;
    pressPoint_ = point;
}

void MondoSwitchButtonCALayer::mouseDragged(QPointF point) {
    if (eventState_ != kEventPressedOnStrip && eventState_ != kEventDragging) return;
    // Set even when the strip does not move below, so the release settles by position instead of
    // toggling.
    eventState_ = kEventDragging;
    if (isHidden()) return;
    const double x = strip_->frame().x() + (point.x() - pressPoint_.x());
    // A refused step keeps pressPoint_, so movement adds up: from -37, 3 points to the right give
    // -34 and are refused, 5 give -32 and are taken.
    if (x < kDragMinX || x > kDragMaxX) return;
    moveStrip(x, false);
    pressPoint_ = point;
}

void MondoSwitchButtonCALayer::mouseUp() {
    switchSide();
    strip_->setContents(isBorder_ ? QImage() : normal_);
}

void MondoSwitchButtonCALayer::switchSide() {
    const QRectF strip = strip_->frame();
    // With widths of 57 and 94 a dragged strip turns on when 28.5 > x + 47, that is, left of x =
    // -18.5. The exact test for 0 works without a drag because the off position is set to 0
    // itself.
    if (eventState_ == kEventDragging)
        on_ = bounds().width() / 2 > strip.x() + strip.width() / 2;
    else
        on_ = strip.x() == 0;
    moveStrip(on_ ? bounds().width() - strip.width() : 0, animates_);
    eventState_ = kEventIdle;
}

void MondoSwitchButtonCALayer::moveStrip(double x, bool animated) { strip_->setValue(kOriginX, x, animated); }

void MondoSwitchButtonCALayer::updateContents() {
    // A border hides the image whatever enable_ says.
    strip_->setContents(isBorder_ ? QImage() : (enable_ ? normal_ : disabled_));
}
