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
// The layer works like a Core Animation layer: `progress` is the model value;
// what is drawn is the presented value, which follows a change of progress
// through an implicit animation (ease-out, 0.2 s) unless an explicit animation
// of "progress" is attached (addAnimation), which then governs what is shown.
// The owner draws the layer with drawInContext() and is told through the
// display handler when to redraw.

#include "qxuicommon_export.h"

#include "platform/ui/animation.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

// A basic animation of the layer's "progress".
struct QXUICOMMON_EXPORT QxProgressAnimation {
    std::optional<double> fromValue;   // none: the value shown when it is added
    double toValue = 0;
    double duration = 0.25;            // seconds
    vb::ui::AnimationCurve timing = vb::ui::AnimationCurve::Linear;
    bool removedOnCompletion = true;
    bool fillForwards = false;         // keep showing toValue once finished (until removed)
    // animationDidStop:finished: — false when it was replaced or removed before its end.
    std::function<void(bool finished)> didStop;
};

class QXUICOMMON_EXPORT QxSectorLayer {
public:
    static constexpr double kDefaultStartAngle = 0.5235987755982988;   // pi / 6
    static constexpr double kDefaultEndAngle = 2.6179938779914944;     // 5 pi / 6
    static constexpr double kImplicitDuration = 0.2;

    QxSectorLayer();
    // initWithLayer: copies the six drawing properties of another sector layer
    // (not its frame, animations or handler).
    explicit QxSectorLayer(const QxSectorLayer& other);
    ~QxSectorLayer();
    QxSectorLayer& operator=(const QxSectorLayer&) = delete;

    // --- geometry ------------------------------------------------------------
    void setFrame(const QRectF& frame);
    QRectF frame() const { return frame_; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), frame_.size()); }
    void setContentsScale(qreal scale) { contentsScale_ = scale; }
    qreal contentsScale() const { return contentsScale_; }

    // --- drawing properties ------------------------------------------------------
    double startAngle() const { return startAngle_; }
    void setStartAngle(double radians);
    double endAngle() const { return endAngle_; }
    void setEndAngle(double radians);
    double progress() const { return progress_; }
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
    // one under the same key.
    void addAnimation(const QxProgressAnimation& animation, const QString& key);
    const QxProgressAnimation* animationForKey(const QString& key) const;
    void removeAnimationForKey(const QString& key);
    // The progress drawn now.
    double presentationProgress() const;
    // A copy of the layer as it is shown now (initWithLayer with the presented progress).
    std::unique_ptr<QxSectorLayer> presentationLayer() const;

    // --- drawing -----------------------------------------------------------------
    // Draws the layer as shown now into a painter whose origin is the layer's
    // top-left corner (Qt's coordinates, y down).
    void drawInContext(QPainter& painter) const;
    // One ring segment from `startAngle` to endAngle() (radians), filled with `color`.
    void drawWithStartAngle(double startAngle, double radius, const QColor& color, QPainter& painter) const;

    void setDisplayHandler(std::function<void()> handler) { display_ = std::move(handler); }

private:
    struct Running;
    void draw(QPainter& painter, double progress) const;
    void needsDisplay();
    void stopImplicit();

    QRectF frame_;
    qreal contentsScale_ = 1.0;
    double startAngle_ = kDefaultStartAngle;
    double endAngle_ = kDefaultEndAngle;
    double progress_ = 0;
    QColor bgColor_ = Qt::white;
    QColor fillColor_ = Qt::black;
    QImage imgRef_;
    // The explicit animation of "progress" and its key.
    QString runningKey_;
    std::unique_ptr<Running> running_;
    // The implicit one.
    std::shared_ptr<vb::ui::ValueAnimation> implicit_;
    double implicitValue_ = 0;
    std::function<void()> display_;
};
