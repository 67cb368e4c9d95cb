#pragma once
// QxSectorLayer: the drawing of the panel gauge, a half dial.
//
// A grey ring segment from startAngle to endAngle, a coloured segment that
// grows over it from endAngle (the left end) as progress rises, and a needle
// image turned to point at the progress: the left end at 0, straight up at
// 0.5, the right end at 1. The dial's centre is the middle of the layer's
// bottom edge; its radius is min(height, width / 2), the ring's inner radius
// half of that.
//
// `progress` is a value of the layer (vb::ui::Layer): the model value; what
// is drawn is the presented value, which follows a change of progress through
// an implicit animation (ease-out, 0.2 s) unless an explicit animation of
// "progress" is attached (addAnimation), which then governs what is shown.
// The owner renders the layer and is told through the display handler when to
// redraw.

#include "qxuicommon_export.h"

#include "platform/ui/layer.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <memory>

class QPainter;

// A basic animation of the layer's "progress" (its key path is not read).
using QxProgressAnimation = vb::ui::BasicAnimation;

class QXUICOMMON_EXPORT QxSectorLayer : public vb::ui::Layer {
public:
    static constexpr double kDefaultStartAngle = 0.5235987755982988;  // pi / 6
    static constexpr double kDefaultEndAngle = 2.6179938779914944;    // 5 pi / 6
    static constexpr double kImplicitDuration = 0.2;

    QxSectorLayer();
    // initWithLayer: copies the six drawing properties of another sector layer
    // (not its frame, animations or handler).
    explicit QxSectorLayer(const QxSectorLayer& other);
    QxSectorLayer& operator=(const QxSectorLayer&) = delete;

    // --- drawing properties ------------------------------------------------------
    double startAngle() const { return startAngle_; }
    void setStartAngle(double radians);
    double endAngle() const { return endAngle_; }
    void setEndAngle(double radians);
    double progress() const { return value(kProgress); }
    // The model value; animates what is shown unless an explicit animation of
    // "progress" is attached.
    void setProgress(double progress);
    QColor bgColor() const { return bgColor_; }
    void setBgColor(const QColor& color);
    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);
    // The needle; the layer keeps its own copy. Defaults to the bundle image
    // "panel_point" (loaded once per process).
    QImage imgRef() const { return imgRef_; }
    void setImgRef(const QImage& image);

    // --- animation ---------------------------------------------------------------
    // Attaches an animation of "progress" under `key`, replacing (and stopping)
    // the one attached before. animationForKey and removeAnimationForKey are
    // the layer's.
    void addAnimation(const QxProgressAnimation& animation, const QString& key);
    // The progress drawn now.
    double presentationProgress() const { return presentationValue(kProgress); }
    // A copy of the layer as it is shown now (initWithLayer with the presented progress).
    std::unique_ptr<QxSectorLayer> presentationLayer() const;

    // --- drawing -----------------------------------------------------------------
    // Draws the layer as shown now into a painter whose origin is the layer's
    // top-left corner (Qt's coordinates, y down).
    void drawInContext(QPainter& painter) const override;
    // One ring segment from `startAngle` to endAngle() (radians), filled with `color`.
    void drawWithStartAngle(double startAngle, double radius, const QColor& color, QPainter& painter) const;

private:
    static constexpr const char* kProgress = "progress";
    void draw(QPainter& painter, double progress) const;

    double startAngle_ = kDefaultStartAngle;
    double endAngle_ = kDefaultEndAngle;
    QColor bgColor_ = Qt::white;
    QColor fillColor_ = Qt::black;
    QImage imgRef_;
};
