#pragma once
// QxOptimizerViewController: the optimizer entry of the main window. Under a
// heading (icon, title, caption) one content area shows the overview, with
// one control per sub-page, or one of the three sub-pages: startup items
// (QxLaunchViewController), default applications and options.
//
//   auto page = std::make_unique<QxOptimizerViewController>(nullptr, defaults);
//   page->showLaunchView(nullptr);      // from the sidebar: nothing goes back
//
// A sub-page picked on the overview (a sender) is also reported to the main
// window (QxOptimizerHost), which selects its sidebar entry and shows the page
// again with no sender, so the exchange ends there. Main thread only.

#include <QPointer>

#include <memory>

#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionViewController.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QLabel;
class QxLaunchManager;
class QxLaunchViewController;
class QxPrefenceManager;
class QxRoleHandlerController;
class QxRoleHandlerManager;
class QxHeaderViewController;
namespace vb {
class UserDefaults;
}
namespace vb::cells {
class Button;
}

class QxOptimizerViewController : public QxPageController {
    Q_OBJECT
public:
    enum class Shown { Main, DefaultApp, Launch, Options };

    // init:defaultSet: both arguments are kept for the caller's sake only.
    QxOptimizerViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);
    ~QxOptimizerViewController() override;

    void loadView() override;
    void awakeFromNib();

    // Every subview of the content area goes; `view` fills it alone.
    void changeContentView(vb::ui::View* view);
    void showMainView();
    // sender: null from the main window.
    void showDefaultAppView(QObject* sender);
    void showLaunchView(QObject* sender);
    void showOptionsView(QObject* sender);

    // The startup-item manager of the startup-items page (the process's when
    // none is set); set before that page is first shown.
    void setLaunchManager(QxLaunchManager* manager);
    // The system-tweak manager of the options page (the process's when none
    // is set); set before that page is first shown.
    void setPrefenceManager(QxPrefenceManager* manager);
    // The same for the default-applications page's manager.
    void setRoleHandlerManager(QxRoleHandlerManager* manager);
    // The header bar the sub-pages report refusals in.
    void setHeader(QxHeaderViewController* header);

    Shown shown() const { return shown_; }
    QxLaunchViewController* launchController() const { return launchController_.get(); }
    QxOptionViewController* optionController() const { return optionController_.get(); }
    QxPageController* roleHanderController() const;
    // The same page as the default-applications page it is.
    QxRoleHandlerController* roleHandlerPage() const { return roleHanderController_.get(); }
    vb::ui::View* contentView() const { return contentView_; }
    vb::ui::View* mainView() const { return mainView_; }
    // The heading as shown: the icon's name, the title and the caption.
    QString iconName() const { return iconName_; }
    QString titleText() const;
    QString captionText() const;
    // The overview's control for a sub-page (Launch, DefaultApp, Options).
    vb::cells::Button* overviewControl(Shown sub) const;

private:
    void buildView();
    void layoutView();
    void setHeading(const char* icon, const char* titleKey, const char* captionKey);

    std::unique_ptr<QxLaunchViewController> launchController_;
    std::unique_ptr<QxOptionViewController> optionController_;
    std::unique_ptr<QxRoleHandlerController> roleHanderController_;
    QxHeaderViewController* header_ = nullptr;
    QPointer<vb::ui::View> page_;
    vb::ui::View* heading_ = nullptr;
    vb::ui::View* contentView_ = nullptr;
    QPointer<vb::ui::View> mainView_;
    QLabel* titleTextField_ = nullptr;
    QLabel* iconTextField_ = nullptr;
    QList<vb::cells::Button*> controls_;
    QString iconName_;
    Shown shown_ = Shown::Main;
};
