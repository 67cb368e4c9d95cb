#pragma once
// Layer: a part of a view that draws itself and moves on the kit's clock, in
// the manner of a Core Animation layer. The view owns the root layer, tells it
// how to ask for a redraw and renders it from drawRect().
//
//   root.setDisplayHandler([this] { update(); });
//   auto* knob = root.addSublayer(std::make_unique<vb::ui::Layer>());
//   knob->setFrame({0, 0, 30, 20});
//   knob->setContents(image);
//   knob->setImplicitAnimation(vb::ui::Layer::kOriginX, 0.25, vb::ui::AnimationCurve::EaseInOut);
//   knob->setValue(vb::ui::Layer::kOriginX, 27);      // slides there in 0.25 s
//   ...
//   void drawRect(QPainter& p, const QRectF&) override { root.render(p); }
//
// Geometry: a frame is in the superlayer's coordinates, Mac style (origin at
// the bottom-left, y up); bounds are (0, 0, frame size). Drawing runs in Qt's
// coordinates: render() and drawInContext() get a painter whose origin is the
// layer's top-left corner, y down.
//
// Values: the numbers that animate are kept by key, the frame's origin
// (kOriginX, kOriginY) and any a derived layer keeps (value/setValue). Each has
// a model value, which changes at once, and a presented value, which is drawn:
// - with an implicit animation declared for its key, setting a value moves
//   the presented value from what is shown to the new one (unless set with
//   animated false); without one the presented value is the model value;
// - an explicit animation of the key (addAnimation) decides the presented
//   value while it is attached; setting the model value then changes nothing
//   that is shown. A layer holds one explicit animation per key path and one
//   per key: adding another for the same key path or under the same key
//   replaces the one there.
// Time comes from platform/dispatch's current clock, as for the kit's other
// animations, so tests step layers with a ManualClock.
//
// A change of what a layer shows goes to its display handler and on up to its
// superlayer's. Layers are not thread-safe: use them on the main thread.

#include "platform_ui_export.h"

#include "platform/ui/animation.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace vb::ui {

// An animation of one value of a layer.
struct PLATFORM_UI_EXPORT BasicAnimation {
    QString keyPath;
    std::optional<double> fromValue;  // none: the value shown when it is added
    double toValue = 0;
    double duration = 0.25;  // seconds
    AnimationCurve timing = AnimationCurve::Linear;
    bool removedOnCompletion = true;
    bool fillForwards = false;  // keep showing toValue once finished (until removed)
    // false when it was replaced or removed before its end.
    std::function<void(bool finished)> didStop;
};

class PLATFORM_UI_EXPORT Layer {
public:
    static constexpr const char* kOriginX = "origin.x";
    static constexpr const char* kOriginY = "origin.y";
    // The anchor point's place in the superlayer: the frame's origin plus the
    // anchor point times the size. Set or animated, they move the origin.
    static constexpr const char* kPositionX = "position.x";
    static constexpr const char* kPositionY = "position.y";
    // Drawn with: opacity (1 until set), a scale and a rotation (radians,
    // counter-clockwise as seen on screen) about the anchor point.
    static constexpr const char* kOpacity = "opacity";
    static constexpr const char* kScale = "transform.scale";
    static constexpr const char* kRotationZ = "transform.rotation.z";

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // --- geometry ---------------------------------------------------------------------
    QRectF frame() const;
    // The origin is set through setValue (so it animates where declared).
    void setFrame(const QRectF& frame, bool animated = true);
    QRectF bounds() const { return QRectF(QPointF(0, 0), size_); }
    // Takes the size of `bounds`; the frame's origin stays.
    void setBounds(const QRectF& bounds);
    // The frame as drawn now.
    QRectF presentationFrame() const;
    // The point of the bounds, as a fraction of the size (y up), that the
    // position names and that scale and rotation keep in place; (0.5, 0.5)
    // until set. Changing it keeps the frame where it is.
    QPointF anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(QPointF anchor) { anchorPoint_ = anchor; }
    QPointF position() const;
    void setPosition(QPointF position, bool animated = true);
    // Sublayers are drawn and hit in the order of their z position, the
    // order they were added among equal ones.
    qreal zPosition() const { return zPosition_; }
    void setZPosition(qreal z);
    qreal contentsScale() const { return contentsScale_; }
    void setContentsScale(qreal scale) { contentsScale_ = scale; }

    // --- what is drawn ----------------------------------------------------------------
    // A hidden layer draws nothing, nor do its sublayers, and is not hit.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Drawn scaled to the bounds, under the layer's own drawing (null: nothing).
    QImage contents() const { return contents_; }
    void setContents(const QImage& image);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    // Clips contents, drawing and sublayers to the bounds rounded by the corner radius.
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // Drawn only where this image (scaled to the bounds) is opaque, by its
    // alpha; null: no mask.
    QImage mask() const { return mask_; }
    void setMask(const QImage& image);
    // A masked layer is drawn apart, in a picture of the device pixels to
    // draw, and then cut by the mask. The picture of the whole layer is kept
    // for its next drawing; one given here (premultiplied ARGB, held nowhere
    // else) is taken as that picture: written ahead on another thread, it
    // spares the first drawing the first writes to fresh memory. Its pixels
    // are cleared before each drawing.
    void setApartPicture(QImage picture);

    // --- the tree ---------------------------------------------------------------------
    // Takes the layer; later ones are drawn over earlier ones.
    Layer* addSublayer(std::unique_ptr<Layer> layer);
    const std::vector<std::unique_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    // Takes the layer out of its superlayer and hands it back (null when it
    // has none).
    std::unique_ptr<Layer> removeFromSuperlayer();
    // Whether `point` (the superlayer's coordinates) lies in the bounds as
    // drawn now: scale and rotation about the anchor point respected.
    bool containsPoint(QPointF point) const;
    // A point of the superlayer in this layer's own coordinates (y up),
    // through its presented place, scale and rotation.
    QPointF convertFromSuperlayer(QPointF point) const;
    // The deepest visible layer whose frame contains `point` (the superlayer's
    // coordinates; minimum edges in, maximum edges out), this one or none.
    Layer* hitTest(QPointF point);

    // --- values -----------------------------------------------------------------------
    // The model value (0 until set).
    double value(const QString& key) const;
    void setValue(const QString& key, double value, bool animated = true);
    double presentationValue(const QString& key) const;
    // The animation a change of the key's value runs from then on.
    void setImplicitAnimation(const QString& key, double duration, AnimationCurve curve);
    // An implicit or explicit animation of the key is under way.
    bool isAnimating(const QString& key) const;
    void addAnimation(const BasicAnimation& animation, const QString& key);
    const BasicAnimation* animationForKey(const QString& key) const;
    // Removes it; its didStop hears false unless it had finished.
    void removeAnimationForKey(const QString& key);

    // --- drawing ----------------------------------------------------------------------
    // Draws the layer and its sublayers as shown now.
    void render(QPainter& painter) const;
    // The layer's own drawing, over its contents; nothing by default.
    virtual void drawInContext(QPainter& painter) const { (void)painter; }
    void setNeedsDisplay();
    void setDisplayHandler(std::function<void()> handler) { display_ = std::move(handler); }

protected:
    // After the layer's size was set: place the sublayers.
    virtual void layoutSublayers() {}

private:
    struct Explicit;
    struct Slot;
    void renderAt(QPainter& painter, QPointF topLeft) const;
    Slot& slot(const QString& key);
    const Slot* findSlot(const QString& key) const;
    // The slot whose explicit animation is under `key`.
    Slot* slotRunning(const QString& key) const;
    void stopImplicit(Slot& s);

    static bool isPositionKey(const QString& key);
    static double defaultValue(const QString& key);
    void renderLayer(QPainter& painter, QPointF topLeft) const;

    QSizeF size_{0, 0};
    QPointF anchorPoint_{0.5, 0.5};
    qreal zPosition_ = 0;
    QImage mask_;
    mutable QImage apart_;  // the whole layer drawn apart (see setApartPicture)
    qreal contentsScale_ = 1.0;
    bool hidden_ = false;
    QImage contents_;
    qreal cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::vector<std::unique_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    // Every value by key.
    std::map<QString, std::unique_ptr<Slot>> values_;
    std::function<void()> display_;
};

// A layer that draws one line of text in its bounds: centred or left,
// truncated at the end with an ellipsis when it does not fit.
class PLATFORM_UI_EXPORT TextLayer : public Layer {
public:
    QString string() const { return string_; }
    void setString(const QString& text);
    qreal fontSize() const { return fontSize_; }
    void setFontSize(qreal size);
    QColor foregroundColor() const { return color_; }
    void setForegroundColor(const QColor& color);
    bool isCentred() const { return centred_; }
    void setCentred(bool centred);
    // The text as drawn in the bounds.
    QString displayedString() const;
    void drawInContext(QPainter& painter) const override;

private:
    QString string_;
    qreal fontSize_ = 12;
    QColor color_ = Qt::black;
    bool centred_ = false;
};

}  // namespace vb::ui
