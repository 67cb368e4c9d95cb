#pragma once
// QxFirewallViewController: the firewall page. One row per application the
// firewall knows, with its status, bytes sent and received, speeds and
// blocking state; above the list the totals and three status counters over
// every row, three filter buttons that hide rows by status (kept under
// "kQxFirewallFilterCondition": bit 1 active, 2 inactive, 4 blocked hidden),
// and the firewall's switch. A click on a row's block image blocks or allows
// the whole application; the info button on the row under the pointer slides
// in that application's detail view over a dimmed ground.
//
// The rows come only from the security facade's "kQxSecurityFWChanged" (the
// page never asks for them) and every change goes back through the facade.
// After each refresh "kSecurityHomeTrojanNotify" carries the number of
// blocked applications (under "object") to the security home.
//
// What the firewall does comes from the facade ("kQxSecurityFWModeChanged"):
// while it only observes (connections logged, not blocked) the switch's
// title says "observing only" in place of the firewall's name and a notice
// above the list says why; a switch-on that failed is said in the same
// notice until the firewall comes on or the switch is moved again. Main thread.
//
//   QxFirewallViewController page(defaults, {.facade = &facade, .center = &center});
//   page.view();   // the observers and the switch's state from here on

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>

#include "QxSecurity/QxSecurity.h"
#include "QxUICommon/MondoSwitch/MondoSwitch.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFWInfoViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFirewallBGView.h"
#include "platform/notifications/notification_center.h"

class QxFWOutlineView;
class QxFillImageView;
class QxFlatListModel;
namespace vb {
class UserDefaults;
namespace ui {
class ViewAnimation;
}
}  // namespace vb

inline constexpr const char* kQxFirewallFilterCondition = "kQxFirewallFilterCondition";
inline constexpr const char* kSecurityHomeTrojanNotify = "kSecurityHomeTrojanNotify";

// What the page works with; empty members take the process's own.
struct QxFirewallServices {
    // Block and allow (QxSecurity::instance() when null).
    QxSecurity* facade = nullptr;
    // The firewall's switch and state (QxSecurity::startFileMonKext and
    // fileMonKextLoad when empty).
    std::function<bool(bool on)> switchFirewall;
    std::function<bool()> firewallOn;
    // Where the facade posts and the page posts (the default centre when null).
    vb::NotificationCenter* center = nullptr;
};

class QxFirewallViewController : public QxPageController,
                                 public QxFWInfoViewControllerDelegate,
                                 public MondoSwithDelegate,
                                 public QxFirewallBGViewDelegate {
    Q_OBJECT
public:
    enum Column {
        NameColumn,
        StatusColumn,
        UpTotalColumn,
        DownTotalColumn,
        UpColumn,
        DownColumn,
        ControlColumn,
        ColumnCount
    };
    enum FilterBit { HideActive = 1, HideInactive = 2, HideClosed = 4 };
    static constexpr double kSlideSeconds = 0.6;

    explicit QxFirewallViewController(vb::UserDefaults& defaults, QxFirewallServices services = {},
                                      QObject* parent = nullptr);
    ~QxFirewallViewController() override;

    void loadView() override;

    // --- the facade's posts -------------------------------------------------------------------
    void fwDataDidChanged(const vb::Notification& notification);
    void firewallStatChange();
    void firewallModeChange();
    // --- the user ------------------------------------------------------------------------------
    void swithChange(MondoSwitch* sender) override;
    void statusFilterClick(QObject* sender);
    // The block image of a row was clicked (-1: none).
    void controlClick(int row);
    // The info button (its tag: the row, -1 for none).
    void infoClick(QObject* sender);
    void bgClick(QObject* sender) override;
    void outlineViewDidClickTableColumn(int column);
    // --- the detail view -----------------------------------------------------------------------
    void infoViewControllerDidEnd(QxFWInfoViewController* controller) override;
    void infoViewController(QxFWInfoViewController* controller, const QxFWInfoItemRef& line) override;

    void refreshListView();
    void showInfoView();
    void dismissInfoView();
    bool isAnimating() const { return showAnimation_ || dismissAnimation_; }

    // What the page shows.
    const QxFWDataItemList& fwDataArray() const { return fwDataArray_; }
    const QxFWDataItemList& totalFwDataArray() const { return totalFwDataArray_; }
    QxFWInfoViewController* infoController() const { return infoVC_.get(); }
    QxFirewallBGView* animationBGView() const { return animationBGView_; }
    QxFWOutlineView* listView() const { return listView_; }
    QxFlatListModel* model() const { return model_; }
    const QxFWSortHeader& sortHeader() const { return *sort_; }
    MondoSwitch* globalSwitch() const { return globalSwitch_; }
    vb::cells::Button* filterButtonActivity() const { return filterButtons_[0]; }
    vb::cells::Button* filterButtonLimit() const { return filterButtons_[1]; }
    vb::cells::Button* filterButtonClosed() const { return filterButtons_[2]; }
    QLabel* totalUpField() const { return totalUpField_; }
    QLabel* totalDownField() const { return totalDownField_; }
    QLabel* totalActiveField() const { return totalActiveField_; }
    QLabel* totalInactiveField() const { return totalInactiveField_; }
    QLabel* totalDisableField() const { return totalDisableField_; }
    QLabel* switchTitleField() const { return switchText_; }
    // The notice above the list (hidden while there is nothing to say).
    QLabel* noticeField() const { return noticeField_; }

private:
    QVariant cell(int row, int column, int role) const;
    int compare(const QxFWDataItemRef& a, const QxFWDataItemRef& b) const;
    QxSecurity& facade();
    bool firewallOn() const;
    vb::NotificationCenter& center() const;
    void animationEnded(bool dismiss);
    void layOut(QSizeF size);

    vb::UserDefaults& defaults_;
    QxFirewallServices services_;
    QxFWDataItemList fwDataArray_;
    QxFWDataItemList totalFwDataArray_;
    std::unique_ptr<QxFWInfoViewController> infoVC_;
    std::shared_ptr<vb::ui::ViewAnimation> showAnimation_, dismissAnimation_;
    QPointer<QxFirewallBGView> animationBGView_;
    std::unique_ptr<QxFWSortHeader> sort_;

    vb::ui::View* fwView_ = nullptr;
    QxFWOutlineView* listView_ = nullptr;
    QxFlatListModel* model_ = nullptr;
    vb::ui::View* headerStrip_ = nullptr;
    QxFillImageView* headerBgView_ = nullptr;
    QLabel* totalUpField_ = nullptr;
    QLabel* totalDownField_ = nullptr;
    QLabel* totalActiveField_ = nullptr;
    QLabel* totalInactiveField_ = nullptr;
    QLabel* totalDisableField_ = nullptr;
    QLabel* switchText_ = nullptr;
    QLabel* noticeField_ = nullptr;
    vb::cells::Button* filterButtons_[3] = {nullptr, nullptr, nullptr};
    MondoSwitch* globalSwitch_ = nullptr;
    vb::ObserverToken rowsToken_, switchToken_, modeToken_;
};
