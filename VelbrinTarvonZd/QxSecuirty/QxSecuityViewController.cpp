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
      }),
      logs_(new QxLogsController(nullptr, nullptr, this)),
      trojan_(std::make_unique<QxTrojanMainController>(defaults)) {
    logs_->setLogsControllerDelegate(this);
}

void QxSecuityViewController::startFullScan() {
    request_ = Request::FullScan;
    hideLogs();
    showPart(QStringLiteral("Security-trojan"));
    trojan_->fullScanAction(nullptr);
}

void QxSecuityViewController::startQuickScan() {
    request_ = Request::QuickScan;
    hideLogs();
    showPart(QStringLiteral("Security-trojan"));
    trojan_->quickScanAction(nullptr);
}

void QxSecuityViewController::viewFileMonLogs(QObject*) {
    request_ = Request::FileMonLogs;
    showPart(QStringLiteral("Security-logs"));
    if (!facadeSet_) {
        facadeSet_ = true;
        (facade_ ? *facade_ : QxSecurityLogsManager::sharedManager()).setSecurityLogsDelegate(this);
    }
    logsShown_ = true;
    logs_->displayView(QxLogsController::FileMonLogs);
}

void QxSecuityViewController::setLogsFacade(QxSecurityLogsManager* facade) {
    facade_ = facade;
    delete logs_;
    logs_ = new QxLogsController(facade, nullptr, this);
    logs_->setLogsControllerDelegate(this);
}

void QxSecuityViewController::refreshScanLogs(const QList<QxScanLogsNodeRef>& nodes) {
    logs_->addScanLogsArray(nodes);
    if (logs_->isViewLoaded()) logs_->reloadDataView();
}

void QxSecuityViewController::refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>& entries) {
    logs_->addFileMonLogsArray(entries);
    if (logs_->isViewLoaded()) logs_->reloadDataView();
}

void QxSecuityViewController::monLogsDisApperaView() { logsShown_ = false; }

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

void QxSecuityViewController::hideLogs() {
    if (logs_->isViewLoaded()) logs_->view()->removeFromSuperview();
    logsShown_ = false;
}

void QxSecuityViewController::showMessage(const char* key) {
    QxHeaderViewController* header = header_ ? header_ : QxHeaderViewController::sharedController();
    if (header) header->showDialog(QXLOCALESTRING(QString::fromLatin1(key)), 5);
}
