/*
 * Builds and drives a tabbed page listing software records that can be updated, were ignored, or
 * belong to the downloads view. view() creates the widget tree once and ends by selecting the
 * first tab and subscribing to notices. The selected tab decides which manager supplies the
 * loading flag and which array fills listArray_, and the row painters read that array live. Clicks
 * in a row are mapped back to a record by position, then change the record or the manager. Notices
 * are moved to the page's thread, where they redraw rows, refill the list or raise the failure
 * sheet.
 */
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUpdateViewController.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <cmath>

#include "QxController/QxBackgroundView.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Update/QxManagementViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Update/QxUpdatePopoverViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queued.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/window.h"

namespace {

constexpr qreal kBarHeight = 40;
constexpr double kFadeSeconds = 0.5;
constexpr double kSlideSeconds = 0.3;

// The failure sheet: the message above its button.
class FailureSheet : public vb::ui::Window {
public:
    // The label and the button are children of the window, so deleting the sheet deletes them too.
    // The text keeps equal side margins in the 400 wide sheet: 24 + 352 + 24.
    FailureSheet() : vb::ui::Window(QRectF(0, 0, 400, 140), vb::ui::TitledWindowMask) {
        text = new QLabel(this);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->setGeometry(24, 16, 352, 64);
        button = new QPushButton(this);
        button->setGeometry(290, 96, 90, 28);
        button->setDefault(true);
    }
    QLabel* text = nullptr;
    QPushButton* button = nullptr;
};

// The button type toggles itself on each click and knows nothing of its neighbours. Keeping
// exactly one tab on is left to choosedClicked.
vb::cells::Button* tabButton(const QRectF& frame, const char* titleKey, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
    button->setTitle(QXLOCALESTRING(QLatin1String(titleKey)));
    return button;
}

// A download or install is waiting, running, failed or finished.
bool isBusy(const QxInstallSoft& soft) {
    // A stopped download is not counted: a record with downStop() set and none of these eight
    // flags gives false. The result feeds displayButton when the detail panel opens.
    return soft.downWaiting() || soft.downloading() || soft.downFailed() || soft.downFinish() ||
           soft.installWaiting() || soft.installing() || soft.installFailed() || soft.installFinish();
}

}  // namespace

// A null manager falls back to the shared instance, so both pointers are set from here on.
// managementViewController_ is built from downFileManger_, which works because the header declares
// the manager first; members are initialised in declaration order, not in the order of this list.
QxSoftwareUpdateViewController::QxSoftwareUpdateViewController(QxUpdateManager* updates, QxDownFileManger* downloads,
                                                               QObject* parent)
    : QObject(parent),
      updateManager_(updates ? updates : &QxUpdateManager::sharedManager()),
      downFileManger_(downloads ? downloads : &QxDownFileManger::sharedManger()),
      managementViewController_(std::make_unique<QxManagementViewController>(downFileManger_)) {}

// Observers go first, so that no notice reaches a half-destroyed page. An open sheet is ended on
// its parent before the window is deleted. The isViewLoaded() test avoids creating the downloads
// view just to detach it, and the detaching must come before view_ is deleted, since a Qt parent
// deletes its children.
QxSoftwareUpdateViewController::~QxSoftwareUpdateViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    delete popover_.data();
    if (errorWin_) {
        if (auto* parent = errorWin_->sheetParent()) parent->endSheet(errorWin_);
        delete errorWin_.data();
    }
    // The downloads view may lie in this page's views; it goes with its controller.
    if (managementViewController_->isViewLoaded()) managementViewController_->view()->setParent(nullptr);
    delete view_.data();
}

// Defined here rather than in the header, which only forward-declares the window type: reading a
// typed pointer out of a QPointer needs the complete class. The result is null once the window is
// destroyed.
vb::ui::Window* QxSoftwareUpdateViewController::errorWin() const { return errorWin_; }

QxUpdatePopoverViewController* QxSoftwareUpdateViewController::popover() const { return popover_; }

// Builds the page on the first call and returns the same view afterwards. view_ is set before the
// controls are made because awakeFromNib, called at the end, reaches refreshDataList and
// refreshLoadingStatus, and both return early while view_ is null.
vb::ui::View* QxSoftwareUpdateViewController::view() {
    if (view_) return view_;
    auto* page = new QxSoftwareLayoutView(QRectF(0, 0, 760, 456));
    page->setBackgroundColor(Qt::white);
    view_ = page;
    middleBackImageView_ = new QxBackgroundView(QRectF(0, 0, 760, kBarHeight), page);
    availableButton_ = tabButton(QRectF(20, 8, 100, 24), "Software-2-1-3", page);
    ignoredButton_ = tabButton(QRectF(124, 8, 100, 24), "Software-2-1-4", page);
    managementButton_ = tabButton(QRectF(228, 8, 100, 24), "Software-2-1-5", page);
    for (vb::cells::Button* tab : {availableButton_, ignoredButton_, managementButton_})
        connect(tab, &vb::cells::Button::clicked, this, [this](vb::cells::Button* b) { choosedClicked(b); });
    refreshButton_ = new vb::cells::Button(QRectF(700, 8, 44, 24), page);
    refreshButton_->setTitle(QStringLiteral("\u21bb"));
    connect(refreshButton_, &vb::cells::Button::clicked, this, [this] { refreshClick(); });
    loadingView_ = new QxSoftwareSpinner(QRectF(712, 10, 20, 20), page);

    auto* desktop = new QxSoftwareLayoutView(QRectF(0, kBarHeight, 760, 456 - kBarHeight), page);
    desktopView_ = desktop;
    // Stretches whatever is mounted over the whole area, so the list holder and the downloads view
    // follow a resize without knowing about each other.
    desktop->layout = [this](QSizeF size) {
        for (vb::ui::View* shown : desktopView_->subviews()) shown->setFrame(QRectF(QPointF(0, 0), size));
    };
    // Created without a parent: choosedClicked mounts it in desktopView_ when an update tab is
    // selected and takes it out again for the downloads tab.
    auto* holder = new QxSoftwareLayoutView(desktop->bounds());
    updateDesktopView_ = holder;
    listView_ = new QxListOutlineView(holder);
    listView_->setGeometry(holder->bounds().toRect());
    holder->layout = [this](QSizeF size) { listView_->setGeometry(0, 0, int(size.width()), int(size.height())); };
    // The model holds no rows of its own and asks for the size of listArray_ through this
    // callback. Any change of the array must therefore be followed by model_->reset(), as
    // refreshDataList does.
    model_ = new QxSoftRowsModel(
        3, [this] { return int(listArray_.size()); }, {}, this);
    listView_->setModel(model_);
    listView_->setColumnCell(NameColumn, std::make_unique<QxDisplayImageTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            // The array can shrink before the view has caught up, so a row past its end is left
            // unfilled instead of being read. The other two columns need the same guard.
            if (index.row() >= listArray_.size()) return;
            const QxInstallSoft& soft = *listArray_.at(index.row());
            // One cell object paints the whole column, so every value has to be set for each row,
            // even an empty one; otherwise the text of the previously painted row would carry
            // over.
            auto& cell = static_cast<QxDisplayImageTextCell&>(c);
            cell.setIcon(soft.icon());
            cell.setTitleValue(soft.appName());
            cell.setDataValue(soft.simpleInfo());
            cell.setDataValue1(QString());
            cell.setDataValueColor(captionColor_);
        });
    listView_->setColumnCell(VersionColumn, std::make_unique<QxVersionCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            if (index.row() >= listArray_.size()) return;
            const QxInstallSoft& soft = *listArray_.at(index.row());
            auto& cell = static_cast<QxVersionCell&>(c);
            cell.currentHead = currentValue_;
            cell.currentValue = soft.version().isNull() ? QStringLiteral("") : soft.version();
            cell.latestHead = latestValue_;
            cell.latestValue = soft.latestVersion();
        });
    auto state = std::make_unique<QxUpdateStateCell>();
    state->awakeFromNib();
    listView_->setColumnCell(StateColumn, std::move(state))
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            if (index.row() >= listArray_.size()) return;
            const QxInstallSoft& soft = *listArray_.at(index.row());
            auto& cell = static_cast<QxUpdateStateCell&>(c);
            // Plain-text states drop the delegate, while the button states below set it to this
            // page. Both helpers must set it each time, because the cell is reused from row to
            // row.
            const auto text = [&](const char* key) {
                cell.setState(0);
                cell.setWaitingValue(QXLOCALESTRING(QLatin1String(key)));
                cell.setDelegate(nullptr);
            };
            const auto buttons = [&](int which) {
                cell.setState(which);
                cell.setDelegate(this);
            };
            // The order of the tests matters. Outside the available tab, the download state is
            // ignored. A record with none of the five download flags gets state 1 whatever its
            // install flags say, so the install branches are reached only while a download flag is
            // also set. For example, downFinish() with installing() shows "Software-50-8", and
            // downFinish() alone falls through to "Software-50-10".
            if (currentButton_ != availableButton_) {
                buttons(4);
            } else if (!soft.downWaiting() && !soft.downFailed() && !soft.downFinish() && !soft.downloading() &&
                       !soft.downStop()) {
                buttons(1);
                cell.setAppstoreFlag(soft.isAppstore());
            } else if (soft.downWaiting()) {
                text("Software-50-6");
            } else if (soft.downloading()) {
                buttons(2);
                cell.setDownloadProgressValue(soft.downloadProgress());
                cell.setDownloadSpeedValue(soft.downloadSpeed());
            } else if (soft.downFailed() || soft.installFailed()) {
                buttons(1);
                cell.setAppstoreFlag(soft.isAppstore());
            } else if (soft.downStop()) {
                buttons(3);
                cell.setStopProgressValue(soft.downloadProgress());
            } else if (soft.installWaiting()) {
                text("Software-50-7");
            } else if (soft.installing()) {
                text("Software-50-8");
            } else if (soft.installFinish()) {
                text("Software-50-9");
            } else {
                text("Software-50-10");
            }
        });
    for (int column = 0; column < 3; ++column) listView_->cellDelegate(column)->setRowHeight(44);
    QHeaderView* header = listView_->header();
    // The name column takes what the two fixed ones leave: at a list width of 760 that is 760 -
    // 150 - 300 = 310. The last section must not stretch, or it would compete for that space.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(VersionColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(StateColumn, QHeaderView::Fixed);
    listView_->setColumnWidth(VersionColumn, 150);
    listView_->setColumnWidth(StateColumn, 300);

    // Built hidden along with the page and reused for each failure; doFailed only replaces its
    // text. It has no parent here, which is why the destructor deletes it explicitly.
    auto* sheet = new FailureSheet;
    errorWin_ = sheet;
    errorTextField_ = sheet->text;
    errorCloseButton_ = sheet->button;
    errorCloseButton_->setText(QXLOCALESTRING(QStringLiteral("Software-50-14")));
    connect(errorCloseButton_, &QPushButton::clicked, this, [this] { closeWin(); });

    // Keeps the refresh button and the spinner at a fixed distance from the right edge: at width
    // 760 they sit at x 700 and 712, matching their initial frames. The area below the bar is
    // clamped at 0, so a page lower than 40 does not give a negative height.
    page->layout = [this](QSizeF size) {
        const qreal w = size.width();
        middleBackImageView_->setFrame(QRectF(0, 0, w, kBarHeight));
        refreshButton_->setFrameOrigin(QPointF(w - 60, 8));
        loadingView_->setFrameOrigin(QPointF(w - 48, 10));
        desktopView_->setFrame(QRectF(0, kBarHeight, w, std::max<qreal>(0, size.height() - kBarHeight)));
    };
    awakeFromNib();
    return view_;
}

void QxSoftwareUpdateViewController::awakeFromNib() {
    // Runs once, after all controls exist. Colour, images and captions are set before the first
    // tab is selected, and the observers are added last, so a notice finds a filled list.
    captionColor_ = QColor(119, 119, 119);
    listView_->setStyleSheet(QStringLiteral("QTreeView { background: rgb(245, 245, 245); }"));
    listView_->setMouseDelegate(this);
    initImage();
    currentValue_ = QXLOCALESTRING(QStringLiteral("Software-2-1-9"));
    latestValue_ = QXLOCALESTRING(QStringLiteral("Software-2-1-10"));
    listArray_.clear();
    // currentButton_ is still null here, so this call passes the same-tab test and does the full
    // switch: it mounts the list holder and loads the first array.
    choosedClicked(availableButton_);
    refreshLoadingStatus();

    auto& center = vb::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(QxUpdateManagerChangedNotification), nullptr,
                       [this](const vb::Notification&) { updateManagerChangedNotification(); });
    center.addObserver(this, QString::fromLatin1(QxSoftChangedNotification), nullptr,
                       [this](const vb::Notification& n) { softChangedNotification(n.object); });
    center.addObserver(this, QString::fromLatin1(QxInstallSoftChangedNotification), nullptr,
                       [this](const vb::Notification& n) { installSoftChangedNotification(n.object); });
    center.addObserver(this, QString::fromLatin1(kHomeClickUpdateNotification), nullptr,
                       [this](const vb::Notification&) { homeClickNotification(); });
}

void QxSoftwareUpdateViewController::initImage() {
    listView_->setBgImageHight(qxsoftware::bundleImage(QStringLiteral("hightlight")));
    middleBackImageView_->setBgImage(qxsoftware::bundleImage(QStringLiteral("middleBack")));
}

void QxSoftwareUpdateViewController::onMain(std::function<void()> fn) {
    // On the page's own thread the function runs at once, before onMain returns; from another
    // thread it is posted and runs later. Callers must not rely on its effects being visible when
    // onMain returns.
    if (QThread::currentThread() == thread())
        fn();
    else
        vb::dispatch::asyncOn(this, std::move(fn));
}

// --- tabs, loading, list --------------------------------------------------------------------------

void QxSoftwareUpdateViewController::choosedClicked(vb::cells::Button* sender) {
    if (!sender) return;
    // A click on the selected tab has already toggled it off, so it is switched on again and
    // nothing is reloaded.
    if (sender == currentButton_) {
        sender->setState(vb::cells::OnState);
        return;
    }
    for (vb::cells::Button* tab : {availableButton_, ignoredButton_, managementButton_})
        tab->setState(vb::cells::OffState);
    // The first tab selection also creates the downloads view. Both content views are unmounted
    // before one is added, so the area holds just the chosen one.
    vb::ui::View* downloads = managementViewController_->view();
    downloads->removeFromSuperview();
    updateDesktopView_->removeFromSuperview();
    sender->setState(vb::cells::OnState);
    // Must be set before the refresh calls below, which choose the manager and the array by
    // comparing currentButton_.
    currentButton_ = sender;
    if (sender == managementButton_) {
        downloads->setFrame(desktopView_->bounds());
        desktopView_->addSubview(downloads);
        downloads->show();
        managementViewController_->refreshListData();
    } else {
        updateDesktopView_->setFrame(desktopView_->bounds());
        desktopView_->addSubview(updateDesktopView_);
        updateDesktopView_->show();
        refreshDataList();
    }
    refreshLoadingStatus();
    listView_->reloadData();
}

void QxSoftwareUpdateViewController::refreshLoadingStatus() {
    if (!view_) return;
    // The downloads tab reports its own manager's activity, the other two share the update
    // manager's. The refresh button and the spinner occupy the same spot, so exactly one of them
    // is visible.
    const bool loading = currentButton_ == managementButton_ ? downFileManger_->loading() : updateManager_->loading();
    refreshButton_->setHidden(loading);
    loadingView_->setHidden(!loading);
    if (loading)
        loadingView_->startAnimation();
    else
        loadingView_->stopAnimation();
}

void QxSoftwareUpdateViewController::refreshClick() {
    if (currentButton_ == managementButton_)
        downFileManger_->refresh();
    else
        updateManager_->refresh();
    // The loading flag is read after the refresh was requested, so a refresh that has started is
    // shown without waiting for a notice. On the downloads tab the list call only tidies
    // shownFailures_.
    refreshLoadingStatus();
    refreshDataList();
}

void QxSoftwareUpdateViewController::refreshDataList() {
    if (!view_) return;
    // A refresh of the manager clears failures without a notice.
    std::erase_if(shownFailures_, [](const std::weak_ptr<QxInstallSoft>& shown) {
        const QxInstallSoftRef soft = shown.lock();
        return !soft || !(soft->downFailed() || soft->installFailed());
    });
    if (currentButton_ == availableButton_)
        listArray_ = updateManager_->updateArray();
    else if (currentButton_ == ignoredButton_)
        listArray_ = updateManager_->ignoredArray();
    else
        return;
    // The reset follows the new array at once, so that the row count the view holds agrees with
    // listArray_ again.
    model_->reset();
    listView_->reloadData();
}

// --- rows ----------------------------------------------------------------------------------------

QxInstallSoftRef QxSoftwareUpdateViewController::recordAt(QPointF point) const {
    // Clicks are resolved by position because one cell serves every row and cannot tell which
    // record it stands for. A point outside the rows, or a row past the array, gives null, and the
    // callers then do nothing. The returned reference keeps the record alive even if the action
    // refills the list.
    const QModelIndex index = listView_->indexAt(point.toPoint());
    return index.isValid() && index.row() < listArray_.size() ? listArray_.at(index.row()) : nullptr;
}

int QxSoftwareUpdateViewController::rowOf(const void* object) const {
    // Compares addresses only and never reads through `object`, so a stale pointer is harmless
    // here. The cast to QxSoft comes first because a base subobject may lie at another address
    // than the full record. Returns -1 when the record is not in the current list.
    for (qsizetype i = 0; i < listArray_.size(); ++i)
        if (static_cast<const void*>(static_cast<const QxSoft*>(listArray_.at(i).get())) == object) return int(i);
    return -1;
}

void QxSoftwareUpdateViewController::redrawRow(int row) {
    // Accepts the -1 of rowOf, so callers can pass its result on unchecked.
    if (row < 0 || !listView_) return;
    // visualRect covers just the first column; widening it to the viewport repaints the version
    // and state columns of the row as well.
    QRect rect = listView_->visualRect(model_->index(row, 0));
    rect.setLeft(0);
    rect.setRight(listView_->viewport()->width());
    listView_->viewport()->update(rect);
}

// One delegate serves all button sets, so each call is accepted; which buttons appear is decided
// by the state the painter gives the cell.
bool QxSoftwareUpdateViewController::respondsTo(Call) const { return true; }

void QxSoftwareUpdateViewController::upgradeButtonClicked(QxUpdateStateCell*, QPointF point) {
    const QxInstallSoftRef soft = recordAt(point);
    if (!soft) return;
    // A store record never starts a download, even when its address fails to open. The usage
    // action is sent only after a successful opening.
    if (soft->isAppstore()) {
        if (QxStoreLink::openStoreAddress(*soft)) sendUserAction();
        return;
    }
    soft->startDownload();
}

void QxSoftwareUpdateViewController::ignoreButtonClicked(QxUpdateStateCell*, QPointF point) {
    if (const QxInstallSoftRef soft = recordAt(point)) updateManager_->ignoreUpdate(soft, true);
}

void QxSoftwareUpdateViewController::noIgnoreButtonClicked(QxUpdateStateCell*, QPointF point) {
    if (const QxInstallSoftRef soft = recordAt(point)) updateManager_->ignoreUpdate(soft, false);
}

void QxSoftwareUpdateViewController::stopButtonClicked(QxUpdateStateCell*, QPointF point) {
    if (const QxInstallSoftRef soft = recordAt(point)) soft->stopDownload();
}

void QxSoftwareUpdateViewController::closeButtonClicked(QxUpdateStateCell*, QPointF point) {
    if (const QxInstallSoftRef soft = recordAt(point)) soft->cleanDownload();
}

void QxSoftwareUpdateViewController::continueButtonClicked(QxUpdateStateCell*, QPointF point) {
    if (const QxInstallSoftRef soft = recordAt(point)) soft->startDownload();
}

void QxSoftwareUpdateViewController::sendUserAction() {
    // An installed sender replaces the client call completely; without one, a missing client means
    // that nothing is sent.
    if (sendUserAction_) {
        sendUserAction_();
        return;
    }
    if (QxUserSystemClient* client = QxUserSystemClient::sharedManager())
        client->sendUserAction(QxExperienceInfo::userActionExperience());
}

// --- notices -------------------------------------------------------------------------------------

void QxSoftwareUpdateViewController::updateManagerChangedNotification() {
    onMain([this] {
        refreshLoadingStatus();
        refreshDataList();
    });
}

void QxSoftwareUpdateViewController::softChangedNotification(const void* object) {
    // The record may be destroyed before a posted call runs. That is acceptable because rowOf uses
    // the pointer as a mere address.
    onMain([this, object] { redrawRow(rowOf(object)); });
}

void QxSoftwareUpdateViewController::installSoftChangedNotification(const void* object) {
    // The record is alive while it posts: hold it before moving to the main thread.
    QxInstallSoftRef soft = installSoftFromObject(static_cast<const QxSoft*>(object));
    // The captured reference keeps the record alive until the posted work is done. Failures are
    // handled even for records outside the current list, where row is -1, but the refill is
    // limited to records that are listed.
    onMain([this, object, soft] {
        const int row = rowOf(object);
        redrawRow(row);
        if (!soft) return;
        installSoftChanged(soft);
        // An installed update leaves the manager's list (announced by the
        // badge alone): refill once every observer of this notice has run.
        if (row >= 0 && soft->installFinish()) vb::dispatch::asyncOn(this, [this] { refreshDataList(); });
    });
}

void QxSoftwareUpdateViewController::homeClickNotification() {
    onMain([this] {
        // Before the page is built there is no tab to select; view() starts on the available tab
        // anyway.
        if (view_) choosedClicked(availableButton_);
    });
}

// --- failure sheet -------------------------------------------------------------------------------

bool QxSoftwareUpdateViewController::isShownFailure(const QxInstallSoft* soft) const {
    // Matches the record object itself, not its name: a new record for the same application counts
    // as not yet shown.
    return std::any_of(shownFailures_.begin(), shownFailures_.end(),
                       [soft](const std::weak_ptr<QxInstallSoft>& shown) { return shown.lock().get() == soft; });
}

// Decides whether a notice is a new failure. Repeated notices from a failed record stop at
// isShownFailure; a retry clears the mark, so failing, retrying and failing again reports twice.
void QxSoftwareUpdateViewController::installSoftChanged(const QxInstallSoftRef& soft) {
    std::erase_if(shownFailures_, [](const std::weak_ptr<QxInstallSoft>& shown) { return shown.expired(); });
    const bool failed = soft->downFailed() || soft->installFailed();
    if (!failed) {
        // Out of the failed state: a later failure is shown again.
        std::erase_if(shownFailures_, [&](const std::weak_ptr<QxInstallSoft>& s) { return s.lock() == soft; });
        return;
    }
    if (isShownFailure(soft.get())) return;
    doFailed(soft);
}

void QxSoftwareUpdateViewController::doFailed(const QxInstallSoftRef& soft) {
    // Without a window the function leaves before marking the record as shown, so a later notice
    // can still bring up the sheet.
    if (!soft || !view_ || !errorWin_) return;
    auto* window = dynamic_cast<vb::ui::Window*>(view_->window());
    if (!window || window == errorWin_) return;
    QString key;
    // The second test overrides the first: a record with both flags set is reported as an
    // installation failure.
    if (soft->downFailed()) key = QStringLiteral("Software-50-12");
    if (soft->installFailed()) key = QStringLiteral("Software-50-13");
    if (key.isEmpty()) return;
    // Marked even if the sheet has to wait, otherwise each further notice would try to report the
    // same failure again. The mark does not stop doFailed itself, which lets closeWin pass queued
    // records back in.
    if (!isShownFailure(soft.get())) shownFailures_.push_back(soft);
    if (errorWin_->isSheet()) {
        if (!pendingFailures_.contains(soft)) pendingFailures_.append(soft);
        return;
    }
    errorTextField_->setText(qxsoftware::formatText(QXLOCALESTRING(key), {soft->appName()}));
    window->beginSheet(errorWin_);
}

void QxSoftwareUpdateViewController::closeWin() {
    if (!errorWin_) return;
    errorTextField_->clear();
    // The sheet must be ended before the queue is worked through, because doFailed queues a record
    // again while errorWin_ is still a sheet.
    if (auto* parent = errorWin_->sheetParent()) parent->endSheet(errorWin_);
    errorWin_->orderOut();
    // Shows at most one waiting failure per closing. With B and C queued and B retried meanwhile,
    // B is skipped, C is shown and the loop ends.
    while (!pendingFailures_.isEmpty()) {
        const QxInstallSoftRef next = pendingFailures_.takeFirst();
        if (!next->downFailed() && !next->installFailed()) continue;  // retried meanwhile
        doFailed(next);
        if (errorWin_->isSheet()) break;
    }
}

// --- detail panel --------------------------------------------------------------------------------

void QxSoftwareUpdateViewController::setButtonsEnabled(bool enabled) {
    for (vb::cells::Button* b : {availableButton_, ignoredButton_, managementButton_, refreshButton_})
        b->setEnabled(enabled);
}

void QxSoftwareUpdateViewController::mouseDownOfView(qint64 row) {
    // popover_ allows one panel at a time; the row is checked because it comes from the view and
    // may no longer fit the array.
    if (popover_ || row < 0 || row >= listArray_.size()) return;
    const QxInstallSoftRef soft = listArray_.at(row);
    // Row clicks and the top buttons stay off while the panel is open, so the list cannot be
    // switched under it by hand. The close callback below restores both.
    listView_->setHasMouseDownAction(false);  // also rebuilds the cursor areas
    setButtonsEnabled(false);

    auto* popover = new QxUpdatePopoverViewController(soft, this);
    popover_ = popover;
    vb::ui::View* page = view_;
    vb::ui::View* panel = popover->view();
    const QSizeF pageSize = page->bounds().size(), panelSize = panel->frame().size();
    // Centres the panel on whole pixels: the difference is truncated and then halved as an
    // integer, so a spare width of 361.5 becomes 361 and the offset 180. The four flexible margins
    // keep it centred when the page is resized.
    panel->setFrameOrigin(QPointF(qint64(std::trunc(pageSize.width() - panelSize.width())) / 2,
                                  qint64(std::trunc(pageSize.height() - panelSize.height())) / 2));
    panel->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin |
                               vb::ui::ViewMaxYMargin);
    page->addSubview(panel);
    panel->show();
    popover->displayButton(ignoredButton_->state() == vb::cells::OnState || isBusy(*soft));
    vb::ui::ViewAnimation::create({{panel, std::nullopt, std::nullopt, vb::ui::ViewAnimationEffect::FadeIn}},
                                  kFadeSeconds)
        ->startAnimation();
    QPointer<QxUpdatePopoverViewController> guarded(popover);
    // The callback holds the panel through a guarded pointer, so it does nothing to a panel
    // already destroyed. The controls are re-enabled in a posted step, after the current click has
    // been handled. deleteLater is needed because the panel owns this callback and must not be
    // destroyed while it runs, and clearing popover_ lets the next row click open a new panel.
    popover->setCloseBlcok([this, guarded] {
        vb::dispatch::asyncOn(this, [this] {
            listView_->setHasMouseDownAction(true);
            setButtonsEnabled(true);
        });
        if (!guarded) return;
        guarded->view()->removeFromSuperview();
        guarded->view()->hide();
        guarded->deleteLater();
        popover_ = nullptr;
    });
}

// --- sliding downloads view ----------------------------------------------------------------------

void QxSoftwareUpdateViewController::openManagementView(vb::cells::Button* sender) {
    if (!sender) return;
    const bool open = sender->state() == vb::cells::OnState;
    // The list's frame, in the page's coordinates.
    const QRectF full(QRect(listView_->mapTo(view_, QPoint(0, 0)), listView_->size()));
    // The view grows from, or shrinks to, a point in the middle of the list. For a list at (0, 40)
    // sized 760 by 416 that point is (380, 248).
    const QRectF collapsed(full.center(), QSizeF(0, 0));
    vb::ui::View* downloads = managementViewController_->view();
    if (open) {
        downloads->setFrame(collapsed);
        view_->addSubview(downloads);
        downloads->show();
        managementViewController_->refreshListData();
    } else {
        listView_->show();
    }
    // Blocks a second click while the slide runs. animationCompletion enables managementButton_,
    // whichever button was passed in.
    sender->setEnabled(false);
    vb::ui::ViewAnimation::create({{downloads, std::nullopt, open ? full : collapsed}}, kSlideSeconds)
        ->startAnimation();
    // Completion is timed, 0.3 s giving 300 ms, and not tied to the animation object. The page may
    // be gone by then, hence the guarded pointer.
    vb::dispatch::asyncMainAfter(std::chrono::milliseconds(qint64(kSlideSeconds * 1000)),
                                 [self = QPointer<QxSoftwareUpdateViewController>(this), open] {
                                     if (self) self->animationCompletion(open);
                                 });
}

void QxSoftwareUpdateViewController::animationCompletion(bool opened) {
    // The covered list is hidden only after the slide, so it stays visible behind the growing
    // view; on the way back the downloads view is removed once it has shrunk.
    if (opened)
        listView_->hide();
    else
        managementViewController_->view()->removeFromSuperview();
    availableButton_->setHidden(opened);
    ignoredButton_->setHidden(opened);
    managementButton_->setEnabled(true);
}
