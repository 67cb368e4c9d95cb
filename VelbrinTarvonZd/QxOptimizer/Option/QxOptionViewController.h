#pragma once
// QxOptionViewController: the options page of the optimizer. Four tabs
// (general: screen capture and Safari's history; Finder; Dock; login window)
// show the sites' controls. A change on the general, Finder or Dock tab opens
// a confirmation sheet on the main window naming the program that restarts;
// confirmed, the site writes it through the system-tweak manager while a
// waiting view slides in for 1.5 s; cancelled, the site's controls go back.
// The reset button restores the tab on show to the system's defaults (after
// the sheet; the login tab at once), and every site reset reads its file
// again.
//
//   QxOptionViewController page;                  // the process's tweak manager
//   container->addSubview(page.view());
//
// Main thread only.

#include <QPointer>

#include <functional>
#include <memory>

#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionSites.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"

class QLabel;
class QProgressBar;
class QxHeaderViewController;
class QxLoginSite;
namespace vb::cells {
class Button;
}
namespace vb::ui {
class ViewAnimation;
}

class QxOptionViewController : public QxPageController {
    Q_OBJECT
public:
    enum Tab { GeneralTab = 0, FinderTab = 1, DockTab = 2, LoginTab = 3 };

    // manager: the process's (shareManger()) when null; header: where
    // refusals are said (the shared header bar when null).
    explicit QxOptionViewController(QxPrefenceManager* manager = nullptr, QxHeaderViewController* header = nullptr,
                                    QObject* parent = nullptr);
    ~QxOptionViewController() override;

    void loadView() override;
    void awakeFromNib();

    // --- actions -------------------------------------------------------------------------
    void displayChange(vb::cells::Button* sender);
    void resetSiteAction();
    void closeAlertWindow();
    void sureAlertWindow();
    void showSheetModalWindow(const vb::Notification& notification);
    void showWaitingView();
    void hiddenWaitingView();
    void changeContentView(vb::ui::View* view);

    // The usage report of a confirmed change (tests record it); the login
    // site reports through the same.
    void setSendUserAction(std::function<void()> send);

    // --- what the page shows (tests, pictures) ----------------------------------------------
    QxGeneralSite* generalSite() const { return generalSite_; }
    QxSafariSite* safariSite() const { return safariSite_; }
    QxFinderSite* finderSite() const { return finderSite_; }
    QxDockSite* dockSite() const { return dockSite_; }
    QxLoginSite* loginSite() const { return loginSite_; }
    vb::cells::Button* tabButton(int tab) const { return tabs_.value(tab); }
    vb::cells::Button* resetButton() const { return resetButton_; }
    int shownTab() const { return shownTab_; }
    vb::ui::View* tabView(int tab) const { return tabViews_.value(tab); }
    vb::ui::View* contentView() const { return contentView_; }
    vb::ui::Window* alertWindow() const { return alertWindow_; }
    QLabel* alertTextField() const { return alertTextField_; }
    vb::cells::Button* alertCancelButton() const { return alertCancel_; }
    vb::cells::Button* alertSureButton() const { return alertSure_; }
    bool isAlertShown() const;
    vb::ui::View* waitingView() const { return waitingView_; }
    vb::ui::View* boxView() const { return boxView_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    bool isWaitingShown() const;
    QxOptionViewControllerDelegate* optionDelegate() const { return optionDelegate_; }
    bool resetOper() const { return resetOper_; }

private:
    void buildView();
    void layoutView();
    void sendUserAction();
    void showMessage(const QString& text);

    QxPrefenceManager* manager_;
    QxHeaderViewController* header_;
    QPointer<vb::ui::View> page_;
    vb::ui::View* contentView_ = nullptr;
    QList<vb::ui::View*> tabViews_;
    QList<vb::cells::Button*> tabs_;
    vb::cells::Button* resetButton_ = nullptr;
    int shownTab_ = GeneralTab;
    QxGeneralSite* generalSite_ = nullptr;
    QxSafariSite* safariSite_ = nullptr;
    QxFinderSite* finderSite_ = nullptr;
    QxDockSite* dockSite_ = nullptr;
    QxLoginSite* loginSite_ = nullptr;
    QPointer<vb::ui::Window> alertWindow_;
    QLabel* alertTextField_ = nullptr;
    vb::cells::Button* alertCancel_ = nullptr;
    vb::cells::Button* alertSure_ = nullptr;
    vb::ui::View* waitingView_ = nullptr;
    vb::ui::View* boxView_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QLabel* waitingText_ = nullptr;
    std::shared_ptr<vb::ui::ViewAnimation> slide_;
    QxBaseSite* optionDelegate_ = nullptr;
    bool resetOper_ = false;
    quint64 waitingGeneration_ = 0;
    std::function<void()> sendUserAction_;
};
