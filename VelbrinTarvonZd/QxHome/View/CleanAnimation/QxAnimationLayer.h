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
#include <chrono>
#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"

// The main bundle's image `name` for the animation (2 pixels per point).
QImage qxAnimationImage(const QString& name);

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

    void drawInContext(QPainter& painter) const override;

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
    // The bright background and its mask, kept between frames (device pixels).
    mutable QImage brightBuffer_, maskBuffer_;
    // The dimmed and the bright background as drawn at the device's scale.
    mutable QImage dimmedCache_, brightCache_, partCache_;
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

    // The content, masked.
    void drawInContext(QPainter& painter) const override;

private:
    std::unique_ptr<vb::ui::Layer> maskLayer_, contentLayer_;
    QxScanLayer* scanLayer_ = nullptr;
    QxCleanLayer* cleanLayer_ = nullptr;
    // The masked content and the mask at the device's scale, kept between frames.
    mutable QImage content_, mask_;
};
