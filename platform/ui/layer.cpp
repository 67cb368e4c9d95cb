/*
 * Keeps a layer's animated numbers in keyed slots and draws the layer tree from what those slots
 * currently show. Each slot has a model value, over which an implicit or an explicit animation may
 * run; presentationValue() decides between the three. The position keys have no slot of their own:
 * they are turned into origin keys on the way in and worked out from them on the way out. A
 * visible change climbs through setNeedsDisplay() to the root's handler, whose owner then calls
 * render(). Drawing alternates between renderAt(), which applies opacity, transform and mask, and
 * renderLayer(), which draws the content and calls renderAt() for the sublayers.
 */
#include "platform/ui/layer.h"

#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"
#include "platform/ui/look.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vb::ui {

namespace {

// Point in a rectangle as a layer tests it: minimum edges in, maximum edges out.
bool rectContains(const QRectF& r, QPointF p) {
    // With frames from 0 to 30 and from 30 to 60 side by side, x = 30 belongs to the second alone.
    // An empty rectangle contains no point.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

}  // namespace

// An attached explicit animation. Its address serves as its identity: callbacks compare it with
// the slot's pointer to learn whether it has been replaced.
struct Layer::Explicit {
    BasicAnimation spec;
    double value = 0;
    // Set when the driver ran to its end. From then on `value` is shown only if the spec fills
    // forwards.
    bool done = false;
    // Null until addAnimation() has told the replaced animations that they stopped.
    std::shared_ptr<ValueAnimation> driver;
};

// State of one key. The driver callbacks keep raw pointers to slots, which works because a slot,
// once made, stays in values_ until the layer goes.
struct Layer::Slot {
    struct Action {
        double duration;
        AnimationCurve curve;
    };
    double model = 0;
    // Empty means that a new value is shown at once.
    std::optional<Action> action;
    std::shared_ptr<ValueAnimation> implicit;
    double implicitValue = 0;
    // The name given to addAnimation(), not the key path. It is left behind when `running` is
    // cleared, so test `running` first.
    QString runningKey;
    std::unique_ptr<Explicit> running;
};

namespace {

// Ends an explicit animation's driver without its completion.
template <typename E>
void stopQuietly(E& running) {
    // A didStop callback can remove a new animation before its driver exists.
    if (!running.driver) return;
    // Cleared before the stop, so that nothing the stop sets off can reach the completion. Telling
    // didStop is left to the caller.
    running.driver->setCompletion(nullptr);
    running.driver->stopAnimation();
}

}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
    // Dropped first, so that stopping the animations below cannot call back into the owner.
    display_ = nullptr;
    // The drivers' callbacks capture this layer and its slots, so none may run on past this point.
    // didStop is not called here.
    for (auto& entry : values_) {
        Slot& s = *entry.second;
        stopImplicit(s);
        if (s.running) stopQuietly(*s.running);
    }
    // The sublayers are destroyed after this body; without this, a redraw request from their
    // teardown would climb into a half-destroyed parent.
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

// --- geometry ---------------------------------------------------------------------------

QRectF Layer::frame() const { return QRectF(QPointF(value(kOriginX), value(kOriginY)), size_); }

void Layer::setFrame(const QRectF& frame, bool animated) {
    // The size changes at once and is never animated; only the origin slides. It is set before
    // layoutSublayers(), which reads it.
    size_ = frame.size();
    setValue(kOriginX, frame.x(), animated);
    setValue(kOriginY, frame.y(), animated);
    layoutSublayers();
    // Still needed after setValue(), which asks for no redraw while an explicit animation runs.
    setNeedsDisplay();
}

void Layer::setBounds(const QRectF& bounds) {
    size_ = bounds.size();
    layoutSublayers();
    setNeedsDisplay();
}

QRectF Layer::presentationFrame() const {
    // Scale and rotation are not part of this rectangle; convertFromSuperlayer() and renderAt()
    // apply them separately.
    return QRectF(QPointF(presentationValue(kOriginX), presentationValue(kOriginY)), size_);
}

QPointF Layer::position() const { return QPointF(value(kPositionX), value(kPositionY)); }

void Layer::setPosition(QPointF position, bool animated) {
    setValue(kPositionX, position.x(), animated);
    setValue(kPositionY, position.y(), animated);
}

void Layer::setZPosition(qreal z) {
    zPosition_ = z;
    setNeedsDisplay();
}

// --- what is drawn ------------------------------------------------------------------------

void Layer::setMask(const QImage& image) {
    mask_ = image;
    setNeedsDisplay();
}

void Layer::setApartPicture(QImage picture) {
    // Another format is ignored, because renderAt() checks only the size of the kept picture
    // before reusing it.
    if (picture.format() == QImage::Format_ARGB32_Premultiplied) apart_ = std::move(picture);
}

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
    // Taken before the move empties `layer`, which must not be null. The pointer stays good for as
    // long as the layer is in the tree.
    Layer* added = layer.get();
    added->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
    setNeedsDisplay();
    return added;
}

std::unique_ptr<Layer> Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return nullptr;
    auto& list = parent->sublayers_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
            // Moved out before the erase, which would otherwise destroy this layer while its own
            // method runs.
            std::unique_ptr<Layer> self = std::move(*it);
            list.erase(it);
            superlayer_ = nullptr;
            // Asked of the parent directly, since the link upwards has just been cut.
            parent->setNeedsDisplay();
            return self;
        }
    return nullptr;
}

// Undoes the drawing transform about the anchor. For a frame (10, 10, 20, 20) with scale 2 and
// anchor (0.5, 0.5), the anchor lies at (20, 20); the point (30, 20) is 10 away from it, 5 after
// unscaling, and so becomes (15, 10).
QPointF Layer::convertFromSuperlayer(QPointF point) const {
    const QRectF f = presentationFrame();
    const QPointF anchor(f.x() + anchorPoint_.x() * f.width(), f.y() + anchorPoint_.y() * f.height());
    QPointF d = point - anchor;
    const double angle = presentationValue(kRotationZ);
    if (angle != 0) {
        const double c = std::cos(-angle), s = std::sin(-angle);
        d = QPointF(c * d.x() - s * d.y(), s * d.x() + c * d.y());
    }
    const double scale = presentationValue(kScale);
    // A scale of 0 has no inverse, so the point is then left unscaled.
    if (scale != 0 && scale != 1) d /= scale;
    return d + QPointF(anchorPoint_.x() * f.width(), anchorPoint_.y() * f.height());
}

bool Layer::containsPoint(QPointF point) const { return rectContains(bounds(), convertFromSuperlayer(point)); }

Layer* Layer::hitTest(QPointF point) {
    // The model frame, without scale or rotation: a sliding layer is hit at its destination, not
    // where it is drawn. Sublayers are asked only when the point is inside this frame, so parts
    // that stick out of it are not hit.
    const QRectF f = frame();
    if (hidden_ || !rectContains(f, point)) return nullptr;
    const QPointF local = point - f.topLeft();
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// --- values ---------------------------------------------------------------------------------

Layer::Slot& Layer::slot(const QString& key) {
    // operator[] adds a null entry for a new key, filled in below. Readers go through findSlot(),
    // which adds nothing.
    std::unique_ptr<Slot>& s = values_[key];
    if (!s) s = std::make_unique<Slot>();
    return *s;
}

const Layer::Slot* Layer::findSlot(const QString& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : it->second.get();
}

// Searches by the animation's name, not by the value's key. addAnimation() keeps a name on one
// slot at a time, so the first match is the only one.
Layer::Slot* Layer::slotRunning(const QString& key) const {
    for (const auto& entry : values_)
        if (entry.second->running && entry.second->runningKey == key) return entry.second.get();
    return nullptr;
}

void Layer::stopImplicit(Slot& s) {
    // The slot is emptied before the stop, so a callback during it finds no implicit animation,
    // and the local pointer keeps the driver alive until it returns.
    if (auto running = std::move(s.implicit)) running->stopAnimation();
}

bool Layer::isPositionKey(const QString& key) {
    return key == QLatin1String(kPositionX) || key == QLatin1String(kPositionY);
}

double Layer::defaultValue(const QString& key) {
    return key == QLatin1String(kOpacity) || key == QLatin1String(kScale) ? 1.0 : 0.0;
}

double Layer::value(const QString& key) const {
    if (key == QLatin1String(kPositionX)) return value(kOriginX) + anchorPoint_.x() * size_.width();
    if (key == QLatin1String(kPositionY)) return value(kOriginY) + anchorPoint_.y() * size_.height();
    const Slot* s = findSlot(key);
    return s ? s->model : defaultValue(key);
}

void Layer::setValue(const QString& key, double value, bool animated) {
    // The inverse of value(): with width 30 and anchor 0.5, position 25 gives origin 10. The
    // present size is used, so set a new size first.
    if (key == QLatin1String(kPositionX)) return setValue(kOriginX, value - anchorPoint_.x() * size_.width(), animated);
    if (key == QLatin1String(kPositionY))
        return setValue(kOriginY, value - anchorPoint_.y() * size_.height(), animated);
    Slot& s = slot(key);
    // Read before the model changes and the old animation stops, as both affect it. A slide from 0
    // to 27 that is turned back at 13.5 then starts from 13.5 without a jump.
    const double shown = presentationValue(key);
    s.model = value;
    if (s.running) return;  // the explicit animation decides what is shown
    stopImplicit(s);
    if (animated && s.action && shown != value) {
        // presentationValue() may return this before the first step has written it.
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
    if (key == QLatin1String(kPositionX)) return presentationValue(kOriginX) + anchorPoint_.x() * size_.width();
    if (key == QLatin1String(kPositionY)) return presentationValue(kOriginY) + anchorPoint_.y() * size_.height();
    const Slot* s = findSlot(key);
    if (!s) return defaultValue(key);
    // A finished animation that stays attached without fillForwards falls through to the model
    // value.
    if (s->running && (!s->running->done || s->running->spec.fillForwards)) return s->running->value;
    // A finished implicit animation stays in the slot, so its presence alone proves nothing.
    if (s->implicit && s->implicit->isAnimating()) return s->implicitValue;
    return s->model;
}

void Layer::setImplicitAnimation(const QString& key, double duration, AnimationCurve curve) {
    if (isPositionKey(key))
        return setImplicitAnimation(key == QLatin1String(kPositionX) ? kOriginX : kOriginY, duration, curve);
    // Used from the next setValue() on; a slide already under way keeps its own duration and
    // curve.
    slot(key).action = Slot::Action{duration, curve};
}

bool Layer::isAnimating(const QString& key) const {
    if (isPositionKey(key)) return isAnimating(key == QLatin1String(kPositionX) ? kOriginX : kOriginY);
    const Slot* s = findSlot(key);
    if (!s) return false;
    return (s->implicit && s->implicit->isAnimating()) ||
           (s->running && s->running->driver && s->running->driver->isAnimating());
}

void Layer::addAnimation(const BasicAnimation& animation, const QString& key) {
    if (isPositionKey(animation.keyPath)) {
        // A move of the anchor point is a move of the origin by the same amount.
        const bool x = animation.keyPath == QLatin1String(kPositionX);
        // With width 30 and anchor 0.5 the offset is 15, so a move to position 100 is stored as
        // origin 85. animationForKey() later returns this converted form.
        const double offset = x ? anchorPoint_.x() * size_.width() : anchorPoint_.y() * size_.height();
        BasicAnimation origin = animation;
        origin.keyPath = QLatin1String(x ? kOriginX : kOriginY);
        if (origin.fromValue) *origin.fromValue -= offset;
        origin.toValue -= offset;
        return addAnimation(origin, key);
    }
    Slot& target = slot(animation.keyPath);
    // Read while the old animations are still in place, so that the new one takes over from what
    // is on screen.
    const double from = animation.fromValue.value_or(presentationValue(animation.keyPath));
    stopImplicit(target);
    // The one running for the same value, and the one under the same key for another.
    std::unique_ptr<Explicit> previous = std::move(target.running);
    std::unique_ptr<Explicit> sameKey;
    // Looked up after target.running was emptied, so one animation cannot turn up as both
    // `previous` and `sameKey`.
    if (Slot* other = slotRunning(key)) sameKey = std::move(other->running);
    for (Explicit* replaced : {previous.get(), sameKey.get()})
        if (replaced) stopQuietly(*replaced);

    // Attached before the callbacks below, so a didStop that queries the layer already sees the
    // new animation at its start value.
    target.running = std::make_unique<Explicit>();
    target.runningKey = key;
    Explicit* r = target.running.get();
    r->spec = animation;
    r->value = from;
    // The replaced animations are owned by locals here, which keeps each didStop alive while it
    // runs.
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
        // Set outright, so the value held by fillForwards is exactly the target.
        r->value = r->spec.toValue;
        // Copied, because the callback may remove this animation and with it the function being
        // called.
        const auto didStop = r->spec.didStop;
        if (didStop) didStop(true);
        // The slot is compared again before `r` is read, since didStop may have destroyed it.
        if (s->running.get() == r && r->spec.removedOnCompletion) s->running.reset();
        setNeedsDisplay();
    });
    const auto driver = r->driver;  // the layer may drop it when it ends at once
    driver->startAnimation();
}

// The pointer lasts only until that animation is removed, replaced or dropped at its end.
const BasicAnimation* Layer::animationForKey(const QString& key) const {
    const Slot* s = slotRunning(key);
    return s ? &s->running->spec : nullptr;
}

void Layer::removeAnimationForKey(const QString& key) {
    Slot* s = slotRunning(key);
    if (!s) return;
    // Detached before didStop, which may therefore attach a new animation under the same key. One
    // that had finished has already heard true.
    std::unique_ptr<Explicit> removed = std::move(s->running);
    stopQuietly(*removed);
    if (!removed->done && removed->spec.didStop) removed->spec.didStop(false);
    setNeedsDisplay();
}

// --- drawing ----------------------------------------------------------------------------------

void Layer::render(QPainter& painter) const { renderAt(painter, QPointF(0, 0)); }

void Layer::renderAt(QPainter& painter, QPointF topLeft) const {
    if (hidden_) return;
    const double opacity = presentationValue(kOpacity);
    // Sublayers vanish as well, since they are reached only through renderLayer().
    if (opacity <= 0) return;
    const double scale = presentationValue(kScale);
    const double angle = presentationValue(kRotationZ);
    const bool transformed = opacity < 1 || scale != 1 || angle != 0;
    if (!transformed && mask_.isNull()) return renderLayer(painter, topLeft);
    painter.save();
    // Multiplied in, so fades add up down the tree: 0.5 inside 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    // The anchor point in the painter's terms (y down).
    const QPointF anchor = topLeft + QPointF(anchorPoint_.x() * size_.width(), (1 - anchorPoint_.y()) * size_.height());
    painter.translate(anchor);
    // Qt turns clockwise for positive degrees with y down, while the key counts counter-clockwise
    // in radians: pi/2 becomes -90.
    if (angle != 0) painter.rotate(-angle * 180.0 / M_PI);
    if (scale != 1) painter.scale(scale, scale);
    painter.translate(-anchor);
    // With an empty size there is no picture to cut, yet the layer's own drawing and sublayers may
    // still show something.
    if (mask_.isNull() || size_.isEmpty()) {
        renderLayer(painter, topLeft);
    } else {
        // Drawn apart, then cut by the mask's alpha. Only the device pixels the
        // painter's clip lets through are drawn (a repaint of a small part,
        // such as a spinner's turn, draws a small picture); each lands on the
        // very pixel it would have in the whole picture.
        const qreal ratio = std::max<qreal>(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        QRect pixels(QPoint(0, 0), (size_ * ratio).toSize());
        // Under scale or rotation the clip does not match an upright block of the layer's pixels,
        // so the whole picture is drawn.
        if (painter.hasClipping() && scale == 1 && angle == 0) {
            const QRectF clip = painter.clipBoundingRect().intersected(QRectF(topLeft, size_));
            const QPointF from = (clip.topLeft() - topLeft) * ratio, to = (clip.bottomRight() - topLeft) * ratio;
            // Rounded outwards to full pixels; the corner is inclusive, hence the -1. At ratio 2 a
            // clip from 3.2 to 7.6 spans 6.4 to 15.2 and gives pixels 6 to 15.
            pixels &= QRect(QPoint(int(std::floor(from.x())), int(std::floor(from.y()))),
                            QPoint(int(std::ceil(to.x())) - 1, int(std::ceil(to.y())) - 1));
        }
        if (!pixels.isEmpty()) {
            // The whole layer's picture is kept for the next drawing (a
            // carousel's move draws it 60 times a second); a part's is not.
            const bool whole = pixels.size() == (size_ * ratio).toSize();
            if (whole && apart_.size() != pixels.size())
                apart_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            // Moved out rather than copied, so that painting does not have to detach from a shared
            // image. For a part, the kept picture stays untouched.
            QImage apart = whole ? std::move(apart_) : QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            apart.setDevicePixelRatio(ratio);
            apart.fill(Qt::transparent);
            {
                // Scoped so that this painter has ended before the picture is drawn and handed
                // back.
                QPainter p(&apart);
                p.setRenderHints(painter.renderHints());
                p.translate(-QPointF(pixels.topLeft()) / ratio);
                renderLayer(p, QPointF(0, 0));
                // Keeps what is already drawn in proportion to the mask's alpha. The mask is laid
                // over the full size, even for a part, so that its scaling stays the same.
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                drawImage(p, mask_, QRectF(QPointF(0, 0), size_));
            }
            painter.drawImage(QRectF(topLeft + QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio),
                              apart);
            if (whole) apart_ = std::move(apart);
        }
    }
    painter.restore();
}

void Layer::renderLayer(QPainter& painter, QPointF topLeft) const {
    const QRectF area(topLeft, size_);
    std::optional<ClipScope> clip;
    // Held until the method returns, so the clip also covers the sublayers.
    if (masksToBounds_) clip.emplace(painter, roundedRectPath(area, cornerRadius_));
    drawImage(painter, contents_, area);
    // Keeps pen, font or transform changes made by drawInContext() away from the sublayers.
    painter.save();
    painter.translate(topLeft);
    drawInContext(painter);
    painter.restore();
    std::vector<const Layer*> order;
    order.reserve(sublayers_.size());
    for (const auto& sub : sublayers_) order.push_back(sub.get());
    // Sorts a list of pointers and leaves sublayers_ alone. Z positions 0, 1, 0 draw as first,
    // third, second.
    std::stable_sort(order.begin(), order.end(),
                     [](const Layer* a, const Layer* b) { return a->zPosition_ < b->zPosition_; });
    for (const Layer* sub : order)
        sub->renderAt(painter, topLeft + qtRectFromMac(sub->presentationFrame(), size_.height(), false).topLeft());
}

// --- text layer -------------------------------------------------------------------------------

void TextLayer::setString(const QString& text) {
    string_ = text;
    setNeedsDisplay();
}

void TextLayer::setFontSize(qreal size) {
    fontSize_ = size;
    setNeedsDisplay();
}

void TextLayer::setForegroundColor(const QColor& color) {
    color_ = color;
    setNeedsDisplay();
}

void TextLayer::setCentred(bool centred) {
    centred_ = centred;
    setNeedsDisplay();
}

namespace {
// Shared by measuring and drawing, so the text is shortened with the same font it is drawn in.
QFont textLayerFont(qreal size) { return look::font(size); }
}  // namespace

QString TextLayer::displayedString() const {
    return QFontMetricsF(textLayerFont(fontSize_)).elidedText(string_, Qt::ElideRight, bounds().width());
}

void TextLayer::drawInContext(QPainter& painter) const {
    if (string_.isEmpty()) return;
    painter.save();
    painter.setFont(textLayerFont(fontSize_));
    painter.setPen(color_);
    // The bounds start at (0, 0), as does the painter here, so they need no flipping.
    painter.drawText(bounds(), (centred_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop, displayedString());
    painter.restore();
}

// Requests are not merged: one setFrame() can run the handler several times, so the handler should
// be cheap.
void Layer::setNeedsDisplay() {
    if (display_) display_();
    if (superlayer_) superlayer_->setNeedsDisplay();
}

}  // namespace vb::ui
