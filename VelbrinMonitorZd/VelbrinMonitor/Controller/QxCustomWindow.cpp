/*
 * Turns mouse activity on the window into notifications and shows or hides changeDisplayButton_ to
 * match. Each handler runs the base class first, so dragging and delegate calls still work.
 * isMouseDragged_ links press, drag and release, while isResponeDown_ gates presses, drags and the
 * context menu but not release, enter or exit.
 */
#include "QxCustomWindow.h"

#include "platform/notifications/notification_center.h"

#include <QCursor>
#include <QMenu>

void QxCustomWindow::awakeFromNib() {
    QxBaseWindow::awakeFromNib();
    setMouseTracking(true);
    isResponeDown_ = true;
    showChangeButton(false);
}

void QxCustomWindow::postNotification(const char* name) {
    // The window is passed as sender, so observers can tell several windows apart.
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), this);
}

void QxCustomWindow::windowAppear() { postNotification(kWindowAppearNotification); }
void QxCustomWindow::windowDisAppear() { postNotification(kWindowDisAppearNotification); }
void QxCustomWindow::windowDelayAppear() { postNotification(kWindowDelayAppearNotification); }
void QxCustomWindow::windowDelayDisAppear() { postNotification(kWindowDelayDisAppearNotification); }
void QxCustomWindow::windowDoubleClick() { postNotification(kWindowDoubleClickNotification); }

void QxCustomWindow::showChangeButton(bool show) {
    if (changeDisplayButton_) changeDisplayButton_->setVisible(show);
}

void QxCustomWindow::mouseDown(vb::ui::Event& event) {
    QxBaseWindow::mouseDown(event);
    if (!isResponeDown_) return;
    isMouseDragged_ = false;
    // The base class stores this only when dragging is allowed; here it is stored regardless.
    setInitialLocation(event.locationInWindow());
    // Exactly 2, so a third quick click does not post again.
    if (event.clickCount() == 2) windowDoubleClick();
}

void QxCustomWindow::mouseDragged(vb::ui::Event& event) {
    QxBaseWindow::mouseDragged(event);
    if (!isResponeDown_) return;
    isMouseDragged_ = true;
    // Posted for every drag event, even when canDrag() is false and the window stays put.
    windowDisAppear();
    showChangeButton(true);
}

void QxCustomWindow::mouseUp(vb::ui::Event& event) {
    QxBaseWindow::mouseUp(event);
    // A release after a drag asks for the delayed appearance, a plain click for the immediate one.
    if (isMouseDragged_)
        windowDelayAppear();
    else
        windowAppear();
    isMouseDragged_ = false;
}

void QxCustomWindow::rightMouseUp(vb::ui::Event& event) {
    QxBaseWindow::rightMouseUp(event);
    if (!isResponeDown_ || !menu_) return;
    const QPointF p = event.locationInWindow();
    // Event y runs upwards and Qt's downwards: in a window 100 high, y 30 becomes 70.
    const QPoint global = mapToGlobal(QPointF(p.x(), height() - p.y())).toPoint();
    if (menuOpener)
        menuOpener(menu_, global);
    else
        menu_->popup(global);
}

void QxCustomWindow::mouseEntered(const vb::ui::Event& event) {
    QxBaseWindow::mouseEntered(event);
    windowDelayAppear();
    showChangeButton(true);
}

void QxCustomWindow::mouseExited(const vb::ui::Event& event) {
    QxBaseWindow::mouseExited(event);
    windowDelayDisAppear();
    showChangeButton(false);
}

void QxCustomWindow::checkMousePosAt(QPointF p) { showChangeButton(QRectF(0, 0, width(), height()).contains(p)); }

// Sets the button from the pointer's actual position, without waiting for an enter or exit event.
void QxCustomWindow::checkMousePos() {
    const QPointF local = mapFromGlobal(QCursor::pos());
    checkMousePosAt(QPointF(local.x(), height() - local.y()));
}
