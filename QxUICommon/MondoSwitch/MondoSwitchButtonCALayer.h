#pragma once
// The switch's knob: an image strip wider than the switch that rests at one of
// two positions and follows the pointer while dragged.
//
// Coordinates are the switch's own (origin bottom-left, y up); the knob layer
// covers the switch's bounds and its strip, a sublayer showing the image,
// starts at x 0 with the width W x 94 / 57. State YES rests the strip at its
// left position (x = W - strip width), NO at x 0.
//
// The strip's frame changes at once; what is drawn follows it through an
// implicit animation of 0.25 s (none inside setOn(on, false) or while
// dragging). The owner renders the knob and is told through the display
// handler when to redraw.

#include "qxuicommon_export.h"

#include "platform/ui/layer.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

class QXUICOMMON_EXPORT MondoSwitchButtonCALayer : public vb::ui::Layer {
public:
    // Event states.
    enum : int { kEventIdle = 2, kEventPressedOutside = 4, kEventPressedOnStrip = 8, kEventDragging = 16 };
    // The strip may be dragged between these x positions.
    static constexpr double kDragMinX = -33;
    static constexpr double kDragMaxX = 0;
    // Duration of the implicit animation of the strip.
    static constexpr double kImplicitAnimationDuration = 0.25;

    // enable YES, bounds 20 x 20, corner radius 5, event state idle, no strip yet.
    MondoSwitchButtonCALayer();

    // Loads the images "switch" and "switch_diseable" of the library's bundle
    // and builds the strip at (0, 0, W x 94 / 57, H) with the normal image.
    void createImage();

    bool isOn() const { return on_; }
    // Stores a changed value and settles (animated).
    void setOn(bool on);
    // Without animation when `animated` is false.
    void setOn(bool on, bool animated);

    bool enable() const { return enable_; }
    // Shows the normal image when enabled, the disabled one when not.
    void setEnable(bool enable);

    // While NO the strip shows the bundle image; while YES it shows none.
    bool isBorder() const { return isBorder_; }
    void setIsBorder(bool border);

    // Pointer, in the switch's coordinates. A hidden knob (setHidden) is not
    // drawn and does not move.
    void mouseDown(QPointF point);
    void mouseDragged(QPointF point);
    // Settles and shows the normal image.
    void mouseUp();
    // After a drag: YES when the strip's centre lies left of the knob's
    // centre; otherwise YES when the strip rests at x 0 (so a click toggles).
    // Places the strip at its rest position for the new state.
    void switchSide();

    int eventState() const { return eventState_; }
    QPointF pressPoint() const { return pressPoint_; }
    QRectF stripFrame() const { return strip_->frame(); }
    QRectF presentedStripFrame() const { return strip_->presentationFrame(); }
    // The strip is sliding.
    bool isAnimating() const { return strip_->isAnimating(kOriginX); }
    using vb::ui::Layer::isAnimating;
    // What the strip shows (null: nothing).
    QImage stripContents() const { return strip_->contents(); }
    QImage normalImage() const { return normal_; }
    QImage disabledImage() const { return disabled_; }

protected:
    // The knob follows the switch's bounds (setBounds); the strip keeps its
    // width and takes the new height.
    void layoutSublayers() override;

private:
    void moveStrip(double x, bool animated);
    void updateContents();

    vb::ui::Layer* strip_;
    bool on_ = false;
    bool enable_ = true;
    bool isBorder_ = false;
    bool animates_ = true;
    int eventState_ = kEventIdle;
    QPointF pressPoint_;
    QImage normal_, disabled_;
};
