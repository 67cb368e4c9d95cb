/*
 * Builds the page's widgets the first time view() is called and keeps its rows in step with the
 * inventory manager. A click on a control goes to the manager, mostly through the qxsoftware
 * helpers; the manager's notice comes back through localManagerChangedNotification, moves to the
 * page's thread and ends in showList. The model, the cell callbacks and the row actions read
 * listArray_ by row number, so that list has to change together with the model. Both ways to
 * uninstall share one window controller and leave it alone while it is busy.
 */
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUninstallViewController.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QThread>
#include <optional>
#include <vector>

#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAppLeftMonitor.h"
#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Uninstall/QxCleanAppWndController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/queued.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

namespace {

// Ties a kind's flag to its button's normal picture, selected picture and tooltip key.
struct Kind {
    int flag;
    const char* image;
    const char* selected;
    const char* tip;
};
// Row i describes kindButtons_[i], so the order here is also the buttons' order from left to
// right. The loops over kinds run to a fixed 5, so a new kind needs this table, the button array
// and those loops changed together.
const Kind kKinds[5] = {{QxSoftKindApplication, "appBtn", "appBtn_enter", "Software-3-1-9"},
                        {QxSoftKindPlugin, "plug", "plug_enter", "Software-3-1-10"},
                        {QxSoftKindWidget, "widge", "widge_enter", "Software-3-1-11"},
                        {QxSoftKindScreenSaver, "screen", "screen_enter", "Software-3-1-12"},
                        {QxSoftKindPreferencePane, "pref", "pref_enter", "Software-3-1-13"}};
// Property under which a kind button keeps the name of its picture, since the image itself does
// not tell which one it is.
constexpr const char* kImageName = "vbImageName";

using qxsoftware::imageButton;

vb::cells::Button* toggle(const QRectF& frame, const char* titleKey, QWidget* parent) {
    return qxsoftware::toggleButton(frame, QLatin1String(titleKey), parent);
}

}  // namespace

QxSoftwareUninstallViewController::QxSoftwareUninstallViewController(QxLocalManager* manager, QObject* parent)
    : QObject(parent), localManager_(manager ? manager : &QxLocalManager::sharedManager()) {
    // The page is made with the main window; its view when the software
    // centre is first shown. Its pictures (SVG images, buttons with their
    // title) are drawn meanwhile, off the main thread.
    const QString title = QXLOCALESTRING(QStringLiteral("Software-50-19"));  // the string tables: main thread
    // A packaged_task can be moved but not copied; holding it by shared pointer lets the thread's
    // lambda be copied and keeps the task alive until the thread is done with it.
    auto task = std::make_shared<std::packaged_task<Pictures()>>([title] { return drawPictures(title); });
    // Shared, because get() on a plain future would use it up, while picturesPrepared() must still
    // be able to ask after initImage() has taken the pictures.
    pictures_ = task->get_future().share();
    picturesThread_ = vb::dispatch::startThread(QStringLiteral("velbrin-pictures"), [task] { (*task)(); });
}

// The observers go first, so that no notice is delivered to a page being taken apart. The view
// goes next, while listArray_ and the images its callbacks read still exist.
QxSoftwareUninstallViewController::~QxSoftwareUninstallViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    // The pointer is null when the view's parent has already deleted it, and deleting null does
    // nothing.
    delete view_.data();
    // The thread's function holds only its task and the title, not this page, so drawing that
    // outlasts the wait touches no member here.
    if (!picturesThread_.joinFor(std::chrono::seconds(5)))
        vb::logAt(vb::LogLevel::Error, "software", "the page's pictures are still being drawn");
}

// Made on first use, hence the mutable member behind a const method. There is no lock, so calls
// belong on the main thread. Both uninstall paths get the same object, which is what makes their
// check of its state meaningful.
QxCleanAppWndController* QxSoftwareUninstallViewController::unInstallWndController() const {
    if (!unInstallWndController_) unInstallWndController_ = std::make_unique<QxCleanAppWndController>();
    return unInstallWndController_.get();
}

// Polls without waiting. valid() is asked first because waiting on a future without a state is
// undefined.
bool QxSoftwareUninstallViewController::picturesPrepared() const {
    return pictures_.valid() && pictures_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Runs on the picture thread, or on the caller's thread from initImage(). It is static and takes
// the title as an argument so that it needs no member and no string table.
QxSoftwareUninstallViewController::Pictures QxSoftwareUninstallViewController::drawPictures(const QString& title) {
    // Into the images' shared cache, where the view takes them from.
    for (const Kind& kind : kKinds) {
        qxsoftware::bundleImage(QLatin1String(kind.image));
        qxsoftware::bundleImage(QLatin1String(kind.selected));
    }
    for (const char* name : {"hightlight", "middleBack", "sortBack", "unused"})
        qxsoftware::bundleImage(QLatin1String(name));
    const vb::ui::AttributedString styled(title, vb::ui::TextAttributes(vb::ui::look::font(11), Qt::white));
    // The braces fill Pictures in member order: first the picture for records in use, with the
    // white title, then the one for inactive records, with the plain title. Swapping them would
    // swap the buttons in the list.
    return {QxBaseImageUtil::baseButtonImage(2, QSizeF(95, 24), styled, vb::ui::AttributedString::Center, 2.0),
            QxBaseImageUtil::baseButtonImage(3, QSizeF(95, 24), title, 2.0)};
}

// Later calls return the same page as long as it exists. The controls are children of the page, so
// the raw pointers kept in members are owned by it and last no longer than it does.
vb::ui::View* QxSoftwareUninstallViewController::view() {
    if (view_) return view_;
    auto* page = new QxSoftwareLayoutView(QRectF(0, 0, 760, 456));
    page->setBackgroundColor(Qt::white);
    view_ = page;
    middleBackImageView_ = new QxTileImageView(QRectF(0, 0, 760, 40), page);
    sortBackImageView_ = new QxTileImageView(QRectF(0, 40, 760, 28), page);
    // Buttons stand 44 apart from x = 20, so the third one (i = 2) starts at 108.
    for (int i = 0; i < 5; ++i) {
        kindButtons_[i] = imageButton(QRectF(20 + i * 44, 5, 36, 30), page);
        connect(kindButtons_[i], &vb::cells::Button::clicked, this, [this](vb::cells::Button* b) { buttonClicked(b); });
    }
    refreshButton_ = new vb::cells::Button(QRectF(700, 8, 44, 24), page);
    refreshButton_->setTitle(QStringLiteral("\u21bb"));
    connect(refreshButton_, &vb::cells::Button::clicked, this, [this] { refreshAction(); });
    searchField_ = new QLineEdit(page);
    searchField_->setGeometry(500, 8, 190, 24);
    searchField_->setPlaceholderText(QXLOCALESTRING(QStringLiteral("Software-3-1-19")));
    connect(searchField_, &QLineEdit::textChanged, this, [this] { searchAction(); });

    localAllAppButton_ = toggle(QRectF(20, 43, 60, 22), "Software-3-1-14", page);
    localMacStoreAppButton_ = toggle(QRectF(84, 43, 130, 22), "Software-3-1-15", page);
    for (auto* b : {localAllAppButton_, localMacStoreAppButton_})
        connect(b, &vb::cells::Button::clicked, this, [this](vb::cells::Button* s) { choosedClicked(s); });
    loadingView_ = new QxSoftwareSpinner(QRectF(226, 44, 20, 20), page);
    localSortDefault_ = toggle(QRectF(460, 43, 90, 22), "Software-3-1-16", page);
    localSortSize_ = toggle(QRectF(555, 43, 90, 22), "Software-3-1-17", page);
    localSortTime_ = toggle(QRectF(650, 43, 90, 22), "Software-3-1-18", page);
    for (auto* b : {localSortDefault_, localSortSize_, localSortTime_})
        connect(b, &vb::cells::Button::clicked, this, [this](vb::cells::Button* s) { sortAction(s); });

    listView_ = new QxListOutlineView(page);
    listView_->setGeometry(0, 68, 760, 388);
    // The row count is read from listArray_ at each call, so the list may change only inside the
    // model's insert or remove step, or right before its reset. The 3 columns match the Column
    // enum, and only the name column gives a tip.
    model_ = new QxSoftRowsModel(
        3, [this] { return int(listArray_.size()); },
        [this](int row, int column) {
            const QString tip = column == NameColumn ? daysText(*listArray_.at(row)) : QString();
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        },
        this);
    listView_->setModel(model_);
    // One cell object serves all rows of a column. The callback therefore sets each value even
    // when it is empty; one left out would show what the previously drawn row put there. The cast
    // relies on the callback being set on the very cell type made here.
    listView_->setColumnCell(NameColumn, std::make_unique<QxDisplayImageTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            // An index past the end of the list leaves the cell as it is instead of reading
            // outside the list.
            if (index.row() >= listArray_.size()) return;
            const QxUninstallSoft& soft = *listArray_.at(index.row());
            auto& cell = static_cast<QxDisplayImageTextCell&>(c);
            cell.setIcon(soft.icon());
            cell.setTitleValue(QStringLiteral("%1    %2").arg(soft.appName(), soft.version()));
            cell.setDataValue(soft.bundlePath());
            cell.setDataValueColor(captionColor_);
            cell.setDataValue1(soft.inactive() ? daysText(soft) : QString());
            cell.setDataValueColor1(captionColorNotLaunched_);
            cell.setInactiveFlag(soft.inactive());
            cell.setInactiveColor(captionColor_);
            cell.setInactiveImage(soft.inactive() ? unusedImage_ : QImage());
        });
    listView_->setColumnCell(SizeColumn, std::make_unique<QxScoreTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            if (index.row() >= listArray_.size()) return;
            const QxUninstallSoft& soft = *listArray_.at(index.row());
            auto& cell = static_cast<QxScoreTextCell&>(c);
            cell.setIsDrawImage(false);
            cell.setIsDrawTitleStrikethrough(false);
            cell.setDataValue(QString());
            cell.setInactiveFlag(soft.inactive());
            cell.setInactiveColor(captionColor_);
            cell.setTitleValue(qxsoftware::stringFromFileSize(soft.bundleSize()));
        });
    auto button = std::make_unique<vb::cells::ButtonCell>();
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    listView_->setColumnCell(ButtonColumn, std::move(button))
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            if (index.row() >= listArray_.size()) return;
            c.setImage(listArray_.at(index.row())->inactive() ? uninstallImageNotLaunched_ : uninstallImage_);
            c.setTarget(this);
            // The action can run long after this callback returns, so it keeps a copy of the row
            // number and not the index. cellButtonAction() checks the number again against the
            // list of that moment.
            const int row = index.row();
            c.setAction([this, row](QObject*) { cellButtonAction(row); });
        });
    for (int column = 0; column < 3; ++column) listView_->cellDelegate(column)->setRowHeight(44);
    // The name column takes what the fixed ones leave: at a width of 760 that is 760 - 110 - 120 =
    // 530, less any scroll bar.
    listView_->header()->setStretchLastSection(false);
    listView_->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    listView_->header()->setSectionResizeMode(SizeColumn, QHeaderView::Fixed);
    listView_->header()->setSectionResizeMode(ButtonColumn, QHeaderView::Fixed);
    listView_->setColumnWidth(SizeColumn, 110);
    listView_->setColumnWidth(ButtonColumn, 120);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    menu_ = new QMenu(listView_);
    menu_->addAction(QXLOCALESTRING(QStringLiteral("Software-3-1-20")), this, [this] { launchClicked(); });
    menu_->addAction(QXLOCALESTRING(QStringLiteral("Software-3-1-21")), this, [this] { revealClicked(); });
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = listView_->indexAt(at);
        // Kept before the menu opens, because popup() returns at once and the menu's actions read
        // the row later. A click below the last row gives -1 and no menu.
        clickedRow_ = index.isValid() ? index.row() : -1;
        if (clickedRow_ >= 0) menu_->popup(listView_->viewport()->mapToGlobal(at));
    });

    // The right-hand controls keep their distance from the right edge, the others stay put. At the
    // starting width of 760 this gives the positions set above, such as 760 - 260 = 500 for the
    // search field. The list's height stops at 0 when the page is lower than the 68 taken by the
    // two bars.
    page->layout = [this](QSizeF size) {
        const qreal w = size.width();
        middleBackImageView_->setFrame(QRectF(0, 0, w, 40));
        sortBackImageView_->setFrame(QRectF(0, 40, w, 28));
        refreshButton_->setFrameOrigin(QPointF(w - 60, 8));
        searchField_->move(int(w - 260), 8);
        localSortDefault_->setFrameOrigin(QPointF(w - 300, 43));
        localSortSize_->setFrameOrigin(QPointF(w - 205, 43));
        localSortTime_->setFrameOrigin(QPointF(w - 110, 43));
        listView_->setGeometry(0, 68, int(w), std::max(0, int(size.height()) - 68));
    };
    // Has to come last: it uses the controls, the list and the model made above.
    awakeFromNib();
    return view_;
}

// Brings the finished controls into their first state. initImage() must run before
// buttonClicked(), as it gives all kind buttons their normal picture and would wipe out the
// selected one.
void QxSoftwareUninstallViewController::awakeFromNib() {
    captionColor_ = QColor(119, 119, 119);
    captionColorNotLaunched_ = QColor(218, 126, 59);
    listView_->setStyleSheet(QStringLiteral("QTreeView { background: rgb(245, 245, 245); }"));
    listView_->setMouseDelegate(this);
    listView_->setLocalAppStat(true);
    initImage();
    for (int i = 0; i < 5; ++i) kindButtons_[i]->setToolTip(QXLOCALESTRING(QLatin1String(kKinds[i].tip)));
    buttonClicked(appButton());
    sortAction(localSortDefault_);
    // The manager can be shared and may already have a filter, so the buttons follow it: 1
    // switches the store button on, any other value the button for all applications.
    localAllAppButton_->setState(localManager_->filterFlag() == 1 ? vb::cells::OffState : vb::cells::OnState);
    localMacStoreAppButton_->setState(localManager_->filterFlag() == 1 ? vb::cells::OnState : vb::cells::OffState);

    // Registered after the set-up above, so a notice finds the controls and the first kind in
    // place.
    auto& center = vb::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(QxLocalManagerChangedNotification), nullptr,
                       [this](const vb::Notification& n) { localManagerChangedNotification(n.userInfo, n.object); });
    center.addObserver(this, QString::fromLatin1(QxSoftChangedNotification), nullptr,
                       [this](const vb::Notification& n) { softChangedNotification(n.object); });
    center.addObserver(this, QString::fromLatin1(QxUninstallSoftFinishNotification), nullptr,
                       [this](const vb::Notification& n) { uninstallSoftFinishNotification(n.object); });
    center.addObserver(this, QString::fromLatin1(kHomeClickSleepyNotification), nullptr,
                       [this](const vb::Notification&) { homeClickNotification(); });
}

void QxSoftwareUninstallViewController::initImage() {
    // Drawn ahead when ready; a page shown before they are draws its own.
    const Pictures pictures =
        picturesPrepared() ? pictures_.get() : drawPictures(QXLOCALESTRING(QStringLiteral("Software-50-19")));
    // No button is marked here; buttonClicked() marks the chosen one afterwards.
    for (int i = 0; i < 5; ++i) revertButtonImage(kindButtons_[i], false);
    uninstallImage_ = pictures.uninstall;
    uninstallImageNotLaunched_ = pictures.uninstallNotLaunched;
    listView_->setBgImageHight(qxsoftware::bundleImage(QStringLiteral("hightlight")));
    middleBackImageView_->setImage(qxsoftware::bundleImage(QStringLiteral("middleBack")));
    sortBackImageView_->setImage(qxsoftware::bundleImage(QStringLiteral("sortBack")));
    unusedImage_ = qxsoftware::bundleImage(QStringLiteral("unused"));
}

// Gives null for an unknown flag, and for a known one while the view has not been built.
vb::cells::Button* QxSoftwareUninstallViewController::kindButton(int flag) const {
    for (int i = 0; i < 5; ++i)
        if (kKinds[i].flag == flag) return kindButtons_[i];
    return nullptr;
}

int QxSoftwareUninstallViewController::revertButtonFlag(QObject* sender) const {
    // The test for a null sender matters before the view exists: the button entries are null then,
    // and null would match the first kind.
    for (int i = 0; i < 5; ++i)
        if (sender && sender == kindButtons_[i]) return kKinds[i].flag;
    return 0;
}

// Sets picture and stored name together so they agree. Null or a button of another sort changes
// nothing, which buttonClicked() relies on at its first call, when there is no earlier button to
// set back.
void QxSoftwareUninstallViewController::revertButtonImage(vb::cells::Button* button, bool isCurrentClecked) {
    for (int i = 0; i < 5; ++i) {
        if (!button || button != kindButtons_[i]) continue;
        const QString name = QLatin1String(isCurrentClecked ? kKinds[i].selected : kKinds[i].image);
        button->setImage(qxsoftware::bundleImage(name));
        button->setProperty(kImageName, name);
    }
}

QString QxSoftwareUninstallViewController::kindButtonImageName(vb::cells::Button* button) const {
    return button ? button->property(kImageName).toString() : QString();
}

QString QxSoftwareUninstallViewController::daysText(const QxUninstallSoft& soft) const {
    if (!soft.inactive()) return QString();
    const QDateTime last = soft.latestTime();
    // Counts full days only: 200000 seconds are 2 days, since 200000 / 86400 drops the rest. A
    // missing time or one in the future gives 0 instead of a negative number.
    const qint64 seconds = last.isValid() ? last.secsTo(QDateTime::currentDateTimeUtc()) : 0;
    const quint64 days = seconds > 0 ? quint64(seconds / 86400) : 0;
    return qxsoftware::formatText(QXLOCALESTRING(QStringLiteral("Software-50-11")), {QString::number(days)});
}

// Takes the list anew from the manager, an empty one when it has none for the kind. The list is
// replaced before the reset because the model reads its rows from it. Unlike showList(), this does
// not put the selection back.
void QxSoftwareUninstallViewController::reloadViewData() {
    if (!listView_) return;
    listArray_ = localManager_->softsWithFlag(currentLocalFlag_).value_or(QxSoftList{});
    static_cast<QxSoftRowsModel*>(model_)->reset();
    listView_->reloadData();
}

namespace {

// The runs of `longer` that are not in `shorter` when `shorter` is `longer`
// with some records taken out, order kept: (first row in `longer`, count).
// Nothing when it is not.
std::optional<std::vector<std::pair<int, int>>> addedRuns(const QxSoftList& shorter, const QxSoftList& longer) {
    // Walks `longer` once while i marks the next record of `shorter` still to be found. With
    // shorter = A C and longer = A B C D E, B opens the run (1, 1), D opens (3, 1) and E makes
    // that (3, 2).
    std::vector<std::pair<int, int>> runs;
    qsizetype i = 0;
    for (qsizetype j = 0; j < longer.size(); ++j) {
        if (i < shorter.size() && shorter.at(i) == longer.at(j)) {
            ++i;
            continue;
        }
        // A row directly after the last run extends it, so neighbouring rows cost one insert or
        // removal in the model.
        if (!runs.empty() && runs.back().first + runs.back().second == int(j))
            ++runs.back().second;
        else
            runs.emplace_back(int(j), 1);
    }
    // Records of `shorter` left over mean one was missing or out of order: with C A against A B C,
    // C is found but A no longer is.
    if (i != shorter.size()) return std::nullopt;
    return runs;
}

// Beyond this many runs one reload costs less than the inserts or removals.
constexpr std::size_t kMostRuns = 256;

}  // namespace

// Picks the smallest change that leads to `list`. Lists of equal length with different content or
// order, lists that differ by more than gaps, and those with too many runs fall through to the
// full reset at the end.
void QxSoftwareUninstallViewController::showList(const QxSoftList& list) {
    if (!listView_) return;
    auto* model = static_cast<QxSoftRowsModel*>(model_);
    if (list == listArray_) {
        listView_->viewport()->update();  // the records' own values may have changed
        return;
    }
    if (list.size() > listArray_.size()) {
        const auto runs = addedRuns(listArray_, list);
        if (runs && runs->size() <= kMostRuns) {
            // Runs are numbered by rows of the new list and go in from the front, so each finds
            // the rows before it already final. From A C to A B C D E, row 1 is inserted first,
            // then rows 3 to 4.
            for (const auto& [first, count] : *runs)
                model->insertWith(first, first + count - 1, [&, first = first, count = count] {
                    // Room is made with empty references that are filled before the step ends, so
                    // the model does not announce rows without a record.
                    listArray_.insert(first, count, QxUninstallSoftRef());
                    for (int k = 0; k < count; ++k) listArray_[first + k] = list.at(first + k);
                });
            listView_->reloadData();
            return;
        }
    } else if (list.size() < listArray_.size()) {
        const auto runs = addedRuns(list, listArray_);
        if (runs && runs->size() <= kMostRuns) {
            // From the last run back, so the earlier runs' rows stay put.
            for (auto it = runs->rbegin(); it != runs->rend(); ++it) {
                // Here the runs are numbered by rows of the old list. From A B C D E to A C, rows
                // 3 to 4 go first, then row 1; the other way round, the first removal would shift
                // the second run.
                const int first = it->first, count = it->second;
                model->removeWith(first, first + count - 1, [this, first, count] { listArray_.remove(first, count); });
            }
            listView_->reloadData();
            return;
        }
    }
    // The selected record stays selected where it still is.
    const QModelIndexList selected = listView_->selectionModel()->selectedRows();
    // Taken before the list is replaced, because the selected row number counts in the old list. A
    // selection of several rows is not kept.
    const QxUninstallSoftRef kept = selected.size() == 1 ? listArray_.value(selected.first().row()) : nullptr;
    listArray_ = list;
    model->reset();
    // The record is looked up again because its row may have changed; if it is gone, nothing is
    // selected.
    const qsizetype row = kept ? listArray_.indexOf(kept) : -1;
    if (row >= 0)
        listView_->selectionModel()->select(model->index(int(row), 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listView_->reloadData();
}

// Fits the controls to the manager's state for the current kind. While it loads, the filter and
// refresh buttons are off, so no second refresh can be started from here; kinds, sorting and
// search stay usable.
void QxSoftwareUninstallViewController::refreshLoadStatus() {
    if (!listView_) return;
    const bool loading = localManager_->loadingWithFlag(currentLocalFlag_);
    if (loading) {
        loadingView_->show();
        loadingView_->startAnimation();
    } else {
        loadingView_->stopAnimation();
        loadingView_->hide();
    }
    for (auto* b : {localAllAppButton_, localMacStoreAppButton_, refreshButton_}) b->setEnabled(!loading);
    // The filter buttons are shown for applications (flag 2) only.
    localAllAppButton_->setVisible(currentLocalFlag_ == 2);
    localMacStoreAppButton_->setVisible(currentLocalFlag_ == 2);
}

// The flag is set before showKind(), so whatever reads the page from there sees the new kind. A
// second click on the selected button ends early and does not load the list again.
void QxSoftwareUninstallViewController::buttonClicked(QObject* sender) {
    currentLocalFlag_ = revertButtonFlag(sender);
    auto* button = qobject_cast<vb::cells::Button*>(sender);
    if (button == oldButton_Uninstall_) return;
    revertButtonImage(oldButton_Uninstall_, false);
    revertButtonImage(button, true);
    oldButton_Uninstall_ = button;
    qxsoftware::showKind(*this, listView_);
}

void QxSoftwareUninstallViewController::choosedClicked(QObject* sender) {
    qxsoftware::filterAction(*this, *localManager_, localAllAppButton_, localMacStoreAppButton_, sender);
}

void QxSoftwareUninstallViewController::sortAction(QObject* sender) {
    qxsoftware::sortAction(*this, *localManager_, {localSortDefault_, localSortSize_, localSortTime_}, sender, false);
}

void QxSoftwareUninstallViewController::searchAction() {
    qxsoftware::searchAction(*this, *localManager_, searchField_->text());
}

void QxSoftwareUninstallViewController::refreshAction() {
    localManager_->refreshWithFlag(currentLocalFlag_);
    // Shows the loading state at once instead of waiting for the manager's next notice.
    refreshLoadStatus();
}

// Serves both the icon click and the menu. The row was noted earlier and the list may have become
// shorter since, and -1 stands for no row, so the range is checked here.
void QxSoftwareUninstallViewController::openRow(int row) {
    if (row < 0 || row >= listArray_.size()) return;
    vb::workspace::openFile(listArray_.at(row)->bundlePath());
}

void QxSoftwareUninstallViewController::mouseDownOfView(qint64 row) { openRow(int(row)); }

void QxSoftwareUninstallViewController::launchClicked() { openRow(clickedRow_); }

void QxSoftwareUninstallViewController::revealClicked() {
    if (clickedRow_ < 0 || clickedRow_ >= listArray_.size()) return;
    vb::workspace::revealPath(listArray_.at(clickedRow_)->bundlePath());
}

void QxSoftwareUninstallViewController::cellButtonAction(int row) {
    if (row < 0 || row >= listArray_.size()) return;
    QxCleanAppWndController* sheet = unInstallWndController();
    // Checked before setSoft(), which would otherwise swap the record under a search, a shown
    // result or a removal in progress.
    const auto state = sheet->state();
    if (state == QxCleanAppWndController::Searching || state == QxCleanAppWndController::Listed ||
        state == QxCleanAppWndController::Removing) {
        vb::logAt(vb::LogLevel::Info, "software", "the uninstall window is up; %s is not offered",
                  qPrintable(listArray_.at(row)->bundlePath()));
        return;
    }
    sheet->setSoft(listArray_.at(row));
    // The cast gives null when the page has not been built or does not sit in a vb::ui::Window;
    // the uninstall window then opens on its own instead of as a sheet.
    auto* window = view_ ? dynamic_cast<vb::ui::Window*>(view_->window()) : nullptr;
    if (window)
        window->beginSheet(sheet->window());
    else
        sheet->window()->orderFront();
    sheet->startScan();
}

// Works without the view having been built. The checks go from pause to empty path to busy window,
// and the bundle is read only after them.
void QxSoftwareUninstallViewController::showUninstallWnd(const QString& bundlePath) {
    const bool paused =
        isPausedMonitor_ ? isPausedMonitor_() : qxsoftware::QxAppLeftMonitor::sharedMonitor().isPausedMonitor();
    if (paused) return;
    if (bundlePath.isEmpty()) return;
    QxCleanAppWndController* sheet = unInstallWndController();
    const auto state = sheet->state();
    if (state == QxCleanAppWndController::Searching || state == QxCleanAppWndController::Listed ||
        state == QxCleanAppWndController::Removing) {
        vb::logAt(vb::LogLevel::Info, "software", "the uninstall window is up; the request for %s is ignored",
                  qPrintable(bundlePath));
        return;
    }
    // Made before the window controller is touched, so a path that gives no record leaves the
    // controller as it was.
    QxUninstallSoftRef soft = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath(bundlePath));
    if (!soft) return;
    sheet->setSoft(soft);
    sheet->startScan();
    auto* window = view_ ? dynamic_cast<vb::ui::Window*>(view_->window()) : nullptr;
    if (window)
        window->beginSheet(sheet->window());
    else
        sheet->window()->orderFront();
}

// "Main" here is the thread this object belongs to. Called there, the work is done when this
// returns; from another thread it is queued and the caller goes on first, so `fn` must own what it
// uses.
void QxSoftwareUninstallViewController::onMain(std::function<void()> fn) {
    if (QThread::currentThread() == thread())
        fn();
    else
        vb::dispatch::asyncOn(this, std::move(fn));
}

// Finds a record by address alone and does not read through `soft`, which may be gone when a
// queued notice runs. The list's pointer is first turned into a QxSoft pointer, because a base
// part can have another address than the whole object.
int QxSoftwareUninstallViewController::rowOf(const void* soft) const {
    for (qsizetype i = 0; i < listArray_.size(); ++i)
        if (static_cast<const void*>(static_cast<const QxSoft*>(listArray_.at(i).get())) == soft) return int(i);
    return -1;
}

void QxSoftwareUninstallViewController::localManagerChangedNotification(const QVariantMap& info, const void* sender) {
    const QString kindKey = QString::fromLatin1(QxLocalManagerFlagKey);
    const QString listKey = QString::fromLatin1(QxLocalManagerListKey);
    // A notice that names no kind counts as 0, which concerns whatever kind is shown.
    const int kind = info.contains(kindKey) ? info.value(kindKey).toInt() : 0;
    // The list comes as the inventory gave it for its filter, order and
    // search, which only the main thread changes.
    std::optional<QxSoftList> carried;
    // A list from another sender or thread is dropped: by the time the queued call ran, the
    // filter, order or search could have changed. The manager is then asked on the page's own
    // thread.
    if (sender == localManager_ && info.contains(listKey) && QThread::currentThread() == thread())
        carried = info.value(listKey).value<QxSoftList>();
    onMain([this, kind, carried = std::move(carried)] {
        if (kind == 0 || kind == currentLocalFlag_) {
            if (carried && listView_)
                showList(*carried);
            else if (listView_)
                showList(localManager_->softsWithFlag(currentLocalFlag_).value_or(QxSoftList{}));
        }
        refreshLoadStatus();
    });
}

void QxSoftwareUninstallViewController::softChangedNotification(const void* soft) {
    onMain([this, soft] {
        const int row = rowOf(soft);
        // Repaints the visible rows, and only if the record is listed. Qt merges repeated update()
        // calls, so a burst of notices costs few paints.
        if (row >= 0 && listView_) listView_->viewport()->update();
    });
}

// Treated as a changed record: the row stays until the manager's notice or a reload brings a list
// without it.
void QxSoftwareUninstallViewController::uninstallSoftFinishNotification(const void* soft) {
    softChangedNotification(soft);
}

// Puts the page back to all applications, sorted by time, whatever it showed before. If
// applications are already selected, buttonClicked() does no more, but filter and order are still
// set.
void QxSoftwareUninstallViewController::homeClickNotification() {
    onMain([this] {
        if (!listView_) return;
        choosedClicked(localAllAppButton_);
        buttonClicked(appButton());
        sortAction(localSortTime_);
    });
}
