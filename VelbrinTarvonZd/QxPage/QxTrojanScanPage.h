#pragma once
// QxTrojanScanPage: the calls of the trojan page that reach it from outside
// the security page (the introduction panel's links and the home page's
// download switch, through the main window). The security page implements it;
// the main window finds it among its pages.

class QObject;

class QxTrojanScanPage {
public:
    virtual ~QxTrojanScanPage() = default;

    // The trojan page to the front and a full or a quick trojan scan.
    virtual void startFullScan() = 0;
    virtual void startQuickScan() = 0;
    // The trojan page to the front and a signature update.
    virtual void updateSignatures() = 0;
    // The file-monitor log view (sender: null from the main window).
    virtual void viewFileMonLogs(QObject* sender) = 0;
    // The download monitor's switch is set with stat; like the page's switch,
    // it then reads the negation of stat.
    virtual void setFileMonStat(bool stat) = 0;
};
