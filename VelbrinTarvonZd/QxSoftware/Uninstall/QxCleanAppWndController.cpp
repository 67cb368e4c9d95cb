/*
 * Runs the uninstall sheet from the leftover search to the end of the removal. startScan()
 * searches on a worker and posts the result to searchEnded(), which fills items_, the list read by
 * both the table model and the cell callbacks. unInstall() then removes on a thread of its own,
 * whose delegate calls are posted back and end in removalFinished(). state_ decides which calls
 * are accepted at each point, and run_ tells the current search from a stale one. setSoft()
 * belongs before startScan(): without a record the search yields an empty list and unInstall()
 * does nothing.
 */
#include "VelbrinTarvonZd/QxSoftware/Uninstall/QxCleanAppWndController.h"

#include <QAbstractTableModel>
#include <QMenu>
#include <QProgressBar>

#include "QxUICommon/QxController/QxKeptItemsView.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/dispatch/queued.h"
#include "platform/log/log.h"
#include "platform/ui/cells.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

namespace {

// The values serve as the list's column numbers, and ColumnCount must stay last because it is used
// as their count.
enum Column { CheckColumn, PathColumn, SizeColumn, ColumnCount };
const QColor kCaptionGrey(119, 119, 119);

// The found items as rows; the items are the controller's (the engine's objects).
class ItemsModel : public QAbstractTableModel {
public:
    // Keeps a pointer to the controller's list, not a copy, so the list must outlive the model's
    // use of it and each change of its length must be followed by reset().
    explicit ItemsModel(const QList<QxUnInstallItemRef>* items, QObject* parent)
        : QAbstractTableModel(parent), items_(items) {}
    // A valid parent is a row, and rows have no children here. Returning the full count for it
    // would make the table describe itself as nested under each of its own rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(items_->size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the current list because an index made before items_ shrank
        // can still be passed in.
        if (!index.isValid() || index.row() >= items_->size() || role != Qt::DisplayRole) return {};
        const QxUnInstallItem& item = *items_->at(index.row());
        switch (index.column()) {
        case CheckColumn: return item.isCheck();
        case PathColumn: return item.fileTitle();
        case SizeColumn: return qxsoftware::stringFromFileSize(item.fileSize());
        default: return QString();
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // Replaces the whole content at once: attached views drop their old indexes and selection
    // instead of being told about single rows.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    const QList<QxUnInstallItemRef>* items_;
};

}  // namespace

QxCleanAppWndController::QxCleanAppWndController(QObject* parent) : QObject(parent) {
    window_ = new vb::ui::Window(QRectF(0, 0, 520, 400), vb::ui::TitledWindowMask);
    auto* content = new QxSoftwareLayoutView(QRectF(0, 0, 520, 400));
    content->setBackgroundColor(QColor(246, 246, 246));
    window_->setContentView(content);

    unInstallImageView_ = new QxTileImageView(QRectF(20, 16, 48, 48), content);
    unInstallImageView_->setImage(qxsoftware::bundleImage(QStringLiteral("unInstallIcon")));
    searchResultText_ = new QxStaticTextField(QRectF(80, 30, 420, 20), content);
    progressIndicator_ = new QxSoftwareSpinner(QRectF(248, 180, 24, 24), content);
    progressIndicator_->hide();

    list_ = new QxListOutlineView(content);
    list_->setGeometry(20, 76, 480, 256);
    list_->setBgImageHight(qxsoftware::bundleImage(QStringLiteral("hightlight")));
    model_ = new ItemsModel(&items_, this);
    list_->setModel(model_);
    auto check = std::make_unique<vb::cells::ButtonCell>();
    check->setButtonType(vb::cells::ButtonCell::Switch);
    check->setBordered(false);
    check->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    check->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    check->setImage(qxsoftware::bundleImage(QStringLiteral("dv_check_off")));
    check->setAlternateImage(qxsoftware::bundleImage(QStringLiteral("dv_check_on")));
    // One cell is handed over for the whole column, so the callback sets the tick, the title and
    // the action afresh for the row about to be drawn.
    list_->setColumnCell(CheckColumn, std::move(check))
        ->setWillDisplayCell([this](vb::cells::Cell& cell, const QModelIndex& index) {
            if (index.row() >= items_.size()) return;
            cell.setState(items_.at(index.row())->isCheck() ? vb::cells::OnState : vb::cells::OffState);
            static_cast<vb::cells::ButtonCell&>(cell).setTitle(QString());
            const int row = index.row();
            // The row number is captured by value, since the index is only a reference passed for
            // this call; outlineViewButtonAction() checks the number again when the click comes.
            cell.setAction([this, row](QObject*) { outlineViewButtonAction(row); });
        });
    list_->setColumnCell(PathColumn, std::make_unique<QxDisplayImageTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            if (index.row() >= items_.size()) return;
            auto& cell = static_cast<QxDisplayImageTextCell&>(c);
            const QxUnInstallItem& item = *items_.at(index.row());
            // Items without an icon of their own get the default one.
            cell.setIcon(item.iconImage().isNull() ? qxsoftware::bundleImage(QStringLiteral("defaultIcon"))
                                                   : item.iconImage());
            cell.setTitleValue(item.fileTitle());
            cell.setDataValue(item.filePath());
            cell.setDataValue1(QString());
            cell.setDataValueColor(kCaptionGrey);
        });
    list_->setColumnCell(SizeColumn, std::make_unique<QxScoreTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            if (index.row() >= items_.size()) return;
            auto& cell = static_cast<QxScoreTextCell&>(c);
            cell.setIsDrawImage(false);
            cell.setIsDrawTitleStrikethrough(false);
            cell.setDataValue(QString());
            cell.setTitleValue(qxsoftware::stringFromFileSize(items_.at(index.row())->fileSize()));
        });
    for (int column = 0; column < ColumnCount; ++column) list_->cellDelegate(column)->setRowHeight(34);
    list_->setColumnWidth(CheckColumn, 34);
    // With the tick column's 34 this takes 374 of the list's 480, and the stretched last section
    // gives the rest to the size.
    list_->setColumnWidth(PathColumn, 340);
    list_->header()->setStretchLastSection(true);

    // The row menu reveals the row it was opened on.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    rowMenu_ = new QMenu(list_);
    rowMenu_->addAction(QXLOCALESTRING(QStringLiteral("Software-3-1-21")), this, [this] {
        showInFinder();
        // showInFinder() prefers this row to the selection, so it is reset once used; a later call
        // then goes by the selection again.
        clickedRow_ = -1;
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        // Outside the Listed state the row counts as none, and the menu does not open.
        clickedRow_ = index.isValid() && state_ == Listed ? index.row() : -1;
        if (clickedRow_ >= 0) rowMenu_->popup(list_->viewport()->mapToGlobal(at));
    });

    keptView_ = new QxKeptItemsView(QRectF(20, 76, 480, 256), content);

    cleanerIndicator_ = new QProgressBar(content);
    cleanerIndicator_->setGeometry(20, 346, 280, 16);
    cleanerIndicator_->setRange(0, 1000);
    cleanerIndicator_->setTextVisible(false);
    closeButton_ = new vb::cells::Button(QRectF(320, 340, 85, 28), content);
    closeButton_->setTitle(QXLOCALESTRING(QStringLiteral("Software-3-2-2")));
    unInstallButton_ = new vb::cells::Button(QRectF(415, 340, 85, 28), content);
    unInstallButton_->setTitle(QXLOCALESTRING(QStringLiteral("Software-3-2-3")));
    connect(closeButton_, &vb::cells::Button::clicked, this, [this] { closeWnd(); });
    connect(unInstallButton_, &vb::cells::Button::clicked, this, [this] { unInstall(); });
    hiddenAllController();
}

QxCleanAppWndController::~QxCleanAppWndController() {
    // The removal thread calls this object through the delegate pointer, so it has to end before
    // anything here is torn down.
    joinRemoval();
    // The window was created without a parent, so it is deleted by hand.
    delete window_;
}

void QxCleanAppWndController::joinRemoval() { vb::dispatch::joinLogged(removal_, "the application's removal"); }

void QxCleanAppWndController::setSoft(QxUninstallSoftRef soft) { soft_ = std::move(soft); }

// Covers the removal bar and the kept-items view as well. showAllController() leaves those two
// hidden; unInstall() and removalFinished() bring them up when they are needed.
void QxCleanAppWndController::hiddenAllController() {
    closeButton_->hide();
    unInstallButton_->hide();
    cleanerIndicator_->hide();
    list_->hide();
    keptView_->hide();
    searchResultText_->hide();
    unInstallImageView_->hide();
}

void QxCleanAppWndController::showAllController() {
    closeButton_->show();
    unInstallButton_->show();
    list_->show();
    searchResultText_->show();
    unInstallImageView_->show();
}

QString QxCleanAppWndController::searchResultText() const { return searchResultText_->stringValue(); }

void QxCleanAppWndController::startScan() {
    // A removal in progress still needs the window's state and the list, so a new search is
    // refused until it has ended.
    if (state_ == Removing) return;
    // Each search takes a new number. If a second one starts before the first is done, run_ is 2
    // when result 1 arrives, and searchEnded() drops it.
    const quint64 run = ++run_;
    items_.clear();
    static_cast<ItemsModel*>(model_)->reset();
    list_->reloadData();
    hiddenAllController();
    progressIndicator_->show();
    progressIndicator_->startAnimation();
    state_ = Searching;
    // The record and the search function are copied for the worker, so a later setSoft() or
    // setEngine() does not affect a search already started.
    const QxUninstallSoftRef soft = soft_;
    QPointer<QxCleanAppWndController> self(this);
    vb::dispatch::asyncGlobal([self, soft, run, search = search_] {
        // No record gives an empty list; otherwise the function from setEngine() goes before the
        // record's own search.
        QList<QxUnInstallItemRef> items = !soft    ? QList<QxUnInstallItemRef>{}
                                          : search ? search(soft)
                                                   : soft->scanSoftFile();
        vb::dispatch::asyncOn(self, [self, run, items] {
            // The controller may have gone while the search ran, so the pointer is tested at the
            // moment of use.
            if (self) self->searchEnded(run, items);
        });
    });
}

void QxCleanAppWndController::searchEnded(quint64 run, const QList<QxUnInstallItemRef>& items) {
    // The state is checked along with the number, so a result is accepted only while the window is
    // still waiting for one.
    if (run != run_ || state_ != Searching) {
        vb::logAt(vb::LogLevel::Info, "software", "an earlier leftover search ended; its result is dropped");
        return;
    }
    items_ = items;
    quint64 total = 0;
    // Adds up all found items, ticked or not. The text is set only here, so unticking an item
    // later does not change the count or the size shown.
    for (const auto& item : items_) total += item->fileSize();
    progressIndicator_->stopAnimation();
    progressIndicator_->hide();
    static_cast<ItemsModel*>(model_)->reset();
    list_->reloadData();
    searchResultText_->setStringValue(
        qxsoftware::formatText(QXLOCALESTRING(QStringLiteral("Software-3-2-1")),
                               {QString::number(items_.size()), qxsoftware::stringFromFileSize(total)}));
    showAllController();
    state_ = Listed;
}

void QxCleanAppWndController::outlineViewButtonAction(int row) {
    if (state_ != Listed || row < 0 || row >= items_.size()) return;
    const QxUnInstallItemRef& item = items_.at(row);
    // The tick is written into the item itself, not into the model. unInstall() passes on the
    // record and not this list, so the choice travels with the shared item.
    item->setCheckValue(!item->isCheck());
    // Only the tick's own rectangle is repainted; no other column depends on it, and a model reset
    // would lose the selection.
    list_->viewport()->update(list_->visualRect(model_->index(row, CheckColumn)));
}

void QxCleanAppWndController::showInFinder() {
    int row = clickedRow_;
    if (row < 0 && list_->selectionModel()) {
        // selectedRows() lists rows whose columns are all selected; with several, the last entry
        // of that list is taken.
        const auto rows = list_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) row = rows.last().row();
    }
    // Also covers a row remembered from a longer list, and the case where nothing was clicked or
    // selected.
    if (row < 0 || row >= items_.size()) return;
    vb::workspace::revealPath(items_.at(row)->filePath());
}

void QxCleanAppWndController::unInstall() {
    if (state_ != Listed || !soft_) return;
    // Ends an earlier removal thread before removal_ is assigned a new one below.
    joinRemoval();
    // From here until removalFinished(), startScan(), closeWnd(), tick changes and a second
    // unInstall() all return at once.
    state_ = Removing;
    closeButton_->setEnabled(false);
    unInstallButton_->setEnabled(false);
    cleanerIndicator_->setValue(0);
    cleanerIndicator_->show();
    soft_->setUninsallDelegate(this);
    // The account client lives on the main thread: the usage action of the
    // removal's end goes there.
    soft_->setUserActionSender([] {
        vb::dispatch::asyncMain(
            [] { QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience()); });
    });
    const QxUninstallSoftRef soft = soft_;
    // The thread works on its own copies of the record reference and the removal function, and
    // does not read this object's members for them.
    removal_ = vb::dispatch::startThread(QStringLiteral("Uninstall"), [soft, removal = removalWork_] {
        if (removal)
            removal(soft);
        else
            soft->uninstall();
    });
}

// A replacement removal must still lead to uninstallFinish() on this object: removalFinished() is
// the only way out of the Removing state, and until then the sheet refuses to close.
void QxCleanAppWndController::setEngine(Search search, Removal removal) {
    search_ = std::move(search);
    removalWork_ = std::move(removal);
}

void QxCleanAppWndController::uninstall(QxUninstallSoft* soft, float progress) {
    (void)soft;
    // Runs on the removal's thread, so the widget and the signal are left to the posted function.
    // Only the number is captured, not the record pointer.
    vb::dispatch::asyncOn(this, [this, progress] {
        const double fraction = qxsoftware::clampedShare(progress);
        // The bar's range is 0 to 1000, so a fraction of 0.25 sets 250, and 0.4567 is cut to 456.
        cleanerIndicator_->setValue(int(fraction * 1000));
        emit progressShown(fraction);
    });
}

void QxCleanAppWndController::uninstallFinish(QxUninstallSoft* soft) {
    (void)soft;
    // Posted and not called directly: removalFinished() joins the removal thread, which could not
    // wait for its own end.
    vb::dispatch::asyncOn(this, [this] { removalFinished(); });
}

void QxCleanAppWndController::removalFinished() {
    // A second end notice for the same removal finds another state and is ignored.
    if (state_ != Removing) return;
    joinRemoval();
    // Cleared after the join, when the thread can no longer be in the middle of a delegate call.
    if (soft_) soft_->setUninsallDelegate(nullptr);
    // Leaving Removing has to come before closeWnd() below, which would otherwise return without
    // closing.
    state_ = Listed;
    closeButton_->setEnabled(true);
    unInstallButton_->setEnabled(true);
    QList<QxKeptItem> kept;
    for (const QxCleanPathResult& item : soft_ ? soft_->keptItems() : QList<QxCleanPathResult>{})
        kept.append({item.path, item.error});
    if (kept.isEmpty()) {
        closeWnd();
    } else {
        // What stayed is shown in place of the list, until the user closes.
        items_.clear();
        // The model reads items_ directly, so it is reset as soon as the list has been emptied.
        static_cast<ItemsModel*>(model_)->reset();
        list_->hide();
        searchResultText_->hide();  // what was found is no longer the question
        unInstallButton_->hide();
        cleanerIndicator_->hide();
        keptView_->setKeptItems(kept);
        keptView_->show();
        // The close button stays visible and enabled, and closeWnd() accepts this state; ticking
        // and a new removal need Listed and are refused.
        state_ = ShowingKept;
    }
    // Sent last, so a receiver finds the final state, either Closed or ShowingKept.
    emit removalEnded();
}

void QxCleanAppWndController::closeWnd() {
    if (state_ == Removing) return;  // the close step of a removal follows its end
    hiddenAllController();
    progressIndicator_->stopAnimation();
    progressIndicator_->hide();
    // Must be read before the state is overwritten. With search 1 running, closing makes run_ 2
    // and a reopened search gets 3, so result 1 cannot be mistaken for the new one.
    if (state_ == Searching) ++run_;  // a search still running is dropped
    state_ = Closed;
    // As a sheet the window is ended through its host; shown on its own, it is simply ordered out.
    if (vb::ui::Window* host = window_->sheetParent())
        host->endSheet(window_);
    else
        window_->orderOut();
}
