#include "platform/ui/layer.h"

#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"

#include <QPainter>

namespace vb::ui {

namespace {

// Point in a rectangle as a layer tests it: minimum edges in, maximum edges out.
bool rectContains(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

}  // namespace

struct Layer::Explicit {
    BasicAnimation spec;
    double value = 0;
    bool done = false;
    std::shared_ptr<ValueAnimation> driver;
};

struct Layer::Slot {
    struct Action {
        double duration;
        AnimationCurve curve;
    };
    double model = 0;
    std::optional<Action> action;
    std::shared_ptr<ValueAnimation> implicit;
    double implicitValue = 0;
    QString runningKey;
    std::unique_ptr<Explicit> running;
};

namespace {

// Ends an explicit animation's driver without its completion.
template <typename E>
void stopQuietly(E& running) {
    if (!running.driver) return;
    running.driver->setCompletion(nullptr);
    running.driver->stopAnimation();
}

}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
    display_ = nullptr;
    for (auto& entry : values_) {
        Slot& s = *entry.second;
        stopImplicit(s);
        if (s.running) stopQuietly(*s.running);
    }
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

// --- geometry ---------------------------------------------------------------------------

QRectF Layer::frame() const { return QRectF(QPointF(value(kOriginX), value(kOriginY)), size_); }

void Layer::setFrame(const QRectF& frame, bool animated) {
    size_ = frame.size();
    setValue(kOriginX, frame.x(), animated);
    setValue(kOriginY, frame.y(), animated);
    layoutSublayers();
    setNeedsDisplay();
}

void Layer::setBounds(const QRectF& bounds) {
    size_ = bounds.size();
    layoutSublayers();
    setNeedsDisplay();
}

QRectF Layer::presentationFrame() const {
    return QRectF(QPointF(presentationValue(kOriginX), presentationValue(kOriginY)), size_);
}

// --- what is drawn ------------------------------------------------------------------------

void Layer::setHidden(bool hidden) {
    hidden_ = hidden;
    setNeedsDisplay();
}

void Layer::setContents(const QImage& image) {
    contents_ = image;
    setNeedsDisplay();
}

void Layer::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    setNeedsDisplay();
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    setNeedsDisplay();
}

// --- the tree -------------------------------------------------------------------------------

Layer* Layer::addSublayer(std::unique_ptr<Layer> layer) {
    Layer* added = layer.get();
    added->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
    setNeedsDisplay();
    return added;
}

Layer* Layer::hitTest(QPointF point) {
    const QRectF f = frame();
    if (hidden_ || !rectContains(f, point)) return nullptr;
    const QPointF local = point - f.topLeft();
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// --- values ---------------------------------------------------------------------------------

Layer::Slot& Layer::slot(const QString& key) {
    std::unique_ptr<Slot>& s = values_[key];
    if (!s) s = std::make_unique<Slot>();
    return *s;
}

const Layer::Slot* Layer::findSlot(const QString& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : it->second.get();
}

Layer::Slot* Layer::slotRunning(const QString& key) const {
    for (const auto& entry : values_)
        if (entry.second->running && entry.second->runningKey == key) return entry.second.get();
    return nullptr;
}

void Layer::stopImplicit(Slot& s) {
    if (auto running = std::move(s.implicit)) running->stopAnimation();
}

double Layer::value(const QString& key) const {
    const Slot* s = findSlot(key);
    return s ? s->model : 0;
}

void Layer::setValue(const QString& key, double value, bool animated) {
    Slot& s = slot(key);
    const double shown = presentationValue(key);
    s.model = value;
    if (s.running) return;  // the explicit animation decides what is shown
    stopImplicit(s);
    if (animated && s.action && shown != value) {
        s.implicitValue = shown;
        Slot* target = &s;
        s.implicit = ValueAnimation::create(
            shown, value,
            [this, target](double v) {
                target->implicitValue = v;
                setNeedsDisplay();
            },
            s.action->duration, s.action->curve);
        s.implicit->startAnimation();
    }
    setNeedsDisplay();
}

double Layer::presentationValue(const QString& key) const {
    const Slot* s = findSlot(key);
    if (!s) return 0;
    if (s->running && (!s->running->done || s->running->spec.fillForwards)) return s->running->value;
    if (s->implicit && s->implicit->isAnimating()) return s->implicitValue;
    return s->model;
}

void Layer::setImplicitAnimation(const QString& key, double duration, AnimationCurve curve) {
    slot(key).action = Slot::Action{duration, curve};
}

bool Layer::isAnimating(const QString& key) const {
    const Slot* s = findSlot(key);
    if (!s) return false;
    return (s->implicit && s->implicit->isAnimating()) ||
           (s->running && s->running->driver && s->running->driver->isAnimating());
}

void Layer::addAnimation(const BasicAnimation& animation, const QString& key) {
    Slot& target = slot(animation.keyPath);
    const double from = animation.fromValue.value_or(presentationValue(animation.keyPath));
    stopImplicit(target);
    // The one running for the same value, and the one under the same key for another.
    std::unique_ptr<Explicit> previous = std::move(target.running);
    std::unique_ptr<Explicit> sameKey;
    if (Slot* other = slotRunning(key)) sameKey = std::move(other->running);
    for (Explicit* replaced : {previous.get(), sameKey.get()})
        if (replaced) stopQuietly(*replaced);

    target.running = std::make_unique<Explicit>();
    target.runningKey = key;
    Explicit* r = target.running.get();
    r->spec = animation;
    r->value = from;
    for (Explicit* replaced : {previous.get(), sameKey.get()})
        if (replaced && replaced->spec.didStop) replaced->spec.didStop(false);
    if (target.running.get() != r) return;  // the callback attached another one

    Slot* s = &target;
    r->driver = ValueAnimation::create(
        from, animation.toValue,
        [this, r](double v) {
            r->value = v;
            setNeedsDisplay();
        },
        animation.duration, animation.timing);
    r->driver->setCompletion([this, s, r](bool finished) {
        if (!finished || s->running.get() != r) return;
        r->done = true;
        r->value = r->spec.toValue;
        const auto didStop = r->spec.didStop;
        if (didStop) didStop(true);
        if (s->running.get() == r && r->spec.removedOnCompletion) s->running.reset();
        setNeedsDisplay();
    });
    const auto driver = r->driver;  // the layer may drop it when it ends at once
    driver->startAnimation();
}

const BasicAnimation* Layer::animationForKey(const QString& key) const {
    const Slot* s = slotRunning(key);
    return s ? &s->running->spec : nullptr;
}

void Layer::removeAnimationForKey(const QString& key) {
    Slot* s = slotRunning(key);
    if (!s) return;
    std::unique_ptr<Explicit> removed = std::move(s->running);
    stopQuietly(*removed);
    if (!removed->done && removed->spec.didStop) removed->spec.didStop(false);
    setNeedsDisplay();
}

// --- drawing ----------------------------------------------------------------------------------

void Layer::render(QPainter& painter) const { renderAt(painter, QPointF(0, 0)); }

void Layer::renderAt(QPainter& painter, QPointF topLeft) const {
    if (hidden_) return;
    const QRectF area(topLeft, size_);
    std::optional<ClipScope> clip;
    if (masksToBounds_) clip.emplace(painter, roundedRectPath(area, cornerRadius_));
    drawImage(painter, contents_, area);
    painter.save();
    painter.translate(topLeft);
    drawInContext(painter);
    painter.restore();
    for (const auto& sub : sublayers_)
        sub->renderAt(painter, topLeft + qtRectFromMac(sub->presentationFrame(), size_.height(), false).topLeft());
}

void Layer::setNeedsDisplay() {
    if (display_) display_();
    if (superlayer_) superlayer_->setNeedsDisplay();
}

}  // namespace vb::ui
