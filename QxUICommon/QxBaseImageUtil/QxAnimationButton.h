#pragma once
// QxAnimationButton: a button that drops in from one height above while
// turning upright about its horizontal axis (0.5 s) whenever it is unhidden,
// moved to a window or moved to a superview.
//
//   auto* go = new QxAnimationButton({100, 20, 90, 30}, page);   // animates when the page shows
//   go->setHidden(true);
//   ...
//   go->setHidden(false);                                        // and again here
//
// The animation changes only how the button is drawn, never its frame. A show
// while an animation runs starts no second one. Time comes from the
// platform clock, so tests step it.

#include "qxuicommon_export.h"

#include "QxController/QxButtonBase.h"

#include <memory>

namespace vb::ui {
class ValueAnimation;
}

class QXUICOMMON_EXPORT QxAnimationButton : public QxButtonBase {
    Q_OBJECT
public:
    static constexpr const char* kAnimationKey = "animation";
    static constexpr double kDuration = 0.5;

    explicit QxAnimationButton(const QRectF& frame = QRectF(0, 0, 80, 24), QWidget* parent = nullptr);
    ~QxAnimationButton() override;

    // Starts the entrance animation unless one is running.
    void showAnimation();
    bool isAnimating() const;
    // The running animation's time fraction, 1 when none runs.
    double animationProgress() const;
    // The drawing offsets at the time fraction t (0..1): the drop above the
    // frame (points) and the turn about the horizontal axis (radians).
    static double dropAt(double t, double height) { return height * (1 - t); }
    static double rotationAt(double t);

    void setVisible(bool visible) override;

protected:
    void viewDidMoveToWindow() override;
    bool event(QEvent* event) override;

private:
    void animationDidStop();

    std::shared_ptr<vb::ui::ValueAnimation> animation_;
    double phase_ = 1;
};
