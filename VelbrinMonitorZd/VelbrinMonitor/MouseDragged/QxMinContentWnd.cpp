/*
 * Hands a window drag over to an image drag when the pointer enters the menu-bar strip, and turns
 * the drop point into either a stored display flag or a new window position.
 */
#include "QxMinContentWnd.h"

#include "QxStatusItemView.h"

#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

void QxMinContentWnd::mouseDragged(vb::ui::Event& event) {
    QxCustomWindow::mouseDragged(event);
    if (vb::ui::DragSession::current()) return;
    // Read after the base class has handled the drag. topLeft() is the point (x, y), which is the
    // lower corner here because y grows upwards.
    const QPointF pointer = frame().topLeft() + event.locationInWindow();
    if (!statusBarRect().contains(pointer)) return;
    // Both pictures are taken before orderOut, while the window is still on screen.
    insideImage_ = QxStatusItemView::imageWithView(statusView_);
    outsideImage_ = QxStatusItemView::imageWithView(contentView());
    orderOut();
    vb::ui::DragSession::begin(this, pointer, this);
}

void QxMinContentWnd::draggedImageBeganAt(QPointF p) {
    setCursor(Qt::ArrowCursor);
    vb::ui::DragImageEffect::shared().start(statusBarRect(), p, QPointF(0, 0), insideImage_, outsideImage_, false);
}

void QxMinContentWnd::draggedImageMovedTo(QPointF p) { vb::ui::DragImageEffect::shared().moveTo(p); }

void QxMinContentWnd::draggedImageEndedAt(QPointF p, unsigned operation) {
    auto& center = vb::NotificationCenter::defaultCenter();
    if (statusBarRect().contains(p)) {
        auto& defaults = vb::UserDefaults::standard();
        defaults.setObject(1, QxKey::DisplayWndFlag);
        defaults.synchronize();
    } else {
        p = dropPointBelowStrip(p, frame().size(), statusBarRect());
        center.postNotificationName(QString::fromLatin1(kResetMinWndPos), nullptr, {{"object", p}});
    }
    center.postNotificationName(QString::fromLatin1(kRefreshNotification), nullptr);
    vb::ui::DragImageEffect::shared().end(operation);
}
