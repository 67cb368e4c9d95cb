/*
 * Runs a results page: a sorted tree of items with a search field, tick boxes, a progress strip
 * and row actions. The delegate supplies the array for the shown tab and search text and carries
 * out scans and removals. New rows reach the tree through orderOutlineViewItem, which sorts the
 * array, gives it to the model and updates the header and the overall tick box; reloadKeepingPlace
 * wraps that step to bring back open groups, selection and scroll position. A stat is kept per
 * tab, and refreshDisplayStat turns the shown tab's stat into strip and button states. The widgets
 * exist only after the first call of view().
 */
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

#include "QxCell/QxOutlineCursor.h"
#include "QxCleaner/QxCleanItem/QxBinaryItem.h"
#include "QxCleaner/QxCleanItem/QxCleanGroupItem.h"
#include "QxCleaner/QxCleanItem/QxLanguageItem.h"
#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"
#include "QxCleaner/QxCleanItem/QxWebCachesItem.h"
#include "QxCleaner/QxExcludeManager.h"
#include "QxUICommon/QxCell/QxImageTextCell.h"
#include "QxUICommon/QxController/QxFirewall/QxFWTableHeaderCell.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageView.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/files/host_names.h"
#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/workspace/workspace.h"

namespace {

constexpr qreal kBarHeight = 44;    // the search bar over the list and the button bar under it
constexpr qreal kStripHeight = 30;  // the waiting strip
constexpr qreal kKeptHeight = 120;  // the panel of kept items
constexpr qint64 kReloadSpacingMs = 100;

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// Milliseconds on a monotonic clock, so that a change of the system time cannot stretch or cut the
// spacing between reloads that refreshProgress works out from it.
qint64 clockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(vb::monotonicNow().time_since_epoch()).count();
}

// The sort direction's mark ("NSAscendingSortIndicator" points up,
// "NSDescendingSortIndicator" down): a small grey triangle, drawn at 2x.
QImage sortIndicatorImage(bool ascending) {
    // 18 by 14 pixels at ratio 2 make a picture of 9 by 7 logical units, which is the space the
    // coordinates below are in. The ratio has to be set before the painter is opened, as the
    // painter takes its scale from the image. As y grows downwards, the tip at 0.5 is the upper
    // one.
    QImage image(18, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2.0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    if (ascending) {
        tri.moveTo(0.5, 6.5);
        tri.lineTo(8.5, 6.5);
        tri.lineTo(4.5, 0.5);
    } else {
        tri.moveTo(0.5, 0.5);
        tri.lineTo(8.5, 0.5);
        tri.lineTo(4.5, 6.5);
    }
    tri.closeSubpath();
    p.fillPath(tri, QColor(0x70, 0x78, 0x80));
    return image;
}

// The items a row's item is made of, for the tick and its parents.
QList<QxCleanBaseItemPtr> shownChildren(const QxCleanBaseItem& item) {
    // Stays empty for an item of neither type. The group test comes first, so an item that passed
    // both would give its group children.
    QList<QxCleanBaseItemPtr> out;
    if (auto* group = dynamic_cast<const QxCleanGroupItem*>(&item))
        for (const auto& c : group->subItems()) out << c;
    else if (auto* browser = dynamic_cast<const QxWebCachesItem*>(&item))
        for (const auto& c : browser->subItems()) out << c;
    return out;
}

// A progress bar paints itself at once when its value changes, a synchronous
// repaint of all that lies under it, at every tab change and progress step:
// here it is painted with the next frame, as any other change.
void setProgressValue(QProgressBar& bar, int value) {
    // Leaving early on an equal value matters because turning updates back on schedules a paint
    // even if nothing changed. With updates off, the repaint that setValue asks for does nothing.
    if (bar.value() == value) return;
    bar.setUpdatesEnabled(false);
    bar.setValue(value);
    bar.setUpdatesEnabled(true);  // schedules the bar's paint
}

// Picks the picture by the item's type; the first cast that fits wins. A type not listed gives a
// null image, which the name column takes as the sign to draw the name without the picture's
// offset.
QImage pictureOf(const QxCleanBaseItem& item) {
    if (auto* g = dynamic_cast<const QxLogCachesItem*>(&item)) return g->itemImage();
    if (auto* l = dynamic_cast<const QxLanguageItem*>(&item)) return l->itemImage();
    if (auto* b = dynamic_cast<const QxBinaryItem*>(&item)) return b->itemImage();
    if (auto* w = dynamic_cast<const QxWebCachesItem*>(&item)) return w->itemImage();
    if (auto* d = dynamic_cast<const QxCleanDataItem*>(&item)) return d->fileIcon();
    return {};
}

// An item's identity through a reload: the items from the top row down to it.
using ItemChain = QList<const QxCleanBaseItem*>;

// Walks from the row up to the top and prepends, so the outermost item comes first: a file inside
// a group gives {group, file}. An invalid index gives an empty chain.
ItemChain chainOf(const QxCleanerResultModel& model, QModelIndex index) {
    ItemChain chain;
    for (; index.isValid(); index = index.parent()) chain.prepend(model.itemAt(index));
    return chain;
}

// Follows the chain down from the root, looking for each item among the children of the one found
// before. If one link is gone, for instance because the search text now hides the group, the
// result is an invalid index, as it is for an empty chain; callers test isValid() before they use
// it.
QModelIndex indexOfChain(const QxCleanerResultModel& model, const ItemChain& chain) {
    QModelIndex at;
    for (const QxCleanBaseItem* item : chain) {
        at = model.indexOfChild(item, at);
        if (!at.isValid()) return {};
    }
    return at;
}

}  // namespace

// Cells whose rows take the model's heights (22 points for the top rows, 16
// for their children) without dressing a cell, and so without drawing the
// icon of every row of an opened group just to measure it.
class QxCleanerResultCells : public vb::cells::CellDelegate {
public:
    using CellDelegate::CellDelegate;
    // Relies on the model answering Qt::SizeHintRole for the index; without an answer toSize()
    // would give an invalid size.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return index.data(Qt::SizeHintRole).toSize();
    }
};

// The list with the row actions under a right click.
class QxCleanerResultOutline : public QTreeView {
public:
    QxCleanerResultOutline(QWidget* parent, std::function<void(const QPoint&)> menu)
        : QTreeView(parent), menu_(std::move(menu)) {}

protected:
    // The position is in the viewport's coordinates, as scroll areas deliver this event, so
    // showRowMenu can pass it straight to indexAt and map it to the screen through the viewport.
    void contextMenuEvent(QContextMenuEvent* event) override { menu_(event->pos()); }

private:
    std::function<void(const QPoint&)> menu_;
};

// Collects what compareRows needs from an item. The child count is taken for groups only and is 0
// for anything else.
QxCleanerResultController::RowKey QxCleanerResultController::rowKey(const QxCleanBaseItem& item) {
    const bool group = QxCleanerResultModel::isGroup(item);
    return {item.itemName(), item.fileSize(), group, group ? QxCleanerResultModel::shownChildCount(item) : 0};
}

// Returns exactly -1, 0 or 1, so the caller can negate the result for descending order without
// overflow. Sizes are compared rather than subtracted, as a large difference would not fit an int.
// A column other than size or count compares names, with the collator if one is given and
// otherwise by the current locale.
int QxCleanerResultController::compareRows(const RowKey& a, const RowKey& b, int column, const QCollator* collator) {
    if (column == SizeColumn) return a.size == b.size ? 0 : a.size < b.size ? -1 : 1;
    if (column == CountColumn) {
        // Only a group is counted; anything else ties.
        if (!a.group) return 0;
        return a.count == b.count ? 0 : a.count < b.count ? -1 : 1;
    }
    const int r = collator ? collator->compare(a.name, b.name) : QString::localeAwareCompare(a.name, b.name);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

QxCleanerResultController::QxCleanerResultController(QxCleanerResultControllerDelegate* delegate, QObject* parent)
    : QObject(parent), delegate_(delegate) {}

// The timer and the slide are stopped first, because their callbacks use this object and its
// widgets. The shared preview panel is released only if it still points here, so another data
// source is left alone. The model is a child of this object and so outlives the view that shows
// it, which is deleted here by hand.
QxCleanerResultController::~QxCleanerResultController() {
    if (pendingReload_) pendingReload_->invalidate();
    if (slide_) slide_->stopAnimation();
    if (vb::ui::sharedPreviewPanelExists() && vb::ui::sharedPreviewPanel()->dataSource() == this)
        vb::ui::sharedPreviewPanel()->setDataSource(nullptr);
    delete view_.data();
}

// Builds the widgets on first use. Methods that may run before the page has been shown either call
// this first or return while view_ is null.
vb::ui::View* QxCleanerResultController::view() {
    if (!view_) buildView();
    return view_;
}

QxExcludeManager& QxCleanerResultController::excludeManager() {
    return exclude_ ? *exclude_ : *QxExcludeManager::sharedManager();
}

// Creates the widgets once and ends with a layout pass. The page's layout callback may run before
// the list has been made; layoutView returns early in that case, so the call at the end is what
// places everything for the first time.
void QxCleanerResultController::buildView() {
    auto* page = new QxCleanerPageView(QRectF(0, 0, 600, 368), [this] { layoutView(); });
    view_ = page;
    page->setBackgroundColor(Qt::white);

    languageGroup_ = new QWidget(page);
    byLanguage_ = new QPushButton(text("Cleaner-30-4"), languageGroup_);
    byApp_ = new QPushButton(text("Cleaner-30-5"), languageGroup_);
    for (QPushButton* b : {byLanguage_, byApp_}) {
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    byLanguage_->setGeometry(0, 0, 110, 26);
    byApp_->setGeometry(112, 0, 110, 26);
    byApp_->setChecked(languageDisplay_ == 1);
    byLanguage_->setChecked(languageDisplay_ == 0);
    // Connected to clicked and not to toggled: the setChecked calls in languageDisplayAction do
    // not emit clicked, so they cannot call back into it.
    connect(byLanguage_, &QPushButton::clicked, this, [this] { languageDisplayAction(0); });
    connect(byApp_, &QPushButton::clicked, this, [this] { languageDisplayAction(1); });
    languageGroup_->hide();

    search_ = new QLineEdit(page);
    search_->setPlaceholderText(text("Cleaner-30-6"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { searchAction(); });

    model_ = new QxCleanerResultModel(this);
    model_->setCheckClicked([this](const QModelIndex& index) { outlineViewButtonAction(index); });
    outline_ = new QxCleanerResultOutline(page, [this](const QPoint& at) { showRowMenu(at); });
    outline_->setModel(model_);
    // Top rows and child rows differ in height; with uniform heights the tree would give the
    // height of its first row to them all.
    outline_->setUniformRowHeights(false);
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline_->setExpandsOnDoubleClick(true);
    outline_->setIconSize(QSize(16, 16));
    auto* header = new vb::cells::CellHeaderView(Qt::Horizontal, outline_);
    // The model is already set at this point, so the header gets its sections here. The calls
    // below that name a column need those sections to exist.
    outline_->setHeader(header);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Has to follow the call above, which sets the mode of all sections and would undo this one.
    // The title column takes the width that the fixed starting widths of the other columns leave.
    header->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    header->setFixedHeight(24);
    for (int column : {TitleColumn, CountColumn, SizeColumn, CheckColumn})
        header->setHeaderCell(
            column, std::make_unique<QxFWTableHeaderCell>(model_->headerData(column, Qt::Horizontal).toString()));
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { outlineViewDidClickTableColumn(column); });

    // Names: the item's picture and name, the picture shadowed on top-level rows.
    auto* names = new QxCleanerResultCells(std::make_unique<QxImageTextCell>(), outline_);
    // The column's delegate is given a single cell, so each call sets font, shadow, picture and
    // offset afresh; a property left out would keep its value from the row drawn before. A row
    // without an item gets a null picture.
    names->setWillDisplayCell([this](vb::cells::Cell& cell, const QModelIndex& index) {
        auto& c = static_cast<QxImageTextCell&>(cell);
        const bool top = !index.parent().isValid();
        c.setFont(vb::ui::look::font(top ? 13 : 11));
        c.setIconAlpha(1.0);
        c.setNeedShadow(top);
        const QxCleanBaseItem* item = model_->itemAt(index);
        const QImage picture = item ? pictureOf(*item) : QImage();
        c.setImage(picture);
        c.setIsOffsetX(!picture.isNull());
    });
    outline_->setItemDelegateForColumn(TitleColumn, names);
    for (int column : {CountColumn, SizeColumn}) {
        auto* cells = new QxCleanerResultCells(std::make_unique<QxImageTextCell>(), outline_);
        cells->setWillDisplayCell([](vb::cells::Cell& cell, const QModelIndex& index) {
            auto& c = static_cast<QxImageTextCell&>(cell);
            c.setFont(vb::ui::look::font(index.parent().isValid() ? 11 : 13));
            c.setIconAlpha(1.0);
            c.setImage(QImage());
            c.setIsOffsetX(false);
            c.setAlignment(vb::cells::TextAlignmentRight);
        });
        outline_->setItemDelegateForColumn(column, cells);
    }
    header->resizeSection(CountColumn, 70);
    header->resizeSection(SizeColumn, 100);
    header->resizeSection(CheckColumn, 40);
    QxOutlineCursor::install(outline_);

    waiting_ = new vb::ui::View(page);
    waiting_->setBackgroundColor(QColor(0xf4, 0xf6, 0xf8));
    auto* waitingText = new QLabel(text("Cleaner-30-9"), waiting_);
    waitingText->setGeometry(12, 6, 160, 18);
    progress_ = new QProgressBar(waiting_);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setObjectName(QStringLiteral("sinageIndicator"));
    waiting_->hide();
    kept_ = new QxKeptItemsView(QRectF(0, 0, 100, kKeptHeight), page);
    kept_->hide();

    checkAll_ = new QCheckBox(text("Cleaner-30-7"), page);
    checkAll_->setTristate(true);
    // A click on a mixed or off box ticks every row; on an on box unticks them.
    connect(checkAll_, &QCheckBox::clicked, this, [this] { uncheckAll(); });
    scanToggle_ = new QPushButton(text("Cleaner-30-8"), page);
    scanToggle_->setCheckable(true);
    connect(scanToggle_, &QPushButton::clicked, this, [this] { startScanAction(); });
    remove_ = new QPushButton(text("Cleaner-30-15"), page);
    connect(remove_, &QPushButton::clicked, this, [this] { removeAction(); });

    layoutView();
}

// The list between the two bars, over the strip while it shows. Slides go to
// this frame rather than from the list's present one, which a slide stopped
// half-way leaves wrong.
QRect QxCleanerResultController::listFrame() const {
    // With a page 368 high the list starts at 44 and its lower limit is 324, which gives 280. The
    // strip takes 30 of that, leaving 250, and the kept panel another 128, leaving 122. On a very
    // low page the height stops at 0. The result depends on waitingShown_ and keptShown_, so
    // callers set those flags before they ask for the frame.
    const QRectF b = view_->bounds();
    const qreal listTop = kBarHeight, listBottom = b.height() - kBarHeight;
    const qreal listHeight = std::max<qreal>(
        0, listBottom - listTop - (waitingShown_ ? kStripHeight : 0) - (keptShown_ ? kKeptHeight + 8 : 0));
    return QRect(0, int(listTop), int(b.width()), int(listHeight));
}

void QxCleanerResultController::layoutView() {
    // The page can call this while buildView is still running, before there is a list to place.
    if (!view_ || !outline_) return;
    const QRectF b = view_->bounds();
    const qreal w = b.width(), h = b.height();
    languageGroup_->setGeometry(12, 9, 224, 26);
    search_->setGeometry(int(w - 212), 9, 200, 26);
    const qreal listBottom = h - kBarHeight;
    // A slide left running would go on moving the list towards a frame worked out for the old
    // size.
    if (slide_ && slide_->isAnimating()) slide_->stopAnimation();
    outline_->setGeometry(listFrame());
    waiting_->setFrame(QRectF(0, listBottom - kStripHeight, w, kStripHeight));
    kept_->setFrame(QRectF(12, listBottom - kKeptHeight - 4, std::max<qreal>(0, w - 24), kKeptHeight));
    progress_->setGeometry(180, 9, int(std::max<qreal>(40, w - 196)), 12);
    checkAll_->setGeometry(12, int(h - kBarHeight + 10), 180, 24);
    remove_->setGeometry(int(w - 112), int(h - kBarHeight + 8), 100, 28);
    scanToggle_->setGeometry(int(w - 224), int(h - kBarHeight + 8), 104, 28);
}

// --- tabs and states ---

int& QxCleanerResultController::statOfTab(int tab) {
    // A tab outside the five named ones, including 0 for no tab yet, shares ignoredStat_, so the
    // reference returned is always usable.
    switch (tab) {
    case QxCleanerShowLogsCache: return logsCacheStat_;
    case QxCleanerShowLanguage: return languageStat_;
    case QxCleanerShowBinaries: return binariesStat_;
    case QxCleanerShowBrowser: return browserStat_;
    case QxCleanerShowLeftOver: return preferenceStat_;
    default: return ignoredStat_;
    }
}

int QxCleanerResultController::displayStat(int tab) const {
    // The cast only lets a const method share the switch in statOfTab; the value is read through
    // it and not written.
    return const_cast<QxCleanerResultController*>(this)->statOfTab(tab);
}

int QxCleanerResultController::getSingleScan() const { return QxCleanerPageBook::kindOfTab(cleanTabView_); }

void QxCleanerResultController::showResultView(int tab, float progressValue) {
    // Makes sure the widgets exist. Asking for the tab already shown only refreshes its state:
    // progressValue is not used then, and rows, selection and scroll position stay as they are.
    view();
    if (tab == cleanTabView_) {
        refreshDisplayStat();
        return;
    }
    languageGroup_->setVisible(tab == QxCleanerShowLanguage);
    cleanTabView_ = tab;
    setProgressValue(*progress_, int(progressValue * 1000));
    // A reload still waiting was meant for the former tab. orderOutlineViewItem below loads the
    // new tab's rows at once, so the timer is not needed.
    if (pendingReload_) pendingReload_->invalidate();
    pendingReload_.reset();
    refreshDisplayStat();
    // Another kind: its own rows from the top, nothing selected.
    orderOutlineViewItem();
    outline_->scrollToTop();
}

void QxCleanerResultController::setCurrentDisplayStat(int tab, int stat, bool needRefresh) {
    // Refuses numbers outside the five kinds, which statOfTab would otherwise store in
    // ignoredStat_.
    if (tab < QxCleanerShowLogsCache || tab > QxCleanerShowLeftOver) return;
    statOfTab(tab) = stat;
    // The shown kind's scan has ended: its last results show now.
    if (stat == QxCleanerDisplayScanEnd && tab == cleanTabView_ && pendingReload_ && pendingReload_->isValid()) {
        pendingReload_->invalidate();
        pendingReload_.reset();
        reloadKeepingPlace();
    }
    if (needRefresh && cleanTabView_ != 0) refreshDisplayStat();
}

void QxCleanerResultController::setAllSubItemDisplayStat(int stat, bool needRefresh) {
    for (int tab = QxCleanerShowLogsCache; tab <= QxCleanerShowLeftOver; ++tab)
        setCurrentDisplayStat(tab, stat, needRefresh);
}

void QxCleanerResultController::refreshDisplayStat() {
    // Does nothing while the page is its own window, that is, not yet placed in another one, or
    // while no tab is chosen. The stat stays stored, and a later call applies it.
    if (!view_ || view_->window() == view_.data() || cleanTabView_ == 0) return;
    switch (statOfTab(cleanTabView_)) {
    case QxCleanerDisplayStart:
    case QxCleanerDisplayCleanEnd:
        // These two states are the ones that enable the buttons again after the cleaning state has
        // disabled them; the end of a scan leaves them as they were.
        setScanToggle(false);
        setButtonsEnabled(true);
        hideWaiting(false);
        break;
    case QxCleanerDisplayPageScan:
        // An empty list closes the kept panel. It has to happen before showWaiting, because
        // closing the panel lays the page out again, and layoutView stops a slide that is under
        // way.
        showKeptItems({});
        setScanToggle(true);
        if (!waitingShown_) showWaiting(true);
        break;
    case QxCleanerDisplayScanEnd:
        setScanToggle(false);
        hideWaiting(true);
        break;
    case QxCleanerDisplayCleaning:
        showKeptItems({});
        setButtonsEnabled(false);
        if (!waitingShown_) showWaiting(true);
        break;
    default: break;
    }
}

void QxCleanerResultController::setHomeScanStat(bool homeScanEnded) {
    view();
    if (!homeScanEnded) {
        remove_->hide();
        scanToggle_->hide();
        if (!waitingShown_) showWaiting(false);
    } else {
        hideWaiting(false);
        remove_->show();
        scanToggle_->show();
    }
}

void QxCleanerResultController::setButtonsEnabled(bool enabled) {
    for (QWidget* w :
         {static_cast<QWidget*>(byLanguage_), static_cast<QWidget*>(byApp_), static_cast<QWidget*>(checkAll_),
          static_cast<QWidget*>(scanToggle_), static_cast<QWidget*>(remove_)})
        w->setEnabled(enabled);
}

void QxCleanerResultController::setScanToggle(bool on) {
    const QSignalBlocker quiet(scanToggle_);
    scanToggle_->setChecked(on);
    scanToggle_->setText(text(on ? "Cleaner-30-10" : "Cleaner-30-8"));
}

void QxCleanerResultController::showKeptItems(const QList<QxKeptItem>& items) {
    view();
    // Nothing to show and nothing showing: returning here spares a layout pass, which would also
    // cut short a running slide.
    if (items.isEmpty() && !keptShown_) return;
    keptShown_ = !items.isEmpty();
    kept_->setKeptItems(items);
    kept_->setVisible(keptShown_);
    if (keptShown_) kept_->raise();
    layoutView();
}

bool QxCleanerResultController::isSliding() const { return slide_ && slide_->isAnimating(); }

// The strip lies under the list; the list gives it its height.
void QxCleanerResultController::showWaiting(bool animated) {
    // Set before listFrame() is called, as the frame leaves room for the strip only while this
    // flag is on.
    waitingShown_ = true;
    waiting_->show();
    waiting_->raise();
    slide(listFrame(), animated);
}

void QxCleanerResultController::hideWaiting(bool animated) {
    // Puts the bar back to 0 and switches the scan button off even if the strip was not showing,
    // so calling this twice does no harm; the slide runs only when there is a strip to cover.
    setProgressValue(*progress_, 0);
    if (waitingShown_) {
        waitingShown_ = false;
        slide(listFrame(), animated);
    }
    setScanToggle(false);
}

void QxCleanerResultController::slide(const QRectF& to, bool animated) {
    if (slide_ && slide_->isAnimating()) slide_->stopAnimation();
    slide_.reset();
    // Remembers what this slide is for. When it ends, settle hides the strip only if it was a
    // hiding slide and the strip has not been asked for again in the meantime.
    const bool hiding = !waitingShown_;
    auto settle = [this, hiding] {
        if (hiding && !waitingShown_) waiting_->hide();
        for (QWidget* w :
             {static_cast<QWidget*>(scanToggle_), static_cast<QWidget*>(remove_), static_cast<QWidget*>(checkAll_)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    };
    // Without animation, or while the page is not inside a window, the list jumps to its frame and
    // settle runs at once, which also makes the buttons clickable again.
    if (!animated || view_->window() == view_.data()) {
        outline_->setGeometry(to.toRect());
        settle();
        return;
    }
    // The buttons take no clicks until the strip has settled.
    for (QWidget* w :
         {static_cast<QWidget*>(scanToggle_), static_cast<QWidget*>(remove_), static_cast<QWidget*>(checkAll_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    slide_ = vb::ui::ViewAnimation::create({{outline_, std::nullopt, to}}, 0.3, vb::ui::AnimationCurve::EaseIn);
    slide_->setAnimationBlockingMode(vb::ui::AnimationBlockingMode::Nonblocking);
    slide_->setDidEnd(settle);
    slide_->startAnimation();
}

void QxCleanerResultController::refreshProgress(float value) {
    if (cleanTabView_ == 0) return;
    view();
    setProgressValue(*progress_, int(std::clamp(value, 0.0f, 1.0f) * 1000));
    // One reload per progress step would redraw the list hundreds of times a
    // second: keep them 100 ms apart, the last one always run.
    const qint64 now = clockMs();
    // With the last reload at 1000 ms, a step at 1030 starts a timer for the remaining 70 ms, a
    // step at 1060 finds it waiting and returns, and the reload runs at about 1100 with the data
    // of that moment. A negative time reloads at once. The time is stamped in
    // orderOutlineViewItem, so reloads from typing or sorting count too.
    if (lastReloadMs_ < 0 || now - lastReloadMs_ >= kReloadSpacingMs) {
        if (pendingReload_) pendingReload_->invalidate();
        pendingReload_.reset();
        reloadKeepingPlace();
        return;
    }
    if (pendingReload_ && pendingReload_->isValid()) return;
    pendingReload_ = vb::Timer::singleShot(
        std::chrono::milliseconds(kReloadSpacingMs - (now - lastReloadMs_)),
        [this] {
            pendingReload_.reset();
            if (cleanTabView_ != 0) reloadKeepingPlace();
        },
        this);
}

void QxCleanerResultController::reloadDataView() {
    if (!view_) return;
    reloadKeepingPlace();
}

// --- the list ---

void QxCleanerResultController::reloadKeepingPlace() {
    // What the user sees, by item identity: the open groups, the chosen rows
    // and the row at the top.
    QList<ItemChain> expanded, selected;
    ItemChain topRow;
    if (model_->rowCount() > 0) {
        // Goes down into open rows only, so a parent is stored before its children. A group that
        // is open inside a closed one is not remembered.
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            const int n = model_->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex i = model_->index(r, 0, parent);
                if (outline_->isExpanded(i)) {
                    expanded << chainOf(*model_, i);
                    walk(i);
                }
            }
        };
        walk(QModelIndex());
        for (const QModelIndex& i : outline_->selectionModel()->selectedRows()) selected << chainOf(*model_, i);
        // The point (1, 1) lies inside the row at the top edge. If there is no row there the chain
        // is empty and no scrolling follows.
        topRow = chainOf(*model_, outline_->indexAt(QPoint(1, 1)));
    }
    // The reset in here makes the tree forget its open rows and selection and invalidates the
    // indexes, which is why the place was saved as items above and is looked up again below.
    orderOutlineViewItem();
    for (const ItemChain& chain : expanded) {
        const QModelIndex i = indexOfChain(*model_, chain);
        if (i.isValid()) outline_->setExpanded(i, true);
    }
    QItemSelection selection;
    for (const ItemChain& chain : selected) {
        const QModelIndex i = indexOfChain(*model_, chain);
        if (i.isValid()) selection.select(i, i.siblingAtColumn(CheckColumn));
    }
    // The rows are gathered into one selection and applied in one step, so listeners hear of a
    // single change and not one per row.
    if (!selection.isEmpty()) outline_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!topRow.isEmpty()) {
        const QModelIndex i = indexOfChain(*model_, topRow);
        // Comes last because opening the groups above moves the rows below them.
        if (i.isValid()) outline_->scrollTo(i, QAbstractItemView::PositionAtTop);
    }
}

void QxCleanerResultController::orderOutlineViewItem() {
    // Without a delegate, or if it returns null, there is nothing to sort and the model is reset
    // with a null array.
    std::shared_ptr<QxCleanerResultArray> array =
        delegate_ ? delegate_->scanResultData(cleanTabView_, search_->text()) : nullptr;
    if (array) {
        const int column = orderColumn_;
        const bool asc = isSortAsc_;
        array->sort([column, asc](const QxCleanBaseItem& a, const QxCleanBaseItem& b) {
            const int r = compareRows(rowKey(a), rowKey(b), column);
            // Descending order swaps the sign, not the truth of the test: equal rows give 0 and so
            // false in both directions, as a sort needs from a strict ordering.
            return (asc ? r : -r) < 0;
        });
    }
    model_->reset(std::move(array));
    lastReloadMs_ = clockMs();
    ++reloads_;
    auto* header = static_cast<vb::cells::CellHeaderView*>(outline_->header());
    header->setSortIndicator(orderColumn_, isSortAsc_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    for (int column : {TitleColumn, CountColumn, SizeColumn})
        if (auto* cell = dynamic_cast<QxFWTableHeaderCell*>(header->headerCell(column)))
            cell->setIndicator(column == orderColumn_ ? sortIndicatorImage(isSortAsc_) : QImage());
    header->viewport()->update();
    reloadCheckButtonState();
}

void QxCleanerResultController::searchAction() {
    if (!view_) return;
    reloadKeepingPlace();
}

void QxCleanerResultController::outlineViewDidClickTableColumn(int column) {
    if (column == CheckColumn) {
        // The check column does not sort: keep the indicator where it was.
        outline_->header()->setSortIndicator(orderColumn_, isSortAsc_ ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    // One direction flag serves all columns and each sorting click flips it: from names ascending,
    // a click on the size column sorts sizes descending.
    isSortAsc_ = !isSortAsc_;
    orderColumn_ = column;
    reloadKeepingPlace();
}

void QxCleanerResultController::outlineViewButtonAction(const QModelIndex& clickedIndex) {
    const QModelIndex index = clickedIndex.siblingAtColumn(0);
    QxCleanBaseItem* item = model_->itemAt(index);
    if (!item) return;
    // A mixed item (-1) becomes ticked, just as an unticked one does; only a fully ticked one is
    // cleared.
    item->setCheckStat(item->checkStat() == 1 ? 0 : 1);
    QModelIndex top = index;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        top = parent;
        QxCleanBaseItem* group = model_->itemAt(parent);
        // Works upwards, so each parent is judged by children already up to date. Children 1, 1, 1
        // give 1, children 1, 0, 0 give -1 and children 0, 0, 0 give 0. A mixed child counts as
        // touched but not as ticked, so its parent becomes mixed as well.
        int ticked = 0, touched = 0;
        const QList<QxCleanBaseItemPtr> children = shownChildren(*group);
        for (const QxCleanBaseItemPtr& c : children) {
            ticked += c->checkStat() == 1;
            touched += c->checkStat() != 0;
        }
        group->setCheckStat(ticked == children.size() ? 1 : touched > 0 ? -1 : 0);
    }
    // The top row and everything under it.
    model_->itemsChanged(top, top);
    // Rows under a closed parent are not on screen, so change notices go out for open parents
    // only.
    const std::function<void(const QModelIndex&)> below = [&](const QModelIndex& parent) {
        if (!outline_->isExpanded(parent)) return;
        const int n = model_->rowCount(parent);
        if (n == 0) return;
        model_->itemsChanged(model_->index(0, 0, parent), model_->index(n - 1, 0, parent));
        for (int r = 0; r < n; ++r) below(model_->index(r, 0, parent));
    };
    below(top);
    reloadCheckButtonState();
}

void QxCleanerResultController::uncheckAll() {
    // The click has already moved the three-state box one step on: off became mixed and mixed
    // became on, which both mean tick, while on became off, which means untick. The box is then
    // set to the plain state, so mixed does not linger.
    const int v = checkAll_->checkState() != Qt::Unchecked ? 1 : 0;
    {
        const QSignalBlocker quiet(checkAll_);
        checkAll_->setCheckState(v ? Qt::Checked : Qt::Unchecked);
    }
    const std::function<void(const QModelIndex&)> all = [&](const QModelIndex& parent) {
        const int n = model_->rowCount(parent);
        for (int r = 0; r < n; ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            model_->itemAt(i)->setCheckStat(v);
            if (outline_->isExpanded(i)) all(i);
        }
        if (n > 0) model_->itemsChanged(model_->index(0, 0, parent), model_->index(n - 1, 0, parent));
    };
    all(QModelIndex());
    reloadCheckButtonState();
}

void QxCleanerResultController::reloadCheckButtonState() {
    // Counts the top rows and those under open groups. Three top rows with one open group of two
    // make five: none ticked shows off, two ticked shows mixed, five ticked shows on. An empty
    // list shows off.
    int rows = 0, ticked = 0;
    const std::function<void(const QModelIndex&)> count = [&](const QModelIndex& parent) {
        const int n = model_->rowCount(parent);
        for (int r = 0; r < n; ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            ++rows;
            ticked += model_->itemAt(i)->checkStat() == 1;
            if (outline_->isExpanded(i)) count(i);
        }
    };
    count(QModelIndex());
    const QSignalBlocker quiet(checkAll_);
    checkAll_->setCheckState(ticked == 0 ? Qt::Unchecked : ticked < rows ? Qt::PartiallyChecked : Qt::Checked);
}

// --- kind actions ---

void QxCleanerResultController::startScanAction() {
    const int kind = getSingleScan();
    if (!delegate_ || kind == 0) return;
    // The button is checkable, so by the time of the click it already holds the new state: checked
    // asks for a scan to start, unchecked for it to stop.
    if (scanToggle_->isChecked()) {
        delegate_->startScanByType(kind, true);
        reloadDataView();
        setCurrentDisplayStat(cleanTabView_, QxCleanerDisplayPageScan, true);
    } else {
        delegate_->stopScanByType(kind, true);
        hideWaiting(true);
    }
}

void QxCleanerResultController::removeAction() {
    const int kind = getSingleScan();
    if (delegate_ && kind != 0) delegate_->removeResultByType(kind, true);
}

void QxCleanerResultController::languageDisplayAction(int display) {
    languageDisplay_ = display == 0 ? 0 : 1;
    // Both buttons are set outright, because a click on the one already chosen has just switched
    // it off.
    byLanguage_->setChecked(languageDisplay_ == 0);
    byApp_->setChecked(languageDisplay_ == 1);
    reloadDataView();
}

// --- row actions ---

namespace {

// The Mac path a row action (reveal, open, preview, exclude) acts on: exact,
// a name that is not valid UTF-8 as escaped text (its shown path, with U+FFFD,
// could name another file), which the workspace, the preview panel and the
// exclude list take by its bytes.
QString actionPath(const QString& path) { return path; }

QString actionPath(const QxCleanDataItem& data) { return data.exactPath(); }

}  // namespace

QString QxCleanerResultController::clickedPath(const QModelIndex& index) const {
    // Returns an empty string for a row with no item or of another type, such as a plain group.
    // The menu actions take that as nothing to act on.
    const QxCleanBaseItem* item = model_->itemAt(index.siblingAtColumn(0));
    if (auto* data = dynamic_cast<const QxCleanDataItem*>(item)) return actionPath(*data);
    if (auto* binary = dynamic_cast<const QxBinaryItem*>(item)) return actionPath(binary->appPath());
    return {};
}

QModelIndex QxCleanerResultController::actionRow() const {
    // The row under the right click goes before the current one, so a menu action reaches the row
    // the menu was opened on.
    if (clicked_.isValid()) return QModelIndex(clicked_).siblingAtColumn(0);
    return outline_->currentIndex().siblingAtColumn(0);
}

void QxCleanerResultController::showRowMenu(const QPoint& at) {
    const QModelIndex index = outline_->indexAt(at);
    if (!index.isValid()) return;
    // Set before the menu opens and cleared after it closes: exec() returns only once the chosen
    // action has run, and that action finds its row here through actionRow.
    clicked_ = index.siblingAtColumn(0);
    QMenu menu;
    menu.addAction(text("Cleaner-30-11"), this, [this] { quickLook(); });
    menu.addAction(text("Cleaner-30-12"), this, [this] { realInFinder(); });
    menu.addAction(text("Cleaner-30-13"), this, [this] { openAction(); });
    menu.addAction(text("Cleaner-30-14"), this, [this] { addToExcludeAction(); });
    menu.exec(outline_->viewport()->mapToGlobal(at));
    clicked_ = QPersistentModelIndex();
}

void QxCleanerResultController::realInFinder() {
    const QString path = clickedPath(actionRow());
    if (!path.isEmpty()) vb::workspace::revealPath(path);
}

void QxCleanerResultController::openAction() {
    const QString path = clickedPath(actionRow());
    if (!path.isEmpty()) vb::workspace::openFile(path);
}

void QxCleanerResultController::addToExcludeAction() {
    const QModelIndex index = actionRow();
    QxCleanBaseItem* item = model_->itemAt(index);
    // Read before anything is removed, as both the exclude list and the language branch need the
    // path. What follows depends on where the row sits: a top row leaves the array, a row under a
    // language is dropped by the delegate, a row under another group leaves that group.
    const QString path = clickedPath(index);
    if (!item || path.isEmpty()) return;
    excludeManager().addNewFilePath({path});
    const QModelIndex parent = index.parent();
    if (!parent.isValid()) {
        // An application of the executables kind: out of the kind's list, so the
        // next removal does not thin it.
        if (model_->array()) model_->array()->remove(item);
    } else if (dynamic_cast<QxLanguageItem*>(model_->itemAt(parent))) {
        // A language folder is listed in both groupings and removed from either.
        if (delegate_) delegate_->dropLanguageFolders({path});
    } else if (auto* group = dynamic_cast<QxCleanGroupItem*>(model_->itemAt(parent))) {
        // Keep the item alive while the model still lays it out.
        for (const QxCleanDataItemPtr& child : group->realSubItems())
            if (child.get() == item) {
                group->removeSubItem(child);
                break;
            }
    }
    clicked_ = QPersistentModelIndex();
    reloadKeepingPlace();
}

void QxCleanerResultController::quickLook() {
    QList<QModelIndex> rows = outline_->selectionModel()->selectedRows();
    // The selection model promises no screen order, so the rows are sorted by their position in
    // the tree and the preview goes through them from top to bottom.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return outline_->visualRect(a).top() < outline_->visualRect(b).top();
    });
    QList<QxCleanQuicklookCell> cells;
    for (const QModelIndex& row : rows) {
        const QxCleanBaseItem* item = model_->itemAt(row);
        QString path;
        if (auto* data = dynamic_cast<const QxCleanDataItem*>(item))
            path = actionPath(*data);
        else if (auto* language = dynamic_cast<const QxLanguageItem*>(item))
            path = actionPath(language->appPath());
        else if (auto* binary = dynamic_cast<const QxBinaryItem*>(item))
            path = actionPath(binary->appPath());
        // Rows without a path, such as plain groups, are left out. The title is the last part of
        // the path: /a/b/c.txt gives c.txt.
        if (!path.isEmpty())
            cells << QxCleanQuicklookCell(path, vb::markHostName(path.section(QLatin1Char('/'), -1, -1)));
    }
    if (cells.isEmpty()) return;
    // Stored before the panel is told to update, since the panel gets its count and items from
    // this array. If the panel is already open, the same command closes it.
    quicklookArray_ = cells;
    vb::ui::PreviewPanel* panel = vb::ui::sharedPreviewPanel();
    panel->setDataSource(this);
    panel->updateController();
    if (panel->isVisible())
        panel->orderOut();
    else
        panel->makeKeyAndOrderFront();
}

int QxCleanerResultController::numberOfPreviewItemsInPreviewPanel(vb::ui::PreviewPanel*) {
    return int(quicklookArray_.size());
}

const vb::ui::PreviewItem* QxCleanerResultController::previewItemAtIndex(vb::ui::PreviewPanel*, int index) {
    // The pointer leads into quicklookArray_ and holds until quickLook puts in a new list; an
    // index out of range gives null.
    return index >= 0 && index < quicklookArray_.size() ? &quicklookArray_.at(index) : nullptr;
}
