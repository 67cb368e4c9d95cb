#pragma once
// QxBaseWindow: the borderless, transparent window the monitor's floating
// windows are made of. It tells its delegate when the pointer enters and
// leaves it, can be dragged by its background without ever covering the
// menu-bar strip, and plays a pop-up animation (a snapshot of its content
// grows from a point to 1.25, shrinks to 0.8 and settles at 1.0, about its
// top edge).
//
//   auto* pop = new QxBaseWindow({100, 100, 300, 200});
//   pop->awakeFromNib();
//   pop->setBaseWindowDelegate(controller);     // wndMouseEntered, ..., animationStop
//   pop->setCanDrag(true);
//   pop->animationsWindow();                    // shows it with the pop-up
//
// Mouse handling: mouseDown/mouseDragged/mouseUp/rightMouseUp get the
// events the content view's subviews leave alone; tests call them with
// synthetic events. Main thread only.

#include "platform/ui/event.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <memory>

namespace vb::ui {
class Animation;
class Layer;
}  // namespace vb::ui

// Every call is optional: the defaults do nothing.
class QxBaseWindowDelegate {
public:
    virtual ~QxBaseWindowDelegate() = default;
    virtual void wndMouseEntered(const vb::ui::Event& event) { (void)event; }
    virtual void wndMouseExited(const vb::ui::Event& event) { (void)event; }
    virtual void animationStop() {}
};

class QxBaseWindow : public vb::ui::Window {
    Q_OBJECT
public:
    // Borderless whatever style is asked, not opaque.
    explicit QxBaseWindow(const QRectF& contentRect = QRectF(0, 0, 200, 100),
                          unsigned styleMask = vb::ui::BorderlessWindowMask, QWidget* parent = nullptr);
    ~QxBaseWindow() override;

    // As loaded from an interface file: clear background and a tracking
    // rectangle over the content view for enter and exit.
    virtual void awakeFromNib();

    QxBaseWindowDelegate* baseWindowDelegate() const { return delegate_; }
    void setBaseWindowDelegate(QxBaseWindowDelegate* delegate) { delegate_ = delegate; }
    bool canDrag() const { return canDrag_; }
    void setCanDrag(bool canDrag) { canDrag_ = canDrag; }
    QPointF initialLocation() const { return initialLocation_; }
    void setInitialLocation(QPointF location) { initialLocation_ = location; }
    // The menu-bar strip, computed at mouse-down.
    QRectF statusBarRect() const { return statusBarRect_; }

    // --- events ----------------------------------------------------------------------
    virtual void mouseDown(vb::ui::Event& event);
    virtual void mouseDragged(vb::ui::Event& event);
    virtual void mouseUp(vb::ui::Event& event);
    virtual void rightMouseUp(vb::ui::Event& event);
    virtual void mouseEntered(const vb::ui::Event& event);
    virtual void mouseExited(const vb::ui::Event& event);

    // --- pop-up -------------------------------------------------------------------------
    void animationsWindow() { popup(); }
    void popup();
    // Stops a running pop-up as an interruption: scale 1.0, views restored.
    void interruptPopup();
    bool isGrowing() const { return growing_; }
    bool isShrinking() const { return shrinking_; }
    bool isAnimatingPopup() const { return animationLayer_ != nullptr; }
    // The snapshot layer while the pop-up runs (null otherwise).
    vb::ui::Layer* animationLayer() const { return animationLayer_; }
    // The snapshot's transform for scale s in a layer h high: the identity for
    // 1, else scale (s, s) then move up by h * 0.5 - h * s * 0.5, so that the
    // layer keeps its top edge (y up).
    static QTransform transformForScale(qreal scale, qreal height);
    // The window as it looks now (the pop-up included), at `scale` pixels a point.
    QImage picture(qreal scale = 1.0);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Tracker;
    void animateTo(qreal scale, double duration);
    void animationDidStop(bool finished);
    void stopStep();
    void restoreViews();

    QxBaseWindowDelegate* delegate_ = nullptr;
    bool canDrag_ = false;
    QPointF initialLocation_;
    QRectF statusBarRect_;
    std::unique_ptr<Tracker> tracker_;

    QRectF originalWidowFrame_, originalLayerFrame_;
    QPointer<vb::ui::View> oldContentView_;
    QPointer<QWidget> oldFirstResponder_;
    vb::ui::View* animationView_ = nullptr;
    vb::ui::Layer* animationLayer_ = nullptr;
    std::shared_ptr<vb::ui::Animation> step_;
    bool growing_ = false;
    bool shrinking_ = false;
};
