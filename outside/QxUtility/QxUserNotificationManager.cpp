/*
 * Passes a notice's title, subtitle and text to the desktop's notices through one process-wide
 * manager, which keeps no state between calls and gives the handler away with each notice.
 */
#include "outside/QxUtility/QxUserNotificationManager.h"

#include "platform/notifications/desktop_notices.h"

QxUserNotificationManager* QxUserNotificationManager::shareManager() {
    static QxUserNotificationManager manager;
    return &manager;
}

void QxUserNotificationManager::scheduleNotification(const QxUserNotification& notification,
                                                     std::function<void(bool activated)> handler) {
    vb::notices::center().deliver({notification.title, notification.subtitle, notification.informativeText},
                                  std::move(handler));
}
