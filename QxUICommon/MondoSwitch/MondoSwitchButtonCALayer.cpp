#include "MondoSwitch/MondoSwitchButtonCALayer.h"

#include "MondoSwitch/PPImageUtils.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"

namespace {

constexpr const char* kBundle = "com.velbrin.tarvon.uicommon";
// The strip images are drawn scaled to the strip; render them finely enough.
constexpr qreal kImageScale = 3.0;

QImage bundleBitmap(const char* name) {
    return PPImageUtils::createCGRefFromNSImage(
        vb::ui::imageNamed(QString::fromLatin1(kBundle), QString::fromLatin1(name), kImageScale));
}

// Point in a rectangle as a layer tests it: minimum edges in, maximum edges out.
bool rectContains(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

}  // namespace

MondoSwitchButtonCALayer::MondoSwitchButtonCALayer() = default;

MondoSwitchButtonCALayer::~MondoSwitchButtonCALayer() {
    display_ = nullptr;
    if (auto running = std::move(animation_)) running->stopAnimation();
}

void MondoSwitchButtonCALayer::setBounds(const QRectF& bounds) {
    bounds_ = QRectF(QPointF(0, 0), bounds.size());
    if (!strip_.isNull()) {
        strip_.setY(0);
        strip_.setHeight(bounds_.height());
    }
    needsDisplay();
}

void MondoSwitchButtonCALayer::createImage() {
    disabled_ = bundleBitmap("switch_diseable");
    normal_ = bundleBitmap("switch");
    strip_ = QRectF(0, 0, bounds_.width() * 94.0 / 57.0, bounds_.height());
    presentedX_ = 0;
    contents_ = normal_;
    needsDisplay();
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

void MondoSwitchButtonCALayer::setHidden(bool hidden) {
    hidden_ = hidden;
    needsDisplay();
}

void MondoSwitchButtonCALayer::mouseDown(QPointF point) {
    eventState_ = rectContains(strip_, point) ? kEventPressedOnStrip : kEventPressedOutside;
    pressPoint_ = point;
}

void MondoSwitchButtonCALayer::mouseDragged(QPointF point) {
    if (eventState_ != kEventPressedOnStrip && eventState_ != kEventDragging) return;
    eventState_ = kEventDragging;
    if (hidden_) return;
    const double x = strip_.x() + (point.x() - pressPoint_.x());
    if (x < kDragMinX || x > kDragMaxX) return;
    moveStrip(x, false);
    pressPoint_ = point;
}

void MondoSwitchButtonCALayer::mouseUp() {
    switchSide();
    contents_ = isBorder_ ? QImage() : normal_;
    needsDisplay();
}

void MondoSwitchButtonCALayer::switchSide() {
    if (eventState_ == kEventDragging)
        on_ = bounds_.width() / 2 > strip_.x() + strip_.width() / 2;
    else
        on_ = strip_.x() == 0;
    moveStrip(on_ ? bounds_.width() - strip_.width() : 0, animates_);
    eventState_ = kEventIdle;
}

QRectF MondoSwitchButtonCALayer::presentedStripFrame() const {
    QRectF r = strip_;
    r.moveLeft(presentedX_);
    return r;
}

bool MondoSwitchButtonCALayer::isAnimating() const { return animation_ && animation_->isAnimating(); }

QImage MondoSwitchButtonCALayer::stripContents() const { return contents_; }

void MondoSwitchButtonCALayer::moveStrip(double x, bool animated) {
    if (auto running = std::move(animation_)) running->stopAnimation();
    const double from = presentedX_;
    strip_.moveLeft(x);
    if (!animated || from == x) {
        presentedX_ = x;
        needsDisplay();
        return;
    }
    animation_ = vb::ui::ValueAnimation::create(
        from, x,
        [this](double value) {
            presentedX_ = value;
            needsDisplay();
        },
        kImplicitAnimationDuration, vb::ui::AnimationCurve::EaseInOut);
    animation_->startAnimation();
}

void MondoSwitchButtonCALayer::updateContents() {
    contents_ = isBorder_ ? QImage() : (enable_ ? normal_ : disabled_);
    needsDisplay();
}

void MondoSwitchButtonCALayer::needsDisplay() {
    if (display_) display_();
}
