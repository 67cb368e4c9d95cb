#pragma once
// User notices of the monitor: a notice made once and scheduled again with a
// new text, on the desktop's notices (platform/notifications).
//
//   QxUserNotification notice{"Velbrin", "Memory freed", ""};
//   notice.informativeText = "1.2 GB";
//   QxUserNotificationManager::shareManager()->scheduleNotification(notice, [](bool activated) { ... });
//
// The handler runs on the main thread when the user answers the notice:
// true when it was clicked.

#include "qxutility_export.h"

#include <QDateTime>
#include <QString>
#include <functional>

struct QXUTILITY_EXPORT QxUserNotification {
    QString title;
    QString subtitle;
    QString informativeText;
    QDateTime deliveryDate;  // kept for the caller; the notice shows at once
    bool hasActionButton = false;
};

class QXUTILITY_EXPORT QxUserNotificationManager {
public:
    static QxUserNotificationManager* shareManager();
    void scheduleNotification(const QxUserNotification& notification, std::function<void(bool activated)> handler);
};
