/*
 * Draws the list of startup items and sends the user's switches to the manager. A query shows the
 * waiting strip and asks the manager for items; its callbacks, a tab change, a sort or a switch
 * lead to reloadDataView(), which builds a fresh tree of rows and either redraws the changed ones
 * or replaces the model's tree. The column delegates read the items' live state while drawing, so
 * a row must be told to redraw when its item changes. Delayed steps carry the query's generation
 * number and do nothing once a newer query has begun.
 */
#include "VelbrinTarvonZd/QxOptimizer/QxLaunchViewController.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <chrono>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptiPageKit.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerCells.h"
#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/workspace/icons.h"

namespace {

// The refresh button is 26 high and starts at 9, which leaves 9 below it within these 44 points.
constexpr qreal kTabsHeight = 44;
constexpr qreal kWaitingHeight = 36;
// Used twice: as the wait before the progress bar turns, and as the time the refresh button stays
// disabled after a query ends.
constexpr auto kIndicatorDelay = std::chrono::milliseconds(300);
constexpr double kMessageSeconds = 5;
constexpr qreal kLinkMargin = 10;

}  // namespace

// --- the rows ---------------------------------------------------------------------------

// One row of the outline: an item, a date of the history, or a row of an
// expanded item (caps, heading, related application).
struct QxLaunchRow {
    // TopCap, Heading, Path and BottomCap occur as children of an Item row; Item and Date rows
    // stand at the top level.
    enum Kind { Item, Date, TopCap, Heading, Path, BottomCap };
    Kind kind = Item;
    // Set on Item rows and null on the other kinds, so code that walks the rows must test it
    // before use.
    QxLaunchItemRef item;
    QString text;
    // Not owned. The parent sits behind a unique_ptr, so its address holds when that pointer is
    // moved into the list of rows.
    QxLaunchRow* parent = nullptr;
    // Position among the siblings, from which the model index of the row is made; it must match
    // the place in the vector that holds the row.
    int row = 0;
    bool launched = false;  // the item's state when the row was made (drawn since)
    std::vector<std::unique_ptr<QxLaunchRow>> children;

    // An expanded item with two related applications takes 32 for itself, then 6 + 18 + 2 * 18 + 6
    // = 66 for its children, 98 in total.
    qreal height() const {
        switch (kind) {
        case Item:
        case Date: return 32;
        case TopCap:
        case BottomCap: return 6;
        case Heading:
        case Path: return 18;
        }
        return 32;
    }
    // The caps are made with an empty text and get blanks here; a Date, Heading or Path row gives
    // the text it was made with.
    QString title() const {
        switch (kind) {
        case Item: return item->displayName();
        case TopCap: return QStringLiteral(" ");
        case BottomCap: return QStringLiteral("  ");
        default: return text;
        }
    }
};

namespace {

using QxLaunchRows = std::vector<std::unique_ptr<QxLaunchRow>>;

// Whether two listings have the same rows in the same order (the same items,
// texts and children), so that only the items' states can tell them apart.
bool sameListing(const QxLaunchRows& a, const QxLaunchRows& b) {
    // The launched flag is left out on purpose of the comparison: a switched item still counts as
    // the same row, and reloadDataView() looks for that difference itself.
    auto same = [](const QxLaunchRow& x, const QxLaunchRow& y) {
        return x.kind == y.kind && x.item == y.item && x.text == y.text;
    };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The child counts are compared first, so the inner loop can use one index for both sides.
        // One level is enough, as children have no children of their own.
        if (!same(*a[i], *b[i]) || a[i]->children.size() != b[i]->children.size()) return false;
        for (std::size_t k = 0; k < a[i]->children.size(); ++k)
            if (!same(*a[i]->children[k], *b[i]->children[k])) return false;
    }
    return true;
}

}  // namespace

// Serves the texts, heights and flags of the rows; icons, colours and the link are put in by the
// column delegates when a cell is drawn.
class QxLaunchOutlineModel : public QxOptiRowModel<QxLaunchRow, 4> {
public:
    using QxOptiRowModel::QxOptiRowModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const QxLaunchRow* r = rowOf(index);
        if (role == Qt::SizeHintRole) return QSize(-1, int(r->height()));
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case QxLaunchViewController::ItemNameColumn: return r->title();
        // The state text is read from the item at the time of the call, not from the row's
        // launched copy, so a dataChanged signal is enough to bring it up to date.
        case QxLaunchViewController::CurStatColumn:
            if (r->kind == QxLaunchRow::Item)
                return QXLOCALESTRING(r->item->isLaunch() ? QStringLiteral("Optimizer-3-9")
                                                          : QStringLiteral("Optimizer-3-14"));
            return QString();
        default: return QString();
        }
    }
    // Dates and the children of an item get no flags, so they can be neither selected nor clicked
    // as items.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        const QxLaunchRow* r = rowOf(index);
        if (r->kind != QxLaunchRow::Item) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsSelectable;
        // The switch cell of an imported item is left disabled while its other cells stay enabled,
        // so the row can still be selected and previewed.
        if (index.column() != QxLaunchViewController::ButtonColumn || !r->item->importItem()) f |= Qt::ItemIsEnabled;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case QxLaunchViewController::ItemNameColumn: return QXLOCALESTRING(QStringLiteral("Optimizer-3-6"));
        case QxLaunchViewController::CurStatColumn: return QXLOCALESTRING(QStringLiteral("Optimizer-3-7"));
        case QxLaunchViewController::ButtonColumn: return QXLOCALESTRING(QStringLiteral("Optimizer-3-8"));
        default: return QString();
        }
    }
};

// --- the page ---------------------------------------------------------------------------

QxLaunchViewController::QxLaunchViewController(QxLaunchManager* manager, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-31"), parent), manager_(manager) {}

// A slide moves the list of this page, so one that is still running is stopped before the page
// goes away.
QxLaunchViewController::~QxLaunchViewController() {
    if (slide_) slide_->stopAnimation();
}

// Builds the page once; further calls return while the view lives. buildView() must come first,
// because awakeFromNib() uses the tabs and the outline it makes and then starts the query.
void QxLaunchViewController::loadView() {
    if (page_) return;
    buildView();
    awakeFromNib();
}

void QxLaunchViewController::buildView() {
    // The view calls layoutView() whenever it is laid out, which can be before the outline exists;
    // layoutView() returns early in that case.
    auto* page = QxLayoutView::pageView(QRectF(0, 0, 640, 440), [this] { layoutView(); });
    page_ = page;
    setView(page);

    tabs_ = qxOptiTabButtons(page, {"Optimizer-3-1", "Optimizer-3-2", "Optimizer-3-3", "Optimizer-3-4"}, 124,
                             [this](vb::cells::Button* tab) { displayContentChange(tab); });
    refresh_ = new vb::cells::Button(QRectF(0, 9, 90, 26), page);
    refresh_->setTitle(QXLOCALESTRING(QStringLiteral("Optimizer-3-5")));
    refresh_->setAction([this](QObject*) { refreshDataAction(); });

    outline_ = new QxOptiOutlineView(page);
    model_ = new QxLaunchOutlineModel(outline_);
    outline_->setModel(model_);
    auto* header = new vb::cells::CellHeaderView(Qt::Horizontal, outline_);
    outline_->setHeader(header);
    header->setSectionsMovable(false);  // no column reordering
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Moves the link column from first to last on screen: name, state, switch, link. The logical
    // numbers stay as in the Column enum, so the delegates and the model go on using those.
    header->moveSection(header->visualIndex(ExpandColumn), 3);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ItemNameColumn, QHeaderView::Stretch);
    header->resizeSection(CurStatColumn, 70);
    header->resizeSection(ButtonColumn, 70);
    header->resizeSection(ExpandColumn, 110);
    // A click on the name header turns the present order round; clicks on the other headers do not
    // sort the rows.
    QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == ItemNameColumn) sortByName(!ascending_);
    });

    auto* names = new QxOptiCellDelegate(std::make_unique<QxOptimizerTextCell>(), outline_);
    names->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        auto& cell = static_cast<QxOptimizerTextCell&>(c);
        const QxLaunchRow* r = QxLaunchOutlineModel::rowOf(index);
        // One cell object draws the whole column, so what the row before left in it is reset
        // before the kind of this row is looked at.
        cell.setEnabled(true);
        cell.setDataValue(QString());
        cell.setIcon(QImage());
        cell.setTextColor(Qt::black);
        switch (r->kind) {
        case QxLaunchRow::Item:
            cell.setIcon(r->item->iconImage());
            cell.setDataValue(r->item->launchPath());
            cell.setTextColor(r->item->isLaunch() ? QColor(Qt::black) : QColor(Qt::gray));
            break;
        case QxLaunchRow::TopCap: cell.setIcon(expandHeadImage_); break;
        case QxLaunchRow::BottomCap: cell.setIcon(expandBottomImage_); break;
        case QxLaunchRow::Path: {
            // An icon is looked for in the manager's search results first, then in the page's own
            // cache, and is made from the file at last. The made icon is cached, as this code runs
            // at every draw.
            const QHash<QString, QImage>& searched = manager_->relatedApplicationIcons();
            if (auto drawn = searched.constFind(r->text); drawn != searched.cend()) {
                cell.setIcon(*drawn);
                break;
            }
            auto known = pathIcons_.constFind(r->text);
            if (known == pathIcons_.cend())
                known = pathIcons_.insert(r->text, vb::workspace::iconImage(vb::workspace::iconForFile(r->text),
                                                                            QxLaunchManager::kRelatedIconSize));
            cell.setIcon(*known);
            break;
        }
        default: break;
        }
    });
    outline_->setItemDelegateForColumn(ItemNameColumn, names);

    auto* states = new QxOptiCellDelegate(std::make_unique<vb::cells::TextFieldCell>(), outline_);
    states->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& index) {
        auto& cell = static_cast<vb::cells::TextFieldCell&>(c);
        const QxLaunchRow* r = QxLaunchOutlineModel::rowOf(index);
        cell.setEnabled(true);
        cell.setFont(vb::ui::look::font(vb::ui::look::Label));
        if (r->kind == QxLaunchRow::Item)
            cell.setTextColor(r->item->isLaunch() ? QColor(0, 140, 60) : QColor(Qt::gray));
    });
    outline_->setItemDelegateForColumn(CurStatColumn, states);

    auto switchCell = std::make_unique<QxOptimizerButtonCell>();
    // The action is not told which row was hit; lauchStatChangeAction() takes it from the
    // outline's clicked row.
    switchCell->setAction([this](QObject*) { lauchStatChangeAction(); });
    auto* switches = new QxOptiCellDelegate(std::move(switchCell), outline_);
    switches->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        auto& cell = static_cast<QxOptimizerButtonCell&>(c);
        const QxLaunchRow* r = QxLaunchOutlineModel::rowOf(index);
        cell.setImage(QImage());
        if (r->kind != QxLaunchRow::Item) return;
        // Imported items get the disabled picture whatever their state. The model's flags and
        // lauchStatChangeAction() refuse to switch them too.
        if (r->item->importItem())
            cell.setImage(launchDisImage_);
        else
            cell.setImage(r->item->isLaunch() ? launchImage_ : barImage_);
    });
    outline_->setItemDelegateForColumn(ButtonColumn, switches);

    auto* links = new QxOptiCellDelegate(std::make_unique<QxOptimizerButtonCell>(), outline_);
    links->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        auto& cell = static_cast<QxOptimizerButtonCell&>(c);
        const QxLaunchRow* r = QxLaunchOutlineModel::rowOf(index);
        // The link takes no tracking of its own: the outline opens the row.
        cell.setEnabled(false);
        cell.setImage(QImage());
        cell.setTitle(QString());
        cell.clearAttributedTitle();
        // The link shows for items with children alone; the title cleared above would otherwise
        // carry over from a row that had one.
        if (r->kind == QxLaunchRow::Item && !r->children.empty()) {
            if (!linkTitle_) linkTitle_ = qxOptiLinkTitle(QXLOCALESTRING(QStringLiteral("Optimizer-3-11")));
            cell.setAttributedTitle(*linkTitle_);
            cell.setAlignment(vb::cells::TextAlignmentRight);
            cell.setTrailingMargin(kLinkMargin);  // the last column: clear of the list's edge
        }
    });
    outline_->setItemDelegateForColumn(ExpandColumn, links);

    const QxOptiWaitingStrip strip =
        qxOptiWaitingStrip(page, QXLOCALESTRING(QStringLiteral("Optimizer-3-10")), kWaitingHeight);
    waiting_ = strip.view;
    progress_ = strip.progress;
    waitingText_ = strip.text;
    layoutView();
}

// On a page 440 high the list gets 440 - 44 = 396, or 360 while the waiting strip takes its 36. A
// page lower than these bars gives a height of 0, not a negative one.
QRectF QxLaunchViewController::listFrame(bool waiting) const {
    const QRectF b = page_ ? page_->bounds() : QRectF();
    const qreal height = b.height() - kTabsHeight - (waiting ? kWaitingHeight : 0);
    return QRectF(0, kTabsHeight, b.width(), std::max<qreal>(0, height));
}

void QxLaunchViewController::layoutView() {
    if (!page_ || !outline_) return;
    const QRectF b = page_->bounds();
    // On a page 640 wide the button starts at 538 and ends at 628, 12 short of the right edge.
    refresh_->setFrame(QRectF(b.width() - 102, 9, 90, 26));
    // During a slide the animation owns the outline's frame; setting it here as well would make
    // the list jump.
    if (!slide_ || !slide_->isAnimating()) outline_->setGeometry(listFrame(waitingShown_).toRect());
    qxOptiLayoutWaitingStrip({waiting_, progress_, waitingText_}, b, kWaitingHeight);
}

// Gives the loaded page its first state. The images are fetched before startQuery(), which fills
// the list that draws them, and the first tab and the ascending arrow match the starting values of
// launchItemDisplay_ and ascending_.
void QxLaunchViewController::awakeFromNib() {
    tabs_.first()->setState(vb::cells::OnState);
    launchImage_ = qxOptiPageImage("turnOn");
    barImage_ = qxOptiPageImage("turnOff");
    launchDisImage_ = qxOptiPageImage("disEnableOn");
    expandHeadImage_ = qxOptiCapImage("expandHeadBack");
    expandBottomImage_ = qxOptiCapImage("expandBottomBack");
    outline_->header()->setSortIndicator(ItemNameColumn, Qt::AscendingOrder);
    outline_->setOptiOutlineViewDelegate(this);
    outline_->awakeFromNib();
    startQuery(false);
    // The list's texts readied well before the query ends and the rows are
    // first drawn.
    const QxOptimizerTextCell names;
    qxOptiReadyListFonts({names.smallFont(), names.dataFont(), vb::ui::look::font(vb::ui::look::Label)});
}

// The animation is kept in slide_ so that layoutView() can tell whether it runs and the destructor
// can stop it.
void QxLaunchViewController::slideList(bool waiting, bool animated) {
    qxOptiSlideList(slide_, outline_, listFrame(waiting), animated, page_);
}

void QxLaunchViewController::startQuery(bool animated) {
    // The shared manager is fetched at the first query, not in the constructor; reloadDataView()
    // does nothing until there is one.
    if (!manager_) manager_ = QxLaunchManager::shareManager();
    // Marks this query, so that delayed steps of an earlier one see a different number and return.
    // A step made under 1 does nothing once this is 2.
    const quint64 generation = ++queryGeneration_;
    refresh_->setEnabled(false);
    // Set before the list slides, so that a layout in the meantime reckons with the strip.
    waitingShown_ = true;
    waiting_->show();
    waiting_->raise();
    progress_->setRange(0, 1);  // indeterminate once it turns
    indicatorAnimating_ = false;
    slideList(true, animated);
    pathIcons_.clear();  // applications may have come, gone or changed
    manager_->startQueryLaunchItems(this);
    // Fills the list with what the manager has at this moment, without waiting for the query's
    // end.
    reloadDataView();
    QPointer<QxLaunchViewController> self(this);
    // A query that ends within the 300 ms has cleared waitingShown_, so the bar does not start
    // turning for it. The weak pointer covers a page destroyed in the meantime. The range 0 to 0
    // is Qt's busy display.
    vb::dispatch::asyncMainAfter(kIndicatorDelay, [self, generation] {
        if (!self || self->queryGeneration_ != generation || !self->waitingShown_) return;
        self->progress_->setRange(0, 0);
        self->indicatorAnimating_ = true;
    });
}

void QxLaunchViewController::refreshDataAction() { startQuery(true); }

// Called by the manager when the items are there. Takes back what startQuery() set up: the list
// slides over the strip's place, the bar stops and the rows are refilled.
void QxLaunchViewController::launchItemsQueryEnd() {
    if (!page_) return;
    slideList(false, true);
    progress_->setRange(0, 1);
    indicatorAnimating_ = false;
    waitingShown_ = false;
    waiting_->hide();
    reloadDataView();
    // Taken without raising it, since no new query begins here. The refresh button comes back
    // after the delay, unless a new query has started by then.
    const quint64 generation = queryGeneration_;
    QPointer<QxLaunchViewController> self(this);
    vb::dispatch::asyncMainAfter(kIndicatorDelay, [self, generation] {
        if (!self || self->queryGeneration_ != generation || self->waitingShown_) return;
        self->refresh_->setEnabled(true);
    });
}

// Found applications add child rows, so the refill sees a different listing and replaces the tree;
// if nothing was added, the rows stay as they are.
void QxLaunchViewController::searchRelativeItemsEnd() {
    if (page_) reloadDataView();
}

void QxLaunchViewController::displayContentChange(vb::cells::Button* sender) {
    if (!sender) return;
    const int tag = int(sender->tag());
    // Returns before the other tabs are touched, so the same list is not filled again.
    if (tag == launchItemDisplay_) {
        sender->setState(vb::cells::OnState);  // the tab on show stays on
        return;
    }
    for (vb::cells::Button* tab : tabs_) tab->setState(vb::cells::OffState);
    sender->setState(vb::cells::OnState);
    launchItemDisplay_ = tag;
    reloadDataView();
}

void QxLaunchViewController::sortByName(bool ascending) {
    ascending_ = ascending;
    if (outline_)
        outline_->header()->setSortIndicator(ItemNameColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // outlineView:sortDescriptorsDidChange:
    reloadDataView();
}

// Builds the rows of the tab on show from the manager's lists, then compares them with the
// model's. An equal listing keeps its rows, and with them scroll position and open items; a
// different one replaces the tree.
void QxLaunchViewController::reloadDataView() {
    if (!model_ || !manager_) return;
    QxLaunchRows rows;
    const QString heading = QXLOCALESTRING(QStringLiteral("Optimizer-3-11"));
    auto addItem = [&rows, &heading](const QxLaunchItemRef& item) {
        auto r = std::make_unique<QxLaunchRow>();
        r->kind = QxLaunchRow::Item;
        r->item = item;
        // Remembers the state at this refill, so that the next one can tell whether the item was
        // switched in between.
        r->launched = item->isLaunch();
        const QStringList related = item->relativeItems();
        // An item with related applications gets three rows more than it has paths: two paths make
        // five children, numbered 0 to 4. Without any it gets no children and so no link.
        if (!related.isEmpty()) {
            auto child = [&r](QxLaunchRow::Kind kind, const QString& text) {
                auto c = std::make_unique<QxLaunchRow>();
                c->kind = kind;
                c->text = text;
                c->parent = r.get();
                // The size before the row is added is its index.
                c->row = int(r->children.size());
                r->children.push_back(std::move(c));
            };
            child(QxLaunchRow::TopCap, QString());
            child(QxLaunchRow::Heading, heading);
            for (const QString& path : related) child(QxLaunchRow::Path, path);
            child(QxLaunchRow::BottomCap, QString());
        }
        rows.push_back(std::move(r));
    };
    // The history keeps the manager's order and ignores the sort direction, because sorting would
    // part the items from the dates above them.
    if (launchItemDisplay_ == HistoryTab) {
        for (const QxLaunchHistoryEntry& entry : manager_->historyLaunchItems()) {
            if (entry.isDate()) {
                auto r = std::make_unique<QxLaunchRow>();
                r->kind = QxLaunchRow::Date;
                r->text = entry.date;
                rows.push_back(std::move(r));
            } else {
                addItem(entry.item);
            }
        }
    } else {
        QList<QxLaunchItemRef> items = launchItemDisplay_ == UserTab     ? manager_->baseLaunchItems(true)
                                       : launchItemDisplay_ == SystemTab ? manager_->sysLaunchItems(true)
                                                                         : manager_->kernelLaunchItems(true);
        QCollator collator;
        // Numeric mode compares runs of digits as numbers, so "Tool 2" comes before "Tool 10".
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Names that compare equal, such as those differing in case alone, keep the manager's
        // order in both directions. Both tests are strict, as the sort requires; a "not less" for
        // descending would break it.
        std::stable_sort(items.begin(), items.end(), [&](const QxLaunchItemRef& a, const QxLaunchItemRef& b) {
            const int order = collator.compare(a->displayName(), b->displayName());
            return ascending_ ? order < 0 : order > 0;
        });
        for (const QxLaunchItemRef& item : items) addItem(item);
    }
    // Numbered after sorting, as the indexes made below from row must point at the final places.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->row = int(i);
    if (sameListing(model_->rows(), rows)) {
        // The same rows (a switch clicked): only the rows whose item changed
        // state are drawn again; the list is not laid out anew.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // After an item is switched off, the shown row still says true and the new one false:
            // the copy is updated and columns 0 to 3 are redrawn. The new rows are then thrown
            // away.
            QxLaunchRow& shown = *model_->rows()[i];
            if (shown.launched == rows[i]->launched) continue;
            shown.launched = rows[i]->launched;
            emit model_->dataChanged(model_->index(int(i), 0), model_->index(int(i), 3));
        }
        outline_->clearSelection();
        return;
    }
    // Items open before stay open when they are listed again.
    QSet<const QxLaunchItem*> open;
    // Must run before setRows(), which replaces the rows that the expanded state is asked for. The
    // pointers are compared later but not followed, so an item that has left the list does no harm
    // here.
    for (const auto& r : model_->rows())
        if (r->item && outline_->isExpanded(model_->index(r->row, 0))) open.insert(r->item.get());
    model_->setRows(std::move(rows));
    // Opens the items again by identity, not by position, so a new sort order does not open the
    // wrong ones. An item whose children are gone stays closed.
    for (const auto& r : model_->rows())
        if (r->item && !r->children.empty() && open.contains(r->item.get()))
            outline_->setExpanded(model_->index(r->row, 0), true);
    outline_->clearSelection();
}

QxLaunchItemRef QxLaunchViewController::itemAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const QxLaunchRow* r = QxLaunchOutlineModel::rowOf(index);
    return r->kind == QxLaunchRow::Item ? r->item : nullptr;
}

// Searches the tab on show, not the manager's lists, and gives the first match. Date rows have no
// item and are passed over.
QModelIndex QxLaunchViewController::rowOfLaunchPath(const QString& launchPath) const {
    if (!model_) return {};
    for (const auto& r : model_->rows())
        if (r->item && r->item->launchPath() == launchPath) return model_->index(r->row, 0);
    return {};
}

void QxLaunchViewController::lauchStatChangeAction() {
    // Holds its own reference to the item, since the refill below may replace the row it came
    // from, and the name is still needed after that.
    const QxLaunchItemRef item = itemAt(outline_->clickedRow());
    if (!item || item->importItem()) return;
    // Asks for the opposite of the present state. The result is kept until after the refill, so
    // the list shows the manager's state whether the switch was taken or not.
    const bool took = manager_->setQueryLaunchItemStat(item, !item->isLaunch());
    reloadDataView();
    if (took) {
        sendUserAction();
        return;
    }
    // An item without a display name is called by the last part of its path:
    // "/Library/Tools/helper" gives "helper".
    const QString name =
        item->displayName().isEmpty() ? item->launchPath().section(QLatin1Char('/'), -1, -1) : item->displayName();
    // The page's own header goes first, then the shared one; if there is neither, the refusal is
    // not shown.
    if (QxHeaderViewController* bar = header_ ? header_ : QxHeaderViewController::sharedController())
        bar->showDialog(QXLOCALESTRING(QStringLiteral("Optimizer-3-15")).arg(name), kMessageSeconds);
}

void QxLaunchViewController::sendUserAction() {
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

// Offers at most one file, that of the first selected row. A refill clears the selection, so after
// it there is nothing to preview until a row is picked again.
QList<QxOptiQuicklookCell> QxLaunchViewController::quickLookPathArray() {
    const QModelIndexList selected =
        outline_->selectionModel() ? outline_->selectionModel()->selectedRows(0) : QModelIndexList{};
    const QxLaunchItemRef item = selected.isEmpty() ? nullptr : itemAt(selected.first());
    if (!item) return {};
    return {QxOptiQuicklookCell(item->launchPath(), item->launchPath().section(QLatin1Char('/'), -1, -1))};
}

// Gives the outline the same height that the model reports as size hint, and 0 for an invalid
// index.
qreal QxLaunchViewController::heightOfRowByItem(const QModelIndex& index) {
    return index.isValid() ? QxLaunchOutlineModel::rowOf(index)->height() : 0;
}
