#pragma once
// The security page that holds the trojan page: scans started from elsewhere
// (the introduction panel) come here, and so does the download monitor's
// switch.

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QxSecuityViewController : public QxPageController {
    Q_OBJECT
public:
    enum class Request { None, FullScan, QuickScan, FileMonLogs };

    explicit QxSecuityViewController(QObject* parent = nullptr);

    // The trojan page to the front and a full or a quick trojan scan.
    void startFullScan();
    void startQuickScan();
    // The file-monitor log view.
    void viewFileMonLogs(QObject* sender);
    // The download monitor's switch is set with stat; like the page's switch,
    // it then reads the negation of stat.
    void setFileMonStat(bool stat);

    // What was asked last, and the switch.
    Request lastRequest() const { return request_; }
    bool fileMonSwitchIsOn() const { return switchOn_; }

private:
    Request request_ = Request::None;
    bool switchOn_ = false;
};
