/*
 * Lists types with the applications that can handle them and changes a type's default, on two
 * tabs: an outline of base types and a searchable table of all types. A query goes to the manager
 * with a relay as its delegate, and its end comes back through queryEnded and showQueryEnd, which
 * reload the list and put the waiting strip away. For the table, a worker first makes texts, sort
 * keys and icons; reloadTab then filters and sorts them into the array that both model and pop-up
 * cells index by row. Generation counters drop blocks that arrive too late.
 */
#include "VelbrinTarvonZd/QxOptimizer/QxRoleHandlerController.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptiPageKit.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerCells.h"
#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/popup_cell.h"
#include "platform/ui/window.h"
#include "platform/workspace/icons.h"

namespace {

constexpr qreal kTabsHeight = 44;
constexpr qreal kWaitingHeight = 36;
// A default-tab query that ends sooner than this does not set its bar turning, which avoids a
// short flicker.
constexpr auto kIndicatorDelay = std::chrono::milliseconds(200);
// The refresh button stays off this long after a query's end.
constexpr auto kRefreshDelay = std::chrono::milliseconds(300);
// The bar counts in whole steps, so a progress of 0.25 becomes 250.
constexpr int kProgressSteps = 1000;

}  // namespace

// --- the query's go-between -------------------------------------------------------------------

// Stands between one query and the page until the query's end, so that the
// query never reaches a page that has closed, and the end is handled for
// the tab whose query it was.
// Lives until its query ends (the manager's worker may still report progress
// to it after the page has gone); a query still running when the process ends
// leaves its relay in the list of those under way.
class QxRoleQueryRelay : public QxRoleHandlerManagerDelegate {
public:
    // The relay must be created with new, since it deletes itself when its query ends; the starter
    // keeps no pointer to it.
    QxRoleQueryRelay(QPointer<QxRoleHandlerController> page, int tab) : page_(std::move(page)), tab_(tab) {
        underWay().insert(this);
    }
    void roleHandlerQueryEnd() override {
        // Both members are copied out first, because nothing of the relay may be read after it
        // deletes itself. The page is told last, and the guarded pointer is null if it has gone.
        const QPointer<QxRoleHandlerController> page = page_;
        const int tab = tab_;
        underWay().remove(this);
        delete this;
        if (page) page->queryEnded(tab);
    }
    // Can run on the manager's worker, so it touches no view and leaves the check of the page to a
    // block on the main thread.
    bool progressValue(float value) override {
        QxRoleHandlerController::postProgress(page_, value);
        return false;
    }

private:
    // Main thread only: relays are made and ended there.
    static QSet<QxRoleQueryRelay*>& underWay() {
        // A heap object behind a static pointer is not destroyed at exit, so no order of static
        // destruction can take the set away from a relay still alive.
        static QSet<QxRoleQueryRelay*>* const relays = new QSet<QxRoleQueryRelay*>;
        return *relays;
    }

    QPointer<QxRoleHandlerController> page_;
    int tab_;
};

// --- the default tab's rows ------------------------------------------------------------------

// A row of the outline: a type (Browsers or Mail), a candidate of an
// expanded type, or a cap around the candidates.
struct QxRoleRow {
    // The children of a type come in a fixed order: the top cap, the candidates, the bottom cap.
    enum Kind { Type, Candidate, TopCap, BottomCap };
    Kind kind = Type;
    QxRoleHandlerTypeRef type;
    QxRoleHandlerItemRef candidate;
    // Not owning: the parent owns this row through its children. Rows sit behind unique_ptr, so
    // their addresses hold while the vectors grow or move.
    QxRoleRow* parent = nullptr;
    // The position among the siblings, or among the top rows for a type. It must match the real
    // place, because reloadTab builds model indexes from it.
    int row = 0;
    std::vector<std::unique_ptr<QxRoleRow>> children;

    // With two candidate rows an open type takes 32 + 6 + 2 * 32 + 6 = 108 points.
    qreal height() const { return kind == Type || kind == Candidate ? 32 : 6; }
    // The application the row shows.
    QxRoleHandlerItemRef application() const {
        // A type row stands for its current default, read from the type at each call, so a changed
        // default shows without a new row. Caps have no application.
        if (kind == Candidate) return candidate;
        if (kind == Type && type) return type->curDefaultItem();
        return nullptr;
    }
};

class QxRoleOutlineModel : public QxOptiRowModel<QxRoleRow, 3> {
public:
    using QxOptiRowModel::QxOptiRowModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const QxRoleRow* r = rowOf(index);
        // The width is left open with -1, as the header decides the column widths; the row height
        // is what counts here.
        if (role == Qt::SizeHintRole) return QSize(-1, int(r->height()));
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case QxRoleHandlerController::AppNameColumn: {
            if (r->kind == QxRoleRow::TopCap) return QStringLiteral(" ");
            if (r->kind == QxRoleRow::BottomCap) return QStringLiteral("  ");
            const QxRoleHandlerItemRef app = r->application();
            return app ? app->displayNameWithVersion() : QString();
        }
        case QxRoleHandlerController::TitleColumn:
            // Mail is the one type told apart by its key; other types get the second title.
            if (r->kind == QxRoleRow::Type && r->type)
                return QXLOCALESTRING(r->type->typeString() == QxMailKey ? QStringLiteral("Optimizer-2-8")
                                                                         : QStringLiteral("Optimizer-2-5"));
            return QString();
        case QxRoleHandlerController::ButtonColumn:
            // The link seen on screen is not this text: the column's delegate clears the plain
            // title and sets a styled one.
            if (r->kind == QxRoleRow::Type) return QXLOCALESTRING(QStringLiteral("Expand"));
            return QString();
        default: return QString();
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        const QxRoleRow* r = rowOf(index);
        // Caps are decoration, so they can be neither selected nor enabled.
        if (r->kind == QxRoleRow::TopCap || r->kind == QxRoleRow::BottomCap) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == QxRoleHandlerController::AppNameColumn ? QXLOCALESTRING(QStringLiteral("Optimizer-2-10"))
                                                                 : QString();
    }
};

// --- the all-types table ---------------------------------------------------------------------

class QxRoleTableModel : public QAbstractTableModel {
public:
    explicit QxRoleTableModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Keeps a pointer to the caller's list, not a copy, so the list must outlive the model's use
    // of it. rowCount reads its size live: whoever changes the list must call this before control
    // returns to the event loop, or the view works with a stale row count. The texts must be in
    // the same order as the types.
    void setTypes(const QList<QxRoleHandlerTypeRef>* types, QStringList typeTexts) {
        beginResetModel();
        types_ = types;
        texts_ = std::move(typeTexts);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !types_ ? 0 : int(types_->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        // The handler column gives no value, because its cells are dressed straight from the type.
        if (index.column() == QxRoleHandlerController::RoleTypeColumn) return texts_.value(index.row());
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QXLOCALESTRING(section == QxRoleHandlerController::RoleTypeColumn ? QStringLiteral("Optimizer-2-9")
                                                                                 : QStringLiteral("Optimizer-2-10"));
    }

private:
    const QList<QxRoleHandlerTypeRef>* types_ = nullptr;
    QStringList texts_;
};

// The handler column's cells. A row's pop-up is drawn by one cell dressed
// again for each row rather than by a copy of the prototype per row, and the
// model, which holds no value for the column, is not asked for one. Presses
// and the pop-up itself go through prepared copies as in any cell column.
class QxRoleHandlerCells : public vb::cells::CellDelegate {
public:
    // The dressing function is given to the base class for the copies that handle presses, and
    // kept here for painting, so both show a row the same way.
    QxRoleHandlerCells(const WillDisplay& dress, QTableView* table)
        : CellDelegate(std::make_unique<vb::cells::PopUpButtonCell>(), table), dress_(dress) {
        setWillDisplayCell(dress);
    }

    // Draws with one shared cell. Whatever differs between rows must be set again on each call,
    // here or in dress_, or a row shows what the row painted before it left behind.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QAbstractItemView* table = view();
        if (!table || !dress_) return CellDelegate::paint(painter, option, index);
        drawBackground(painter, option, index);
        // Made at the first paint; the cast holds because the constructor passes a PopUpButtonCell
        // as the prototype.
        if (!drawn_) drawn_.reset(static_cast<vb::cells::PopUpButtonCell*>(prototype()->copy().release()));
        vb::cells::PopUpButtonCell& cell = *drawn_;
        cell.setControlView(host());
        const Qt::ItemFlags flags = index.flags();
        cell.setEnabled(flags & Qt::ItemIsEnabled);
        cell.setEditable(flags & Qt::ItemIsEditable);
        dress_(cell, index);
        // Set after dressing, from the row's selection, so that the face suits the selected row's
        // background.
        cell.setHighlighted(table->selectionModel() && table->selectionModel()->isRowSelected(index.row(), {}));
        painter->save();
        // Intersecting keeps the clip the view has already set while stopping a long title from
        // running into the next column.
        painter->setClipRect(option.rect, Qt::IntersectClip);
        cell.drawWithFrame(*painter, QRectF(option.rect), host());
        painter->restore();
    }

private:
    WillDisplay dress_;
    mutable std::unique_ptr<vb::cells::PopUpButtonCell> drawn_;
};

// --- the all-types table's texts -------------------------------------------------------------

// What the all-types table searches and sorts a type by: its extensions and
// its default's name, each with its collation key. Made once per query, off
// the main thread; a row whose default changed since is made again there.
struct QxRoleTypeText {
    QxRoleHandlerTypeRef type;
    // Compared by identity with the type's present default in reloadTab; a difference means the
    // name and its key are out of date.
    QxRoleHandlerItemRef madeFor;  // the default `application` names
    QString shown, application;
    QCollatorSortKey shownKey, applicationKey;
};

namespace {

// Digits compare as numbers, so "mp3" comes before "mp10", and case does not count. Sort keys can
// be compared only when their collators have the same settings, so the worker and reloadTab both
// take theirs from here.
QCollator tableCollator() {
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QxRoleTypeText typeText(const QCollator& collator, const QxRoleHandlerTypeRef& type,
                        const QxRoleHandlerItemRef& current) {
    // A type without a default gets an empty application name and the key of an empty string, so
    // it still takes part in the search and the sort.
    const QString shown = type->displayTypeString();
    const QString application = current ? current->displayNameWithVersion() : QString();
    return {type, current, shown, application, collator.sortKey(shown), collator.sortKey(application)};
}

// An application's icon at the table's 16 points, made from the icon at twice
// the size. On a screen of another pixel ratio it is reduced here once, as a
// painter reduces it on its way to the screen, so that a row draws it without
// scaling at each paint.
QImage smallIconImage(QImage icon, qreal devicePixelRatio) {
    if (icon.isNull()) return icon;
    constexpr qreal scale = 2.0;
    // Fits the icon into 32 by 32 pixels, which at a ratio of 2 is 16 points. A source that is not
    // square keeps its shape: 64 by 32 becomes 32 by 16.
    icon = icon.scaled(QSize(16, 16) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.setDevicePixelRatio(scale);
    const QSizeF pixels = icon.deviceIndependentSize() * devicePixelRatio;
    // At a ratio of 1 the icon is redrawn at 16 pixels, at 1.25 at 20. At 1.3 it would need 20.8
    // pixels, which is no whole size, so the larger image is returned and the painter scales it.
    if (devicePixelRatio == scale || QSizeF(pixels.toSize()) != pixels) return icon;
    QImage sized(pixels.toSize(), QImage::Format_ARGB32_Premultiplied);
    sized.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, so it is cleared before the icon is drawn over it with
    // its transparency.
    sized.fill(Qt::transparent);
    QPainter painter(&sized);
    painter.drawImage(QPointF(0, 0), icon);
    return sized;
}

// Any thread: the small icons of the types' defaults, once per application.
QHash<const QxRoleHandlerItem*, QImage> makeDefaultIcons(
    const QList<std::pair<QxRoleHandlerTypeRef, QxRoleHandlerItemRef>>& types, qreal devicePixelRatio) {
    // Keyed by the record's address, not its path: types sharing a default record share one icon,
    // while two records of one application get one each.
    QHash<const QxRoleHandlerItem*, QImage> icons;
    for (const auto& [type, current] : types)
        if (current && !icons.contains(current.get()))
            icons.insert(current.get(),
                         smallIconImage(vb::workspace::iconImageForFile(current->path(), QxRoleHandlerItem::kIconSize),
                                        devicePixelRatio));
    return icons;
}

// Any thread: the types' texts, in the order given.
std::vector<QxRoleTypeText> makeTypeTexts(const QList<std::pair<QxRoleHandlerTypeRef, QxRoleHandlerItemRef>>& types) {
    // One collator serves the whole list, and being local it is not shared with the main thread.
    const QCollator collator = tableCollator();
    std::vector<QxRoleTypeText> texts;
    texts.reserve(std::size_t(types.size()));
    for (const auto& [type, current] : types) texts.push_back(typeText(collator, type, current));
    return texts;
}

}  // namespace

// --- the page ---------------------------------------------------------------------------------

QxRoleHandlerController::QxRoleHandlerController(QxRoleHandlerManager* manager, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-30"), parent), manager_(manager), self_(this) {}

// The pop-up observer holds a bare this, so it must be removed here. Slides are stopped because
// they move list views that go with the page. Blocks still queued hold guarded pointers and find
// the page gone.
QxRoleHandlerController::~QxRoleHandlerController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    for (auto& slide : slide_)
        if (slide) slide->stopAnimation();
    if (panel_) panel_->dialog()->reject();
}

// awakeFromNib starts the first query, so the views must stand before it runs, and a manager that
// is to serve that query must be set before the page is loaded.
void QxRoleHandlerController::loadView() {
    if (page_) return;
    buildView();
    awakeFromNib();
}

void QxRoleHandlerController::buildView() {
    auto* page = QxLayoutView::pageView(QRectF(0, 0, 640, 440), [this] { layoutView(); });
    page_ = page;
    setView(page);

    // displayContentChange reads a button's tag as the number of its tab.
    tabs_ = qxOptiTabButtons(page, {"Optimizer-2-1", "Optimizer-2-2"}, 146,
                             [this](vb::cells::Button* tab) { displayContentChange(tab); });
    refresh_ = new vb::cells::Button(QRectF(0, 9, 90, 26), page);
    refresh_->setTitle(QXLOCALESTRING(QStringLiteral("Optimizer-2-3")));
    refresh_->setAction([this](QObject*) { refreshDataAction(); });
    search_ = new QLineEdit(page);
    search_->setPlaceholderText(QXLOCALESTRING(QStringLiteral("Optimizer-2-11")));
    search_->setClearButtonEnabled(true);
    search_->setFont(vb::ui::look::font(vb::ui::look::Label));
    QObject::connect(search_, &QLineEdit::textChanged, this, [this] { searchTextAction(); });

    contentView_ = new QxLayoutView(QRectF(0, kTabsHeight, 640, 440 - kTabsHeight), page);
    // Both tabs are built at once, because layoutView places both whichever is on show.
    buildDefaultTab();
    buildAllTab();
    layoutView();
}

void QxRoleHandlerController::buildDefaultTab() {
    defaultRoleHanderView_ = new QxLayoutView(QRectF(0, 0, 640, 396), nullptr, [this] { layoutView(); });
    defaultRoleHanderView_->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
    outline_ = new QxOptiOutlineView(defaultRoleHanderView_);
    outlineModel_ = new QxRoleOutlineModel(outline_);
    outline_->setModel(outlineModel_);
    auto* header = new vb::cells::CellHeaderView(Qt::Horizontal, outline_);
    outline_->setHeader(header);
    header->setSectionsMovable(false);  // no column reordering
    // Moves the button column to the third place on screen. The logical numbers stay, so the model
    // and the delegates below go on using the column constants.
    header->moveSection(header->visualIndex(ButtonColumn), 2);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(AppNameColumn, QHeaderView::Stretch);
    header->resizeSection(TitleColumn, 130);
    header->resizeSection(ButtonColumn, 150);

    auto* names = new QxOptiCellDelegate(std::make_unique<QxOptimizerTextCell>(), outline_);
    names->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        auto& cell = static_cast<QxOptimizerTextCell&>(c);
        const QxRoleRow* r = QxRoleOutlineModel::rowOf(index);
        // The cell is reset first, so a row that sets no icon or value shows none from an earlier
        // row.
        cell.setEnabled(true);
        cell.setDataValue(QString());
        cell.setIcon(QImage());
        cell.setTextColor(Qt::black);
        switch (r->kind) {
        case QxRoleRow::TopCap: cell.setIcon(expandHeadImage_); break;
        case QxRoleRow::BottomCap: cell.setIcon(expandBottomImage_); break;
        default:
            if (const QxRoleHandlerItemRef app = r->application()) {
                cell.setIcon(app->iconImage());
                cell.setDataValue(app->path());
            }
            break;
        }
    });
    outline_->setItemDelegateForColumn(AppNameColumn, names);

    auto* titles = new QxOptiCellDelegate(std::make_unique<vb::cells::TextFieldCell>(), outline_);
    titles->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex&) {
        auto& cell = static_cast<vb::cells::TextFieldCell&>(c);
        cell.setEnabled(true);
        cell.setFont(vb::ui::look::font(vb::ui::look::Label));
        cell.setTextColor(vb::ui::look::color(vb::ui::look::SecondaryText));
    });
    outline_->setItemDelegateForColumn(TitleColumn, titles);

    auto linkCell = std::make_unique<QxOptimizerButtonCell>();
    // The action is not told which row was pressed; defaultButtonAction asks the outline for it.
    // It is set before the cell is moved into the delegate.
    linkCell->setAction([this](QObject*) { defaultButtonAction(); });
    auto* links = new QxOptiCellDelegate(std::move(linkCell), outline_);
    links->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        auto& cell = static_cast<QxOptimizerButtonCell&>(c);
        const QxRoleRow* r = QxRoleOutlineModel::rowOf(index);
        cell.setImage(QImage());
        cell.setTitle(QString());
        cell.clearAttributedTitle();
        cell.setAlignment(vb::cells::TextAlignmentRight);
        // A type's link takes no tracking of its own: the outline opens the
        // row. A candidate's link makes it the default.
        cell.setEnabled(r->kind == QxRoleRow::Candidate);
        // The two link titles are made when a row is first displayed and then reused, so they are
        // not styled again per row.
        if (!typeLink_) {
            typeLink_ = qxOptiLinkTitle(QXLOCALESTRING(QStringLiteral("Optimizer-2-6")));
            candidateLink_ = qxOptiLinkTitle(QXLOCALESTRING(QStringLiteral("Optimizer-2-7")));
        }
        // A type without candidates has nothing to open, so it gets no link.
        if (r->kind == QxRoleRow::Type && !r->children.empty())
            cell.setAttributedTitle(*typeLink_);
        else if (r->kind == QxRoleRow::Candidate)
            cell.setAttributedTitle(*candidateLink_);
    });
    outline_->setItemDelegateForColumn(ButtonColumn, links);

    const QxOptiWaitingStrip strip =
        qxOptiWaitingStrip(defaultRoleHanderView_, QXLOCALESTRING(QStringLiteral("Optimizer-2-4")), kWaitingHeight);
    waiting1_ = strip.view;
    progress1_ = strip.progress;
    waitingText1_ = strip.text;
}

void QxRoleHandlerController::buildAllTab() {
    allRoleHanderView_ = new QxLayoutView(QRectF(0, 0, 640, 396), nullptr, [this] { layoutView(); });
    allRoleHanderView_->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
    table_ = new QTableView(allRoleHanderView_);
    tableModel_ = new QxRoleTableModel(table_);
    table_->setModel(tableModel_);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    // With a fixed height the table need not measure its rows, which matters with thousands of
    // types.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(24);
    auto* header = new vb::cells::CellHeaderView(Qt::Horizontal, table_);
    table_->setHorizontalHeader(header);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    // Only the arrow is the header's: the table's own sorting is not turned on, and sortTable with
    // reloadTab does the ordering.
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    header->resizeSection(RoleTypeColumn, 300);
    QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // A click on the sorted column turns the order; another column sorts ascending.
        sortTable(section, section == sortColumn_ ? !ascending_ : true);
    });

    auto* handlers = new QxRoleHandlerCells(
        [this](vb::cells::Cell& c, const QModelIndex& index) {
            auto& cell = static_cast<vb::cells::PopUpButtonCell&>(c);
            // value() gives a null type for a row outside the array, and the cell then has an
            // empty face.
            const QxRoleHandlerTypeRef type = allRoleHanderArray_.value(index.row());
            // The row number travels in the cell, and popUpButtonWillPopNotification finds the
            // type by it.
            cell.setRepresentedObject(index.row());
            cell.setPullsDown(true);
            vb::cells::MenuItem& face = cell.faceItem();
            // Read from the type at each dressing, so after a change of default a repaint of the
            // viewport is enough to show it.
            const QxRoleHandlerItemRef current = type ? type->curDefaultItem() : nullptr;
            face.title = current ? current->displayNameWithVersion() : QString();
            face.image = smallIcon(current);
        },
        table_);
    table_->setItemDelegateForColumn(HandlerColumn, handlers);

    const QxOptiWaitingStrip strip =
        qxOptiWaitingStrip(allRoleHanderView_, QXLOCALESTRING(QStringLiteral("Optimizer-2-12")), kWaitingHeight);
    waiting2_ = strip.view;
    progress2_ = strip.progress;
    progress2_->setRange(0, kProgressSteps);
    progress2_->setValue(0);
    waitingText2_ = strip.text;
}

vb::ui::OpenPanel* QxRoleHandlerController::openPanel() const { return panel_; }

QWidget* QxRoleHandlerController::listView(int tab) const {
    return tab == DefaultTab ? static_cast<QWidget*>(outline_) : static_cast<QWidget*>(table_);
}

// The list gives up the strip's height while waiting: in a holder 396 high it gets 360 during a
// query and 396 otherwise. The result is not negative, however small the holder.
QRectF QxRoleHandlerController::listFrame(int tab, bool waiting) const {
    const vb::ui::View* holder = tabView(tab);
    const QRectF b = holder ? holder->bounds() : QRectF();
    return QRectF(0, 0, b.width(), std::max<qreal>(0, b.height() - (waiting ? kWaitingHeight : 0)));
}

void QxRoleHandlerController::layoutView() {
    // The tabs' resize callbacks can come here while the page is still being built; until both
    // lists exist there is nothing to place.
    if (!page_ || !outline_ || !table_) return;
    const QRectF b = page_->bounds();
    // Measured from the right edge: at a width of 640 the button runs from 538 to 628 and the
    // search field from 338 to 528.
    refresh_->setFrame(QRectF(b.width() - 102, 9, 90, 26));
    search_->setGeometry(int(b.width()) - 302, 10, 190, 24);
    contentView_->setFrame(QRectF(0, kTabsHeight, b.width(), std::max<qreal>(0, b.height() - kTabsHeight)));
    const bool shown[2] = {waiting1Shown_, waiting2Shown_};
    const QxOptiWaitingStrip strips[2] = {{waiting1_, progress1_, waitingText1_},
                                          {waiting2_, progress2_, waitingText2_}};
    for (int tab = 0; tab < 2; ++tab) {
        vb::ui::View* holder = tabView(tab);
        // A detached tab keeps its old frame and takes the content area's size when
        // displayContentChange puts it back.
        if (holder->superview() == contentView_) holder->setFrame(contentView_->bounds());
        const QRectF hb = holder->bounds();
        // A running slide sets the list's frame itself; placing the list here as well would make
        // it jump.
        if (!slide_[tab] || !slide_[tab]->isAnimating())
            listView(tab)->setGeometry(listFrame(tab, shown[tab]).toRect());
        qxOptiLayoutWaitingStrip(strips[tab], hb, kWaitingHeight);
    }
}

void QxRoleHandlerController::awakeFromNib() {
    // The table's sort: the type column's prototype.
    sortColumn_ = RoleTypeColumn;
    ascending_ = true;
    table_->horizontalHeader()->setSortIndicator(RoleTypeColumn, Qt::AscendingOrder);
    tabs_.first()->setState(vb::cells::OnState);
    search_->hide();
    // The default tab's view fills the content area.
    contentView_->addSubview(defaultRoleHanderView_);
    defaultRoleHanderView_->setFrame(contentView_->bounds());
    defaultRoleHanderView_->show();
    // Makes the page answer the outline's questions about row heights and quick look.
    outline_->setOptiOutlineViewDelegate(this);
    outline_->awakeFromNib();
    expandHeadImage_ = qxOptiCapImage("expandHeadBack");
    expandBottomImage_ = qxOptiCapImage("expandBottomBack");
    // No sender is named, so pop-ups outside this table can arrive as well; the handler sorts them
    // out.
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(vb::cells::kPopUpButtonCellWillPopUpNotification), nullptr,
        [this](const vb::Notification& n) { popUpButtonWillPopNotification(n); });
    // Laid out before the query starts, because the slide takes its target from the holder's
    // bounds.
    layoutView();
    startQueryRelativeApp(false);
}

void QxRoleHandlerController::slideList(int tab, bool waiting, bool animated) {
    qxOptiSlideList(slide_[tab], listView(tab), listFrame(tab, waiting), animated, page_);
}

// Starts a query for the tab on show and puts up its waiting strip. The end arrives later through
// the relay, which remembers the tab, so the user may switch tabs meanwhile.
void QxRoleHandlerController::startQueryRelativeApp(bool animated) {
    if (!page_) return;
    // reloadTab does nothing without a manager, so the shared one is filled in before the first
    // query.
    if (!manager_) manager_ = QxRoleHandlerManager::shareManager();
    refresh_->setEnabled(false);
    // Delayed blocks compare this number with the one they were made under and do nothing once a
    // newer query has started, on either tab.
    const quint64 generation = ++generation_;
    if (roleItemDisplay_ == AllTypesTab) {
        search_->setEnabled(false);
        waiting2Shown_ = true;
        waiting2_->show();
        waiting2_->raise();
        manager_->startQueryAllRoleHandler(new QxRoleQueryRelay(self_, AllTypesTab));
        progress2_->setRange(0, kProgressSteps);
        progress2_->setValue(0);
        spinning2_ = false;
        slideList(AllTypesTab, true, animated);
        // While this is set, displayContentChange starts no second query for the tab and keeps the
        // refresh button off.
        isStartAllQuery_ = true;
        return;
    }
    waiting1Shown_ = true;
    waiting1_->show();
    waiting1_->raise();
    progress1_->setRange(0, 1);  // indeterminate once it turns
    spinning1_ = false;
    manager_->startQueryBaseRoleHandler(new QxRoleQueryRelay(self_, DefaultTab));
    QPointer<QxRoleHandlerController> self(this);
    // Turns the bar only if the same query is still waiting after 200 ms; one that took 150 ms has
    // cleared waiting1Shown_ by then. A range of 0 to 0 is what makes a QProgressBar turn.
    vb::dispatch::asyncMainAfter(kIndicatorDelay, [self, generation] {
        if (!self || self->generation_ != generation || !self->waiting1Shown_) return;
        self->progress1_->setRange(0, 0);
        self->spinning1_ = true;
    });
    slideList(DefaultTab, true, animated);
    isStartDefaulQuery_ = true;
}

void QxRoleHandlerController::refreshDataAction() { startQueryRelativeApp(true); }

// Callable from a worker. The page is checked inside the block, since it can close between the
// posting and the run.
void QxRoleHandlerController::postProgress(const QPointer<QxRoleHandlerController>& page, float value) {
    vb::dispatch::asyncMain([page, value] {
        if (page) page->showProgress(value);
    });
}

bool QxRoleHandlerController::progressValue(float value) {
    postProgress(self_, value);
    return false;
}

// Values go to the all-types bar alone; the default tab's bar has no measured progress.
void QxRoleHandlerController::showProgress(float value) {
    if (!page_) return;
    if (value == 1.0f) {
        // The manager still builds its lists: the bar turns.
        progress2_->setRange(0, 0);
        spinning2_ = true;
        return;
    }
    // Once the bar turns, late smaller values must not bring the measured bar back; the next query
    // clears the flag.
    if (spinning2_) return;
    progress2_->setRange(0, kProgressSteps);
    // Values out of range are pinned: -0.1 gives 0 and 1.2 gives 1000.
    progress2_->setValue(int(std::clamp(value, 0.0f, 1.0f) * kProgressSteps));
}

// Used when the page itself is the delegate. No tab comes with the call, so the one on show is
// taken, whereas a relay passes its own.
void QxRoleHandlerController::roleHandlerQueryEnd() { queryEnded(roleItemDisplay_); }

void QxRoleHandlerController::queryEnded(int tab) {
    if (!page_) return;
    if (tab == AllTypesTab) {
        // The table's texts and collation keys of every type are made on a
        // worker; the list is shown when they are in. Until then the query
        // counts as running (the refresh button stays off).
        QList<std::pair<QxRoleHandlerTypeRef, QxRoleHandlerItemRef>> types;
        const QList<QxRoleHandlerTypeRef> source = manager_->allRoleHanderArray();
        types.reserve(source.size());
        // The defaults are read here on the main thread, so the worker has a fixed choice per
        // type. If a default changes meanwhile, reloadTab sees that it differs from madeFor and
        // makes the text again.
        for (const QxRoleHandlerTypeRef& type : source) types.append({type, type->curDefaultItem()});
        // If another all-types query ends before this worker is done, the number has moved on and
        // the older result is dropped.
        const quint64 made = ++textsGeneration_;
        const QPointer<QxRoleHandlerController> self(this);
        // A widget may be asked for its pixel ratio only on the main thread, so the worker gets
        // the value.
        const qreal ratio = table_->devicePixelRatioF();
        vb::dispatch::asyncGlobal([self, made, types, ratio] {
            auto texts = std::make_shared<std::vector<QxRoleTypeText>>(makeTypeTexts(types));
            // The defaults' icons too: made at the first draw of each row they
            // held the main thread while the table scrolled.
            auto icons = std::make_shared<QHash<const QxRoleHandlerItem*, QImage>>(makeDefaultIcons(types, ratio));
            vb::dispatch::asyncMain([self, made, texts, icons, ratio] {
                if (!self || self->textsGeneration_ != made) return;
                // The previous query's records (thousands of types) are let
                // go on a worker rather than here.
                auto previous = std::make_shared<std::pair<std::vector<QxRoleTypeText>, QList<QxRoleHandlerTypeRef>>>(
                    std::move(self->typeTexts_), self->allRoleHanderArray_);
                // The old texts have been moved into previous by now, so this assignment frees no
                // records on the main thread.
                self->typeTexts_ = std::move(*texts);
                self->smallIcons_ = std::move(*icons);  // the query made new application records
                // Stored with the icons; otherwise smallIcon would see a changed ratio and throw
                // them away at the first draw.
                self->smallIconsRatio_ = ratio;
                self->allTypesReady();
                // Posted after allTypesReady, which refills allRoleHanderArray_; only then does
                // previous hold the page's last reference to the old list, so that the release
                // really falls to the worker.
                vb::dispatch::asyncGlobal([previous]() mutable { previous.reset(); });
            });
        });
        return;
    }
    showQueryEnd(tab);
}

void QxRoleHandlerController::allTypesReady() { showQueryEnd(AllTypesTab); }

// Brings a tab back to rest: the list is filled first, then the strip is hidden, the bar reset for
// the next query and the list slid over the freed space. It works for a tab that is not on show as
// well.
void QxRoleHandlerController::showQueryEnd(int tab) {
    if (!page_) return;
    if (tab == AllTypesTab) {
        search_->setEnabled(true);
        isStartAllQuery_ = false;
        reloadTab(AllTypesTab);
        waiting2Shown_ = false;
        waiting2_->hide();
        progress2_->setRange(0, kProgressSteps);
        progress2_->setValue(0);
        spinning2_ = false;
        slideList(AllTypesTab, false, true);
    } else {
        isStartDefaulQuery_ = false;
        reloadTab(DefaultTab);
        waiting1Shown_ = false;
        waiting1_->hide();
        progress1_->setRange(0, 1);
        spinning1_ = false;
        slideList(DefaultTab, false, true);
    }
    const quint64 generation = generation_;
    QPointer<QxRoleHandlerController> self(this);
    // Looks at the tab on show when the delay is over, not at the one whose query ended. If the
    // user has moved to a tab that is still querying, or a newer query has begun, the button stays
    // off.
    vb::dispatch::asyncMainAfter(kRefreshDelay, [self, generation] {
        if (!self || self->generation_ != generation) return;
        const bool running = self->roleItemDisplay_ == AllTypesTab ? self->isStartAllQuery_ : self->isStartDefaulQuery_;
        if (!running) self->refresh_->setEnabled(true);
    });
}

void QxRoleHandlerController::displayContentChange(vb::cells::Button* sender) {
    if (!sender) return;
    const int tag = int(sender->tag());
    if (tag == roleItemDisplay_) {
        // The click may have turned the button off, so its state is set again.
        sender->setState(vb::cells::OnState);  // the tab on show stays on
        return;
    }
    roleItemDisplay_ = tag;
    for (vb::cells::Button* tab : tabs_) tab->setState(vb::cells::OffState);
    const bool running = tag == AllTypesTab ? isStartAllQuery_ : isStartDefaulQuery_;
    refresh_->setEnabled(!running);
    search_->setVisible(tag == AllTypesTab);
    // The tab's view alone in the content area.
    vb::ui::View* shown = tabView(tag);
    // The other tab's view is detached, not deleted, so its list, selection and scroll position
    // are there on return.
    for (vb::ui::View* sub : contentView_->subviews())
        if (sub != shown) {
            sub->hide();
            sub->setParent(nullptr);
        }
    shown->setFrame(contentView_->bounds());
    if (shown->superview() != contentView_) contentView_->addSubview(shown);
    shown->show();
    const bool empty = tag == AllTypesTab ? allRoleHanderArray_.isEmpty() : defaultRoleHanderArray_.isEmpty();
    // The first visit to a tab finds its list empty and starts its query; a tab with rows shows
    // them without asking the manager again.
    if (!running && empty) startQueryRelativeApp(true);
    sender->setState(vb::cells::OnState);
    reloadDataView();
}

void QxRoleHandlerController::searchTextAction() { reloadDataView(); }

// Records the order and lets reloadTab apply it, so that later searches and queries keep it. A
// column other than HandlerColumn counts as the type column.
void QxRoleHandlerController::sortTable(int column, bool ascending) {
    sortColumn_ = column == HandlerColumn ? HandlerColumn : RoleTypeColumn;
    ascending_ = ascending;
    if (table_)
        table_->horizontalHeader()->setSortIndicator(sortColumn_, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // tableView:sortDescriptorsDidChange:
    reloadDataView();
}

void QxRoleHandlerController::reloadDataView() { reloadTab(roleItemDisplay_); }

// Refills one tab from what the manager last delivered, without a query. The outline's rows are
// built anew; the table's are chosen from typeTexts_.
void QxRoleHandlerController::reloadTab(int tab) {
    if (!page_ || !manager_) return;
    if (tab == DefaultTab) {
        // Types open before stay open when they are listed again.
        QSet<const QxRoleHandlerType*> open;
        // Read before setRows replaces the rows. Open types are remembered by identity, so one the
        // manager has made anew comes back closed.
        for (const auto& r : outlineModel_->rows())
            if (r->type && outline_->isExpanded(outlineModel_->index(r->row, 0))) open.insert(r->type.get());
        defaultRoleHanderArray_ = manager_->baseRoleHanderArray();
        std::vector<std::unique_ptr<QxRoleRow>> rows;
        for (const QxRoleHandlerTypeRef& type : std::as_const(defaultRoleHanderArray_)) {
            auto r = std::make_unique<QxRoleRow>();
            r->kind = QxRoleRow::Type;
            r->type = type;
            r->row = int(rows.size());
            const QList<QxRoleHandlerItemRef>& candidates = type->allRoleHanlderArray();
            if (!candidates.isEmpty()) {
                auto child = [&r](QxRoleRow::Kind kind, const QxRoleHandlerItemRef& candidate) {
                    auto c = std::make_unique<QxRoleRow>();
                    c->kind = kind;
                    c->type = r->type;
                    c->candidate = candidate;
                    // The pointer stays right when the type row is moved into rows below, because
                    // moving a unique_ptr does not move the row itself.
                    c->parent = r.get();
                    c->row = int(r->children.size());
                    r->children.push_back(std::move(c));
                };
                child(QxRoleRow::TopCap, nullptr);
                // Starts at 1, so the first candidate gets no row of its own. Three candidates
                // give top cap, second, third, bottom cap; a single one gives just the two caps.
                for (qsizetype i = 1; i < candidates.size(); ++i) child(QxRoleRow::Candidate, candidates.at(i));
                child(QxRoleRow::BottomCap, nullptr);
            }
            rows.push_back(std::move(r));
        }
        outlineModel_->setRows(std::move(rows));
        // The type rows are opened through new indexes, as those from before setRows no longer
        // apply.
        for (const auto& r : outlineModel_->rows())
            if (!r->children.empty() && open.contains(r->type.get()))
                outline_->setExpanded(outlineModel_->index(r->row, 0), true);
        return;
    }

    // The all-types tab: the search, then the sort, over the texts made at
    // the query's end.
    const QString text = search_->text();
    // Spaces alone count as no search and list every type; otherwise the text is matched as typed.
    const bool all = text.simplified().isEmpty();
    // Made only when some default has changed, as the other entries already have their keys.
    std::optional<QCollator> collator;
    std::vector<const QxRoleTypeText*> rows;
    rows.reserve(typeTexts_.size());
    // Entries are renewed in place and the vector is not resized here, so the pointers gathered in
    // rows stay valid through the sort.
    for (QxRoleTypeText& entry : typeTexts_) {
        const QxRoleHandlerItemRef current = entry.type->curDefaultItem();
        if (current != entry.madeFor) {  // a new default since: its name and key again
            if (!collator) collator = tableCollator();
            entry = typeText(*collator, entry.type, current);
        }
        if (!all && !entry.shown.contains(text, Qt::CaseInsensitive) &&
            !entry.application.contains(text, Qt::CaseInsensitive))
            continue;
        rows.push_back(&entry);
    }
    const bool byType = sortColumn_ == RoleTypeColumn;
    // Types with equal keys, such as those opened by the same application, keep the manager's
    // order. Descending tests for c > 0 instead of reversing the result, so ties keep that order
    // in both directions.
    std::stable_sort(rows.begin(), rows.end(), [&](const QxRoleTypeText* a, const QxRoleTypeText* b) {
        const int c = byType ? a->shownKey.compare(b->shownKey) : a->applicationKey.compare(b->applicationKey);
        return ascending_ ? c < 0 : c > 0;
    });
    // The model already points at this array, so it is refilled and handed over in one go, with no
    // event handled in between.
    allRoleHanderArray_.clear();
    allRoleHanderArray_.reserve(qsizetype(rows.size()));
    QStringList texts;
    texts.reserve(qsizetype(rows.size()));
    for (const QxRoleTypeText* row : rows) {
        // Both lists grow together, so a row number finds the type here and its text in the model.
        allRoleHanderArray_ << row->type;
        texts << row->shown;
    }
    tableModel_->setTypes(&allRoleHanderArray_, texts);
}

// A candidate row answers with the type it belongs to; caps and invalid indexes give null.
QxRoleHandlerTypeRef QxRoleHandlerController::typeAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const QxRoleRow* r = QxRoleOutlineModel::rowOf(index);
    return r->kind == QxRoleRow::Type || r->kind == QxRoleRow::Candidate ? r->type : nullptr;
}

QxRoleHandlerItemRef QxRoleHandlerController::candidateAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const QxRoleRow* r = QxRoleOutlineModel::rowOf(index);
    return r->kind == QxRoleRow::Candidate ? r->candidate : nullptr;
}

// A click on a type row or a cap has no candidate and ends here. The references are copies, so
// type and candidate outlive the reload that destroys the clicked row.
void QxRoleHandlerController::defaultButtonAction() {
    const QModelIndex clicked = outline_->clickedRow();
    const QxRoleHandlerItemRef candidate = candidateAt(clicked);
    const QxRoleHandlerTypeRef type = typeAt(clicked);
    if (!candidate || !type) return;
    const bool took = type->updateDefaultItem(candidate);
    outline_->clearSelection();
    // Rebuilt whether or not the change was accepted, so the outline shows the default that really
    // holds.
    reloadTab(DefaultTab);
    if (took) sendUserAction();
}

// Fills the menu just before it opens, so it reflects the type's present candidates and default.
void QxRoleHandlerController::popUpButtonWillPopNotification(const vb::Notification& notification) {
    vb::cells::PopUpButtonCell* cell = vb::cells::PopUpButtonCell::cellWillPopUp(notification.object);
    // Pop-ups elsewhere send the same notification; only a cell drawn in this table's viewport is
    // served.
    if (!cell || !table_ || !cell->controlView() || cell->controlView()->hostWidget() != table_->viewport()) return;
    // A represented object that is no number leaves this false, and row 0 is then not taken by
    // mistake.
    bool isRow = false;
    const int row = cell->representedObject().toInt(&isRow);
    const QxRoleHandlerTypeRef type = isRow ? allRoleHanderArray_.value(row) : nullptr;
    if (!type) return;
    // The row whose pop-up opened is the one it shows and changes.
    table_->selectRow(row);
    cell->removeAllItems();
    const QList<QxRoleHandlerItemRef>& candidates = type->allRoleHanlderArray();
    const QxRoleHandlerItemRef current = type->curDefaultItem();
    // With two or more candidates the current default is the face over the
    // list; otherwise the list's items show as they are.
    const bool face = candidates.size() >= 2;
    // Two candidates give five entries: the face, both candidates, a separator and the chooser.
    // One candidate gives two entries, and none leaves the chooser alone.
    cell->setPullsDown(face);
    QPointer<QxRoleHandlerController> self(this);
    if (face) {
        vb::cells::MenuItem title;
        title.title = current ? current->displayNameWithVersion() : QString();
        title.image = current ? current->iconImage() : QImage();
        cell->addItem(title);
    }
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QxRoleHandlerItemRef& candidate = candidates.at(i);
        vb::cells::MenuItem item;
        item.title = candidate->displayNameWithVersion();
        item.image = candidate->iconImage();
        item.tag = i;
        item.representedObject = candidate->path();
        // Holds the type and candidate themselves, not the row, because a search or sort may move
        // the rows before the item is picked.
        item.action = [self, type, i, candidate](QObject*) {
            if (self) self->popUpMenuItemAction(type, i, candidate);
        };
        cell->addItem(item);
    }
    if (face) cell->addItem(vb::cells::MenuItem::separatorItem());
    vb::cells::MenuItem other;
    other.title = QXLOCALESTRING(QStringLiteral("Optimizer-2-13"));
    // Candidates are tagged from 0 up, so -1 cannot clash and marks the entry that opens the
    // chooser.
    other.tag = -1;
    other.action = [self, type](QObject*) {
        if (self) self->popUpMenuItemAction(type, -1, nullptr);
    };
    cell->addItem(other);
}

void QxRoleHandlerController::popUpMenuItemAction(const QxRoleHandlerTypeRef& type, qint64 tag,
                                                  const QxRoleHandlerItemRef& candidate) {
    if (!type) return;
    if (tag == -1) {
        if (panel_) return;  // one chooser at a time
        auto* panel = vb::ui::OpenPanel::openPanel();
        panel->setCanChooseDirectories(true);  // a bundle is a folder here
        panel->setCanChooseFiles(false);
        panel->setCanCreateDirectories(false);
        panel->setAllowsMultipleSelection(false);
        panel->setDirectory(QStringLiteral("/Applications"));
        panel_ = panel;
        // Outside a vb::ui::Window the cast gives null, and the sheet is begun without a window.
        auto* window = page_ ? qobject_cast<vb::ui::Window*>(page_->window()) : nullptr;
        QPointer<QxRoleHandlerController> self(this);
        panel->beginSheetModalForWindow(window, [self, panel, type](int result) {
            // A cancelled panel, an empty selection or a page closed meanwhile all leave the
            // default as it was.
            if (!self || result != vb::ui::ModalResponseOK || panel->paths().isEmpty()) return;
            self->chooseApplication(type, panel->paths().first());
        });
        return;
    }
    if (!candidate) return;
    const bool took = type->updateDefaultItem(candidate);
    // A repaint shows the new face, but the row keeps its place: search text and sort key are
    // renewed at the next reloadTab.
    if (table_) table_->viewport()->update();
    if (took) sendUserAction();
}

// Checks in two stages, each with its own message: the path must end in ".app" and give a record
// with a bundle identifier, and then the type itself must accept it. Paths without the suffix are
// not even read.
void QxRoleHandlerController::chooseApplication(const QxRoleHandlerTypeRef& type, const QString& path) {
    if (!type) return;
    const QxRoleHandlerItemRef application =
        path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) ? QxRoleHandlerItem::initWithURL(path) : nullptr;
    if (!application || application->bundleID().isEmpty()) {
        refuse(QXLOCALESTRING(QStringLiteral("Optimizer-2-14")).arg(QFileInfo(path).fileName()));
        return;
    }
    if (!type->addHandlerItem(path)) {
        refuse(QXLOCALESTRING(QStringLiteral("Optimizer-2-15")).arg(application->displayName()));
        return;
    }
    if (table_) table_->viewport()->update();
}

// Usually answers from the icons the query's worker made; the rest, such as a default chosen
// since, are made here once and kept. A null item gives a null image.
QImage QxRoleHandlerController::smallIcon(const QxRoleHandlerItemRef& item) {
    if (!item) return {};
    const qreal ratio = table_ ? table_->devicePixelRatioF() : 1.0;
    // Icons are sized for one pixel ratio, so after a move from a ratio of 2 to 1 the whole store
    // is emptied and filled again as rows are drawn.
    if (ratio != smallIconsRatio_) {  // the table moved to a screen of another pixel ratio
        smallIcons_.clear();
        smallIconsRatio_ = ratio;
    }
    const auto known = smallIcons_.constFind(item.get());
    if (known != smallIcons_.cend()) return *known;
    // Drawn as the query's worker draws the others, so that every face looks alike.
    return *smallIcons_.insert(
        item.get(), smallIconImage(vb::workspace::iconImageForFile(item->path(), QxRoleHandlerItem::kIconSize), ratio));
}

// Without a header the text goes to the log alone.
void QxRoleHandlerController::refuse(const QString& text) {
    vb::logText(QStringLiteral("default applications: %1").arg(text));
    if (header_) header_->showDialog(text, 5);
}

// A callback that has been set takes the place of the shared client, so only one of the two is
// told.
void QxRoleHandlerController::sendUserAction() {
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

// Reads the outline's selection, not the table's. The name is the part after the last slash:
// "/Applications/Example.app" gives "Example.app". No selection, or a type without a default,
// gives an empty list.
QList<QxOptiQuicklookCell> QxRoleHandlerController::quickLookPathArray() {
    const QModelIndexList selected =
        outline_->selectionModel() ? outline_->selectionModel()->selectedRows(0) : QModelIndexList{};
    if (selected.isEmpty()) return {};
    const QxRoleRow* r = QxRoleOutlineModel::rowOf(selected.first());
    const QxRoleHandlerItemRef app = r ? r->application() : nullptr;
    if (!app) return {};
    return {QxOptiQuicklookCell(app->path(), app->path().section(QLatin1Char('/'), -1, -1))};
}

// Takes the height from the row, as the model's size hint does, so the two agree.
qreal QxRoleHandlerController::heightOfRowByItem(const QModelIndex& index) {
    return index.isValid() ? QxRoleOutlineModel::rowOf(index)->height() : 0;
}
