#pragma once
// The security page that holds the trojan page: scans started from elsewhere
// (the introduction panel) come here, and so does the download monitor's
// switch, which the page applies through the monitor's server.

#include <QPointer>
#include <functional>

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QxHeaderViewController;
namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

class QxSecuityViewController : public QxPageController {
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
    // The file-monitor log view.
    void viewFileMonLogs(QObject* sender);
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

private:
    void showMessage(const char* key);

    vb::UserDefaults& defaults_;
    QxHeaderViewController* header_;
    vb::NotificationCenter* center_ = nullptr;
    FileMonServer server_;
    Request request_ = Request::None;
    bool switchOn_ = false;
};
