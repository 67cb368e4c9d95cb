#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

QxSecuityViewController::QxSecuityViewController(vb::UserDefaults& defaults, QxHeaderViewController* header,
                                                 QObject* parent)
    : QxPageController(QStringLiteral("Security-trojan"), parent),
      defaults_(defaults),
      header_(header),
      server_([](bool on) {
          const vb::CallResult answer = QxNetClient::shareClient()->callServer(QStringLiteral("setFileMonStat:"), {on});
          if (!answer)
              vb::logAt(vb::LogLevel::Warning, "security", "the monitor cannot switch the download monitor %s: %s",
                        on ? "on" : "off", qPrintable(answer.message));
          return answer.ok() && answer.value.toBool();
      }) {}

void QxSecuityViewController::startFullScan() {
    request_ = Request::FullScan;
    showPart(QStringLiteral("Security-trojan"));
}

void QxSecuityViewController::startQuickScan() {
    request_ = Request::QuickScan;
    showPart(QStringLiteral("Security-trojan"));
}

void QxSecuityViewController::viewFileMonLogs(QObject*) {
    request_ = Request::FileMonLogs;
    showPart(QStringLiteral("Security-logs"));
}

void QxSecuityViewController::setFileMonStat(bool stat) {
    switchOn_ = !stat;
    if (switchOn_) {
        if (!server_ || !server_(true)) {
            switchOn_ = false;
            showMessage("Security-1-3-2");
        }
    } else {
        showMessage("Security-1-3-2");
        if (server_) server_(false);
    }
    vb::log("security: the download monitor is %s", switchOn_ ? "on" : "off");
    defaults_.setBool(switchOn_, QStringLiteral("FileMonStart"));
    defaults_.synchronize();
    (center_ ? *center_ : vb::NotificationCenter::defaultCenter())
        .postNotificationName(QStringLiteral("OnlineDownScanChangeNotify"));
}

void QxSecuityViewController::showMessage(const char* key) {
    QxHeaderViewController* header = header_ ? header_ : QxHeaderViewController::sharedController();
    if (header) header->showDialog(QXLOCALESTRING(QString::fromLatin1(key)), 5);
}
