#pragma once
// The security page that holds the trojan page: scans started from elsewhere
// (the introduction panel) come here and go to the trojan page, and so does the download monitor's
// switch, which the page applies through the monitor's server. It holds the
// logs page: on the logs request it becomes the logs facade's delegate (the
// facade sends both lists at once and again after every change) and puts the
// logs page in front on its download list.

#include <QPointer>
#include <functional>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"

class QxHeaderViewController;
namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

class QxSecuityViewController : public QxPageController,
                                public QxSecurityLogsDelegate,
                                public QxLogsControllerDelegate {
    Q_OBJECT
public:
    enum class Request { None, FullScan, QuickScan, FileMonLogs };
    // Switches the monitor's file monitor on or off; answers whether it took.
    using FileMonServer = std::function<bool(bool on)>;

    // defaults: where "FileMonStart" is kept; header: where the page's messages
    // go (the shared header bar when none).
    explicit QxSecuityViewController(vb::UserDefaults& defaults, QxHeaderViewController* header = nullptr,
                                     QObject* parent = nullptr);

    // The trojan page to the front and a full or a quick trojan scan.
    void startFullScan();
    void startQuickScan();
    // The logs page in front, on the download monitor's log.
    void viewFileMonLogs(QObject* sender);
    // The trojan page (made with the page).
    QxTrojanMainController* trojanController() const { return trojan_.get(); }
    // The logs page (made with the page) and whether it is in front.
    QxLogsController* logsController() const { return logs_; }
    bool logsShown() const { return logsShown_; }
    // The facade the logs come from (the shared one unless given; set before
    // the first logs request).
    void setLogsFacade(QxSecurityLogsManager* facade);

    // --- the logs facade (QxSecurityLogsDelegate) ---
    void refreshScanLogs(const QList<QxScanLogsNodeRef>& nodes) override;
    void refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>& entries) override;
    // --- the logs page (QxLogsControllerDelegate) ---
    void monLogsDisApperaView() override;
    // The download monitor's switch is set with stat and, like the page's
    // switch, then reads the negation of stat: NO switches the download
    // monitor on. The monitor's server is asked; a refused start leaves the
    // switch off with a message. "FileMonStart" then holds the switch and
    // "OnlineDownScanChangeNotify" is posted.
    void setFileMonStat(bool stat);

    // What was asked last, and the switch.
    Request lastRequest() const { return request_; }
    bool fileMonSwitchIsOn() const { return switchOn_; }
    // The server the switch goes to (the monitor's, through the network
    // client, unless given).
    void setFileMonServer(FileMonServer server) { server_ = std::move(server); }
    void setHeader(QxHeaderViewController* header) { header_ = header; }
    // Where "OnlineDownScanChangeNotify" goes (the default centre unless given).
    void setNotificationCenter(vb::NotificationCenter* center) { center_ = center; }

    // Takes the logs page away (the trojan page comes to the front).
    void hideLogs();

private:
    void showMessage(const char* key);

    vb::UserDefaults& defaults_;
    QxHeaderViewController* header_;
    vb::NotificationCenter* center_ = nullptr;
    FileMonServer server_;
    Request request_ = Request::None;
    QxSecurityLogsManager* facade_ = nullptr;
    bool facadeSet_ = false;
    QxLogsController* logs_ = nullptr;
    bool logsShown_ = false;
    std::unique_ptr<QxTrojanMainController> trojan_;
    bool switchOn_ = false;
};
