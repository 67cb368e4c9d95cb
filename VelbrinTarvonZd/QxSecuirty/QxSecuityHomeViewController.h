#pragma once
// The security page of the main window. It holds the trojan section
// (QxSecuityViewController) and the firewall page (QxFirewallViewController)
// and shows one of three views in its content area under a header with an
// icon, a title and an info line: its own home view with two counters (the
// entries of the download log, the applications the firewall blocks
// completely), the trojan section or the firewall page. The main window
// switches with showHome, showTrojan and showFirewall (sender null); the home
// view's controls call showTrojan and showFirewall with themselves as sender,
// and then the main window is asked to select the matching sidebar entry.
// The trojan page's calls from outside (QxTrojanScanPage) go to the section.
//
// The counters follow "ReloadIntrodutNotify" ("DetectedFileCount" in the user
// information; a post without it changes nothing) and
// "kSecurityHomeTrojanNotify" (the count under "object").

#include <QLabel>
#include <QPointer>
#include <memory>

#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxPage/QxTrojanScanPage.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFirewallViewController.h"
#include "platform/notifications/notification_center.h"

namespace vb {
class UserDefaults;
}
class QxSecuityViewController;
class QxTouchImageView;

class QxSecuityHomeViewController : public QxPageController, public QxTrojanScanPage {
    Q_OBJECT
public:
    enum class Shown { None, Home, Trojan, Firewall };
    static constexpr qreal kHeaderHeight = 60;

    // init:defaultSet: — the first argument is reserved and ignored. The
    // services go to the firewall page (and the centre to the section too).
    QxSecuityHomeViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);
    QxSecuityHomeViewController(const void* reserved, vb::UserDefaults& defaults, QxFirewallServices services,
                                QObject* parent = nullptr);
    ~QxSecuityHomeViewController() override;

    // The header, the content area and the home view; the section's and the
    // firewall page's views are made here too, then the home view shows with
    // both counters.
    void loadView() override;

    // sender: null from the main window.
    void showHome(QObject* sender);
    void showTrojan(QObject* sender);
    void showFirewall(QObject* sender);

    // The trojan section and the firewall page.
    QxSecuityViewController* trojanVC() const { return trojan_.get(); }
    QxFirewallViewController* firewallVC() const { return firewall_.get(); }
    Shown shown() const { return shown_; }

    // The counters (null: the stored count again).
    void trojanCountChanged(const vb::Notification* notification);
    void firewallCountChanged(const vb::Notification* notification);
    int trojanCount() const { return trojanCount_; }
    int firewallCount() const { return firewallCount_; }

    // The parts of the view.
    QxTouchImageView* iconView() const { return iconView_; }
    QLabel* titleField() const { return titleField_; }
    QLabel* infoField() const { return infoField_; }
    vb::ui::View* documentView() const { return documentView_; }
    vb::ui::View* homeView() const { return homeView_; }
    QLabel* trojanStatField() const { return trojanStatField_; }
    QLabel* firewallStatField() const { return firewallStatField_; }
    vb::cells::Button* trojanButton() const { return trojanButton_; }
    vb::cells::Button* firewallButton() const { return firewallButton_; }

    // --- QxTrojanScanPage ----------------------------------------------------------------------
    void startFullScan() override;
    void startQuickScan() override;
    void updateSignatures() override;
    void viewFileMonLogs(QObject* sender) override;
    void setFileMonStat(bool stat) override;

private:
    void showView(vb::ui::View* shown, const char* icon, const char* titleKey, const char* infoKey);
    vb::NotificationCenter& center() const;

    vb::UserDefaults& defaults_;
    QxFirewallServices services_;
    std::unique_ptr<QxSecuityViewController> trojan_;
    std::unique_ptr<QxFirewallViewController> firewall_;
    Shown shown_ = Shown::None;
    int trojanCount_ = 0;
    int firewallCount_ = 0;
    vb::ObserverToken trojanToken_, firewallToken_;

    QxTouchImageView* iconView_ = nullptr;
    QLabel* titleField_ = nullptr;
    QLabel* infoField_ = nullptr;
    vb::ui::View* documentView_ = nullptr;
    QPointer<vb::ui::View> homeView_;
    QLabel* trojanStatField_ = nullptr;
    QLabel* firewallStatField_ = nullptr;
    vb::cells::Button* trojanButton_ = nullptr;
    vb::cells::Button* firewallButton_ = nullptr;
};
