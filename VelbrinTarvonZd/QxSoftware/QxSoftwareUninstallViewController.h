#pragma once
// The installed-software page: the bundles of one kind (applications,
// internet plug-ins, widgets, screen savers, preference panes), one row each
// with icon, name and version, path, size, the days an unused application has
// not been used, and its uninstall button. The list, its filter (all or store
// applications), its sort order (name, size, last use) and the search text
// belong to the shared inventory (QxLocalManager). A click on a row's icon
// opens the bundle; the row's menu opens or reveals it; its uninstall button
// opens the uninstall window for that row.
//
//   QxSoftwareUninstallViewController page;     // the shared inventory
//   container->addSubview(page.view());
//   page.showUninstallWnd("/Applications/Editor.app");
//
// The inventory's notices may come on any thread; the page handles each on
// the main thread. The pictures the page draws with are drawn on a thread of
// their own when the page is made, ahead of its view; the uninstall window is
// made when it is first needed.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <future>
#include <memory>

#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "platform/dispatch/dispatch.h"

class QAbstractTableModel;
class QLineEdit;
class QMenu;
class QxCleanAppWndController;
class QxSoftwareSpinner;
class QxTileImageView;
namespace vb::cells {
class Button;
}
namespace vb::ui {
class View;
}

class QxSoftwareUninstallViewController : public QObject, public QxListOutlineVieDelegate {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, ButtonColumn };

    // `manager` (not owned): the inventory; the shared one when null.
    explicit QxSoftwareUninstallViewController(QxLocalManager* manager = nullptr, QObject* parent = nullptr);
    ~QxSoftwareUninstallViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Opens the uninstall window for the bundle at the Mac path: nothing
    // during an installation, for a path without a bundle with identifier and
    // name, or while the window is up (logged).
    void showUninstallWnd(const QString& bundlePath);
    // Whether an installation runs or ended less than 3 s ago; no bundle is
    // offered for removal then. The software centre's pause flag when none
    // is set (tests set their own).
    void setPausedMonitor(std::function<bool()> isPaused) { isPausedMonitor_ = std::move(isPaused); }

    // Actions of the controls.
    void buttonClicked(QObject* sender);
    void choosedClicked(QObject* sender);
    void sortAction(QObject* sender);
    void refreshAction();
    void searchAction();
    void launchClicked();
    void revealClicked();
    // The uninstall button of `row` was clicked.
    void cellButtonAction(int row);
    void mouseDownOfView(qint64 row) override;
    // The row a menu was opened on (-1: none).
    void setClickedRow(int row) { clickedRow_ = row; }

    // Notices (any thread). A change of another kind only refreshes the load
    // status; one of the page's kind shows the list it carries, or asks the
    // inventory when it carries none.
    void localManagerChangedNotification(const QVariantMap& info = {}, const void* sender = nullptr);
    void softChangedNotification(const void* soft);
    void uninstallSoftFinishNotification(const void* soft);
    void homeClickNotification();

    // The button's kind flag (2, 4, 8, 16, 32; 0 for any other sender).
    int revertButtonFlag(QObject* sender) const;
    void revertButtonImage(vb::cells::Button* button, bool isCurrentClecked);
    void reloadViewData();
    void refreshLoadStatus();
    // Shows `list`: rows that only came or only went are inserted or removed
    // (the others keep their place, the selection and the scroll stay);
    // any other change reloads the whole list.
    void showList(const QxSoftList& list);

    int currentLocalFlag() const { return currentLocalFlag_; }
    const QxSoftList& listArray() const { return listArray_; }
    QxLocalManager& localManager() const { return *localManager_; }
    // The uninstall window's controller (made at the first call).
    QxCleanAppWndController* unInstallWndController() const;
    // Whether the pictures drawn ahead are ready (the view draws them itself
    // when they are not).
    bool picturesPrepared() const;
    // The days text of an inactive record ("" for another).
    QString daysText(const QxUninstallSoft& soft) const;

    QxListOutlineView* listView() const { return listView_; }
    vb::cells::Button* kindButton(int flag) const;
    vb::cells::Button* appButton() const { return kindButton(2); }
    vb::cells::Button* localAllAppButton() const { return localAllAppButton_; }
    vb::cells::Button* localMacStoreAppButton() const { return localMacStoreAppButton_; }
    vb::cells::Button* localSortDefault() const { return localSortDefault_; }
    vb::cells::Button* localSortSize() const { return localSortSize_; }
    vb::cells::Button* localSortTime() const { return localSortTime_; }
    vb::cells::Button* refreshButton() const { return refreshButton_; }
    QLineEdit* searchField() const { return searchField_; }
    QxSoftwareSpinner* loadingView() const { return loadingView_; }
    vb::cells::Button* selectedKindButton() const { return oldButton_Uninstall_; }
    // The image name the kind button shows.
    QString kindButtonImageName(vb::cells::Button* button) const;

private:
    void awakeFromNib();
    void initImage();
    // Runs `fn` on the main thread (at once when already there).
    void onMain(std::function<void()> fn);
    int rowOf(const void* soft) const;
    void openRow(int row);

    // The uninstall buttons' images, drawn ahead.
    struct Pictures {
        QImage uninstall, uninstallNotLaunched;
    };
    // `title`: the buttons' title.
    static Pictures drawPictures(const QString& title);

    QxLocalManager* localManager_;
    mutable std::unique_ptr<QxCleanAppWndController> unInstallWndController_;
    std::shared_future<Pictures> pictures_;
    vb::dispatch::Thread picturesThread_;
    QPointer<vb::ui::View> view_;
    QxListOutlineView* listView_ = nullptr;
    QAbstractTableModel* model_ = nullptr;
    vb::cells::Button* kindButtons_[5] = {};
    vb::cells::Button* localAllAppButton_ = nullptr;
    vb::cells::Button* localMacStoreAppButton_ = nullptr;
    vb::cells::Button* localSortDefault_ = nullptr;
    vb::cells::Button* localSortSize_ = nullptr;
    vb::cells::Button* localSortTime_ = nullptr;
    vb::cells::Button* refreshButton_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QxSoftwareSpinner* loadingView_ = nullptr;
    QxTileImageView* middleBackImageView_ = nullptr;
    QxTileImageView* sortBackImageView_ = nullptr;
    QMenu* menu_ = nullptr;

    QxSoftList listArray_;
    int currentLocalFlag_ = 0;
    vb::cells::Button* oldButton_Uninstall_ = nullptr;
    QImage uninstallImage_, uninstallImageNotLaunched_, unusedImage_;
    QColor captionColor_, captionColorNotLaunched_;
    int clickedRow_ = -1;
    std::function<bool()> isPausedMonitor_;
};
