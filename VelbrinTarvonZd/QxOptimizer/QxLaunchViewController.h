#pragma once
// QxLaunchViewController: the startup-items page of the optimizer. Four tabs
// list the user's login items, the launch agents and daemons, the kernel
// extensions, and the history of what the user switched off (newest day
// first, each day under its date). Each item is a row with its icon, name and
// path, its state and a switch; an item whose program other applications use
// has a link that expands it to those applications. Space previews the
// selected item's file.
//
//   QxLaunchViewController page;               // the process's startup-item manager
//   container->addSubview(page.view());        // loads it and starts the query
//
// The engine (QxLaunchManager) does the work; the page asks for the lists,
// draws them and passes the user's switches on. A switch that the manager
// answers false for changed nothing: the header bar says so with the item's
// name, the row shows the item as the refilled list has it and no user action
// is reported. A switch in one tab shows in the others (the manager updates
// every listing of the item). Main thread only.

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QxOptimizer/QxLaunch/QxLaunchManager.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptiOutlineView.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QProgressBar;
class QLabel;
class QxHeaderViewController;
class QxLaunchOutlineModel;
namespace vb::cells {
class Button;
}
namespace vb::ui {
class ViewAnimation;
}

class QxLaunchViewController : public QxPageController,
                               public QxLaunchManagerDelegate,
                               public QxOptiOutlineViewDelegate {
    Q_OBJECT
public:
    enum Tab { UserTab = 0, SystemTab = 1, KernelTab = 2, HistoryTab = 3 };
    // Columns of the outline: the outline column (the expand link, shown
    // last), the name, the state, the switch.
    enum Column { ExpandColumn = 0, ItemNameColumn = 1, CurStatColumn = 2, ButtonColumn = 3 };

    // manager: the process's (shareManager()) when null.
    explicit QxLaunchViewController(QxLaunchManager* manager = nullptr, QObject* parent = nullptr);
    ~QxLaunchViewController() override;

    void loadView() override;
    void awakeFromNib();

    // --- actions ---
    void startQuery(bool animated);
    void refreshDataAction();
    void displayContentChange(vb::cells::Button* sender);
    // The switch of the outline's clicked row.
    void lauchStatChangeAction();
    void reloadDataView();

    // --- QxLaunchManagerDelegate ---
    void launchItemsQueryEnd() override;
    void searchRelativeItemsEnd() override;

    // --- QxOptiOutlineViewDelegate ---
    QList<QxOptiQuicklookCell> quickLookPathArray() override;
    qreal heightOfRowByItem(const QModelIndex& index) override;

    // The usage report of a switch (tests record it).
    void setSendUserAction(std::function<void()> send) { sendUserAction_ = std::move(send); }
    // The header bar that shows refused switches (the shared one when none).
    void setHeader(QxHeaderViewController* header) { header_ = header; }

    // --- what the page shows (tests, pictures) ---
    int launchItemDisplay() const { return launchItemDisplay_; }
    bool needFliterAppleItems() const { return true; }
    QxOptiOutlineView* outlineView() const { return outline_; }
    QxLaunchOutlineModel* model() const { return model_; }
    vb::cells::Button* tabButton(int tag) const { return tabs_.value(tag); }
    vb::cells::Button* refreshButton() const { return refresh_; }
    vb::ui::View* waitingView() const { return waiting_; }
    QProgressBar* progressIndicator() const { return progress_; }
    bool isIndicatorAnimating() const { return indicatorAnimating_; }
    bool isWaitingShown() const { return waitingShown_; }
    bool isSortAscending() const { return ascending_; }
    // The top-level row of the item with this program, or an invalid index.
    QModelIndex rowOfLaunchPath(const QString& launchPath) const;
    // The item of a row (any column), or null for a row that is no item.
    QxLaunchItemRef itemAt(const QModelIndex& index) const;
    // Sorting by the name column's header (as a click on it).
    void sortByName(bool ascending);
    void layoutView();

    // The images of the rows.
    QImage launchImage() const { return launchImage_; }
    QImage barImage() const { return barImage_; }
    QImage launchDisImage() const { return launchDisImage_; }

private:
    void buildView();
    void slideList(bool waiting, bool animated);
    QRectF listFrame(bool waiting) const;
    void sendUserAction();

    QxLaunchManager* manager_;
    QxHeaderViewController* header_ = nullptr;
    QPointer<vb::ui::View> page_;
    QxOptiOutlineView* outline_ = nullptr;
    QxLaunchOutlineModel* model_ = nullptr;
    QList<vb::cells::Button*> tabs_;
    vb::cells::Button* refresh_ = nullptr;
    vb::ui::View* waiting_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* waitingText_ = nullptr;
    std::shared_ptr<vb::ui::ViewAnimation> slide_;
    int launchItemDisplay_ = UserTab;
    bool ascending_ = true;
    bool waitingShown_ = false;
    bool indicatorAnimating_ = false;
    quint64 queryGeneration_ = 0;
    QImage launchImage_, barImage_, launchDisImage_, expandHeadImage_, expandBottomImage_;
    std::optional<vb::ui::AttributedString> linkTitle_;  // the expand link, made at its first draw
    // The related applications' icons by path that the manager's search did
    // not draw, made at their first draw and kept across refills until the
    // next query.
    QHash<QString, QImage> pathIcons_;
    std::function<void()> sendUserAction_;
};
