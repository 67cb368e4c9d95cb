#pragma once
// QxAlertWindow: a borderless, see-through window that tells its delegate when
// the pointer enters and leaves it (a file alert stays open while the pointer
// is over it).
//
//   auto* alert = new QxAlertWindow({x, y, 300, 90});
//   alert->setAlertContentWndDelegate(controller);   // not owned
//   alert->awakeFromNib();                           // after the content is in place
//
// The monitor program builds this class from the same source.

#include "platform/ui/window.h"

class QxAlertContentWndDelegate {
public:
    virtual ~QxAlertContentWndDelegate() = default;
    virtual void mouseEnterWnd() = 0;
    virtual void mouseExitedWnd() = 0;
};

class QxAlertWindow : public vb::ui::Window, public vb::ui::TrackingOwner {
    Q_OBJECT
public:
    // initWithContentRect:styleMask:backing:defer: whatever the style, the
    // window is borderless and not opaque.
    explicit QxAlertWindow(const QRectF& contentRect = QRectF(0, 0, 300, 90),
                           unsigned styleMask = vb::ui::BorderlessWindowMask, QWidget* parent = nullptr);
    ~QxAlertWindow() override;

    // Not owned: the delegate clears itself before it goes away.
    QxAlertContentWndDelegate* alertContentWndDelegate() const { return delegate_; }
    void setAlertContentWndDelegate(QxAlertContentWndDelegate* delegate) { delegate_ = delegate; }

    // Adds a tracking rectangle over the content view's bounds, owned by the
    // window, the pointer assumed outside.
    void awakeFromNib();

    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

private:
    QxAlertContentWndDelegate* delegate_ = nullptr;
};
