#pragma once
// The layers of the home page's scan and clean animation.
//
// QxAnimationLayer is the circular picture's container: its content (the
// sweep and the bar) is masked by "mainAnimationBgMask". QxScanLayer turns a
// radar sweep about the picture's centre, one clockwise turn per 1.5 s, with a
// bright copy of the background showing exactly under it; QxCleanLayer moves a
// bright bar from left to right across the picture every 2 s. Each part layer
// keeps its frame (Mac coordinates), anchor point, contents and the animated
// values ("transform.rotation" in radians, counter-clockwise positive; the
// frame's origin) as a vb::ui::Layer; the parent draws the parts, applying the
// rotation about the anchor and the masks, since the kit's layers neither turn
// nor mask.
//
// The movements are repeating animations on the dispatch clock, so a test
// steps them with a ManualClock. Main thread only.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/dispatch/clock.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"

// The main bundle's image `name` for the animation (2 pixels per point).
QImage qxAnimationImage(const QString& name);
// Draws `image` (of the device's scale) at (0, 0) of the painter, only within
// `work` (points), in bands of rows: the painter hands a larger picture to
// other threads, which costs more than it saves on pictures of this size.
void qxDrawImageInBands(QPainter& painter, const QImage& image, const QRectF& work);

// A part of a layer: a vb::ui::Layer with an anchor point (unit coordinates of
// its bounds) about which "transform.rotation" turns it.
class QxPartLayer : public vb::ui::Layer {
public:
    static constexpr const char* kRotation = "transform.rotation";
    QPointF anchorPoint() const { return anchor_; }
    void setAnchorPoint(QPointF anchor) { anchor_ = anchor; }
    // The anchor in the superlayer's Mac coordinates, as shown now.
    QPointF position() const;
    double rotation() const { return presentationValue(kRotation); }

private:
    QPointF anchor_{0.5, 0.5};
};

// The common form of the sweep and the bar: a dimmed background (opacity
// 0.5), the bright background masked by `maskLayer`, and the moving image.
class QxMovingPartLayer : public vb::ui::Layer {
public:
    ~QxMovingPartLayer() override;
    QxPartLayer* animationLayer() const { return animationLayer_.get(); }
    QxPartLayer* maskLayer() const { return maskLayer_.get(); }
    vb::ui::Layer* hightLightLayer() const { return hightLightLayer_.get(); }
    vb::ui::Layer* backgroundLayer() const { return background_.get(); }
    bool isRunning() const { return running_ && running_->isAnimating(); }

    virtual void animationStart() = 0;
    void animationStop();

    // The area the moving image covers as shown now (Qt coordinates of this
    // layer, a little wider for the smoothing); empty while it is hidden.
    QRectF movingArea() const;
    // While a step of the animation asks for display: the only area that
    // step changed (where the moving image was drawn last and where it is
    // now). Otherwise nothing: any other change may touch everything.
    std::optional<QRectF> changedArea() const { return changed_; }

    // Draws only within the painter's clip when it has one.
    void drawInContext(QPainter& painter) const override;
    // Writes this layer's picture within `work` (points) into `out` (device
    // pixels at `scale`, this layer's size, made when it has another): the
    // dimmed background, the bright one where the moving image covers it
    // and the moving image, all times the alpha of `mask` when there is one
    // (of the same size). The mask layer shares the moving image's contents,
    // frame and turn, so the moving image is turned once for both.
    void compose(QImage& out, const QImage* mask, const QRectF& work, qreal scale) const;

protected:
    QxMovingPartLayer(const QString& background, const QString& highlight, const QString& moving);
    // Runs `setter` with the phase 0..1 of every `period` seconds until stopped.
    void run(double period, std::function<void(double)> setter);

    std::unique_ptr<vb::ui::Layer> background_, hightLightLayer_;
    std::unique_ptr<QxPartLayer> animationLayer_, maskLayer_;

private:
    std::shared_ptr<vb::ui::RepeatingAnimation> running_;
    // The moving parts follow every step of the animation, but the picture is
    // drawn again at most every kFrameSpacing: drawing is what costs.
    static constexpr std::chrono::milliseconds kFrameSpacing{50};
    vb::Clock::TimePoint lastFrame_{};
    bool holdDisplay_ = false;
    // The part of the moving image that is drawn (unit coordinates of its
    // bounds, from its alpha), movingArea() at the last step drawn, and the
    // area of the step asking for display now.
    QRectF drawnPart_{0, 0, 1, 1};
    QRectF shownArea_;
    std::optional<QRectF> changed_;
    // The dimmed and the bright background and the moving image as drawn at
    // the device's scale, made once; the moving image turned and placed as
    // shown, and this layer's picture, kept between frames (device pixels).
    void prepare(qreal scale) const;
    mutable QImage dimmedCache_, brightCache_, partCache_;
    mutable QImage movingBuffer_, composed_;
};

class QxScanLayer : public QxMovingPartLayer {
public:
    static constexpr double kPeriod = 1.5;
    QxScanLayer();
    // One clockwise turn (0 to -2π) per period, forever.
    void animationStart() override;
};

class QxCleanLayer : public QxMovingPartLayer {
public:
    static constexpr double kPeriod = 2.0;
    static constexpr double kDistance = 600;
    QxCleanLayer();
    // The bar from its place to 600 points right of it per period, forever.
    void animationStart() override;
    // The bar's resting x.
    double restingX() const { return restingX_; }

private:
    double restingX_ = 0;
};

class QxAnimationLayer : public vb::ui::Layer {
public:
    QxAnimationLayer();
    ~QxAnimationLayer() override;

    vb::ui::Layer* maskLayer() const { return maskLayer_.get(); }
    vb::ui::Layer* contentLayer() const { return contentLayer_.get(); }
    QxScanLayer* scanLayer() const { return scanLayer_; }
    QxCleanLayer* cleanLayer() const { return cleanLayer_; }

    void startScanAnimation();
    void startCleanAnimation();
    void stopAnimation();

    // While a step of the running animation asks for display: the only area
    // it changed (Qt coordinates of this layer); otherwise nothing.
    std::optional<QRectF> changedArea() const;

    // The content, masked; only within the painter's clip when it has one.
    void drawInContext(QPainter& painter) const override;

private:
    std::unique_ptr<vb::ui::Layer> maskLayer_, contentLayer_;
    QxScanLayer* scanLayer_ = nullptr;
    QxCleanLayer* cleanLayer_ = nullptr;
    // The masked content and the mask at the device's scale, kept between frames.
    mutable QImage content_, mask_;
};
