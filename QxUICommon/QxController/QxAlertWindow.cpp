/*
 * Passes pointer enter and exit events of a window on to its delegate, once awakeFromNib has
 * registered the tracking area.
 */
#include "QxController/QxAlertWindow.h"

QxAlertWindow::QxAlertWindow(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : Window(contentRect, vb::ui::BorderlessWindowMask, parent) {
    (void)styleMask;
    setOpaque(false);
}

QxAlertWindow::~QxAlertWindow() = default;

void QxAlertWindow::awakeFromNib() {
    // Uses the bounds as they are at this call, so the content view must be sized first.
    contentView()->addTrackingArea(contentView()->bounds(),
                                   vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxAlertWindow::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    if (delegate_) delegate_->mouseEnterWnd();
}

void QxAlertWindow::mouseExited(const vb::ui::Event& event) {
    (void)event;
    if (delegate_) delegate_->mouseExitedWnd();
}
