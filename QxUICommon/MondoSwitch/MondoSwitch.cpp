/*
 * Shows a two-state switch and passes pointer events on to a knob layer that holds the sliding
 * strip. The constructor loads the view once: it builds the knob and the rounded mask, then
 * enables the switch. on_ mirrors the knob's own state, while isOn() gives callers the negation. A
 * release lets the knob settle, copies the state it chose and then tells the delegate.
 */
#include "MondoSwitch/MondoSwitch.h"

#include "platform/ui/drawing.h"
#include "platform/values/archive.h"

#include <QPainter>

MondoSwitch::MondoSwitch(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) { awakeFromNib(); }

MondoSwitch::~MondoSwitch() {
    // The handler captures this, so it is detached before the members are destroyed.
    if (knob_) knob_->setDisplayHandler(nullptr);
}

void MondoSwitch::awakeFromNib() {
    if (loaded_) return;
    loaded_ = true;
    setupLayers();
    // Needs the knob from setupLayers(). enable_ starts false, so the call is not skipped as
    // unchanged.
    setEnable(true);
    bSelfRefresh_ = false;
}

void MondoSwitch::setupLayers() {
    const QRectF bounds = this->bounds();
    knob_ = std::make_unique<MondoSwitchButtonCALayer>();
    // The bounds come first: createImage() sizes the strip from them.
    knob_->setBounds(bounds);
    knob_->createImage();
    knob_->setDisplayHandler([this] { update(); });
    // The mask: the container's frame, rounded by a fifth of the width.
    maskFrame_ = bounds;
    maskRadius_ = bounds.width() / 5;
    update();
}

void MondoSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    knob_->setOn(on);
}

void MondoSwitch::setOn(bool on, bool animated) {
    if (on == on_) return;
    on_ = on;
    knob_->setOn(on, animated);
}

bool MondoSwitch::isOn() const { return !knob_->isOn(); }

void MondoSwitch::setEnable(bool enable) {
    if (enable == enable_) return;
    enable_ = enable;
    knob_->setEnable(enable);
}

QGradientStops MondoSwitch::gradient() const {
    if (!gradient_)
        gradient_ = QGradientStops{{0.0, QColor::fromRgbF(0.72f, 0.72f, 0.72f, 1.0f)},
                                   {1.0, QColor::fromRgbF(0.46f, 0.46f, 0.46f, 1.0f)}};
    return *gradient_;
}

void MondoSwitch::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    QVariantList stops;
    for (const auto& [location, color] : gradient()) {
        const QColor c = color.toRgb();
        stops.append(QVariantMap{{"location", double(location)},
                                 {"color", QVariantList{c.redF(), c.greenF(), c.blueF(), c.alphaF()}}});
    }
    coder.encode(QStringLiteral("bgGradient"), stops);
}

void MondoSwitch::initWithCoder(const vb::ArchiveDecoder& coder) {
    if (!coder.contains(QStringLiteral("bgGradient"))) return;
    // Collected apart, so a bad colour leaves the current gradient as it was.
    QGradientStops stops;
    for (const QVariant& v : coder.array(QStringLiteral("bgGradient"))) {
        const QVariantMap stop = v.toMap();
        const QVariantList rgba = stop.value(QStringLiteral("color")).toList();
        if (rgba.size() != 4) {
            coder.fail(QStringLiteral("\"bgGradient\" holds a colour that is not [r, g, b, a]"));
            return;
        }
        stops.append({stop.value(QStringLiteral("location")).toDouble(),
                      QColor::fromRgbF(rgba[0].toFloat(), rgba[1].toFloat(), rgba[2].toFloat(), rgba[3].toFloat())});
    }
    gradient_ = stops;
}

void MondoSwitch::mouseDown(vb::ui::Event& event) {
    // Later clicks of a multiple click are ignored here and in mouseUp(), so a double click
    // switches once. Drags need no such test: the knob is idle by then and ignores them.
    if (!enable_ || event.clickCount() > 1) return;
    knob_->mouseDown(convertPointFromWindow(event.locationInWindow()));
}

void MondoSwitch::mouseDragged(vb::ui::Event& event) {
    if (!enable_) return;
    knob_->mouseDragged(convertPointFromWindow(event.locationInWindow()));
}

void MondoSwitch::mouseUp(vb::ui::Event& event) {
    if (!enable_ || event.clickCount() > 1) return;
    knob_->mouseUp();
    // The knob decides the state, as a drag may settle on either side. on_ must follow it, or the
    // next setOn() would compare with an old value.
    on_ = knob_->isOn();
    if (MondoSwithDelegate* delegate = delegate_.load()) delegate->swithChange(this);
}

void MondoSwitch::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    if (!knob_ || knob_->isHidden()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip is set before the painter moves, as the mask is in the switch's coordinates, not
    // the knob's.
    vb::ui::ClipScope clip(painter, vb::ui::roundedRectPath(qtRect(maskFrame_), maskRadius_));
    painter.translate(qtRect(knob_->frame()).topLeft());
    knob_->render(painter);
}

void MondoSwitch::viewDidMoveToWindow() {
    if (bSelfRefresh_ && window()) display();
}
