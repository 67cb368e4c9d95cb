#pragma once
// The updates page of the software centre: the newer versions found for the
// installed applications, in three tabs: the available updates, the ignored
// ones and the downloaded files (QxManagementViewController). An available
// update's row shows icon, name, short description, installed and offered
// version, and a state column that follows its download and installation:
// upgrade and ignore buttons, a waiting text, the download bar with its stop
// button, the stopped bar with its continue button, a close button that drops
// the download; an ignored update's row shows the stop-ignoring button. An
// update offered through the application store opens its store address
// instead of downloading. A click on a row's icon or name opens the detail
// panel (QxUpdatePopoverViewController) over the page; a failed download or
// installation is reported in a sheet on the page's window.
//
//   QxSoftwareUpdateViewController page;          // the shared managers
//   container->addSubview(page.view());
//
// Failure sheets come one at a time: a failure that arrives while a sheet is
// up is shown once it closes, and a record's failure is shown once until the
// record leaves the failed state (a retry that fails again is shown again).
// No sheet is shown while the page is not in a window. An installed update
// leaves the list: the page refills it after the record's notice.
//
// The engine's notices may come on any thread; the page handles each on the
// main thread.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"

class QxSoftRowsModel;
class QLabel;
class QPushButton;
class QxBackgroundView;
class QxDownFileManger;
class QxManagementViewController;
class QxSoftwareSpinner;
class QxUpdateManager;
class QxUpdatePopoverViewController;
namespace vb::cells {
class Button;
}
namespace vb::ui {
class View;
class Window;
}  // namespace vb::ui

class QxSoftwareUpdateViewController : public QObject,
                                       public QxUpdateStateCellDelegate,
                                       public QxListOutlineVieDelegate {
    Q_OBJECT
public:
    enum Column { NameColumn, VersionColumn, StateColumn };

    // `updates` and `downloads` (not owned): the engine's managers; the
    // shared ones when null.
    explicit QxSoftwareUpdateViewController(QxUpdateManager* updates = nullptr, QxDownFileManger* downloads = nullptr,
                                            QObject* parent = nullptr);
    ~QxSoftwareUpdateViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Sends the usage action of opening the store (tests set their own; none:
    // the account client's generic user action).
    void setUserActionSender(std::function<void()> send) { sendUserAction_ = std::move(send); }

    // Actions of the controls.
    void choosedClicked(vb::cells::Button* sender);
    void refreshClick();
    void closeWin();
    // Slides the downloads view over the list (`sender` on) or back (off).
    void openManagementView(vb::cells::Button* sender);

    // QxUpdateStateCellDelegate
    bool respondsTo(Call call) const override;
    void upgradeButtonClicked(QxUpdateStateCell* cell, QPointF point) override;
    void ignoreButtonClicked(QxUpdateStateCell* cell, QPointF point) override;
    void noIgnoreButtonClicked(QxUpdateStateCell* cell, QPointF point) override;
    void stopButtonClicked(QxUpdateStateCell* cell, QPointF point) override;
    void closeButtonClicked(QxUpdateStateCell* cell, QPointF point) override;
    void continueButtonClicked(QxUpdateStateCell* cell, QPointF point) override;
    // QxListOutlineVieDelegate: opens the detail panel of the row.
    void mouseDownOfView(qint64 row) override;

    // Notices (any thread); `object` is the record posting.
    void updateManagerChangedNotification();
    void softChangedNotification(const void* object);
    void installSoftChangedNotification(const void* object);
    void homeClickNotification();

    void refreshLoadingStatus();
    void refreshDataList();
    // The failure sheet for the record (queued while another sheet is up).
    void doFailed(const QxInstallSoftRef& soft);
    void animationCompletion(bool opened);

    QxUpdateManager& updateManager() const { return *updateManager_; }
    QxManagementViewController* managementViewController() const { return managementViewController_.get(); }
    const QxInstallSoftList& listArray() const { return listArray_; }
    vb::cells::Button* currentButton() const { return currentButton_; }
    QxListOutlineView* listView() const { return listView_; }
    vb::cells::Button* availableButton() const { return availableButton_; }
    vb::cells::Button* ignoredButton() const { return ignoredButton_; }
    vb::cells::Button* managementButton() const { return managementButton_; }
    vb::cells::Button* refreshButton() const { return refreshButton_; }
    QxSoftwareSpinner* loadingView() const { return loadingView_; }
    vb::ui::View* desktopView() const { return desktopView_; }
    vb::ui::View* updateDesktopView() const { return updateDesktopView_; }
    vb::ui::Window* errorWin() const;
    QLabel* errorTextField() const { return errorTextField_; }
    QPushButton* errorCloseButton() const { return errorCloseButton_; }
    // The detail panel while it is open.
    QxUpdatePopoverViewController* popover() const;
    QString currentValue() const { return currentValue_; }
    QString latestValue() const { return latestValue_; }

private:
    void awakeFromNib();
    void initImage();
    void onMain(std::function<void()> fn);
    QxInstallSoftRef recordAt(QPointF point) const;
    int rowOf(const void* object) const;
    void redrawRow(int row);
    void installSoftChanged(const QxInstallSoftRef& soft);
    bool isShownFailure(const QxInstallSoft* soft) const;
    void setButtonsEnabled(bool enabled);
    void sendUserAction();

    QxUpdateManager* updateManager_;
    QxDownFileManger* downFileManger_;
    std::unique_ptr<QxManagementViewController> managementViewController_;
    std::function<void()> sendUserAction_;

    QPointer<vb::ui::View> view_;
    QxListOutlineView* listView_ = nullptr;
    QxSoftRowsModel* model_ = nullptr;
    vb::cells::Button *availableButton_ = nullptr, *ignoredButton_ = nullptr, *managementButton_ = nullptr;
    vb::cells::Button* refreshButton_ = nullptr;
    QxSoftwareSpinner* loadingView_ = nullptr;
    vb::ui::View *desktopView_ = nullptr, *updateDesktopView_ = nullptr;
    QxBackgroundView* middleBackImageView_ = nullptr;
    QPointer<vb::ui::Window> errorWin_;
    QLabel* errorTextField_ = nullptr;
    QPushButton* errorCloseButton_ = nullptr;
    QPointer<QxUpdatePopoverViewController> popover_;

    QxInstallSoftList listArray_;
    vb::cells::Button* currentButton_ = nullptr;
    QColor captionColor_;
    QString currentValue_, latestValue_;
    // Failed records whose failure was shown or waits for its sheet.
    std::vector<std::weak_ptr<QxInstallSoft>> shownFailures_;
    QxInstallSoftList pendingFailures_;
};
