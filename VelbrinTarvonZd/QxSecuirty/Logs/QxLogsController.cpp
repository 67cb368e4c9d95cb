/*
 * Shows the scan log and the download log as two lists on one page, with a separate window for the
 * files of a chosen scan. The lists handed in are kept as members, and `reloadDataView` is the
 * hub: tabs, search, header clicks and opening a scan set some state and then call it. It picks
 * the list by `logsDisplay_`, sorts the member list in place, filters the downloads into
 * `shownFileLogs_` and resets that list's model. The models hold no rows; their callbacks read the
 * member lists by row number, so sorting and filtering must come before the reset. Widgets exist
 * only after `loadView`, which `view()` runs on first use.
 */
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>

#include <algorithm>
#include <limits>

#include "QxCell/QxOutlineCursor.h"
#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/QxCell/QxImageTextCell.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxCenterTextCell.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "platform/files/host_names.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

using qxsecurity::QxFileMonLogsItemRef;

namespace {

constexpr qreal kRowHeight = 24;
const QSizeF kSearchSize(140, 24);
const QSizeF kClearSize(28, 24);
const QColor kLinkColor(75, 137, 208);

// Only the part after the last slash, so "/tmp/a/Setup.dmg" gives "Setup.dmg". Display, sorting
// and search all go through here and so agree on what a file's name is.
QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// -1, 0 or 1; a missing date is the earliest.
int compareDates(const QDateTime& a, const QDateTime& b) {
    // Comparing milliseconds since the epoch compares moments, whatever time zone each date
    // carries. An invalid date becomes the smallest qint64, so it comes first in ascending order
    // and last in descending order, and two invalid dates are equal.
    const qint64 x = a.isValid() ? a.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 y = b.isValid() ? b.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return x < y ? -1 : x > y ? 1 : 0;
}

// Compares instead of subtracting, so large 64-bit sizes cannot overflow and unsigned types cannot
// wrap.
template <typename T>
int compareNumbers(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Sorts in place by `compare`, ascending or (the comparison reversed) descending.
template <typename List, typename Compare>
void sortList(List& list, bool ascending, Compare compare) {
    // The sort is stable, and descending reverses the test rather than the finished list, so equal
    // rows keep their previous order in both directions. Sorting scans by time and then by type
    // therefore leaves the scans of one type in time order. The elements are dereferenced for the
    // comparison, so a null entry must not get this far.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        const int c = compare(*a, *b);
        return ascending ? c < 0 : c > 0;
    });
}

QString indicatorFor(bool ascending) {
    return QLatin1String(ascending ? kAscendingSortIndicator : kDescendingSortIndicator);
}

}  // namespace

QxLogsController::QxLogsController(QxSecurityLogsManager* facade, vb::NotificationCenter* center, QObject* parent)
    : QObject(parent), facade_(facade), center_(center) {}

// The detail window is made without a parent, so it is deleted here, after being detached from the
// window it may still be a sheet of. The page is deleted only while it has no parent; otherwise
// Qt's parent owns it. Both are held in `QPointer`, which turns null if someone else destroyed
// them first.
QxLogsController::~QxLogsController() {
    if (detailWind_) {
        if (vb::ui::Window* host = detailWind_->sheetParent()) host->endSheet(detailWind_);
        delete detailWind_.data();
    }
    if (view_ && !view_->parent()) delete view_.data();
}

vb::ui::View* QxLogsController::view() {
    if (!view_) loadView();
    return view_;
}

// The comma operator runs `view()` first, so the page is built before the member is read. Without
// it, these getters would return null until something else had loaded the page.
vb::cells::Button* QxLogsController::showFileMonButton() { return view(), fileTab_; }
vb::cells::Button* QxLogsController::showScanButton() { return view(), scanTab_; }
QLineEdit* QxLogsController::serachField() { return view(), search_; }
vb::cells::Button* QxLogsController::clearLogsButton() { return view(), clear_; }
vb::cells::Button* QxLogsController::completeButton() { return view(), complete_; }
vb::ui::View* QxLogsController::contentView() { return view(), content_; }
QxTrojanOutlineView* QxLogsController::fileLogsOutlineView() { return view(), fileList_; }
QxTrojanOutlineView* QxLogsController::scanLogsOutlineView() { return view(), scanList_; }
QxTrojanOutlineView* QxLogsController::scanDetailOutline() { return view(), detailList_; }
vb::ui::Window* QxLogsController::detailWind() { return view(), detailWind_; }

// Builds one list with its model, titles, widths and cell delegates. `rows` and `cell` are called
// whenever the view asks, so they must read current state rather than a copy made here. The new
// model is handed back through `model` because the controller resets it on each reload. An
// `iconColumn` of -1 matches no column, so every column then gets the centred text cell.
QxTrojanOutlineView* QxLogsController::makeList(QWidget* parent, const QList<QPair<QString, int>>& columns,
                                                int iconColumn, QxFlatListModel** model, std::function<int()> rows,
                                                std::function<QVariant(int, int, int)> cell) {
    auto* list = new QxTrojanOutlineView(parent);
    list->setStyleSheet(QStringLiteral("QTreeView { border: 1px solid #c8c8c8; }"));
    QStringList titles;
    for (const auto& c : columns) titles << c.first;
    *model = new QxFlatListModel(titles, std::move(rows), std::move(cell), list);
    // The model is a child of the list and goes with it, so the controller's model pointers are
    // valid only as long as the list is.
    list->setModel(*model);
    for (int i = 0; i < columns.size(); ++i) {
        list->setColumnTitle(i, columns.at(i).first);
        list->setColumnWidth(i, columns.at(i).second);
        std::unique_ptr<vb::cells::Cell> prototype;
        if (i == iconColumn) {
            auto text = std::make_unique<QxImageTextCell>();
            text->awakeFromNib();
            text->setIsOffsetX(true);
            prototype = std::move(text);
        } else {
            prototype = std::make_unique<QxCenterTextCell>();
        }
        prototype->setFont(vb::ui::look::font(12));
        auto* cells = new vb::cells::CellDelegate(std::move(prototype), list);
        cells->setRowHeight(kRowHeight);
        list->setItemDelegateForColumn(i, cells);
    }
    list->awakeFromNib();
    QxOutlineCursor::install(list);
    // The list is captured with the slot because three lists share one handler, which tells them
    // apart by pointer.
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this, list](int column) { outlineViewDidClickTableColumn(list, column); });
    return list;
}

// Builds the widgets once and leaves both lists hidden and unfilled; the first `reloadDataView`
// shows one of them. The order matters near the end: the layout callback runs as soon as it is set
// and touches the search field, both lists and three other widgets, so they must exist by then.
void QxLogsController::loadView() {
    view_ = new QxSecuirtyPageView(QRectF(0, 0, 600, 440));
    view_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    // The button passes itself on as the sender, which is how `displayLogsChange` knows which tab
    // was pressed.
    auto makeTab = [this](qreal x, const char* key) {
        auto* tab = new vb::cells::Button(QRectF(x, 12, 120, 26), view_);
        tab->setGeometry(int(x), 12, 120, 26);
        tab->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
        tab->setTitle(qxSecText(key));
        tab->setAction([this](QObject* sender) { displayLogsChange(sender); });
        return tab;
    };
    fileTab_ = makeTab(20, "Security-logs-downloads");
    scanTab_ = makeTab(144, "Security-logs-scans");

    search_ = new QLineEdit(view_);
    search_->setPlaceholderText(qxSecText("Security-logs-search"));
    search_->setClearButtonEnabled(true);
    // Each edit of the text, including the field's own clear button, filters again from the full
    // list.
    connect(search_, &QLineEdit::textChanged, this, [this] { serachFieldAction(); });

    clear_ = new vb::cells::Button(QRectF(QPointF(), kClearSize), view_);
    clear_->resize(kClearSize.toSize());
    clear_->setBordered(false);
    clear_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    clear_->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    clear_->setImage(qxHoverButtonImage(QxHoverGlyph::Clear));
    clear_->setToolTip(qxSecText("Security-logs-clear"));
    clear_->setAction([this](QObject*) { clearLogsAction(); });

    content_ = new QxSecuirtyPageView(QRectF(20, 46, 560, 336), view_);

    fileList_ = makeList(
        content_,
        {{qxSecText("Security-logs-file"), 170},
         {qxSecText("Security-logs-process"), 110},
         {qxSecText("Security-logs-downtime"), 130},
         {qxSecText("Security-logs-state"), 120}},
        FileNameColumn, &fileModel_, [this] { return int(shownFileLogs_.size()); },
        [this](int row, int column, int role) { return fileCell(row, column, role); });
    scanList_ = makeList(
        content_,
        {{qxSecText("Security-logs-scantime"), 200},
         {qxSecText("Security-logs-scantype"), 150},
         {qxSecText("Security-logs-result"), 180}},
        -1, &scanModel_, [this] { return int(scanLogs_.size()); },
        [this](int row, int column, int role) { return scanCell(row, column, role); });
    // A press comes before the double click, so the row is already stored when `realInFinder`
    // reads it.
    connect(fileList_, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& index) { clickedFileRow_ = index.row(); });
    connect(fileList_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { realInFinder(); });
    // Only the result column opens the sheet, the same column `scanCell` colours as a link.
    connect(scanList_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == ScanResultColumn) showScanDetailLogs(index.row());
    });
    fileList_->hide();
    scanList_->hide();

    complete_ = new vb::cells::Button(QRectF(250, 396, 100, 30), view_);
    complete_->setBordered(false);
    complete_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    complete_->setImage(qxButtonFace(QSizeF(100, 30), qxSecText("Security-list-done")));
    complete_->setAction([this](QObject*) { closeFileMonLogsView(); });

    // The sheet with the files of one scan.
    detailWind_ = new vb::ui::Window(QRectF(0, 0, 540, 330), vb::ui::TitledWindowMask);
    detailWind_->setWindowTitle(qxSecText("Security-logs-detail"));
    auto* sheet = new QxSecuirtyPageView(QRectF(0, 0, 540, 330));
    sheet->setBackgroundColor(QColor(0xf4, 0xf6, 0xf8));
    detailWind_->setContentView(sheet);
    // `detailNode_` is null until a scan has been opened, so the list reports no rows up to then.
    detailList_ = makeList(
        sheet,
        {{qxSecText("Security-logs-file"), 170},
         {qxSecText("Security-logs-size"), 80},
         {qxSecText("Security-logs-detection"), 140},
         {qxSecText("Security-logs-action"), 90}},
        -1, &detailModel_, [this] { return detailNode_ ? int(detailNode_->scanLogsItems().size()) : 0; },
        [this](int row, int column, int role) { return detailCell(row, column, role); });
    detailList_->setGeometry(20, 20, 500, 250);
    auto* close = new vb::cells::Button(QRectF(220, 284, 100, 30), sheet);
    close->setGeometry(220, 284, 100, 30);
    close->setBordered(false);
    close->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    close->setImage(qxButtonFace(QSizeF(100, 30), qxSecText("Security-list-done")));
    close->setAction([this](QObject*) { closeScanDetailWnd(); });

    // The search field keeps to the right edge; the lists and the close button
    // follow the page's size.
    static_cast<QxSecuirtyPageView*>(view_.data())->setLayout([this](QSizeF size) {
        // With the starting size of 600 x 440 this gives the frames used at creation: the search
        // field at x = 600 - 20 - 140 = 440, the content 560 x 336, the close button at (250,
        // 396). The 104 taken from the height is 46 above the content and 58 below it, where the
        // close button sits. Change these numbers together with those above.
        const qreal w = size.width(), h = size.height();
        search_->setGeometry(vb::ui::pixelRect(QRectF(QPointF(w - 20 - kSearchSize.width(), 13), kSearchSize)));
        content_->setFrame(QRectF(20, 46, w - 40, h - 104));
        complete_->setFrameOrigin(QPointF((w - 100) / 2, h - 44));
        // One unit up and to the left of the content's corner, which puts the list's top and left
        // border lines outside it.
        const QRectF inside(-1, -1, w - 40, h - 104);
        for (QxTrojanOutlineView* list : {fileList_, scanList_}) list->setGeometry(vb::ui::pixelRect(inside));
        // In the download log the button stands 40 left of the search field, at 400 on a 600-wide
        // page. Otherwise the field is hidden and the button moves into its place, at 520.
        // `reloadDataView` repeats these offsets for a change of tab without a change of size, so
        // keep the two in step.
        clear_->setFrameOrigin(QPointF(search_->x() + (logsDisplay_ == FileMonLogs ? -40 : 80), search_->y()));
    });

    // Set-up as the interface wakes.
    fileTab_->setState(vb::cells::OffState);
    // The pressed tab and the three indicators below mirror the members' initial values: scan log
    // in front, scans by time, downloads by time, details by name, all descending. A changed
    // default in the header needs the same change here.
    scanTab_->setState(vb::cells::OnState);
    scanList_->setSortIndicator(ScanTimeColumn, QLatin1String(kDescendingSortIndicator));
    fileList_->setSortIndicator(DownLoadTimeColumn, QLatin1String(kDescendingSortIndicator));
    detailList_->setSortIndicator(ScanNameColumn, QLatin1String(kDescendingSortIndicator));
}

// --- deliveries ---------------------------------------------------------------------------------

void QxLogsController::addScanLogsArray(const QList<QxScanLogsNodeRef>& nodes) { scanLogs_ = nodes; }

void QxLogsController::addFileMonLogsArray(const QList<QxFileMonLogsItemRef>& entries) { fileLogs_ = entries; }

// --- showing ------------------------------------------------------------------------------------

void QxLogsController::reloadDataView() {
    // Loads the page first, since everything below uses its widgets. `logsDisplay_` must already
    // hold the wanted list; callers set it before they call.
    view();
    const QRectF inside(-1, -1, content_->frame().width(), content_->frame().height());
    switch (logsDisplay_) {
    case ScanLogs:
        fileList_->hide();
        scanList_->setGeometry(vb::ui::pixelRect(inside));
        scanList_->show();
        // Sorted before the reset, because the model fetches cells by row number from this same
        // list.
        sortScanLogs();
        scanModel_->reload();
        scanList_->reloadData();
        search_->hide();
        clear_->setFrameOrigin(QPointF(search_->x() + 80, search_->y()));
        break;
    case FileMonLogs:
        scanList_->hide();
        fileList_->setGeometry(vb::ui::pixelRect(inside));
        fileList_->show();
        // The filter copies matches in the order it finds them, so sorting the full list first is
        // what puts the shown part in order.
        sortFileLogs();
        filterFileLogs();
        fileModel_->reload();
        fileList_->reloadData();
        // The stored row pointed into the list as it was before sorting and filtering and could
        // now mean another download. With -1, `realInFinder` does nothing until a row is pressed
        // again.
        clickedFileRow_ = -1;
        search_->show();
        clear_->setFrameOrigin(QPointF(search_->x() - 40, search_->y()));
        break;
    default:
        // The detail sheet is refreshed alone; the scan list behind it is neither hidden nor
        // sorted again.
        sortDetail();
        detailModel_->reload();
        detailList_->reloadData();
        break;
    }
}

void QxLogsController::displayView(int display) {
    view();
    logsDisplay_ = display;
    fileTab_->setState(vb::cells::OnState);
    scanTab_->setState(vb::cells::OffState);
    reloadDataView();
}

// Both tabs are switched off and the chosen one on again, because a push-on, push-off button would
// otherwise go up when the pressed tab is clicked a second time. A sender other than the download
// tab, null included, selects the scan log.
void QxLogsController::displayLogsChange(QObject* sender) {
    view();
    fileTab_->setState(vb::cells::OffState);
    scanTab_->setState(vb::cells::OffState);
    logsDisplay_ = sender == fileTab_ ? FileMonLogs : ScanLogs;
    (logsDisplay_ == FileMonLogs ? fileTab_ : scanTab_)->setState(vb::cells::OnState);
    reloadDataView();
}

void QxLogsController::serachFieldAction() { reloadDataView(); }

// Rebuilds `shownFileLogs_` from the whole list and never changes `fileLogs_`, so shortening the
// search brings entries back. Only the file name is searched, not its folder, and case counts:
// "Set" finds "Setup.dmg", "set" does not.
void QxLogsController::filterFileLogs() {
    QString text = search_->text();
    // A search of nothing but spaces ends up empty here and shows the whole list.
    text.remove(QLatin1Char(' '));
    if (text.isEmpty()) {
        shownFileLogs_ = fileLogs_;
        return;
    }
    shownFileLogs_.clear();
    for (const QxFileMonLogsItemRef& entry : std::as_const(fileLogs_))
        if (entry && fileName(entry->filePath).contains(text, Qt::CaseSensitive)) shownFileLogs_.append(entry);
}

// Nulls are removed first because the comparison dereferences each entry. Types are ordered by
// their number, not by the text shown, and the result column by how many files the scan recorded.
void QxLogsController::sortScanLogs() {
    const int key = scanKey_;
    scanLogs_.removeAll(nullptr);
    sortList(scanLogs_, scanAsc_, [key](const QxScanLogsNode& a, const QxScanLogsNode& b) {
        switch (key) {
        case 0: return compareDates(a.scanTime, b.scanTime);
        case 1: return compareNumbers(a.scanType, b.scanType);
        default: return compareNumbers(a.scanLogsItems().size(), b.scanLogsItems().size());
        }
    });
}

// Works on the whole list, not the shown part, so the order holds when the search changes. Names
// are compared by the locale's rules; the state column sorts by `trojanName`, so entries without
// one group together.
void QxLogsController::sortFileLogs() {
    const int key = fileKey_;
    fileLogs_.removeAll(nullptr);
    sortList(fileLogs_, fileAsc_,
             [key](const qxsecurity::QxFileMonLogsItem& a, const qxsecurity::QxFileMonLogsItem& b) {
                 switch (key) {
                 case 0: return fileName(a.filePath).localeAwareCompare(fileName(b.filePath));
                 case 1: return a.processName.localeAwareCompare(b.processName);
                 case 2: return compareDates(a.downLoadTime, b.downLoadTime);
                 default: return a.trojanName.localeAwareCompare(b.trojanName);
                 }
             });
}

void QxLogsController::sortDetail() {
    if (!detailNode_) return;
    // Taken by reference, so the sort reorders the node's own list. `detailCell` reads that list
    // by row, and a copy would leave the sheet unsorted.
    QList<QxScanLogsItemRef>& items = detailNode_->scanLogsItems();
    const int key = detailKey_;
    sortList(items, detailAsc_, [key](const QxScanLogsItem& a, const QxScanLogsItem& b) {
        switch (key) {
        case 0: return fileName(a.filePath).localeAwareCompare(fileName(b.filePath));
        case 1: return compareNumbers(a.fileSize, b.fileSize);
        case 2: return a.trojanName.localeAwareCompare(b.trojanName);
        default: return compareNumbers(a.operType, b.operType);
        }
    });
}

// Points `key` and `ascending` at the members of the clicked list so that the end of the method
// serves all three. The direction is one flag per list, not per column, and flips on every
// accepted click: with scans by time descending, a click on the type column sorts by type
// ascending, and a click back on time sorts descending again.
void QxLogsController::outlineViewDidClickTableColumn(QxTrojanOutlineView* outline, int column) {
    view();
    QList<int> columns;
    int* key = nullptr;
    bool* ascending = nullptr;
    if (outline == scanList_) {
        if (column < ScanTimeColumn || column > ScanResultColumn) return;
        columns = {ScanTimeColumn, ScanTypeColumn, ScanResultColumn};
        key = &scanKey_;
        ascending = &scanAsc_;
        *key = column;
    } else if (outline == detailList_) {
        columns = {ScanNameColumn, ScanSizeColumn, ScanTrojanColumn, OperResultColumn};
        key = &detailKey_;
        ascending = &detailAsc_;
        *key = column >= ScanNameColumn && column <= ScanTrojanColumn ? column : int(OperResultColumn);
    } else if (outline == fileList_) {
        columns = {FileNameColumn, DownLoadToolColumn, DownLoadTimeColumn, FileStateColumn};
        key = &fileKey_;
        ascending = &fileAsc_;
        *key = column >= FileNameColumn && column <= DownLoadTimeColumn ? column : int(FileStateColumn);
    } else {
        return;
    }
    // Cleared on every column first, so that only the clicked one carries an indicator.
    for (int c : std::as_const(columns)) outline->setSortIndicator(c, QString());
    *ascending = !*ascending;
    outline->setSortIndicator(column, indicatorFor(*ascending));
    reloadDataView();
}

// --- cells --------------------------------------------------------------------------------------

QVariant QxLogsController::fileCell(int row, int column, int role) const {
    // `row` counts within the filtered list. `value` gives a null entry for a row out of range,
    // and the cell is then empty.
    const QxFileMonLogsItemRef entry = shownFileLogs_.value(row);
    if (!entry) return {};
    if (role == Qt::DecorationRole && column == FileNameColumn)
        return entry->filePath.isEmpty() ? QVariant() : QVariant(qxFileIcon16(entry->filePath));
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case FileNameColumn: return vb::markHostName(fileName(entry->filePath));
    case DownLoadToolColumn: return entry->processName;
    case DownLoadTimeColumn: return qxShortDateTime(entry->downLoadTime);
    default: return entry->trojanName.isEmpty() ? qxSecText("Security-50-5") : entry->trojanName;
    }
}

// The text comes from the scan's type and file count: types 0 and 1 have their own text and the
// rest share a third. A scan with files shows their number, one without shows a fixed text.
QVariant QxLogsController::scanCell(int row, int column, int role) const {
    const QxScanLogsNodeRef node = scanLogs_.value(row);
    if (!node) return {};
    const qsizetype files = node->scanLogsItems().size();
    // Coloured under the same condition `showScanDetailLogs` checks before opening the sheet, so a
    // result that looks like a link has something to open.
    if (role == Qt::ForegroundRole && column == ScanResultColumn && files > 0) return kLinkColor;
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case ScanTimeColumn: return qxShortDateTime(node->scanTime);
    case ScanTypeColumn:
        return qxSecText(node->scanType == 0 ? "Security-1-5" : node->scanType == 1 ? "Security-1-7" : "Security-1-9");
    default:
        return files > 0 ? qxFillFormat(qxSecText("Security-50-3"), QString::number(files))
                         : qxSecText("Security-50-4");
    }
}

// Roles other than display get nothing, so this list has neither icons nor link colours.
// `operType` 0 and 1 have their own text and other values share the third.
QVariant QxLogsController::detailCell(int row, int column, int role) const {
    if (!detailNode_ || role != Qt::DisplayRole) return {};
    const QxScanLogsItemRef item = detailNode_->scanLogsItems().value(row);
    if (!item) return {};
    switch (column) {
    case ScanNameColumn: return vb::markHostName(fileName(item->filePath));
    case ScanSizeColumn: return stringFromFileSize(item->fileSize);
    case ScanTrojanColumn: return item->trojanName;
    default:
        return qxSecText(item->operType == 0   ? "Security-50-6"
                         : item->operType == 1 ? "Security-50-7"
                                               : "Security-50-8");
    }
}

// --- actions ------------------------------------------------------------------------------------

void QxLogsController::clearLogsAction() {
    // The log to clear follows `logsDisplay_`: downloads when they are in front, scans otherwise.
    QxSecurityLogsManager& facade = facade_ ? *facade_ : QxSecurityLogsManager::sharedManager();
    if (logsDisplay_ != FileMonLogs)
        facade.removeAllScanLogs();
    else
        facade.removeAllFileMonLogs();
    reloadDataView();
    // Read after the removal so that the notice carries what is left. It counts the download log
    // even when the scan log was the one cleared.
    const quint64 left = quint64(facade.fileMonLogs().logsFileCount());
    (center_ ? *center_ : vb::NotificationCenter::defaultCenter())
        .postNotificationName(QStringLiteral("ReloadIntrodutNotify"), nullptr,
                              {{QStringLiteral("DetectedFileCount"), QVariant::fromValue(left)}});
}

// Looks the row up in the filtered list, the one the user clicked in. Row -1, an outdated row or
// an entry without a path ends here without effect.
void QxLogsController::realInFinder() {
    const QxFileMonLogsItemRef entry = shownFileLogs_.value(clickedFileRow_);
    if (!entry || entry->filePath.isEmpty()) return;
    vb::workspace::revealPath(entry->filePath);
}

void QxLogsController::showScanDetailLogs(int row) {
    view();
    const QxScanLogsNodeRef node = scanLogs_.value(row);
    if (!node || node->scanLogsItems().isEmpty()) return;
    // Mode and node are both set before the reload, which chooses the detail list by the first and
    // fills it from the second.
    logsDisplay_ = ScanDetail;
    detailNode_ = node;
    reloadDataView();
    // If the page sits in a window of the platform's own class the details open as its sheet,
    // otherwise as a window of their own. `closeScanDetailWnd` makes the same distinction through
    // `sheetParent`.
    if (auto* host = qobject_cast<vb::ui::Window*>(view_->window()))
        host->beginSheet(detailWind_);
    else
        detailWind_->orderFront();
}

void QxLogsController::closeScanDetailWnd() {
    if (!detailWind_) return;
    if (vb::ui::Window* host = detailWind_->sheetParent())
        host->endSheet(detailWind_);
    else
        detailWind_->orderOut();
    // Back to the scan log, so that later reloads and the clear button act on the list behind the
    // sheet and not on the closed details.
    logsDisplay_ = ScanLogs;
}

// The page is taken out before the delegate is told, so the host can put its own content in the
// free place. The delegate is optional.
void QxLogsController::closeFileMonLogsView() {
    if (view_) view_->removeFromSuperview();
    if (delegate_) delegate_->monLogsDisApperaView();
}
