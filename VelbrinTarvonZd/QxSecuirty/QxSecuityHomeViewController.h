#pragma once
// The security page: the security home, the trojan page and the firewall
// page, each brought to the front with its title; the trojan part shows the
// trojan page itself, laid over the page's view. The trojan page's calls from
// outside (QxTrojanScanPage) go to the trojan page it holds.

#include <memory>

#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxPage/QxTrojanScanPage.h"

namespace vb {
class UserDefaults;
}
class QxSecuityViewController;

class QxSecuityHomeViewController : public QxPageController, public QxTrojanScanPage {
    Q_OBJECT
public:
    enum class Shown { Home, Trojan, Firewall };

    // init:defaultSet: — the first argument is reserved and ignored.
    QxSecuityHomeViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);
    ~QxSecuityHomeViewController() override;

    // sender: nil from the main window.
    void showHome(QObject* sender);
    void showTrojan(QObject* sender);
    void showFirewall(QObject* sender);

    // The page that holds the trojan page.
    QxSecuityViewController* trojanVC() const { return trojan_.get(); }
    Shown shown() const { return shown_; }

    // --- QxTrojanScanPage, handed to the trojan page ----------------------------------------
    void startFullScan() override;
    void startQuickScan() override;
    void viewFileMonLogs(QObject* sender) override;
    void setFileMonStat(bool stat) override;

private:
    void hideTrojanPage();

    vb::UserDefaults& defaults_;
    std::unique_ptr<QxSecuityViewController> trojan_;
    Shown shown_ = Shown::Home;
};
