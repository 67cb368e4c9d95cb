#pragma once
// The two-way switch: two pictures, the chosen one large and in colour in the
// middle, the other small and grey at a side (index 1 at the left, index 0 at
// the right). A click on the other picture swaps them in a one-second
// animation in which both move, grow or shrink and gain or lose colour
// together; the delegate hears of the change before and after.
//
//   auto* sw = new QxSwitchoverView(QRectF(0, 0, 400, 200), page);
//   sw->setDelegate(this);       // supplies the pictures
//   sw->setUpDefault();          // index 0 chosen
//
// The animation steps on the main thread by the kit's clock (tests step it
// with a ManualClock); the grey comes from our own desaturation.

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "platform/ui/animation.h"
#include "platform/ui/view.h"

class QxSwitchoverView;
class QxSwitchAnimation;

class QxSwitchoverViewDelegate {
public:
    virtual ~QxSwitchoverViewDelegate() = default;
    virtual QImage switchoverImage(QxSwitchoverView* view, std::uint64_t index) = 0;
    virtual void switchoverSeletedWillChange(QxSwitchoverView* view, std::uint64_t index) { (void)view, (void)index; }
    virtual void switchoverSeletedDidChanged(QxSwitchoverView* view, std::uint64_t index) { (void)view, (void)index; }
};

class QxSwitchAnimationDelegate {
public:
    virtual ~QxSwitchAnimationDelegate() = default;
    virtual void animationProgressChanged(QxSwitchAnimation* animation, float value) = 0;
    // The value of the linear progress p (0..1).
    virtual float animationValueForProgress(QxSwitchAnimation* animation, float progress) = 0;
    virtual void animationDidEnd(QxSwitchAnimation* animation) = 0;
};

// A picture of the switch: its image drawn to fill the frame at a saturation.
class QxSwitchPicture : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxSwitchPicture(const QRectF& frame, QWidget* parent = nullptr);
    void setImage(const QImage& image);
    QImage image() const { return image_; }
    // 1 full colour, 0 grey.
    void setSaturation(float saturation);
    float saturation() const { return saturation_; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_, shown_;
    float saturation_ = 1, shownSaturation_ = -1;
};

// `image` with its saturation scaled: 1 keeps it, 0 leaves the luminance alone.
QImage qxSaturatedImage(const QImage& image, float saturation);

class QxSwitchAnimation : public vb::ui::Animation {
public:
    explicit QxSwitchAnimation(double duration);
    void setDelegate(QxSwitchAnimationDelegate* delegate) { delegate_ = delegate; }
    QxSwitchAnimationDelegate* delegate() const { return delegate_; }

protected:
    void apply(double progress) override;
    void didFinish(bool finished) override;

private:
    QxSwitchAnimationDelegate* delegate_ = nullptr;
};

class QxSwitchoverView : public vb::ui::View, public QxSwitchAnimationDelegate {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 148, kHeight = 176, kSideScale = 0.7, kSideCentre = 51.8;

    explicit QxSwitchoverView(const QRectF& frame = QRectF(0, 0, 400, 200), QWidget* parent = nullptr);
    ~QxSwitchoverView() override;

    // Builds the two pictures from the delegate's images; index 0 chosen.
    void setUpDefault();
    // As loading from an interface file ends: set-up and clicks taken.
    void awakeFromNib();

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    QxSwitchoverViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxSwitchoverViewDelegate* delegate) { delegate_ = delegate; }

    QxSwitchPicture* viewA() const { return viewA_; }
    QxSwitchPicture* viewB() const { return viewB_; }
    // 0 when viewA is chosen (or being chosen), else 1.
    std::uint64_t selectedIndex() const { return viewShow_ == viewA_ ? 0 : 1; }
    bool isAnimating() const;

    void startAnimation();
    void stopAnimation();

    // The timing curve: p + 0.06 × (1 − 0.8 p), capped at 1.
    static float valueForProgress(float progress);

    void mouseDown(vb::ui::Event& event) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void mouseMoved(const vb::ui::Event& event) override;
    void updateTrackingAreas() override;

    // QxSwitchAnimationDelegate
    void animationProgressChanged(QxSwitchAnimation* animation, float value) override;
    float animationValueForProgress(QxSwitchAnimation* animation, float progress) override;
    void animationDidEnd(QxSwitchAnimation* animation) override;

private:
    QxSwitchPicture* pictureAt(QPointF point) const;

    QPointer<QxSwitchPicture> viewA_, viewB_, viewShow_;
    std::shared_ptr<QxSwitchAnimation> animation_;
    qreal startCenterA_ = 0, startCenterB_ = 0;
    bool enabled_ = false;
    QxSwitchoverViewDelegate* delegate_ = nullptr;
};
