/*
 * Keeps, per row, the rectangles where the pointer changes shape, and turns them into the
 * viewport's cursor as the list scrolls and the pointer moves. The rectangles come from cells
 * prepared for the row: the base class hands each cell to addCursorRectsForCell(), which the lists
 * override, and stores the result relative to the row, so that a scroll leaves it usable. Model,
 * header and paint events drop stored rows, and the next lookup builds what it needs again. The
 * lists add what is their own: the selected row's image, the clicks passed to the mouse delegate
 * and the switch that makes a list ignore the mouse.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <typeinfo>

#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"

// --- QxCellOutlineView ---------------------------------------------------------------------------

QxCellOutlineView::QxCellOutlineView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    // Qt then takes one row's height for all of them, so rows of differing heights would be laid
    // out wrongly.
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is down, and the cursor would not
    // follow a hovering pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    putFilterFirst();
    // The cells' frames change with the columns.
    connect(header(), &QHeaderView::sectionResized, this, [this] { forgetCursorAreas(); });
    connect(header(), &QHeaderView::sectionMoved, this, [this] { forgetCursorAreas(); });
    connect(header(), &QHeaderView::sectionCountChanged, this, [this] { forgetCursorAreas(); });
}

QxCellOutlineView::~QxCellOutlineView() = default;

// Qt runs the filter installed last before the others. Removing and installing this one again
// therefore moves it ahead of filters that came in the meantime.
void QxCellOutlineView::putFilterFirst() {
    viewport()->removeEventFilter(this);
    viewport()->installEventFilter(this);
}

vb::cells::CellDelegate* QxCellOutlineView::setColumnCell(int column, std::unique_ptr<vb::cells::Cell> prototype) {
    auto* cells = new vb::cells::CellDelegate(std::move(prototype), this);
    setItemDelegateForColumn(column, cells);
    // Comes after the delegate is in place, so that a filter put on the viewport while it was set
    // up runs behind the list's own.
    putFilterFirst();
    forgetCursorAreas();
    return cells;
}

// Null when the column has no delegate of its own or one of another class.
vb::cells::CellDelegate* QxCellOutlineView::cellDelegate(int column) const {
    return qobject_cast<vb::cells::CellDelegate*>(itemDelegateForColumn(column));
}

// Null without a model or for a column without a cell delegate, so callers test the result. The
// row is a top-level one.
std::unique_ptr<vb::cells::Cell> QxCellOutlineView::preparedCell(int column, int row) const {
    vb::cells::CellDelegate* cells = cellDelegate(column);
    if (!cells || !model()) return nullptr;
    return cells->preparedCell(model()->index(row, column));
}

QRectF QxCellOutlineView::cellFrame(int column, int row) const {
    return model() ? QRectF(visualRect(model()->index(row, column))) : QRectF();
}

// Scheduling only queues the layout; executing it at once gives the rows their new places before
// cursorAreasChanged() measures them. The kept areas go before that call too, or the cursor would
// be chosen from old ones.
void QxCellOutlineView::reloadData() {
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    viewport()->update();
    forgetCursorAreas();
    cursorAreasChanged();
}

void QxCellOutlineView::setModel(QAbstractItemModel* newModel) {
    // The former model may live on. Were its connections left, its changes would go on dropping
    // the areas kept for the new model.
    for (const auto& connection : std::as_const(modelConnections_)) disconnect(connection);
    modelConnections_.clear();
    QTreeView::setModel(newModel);
    forgetCursorAreas();
    if (!newModel) return;
    // Rows that come, go or move take their areas' places; changed data
    // changes its rows' cells.
    const auto forget = [this] { forgetCursorAreas(); };
    using M = QAbstractItemModel;
    modelConnections_ = {
        connect(newModel, &M::modelReset, this, forget),
        connect(newModel, &M::layoutChanged, this, forget),
        connect(newModel, &M::rowsInserted, this, forget),
        connect(newModel, &M::rowsRemoved, this, forget),
        connect(newModel, &M::rowsMoved, this, forget),
        connect(newModel, &M::columnsInserted, this, forget),
        connect(newModel, &M::columnsRemoved, this, forget),
        connect(newModel, &M::columnsMoved, this, forget),
        connect(newModel, &M::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    // Areas are kept by top-level row number. A child's row 2 is not the list's
                    // row 2, so a change below the top level drops everything instead of the wrong
                    // row.
                    if (topLeft.isValid() && bottomRight.isValid() && !topLeft.parent().isValid())
                        forgetRows(topLeft.row(), bottomRight.row());
                    else
                        forgetCursorAreas();
                }),
    };
}

QList<int> QxCellOutlineView::visibleRows() const {
    QList<int> rows;
    if (!model() || viewport()->rect().isEmpty()) return rows;
    const QModelIndex first = indexAt(QPoint(0, 0));
    if (!first.isValid()) return rows;
    const QRect shown = viewport()->rect();
    for (int row = first.row(); row < model()->rowCount(); ++row) {
        const QRect r = visualRect(model()->index(row, 0));
        // Tops grow with the row number, so the first row that starts below the viewport ends the
        // search. With rows 30 high and a viewport of 100, whose bottom is 99, row 3 (top 90)
        // still counts and row 4 (top 120) ends the loop.
        if (r.top() > shown.bottom()) break;
        rows.append(row);
    }
    return rows;
}

// Takes effect only while appendRowAreas() is collecting; at other times, and for an empty
// rectangle, the call does nothing. Cells without an image can thus pass their empty rectangle on
// unchecked.
void QxCellOutlineView::addCursorRect(const QRectF& rect, Qt::CursorShape shape) {
    if (collecting_ && !rect.isEmpty()) collecting_->append({rect, shape});
}

void QxCellOutlineView::forgetCursorAreas() { rowAreas_.clear(); }

void QxCellOutlineView::forgetRows(int first, int last) {
    if (rowAreas_.isEmpty()) return;
    // Walks whichever is shorter, the range or the kept entries: a change of rows 0 to 9999 with
    // 30 rows kept visits 30 entries instead of removing 10000 numbers. The widening to qsizetype
    // comes before the arithmetic, so the count cannot overflow an int.
    if (qsizetype(last) - first + 1 >= rowAreas_.size()) {
        rowAreas_.removeIf([&](const auto& kept) { return kept.key() >= first && kept.key() <= last; });
        return;
    }
    for (int row = first; row <= last; ++row) rowAreas_.remove(row);
}

void QxCellOutlineView::forgetRowsIn(const QRect& rect) {
    if (rowAreas_.isEmpty() || !model() || rect.isEmpty()) return;
    const QModelIndex first = indexAt(QPoint(0, rect.top()));
    if (!first.isValid()) return;  // below the last row
    const QModelIndex last = indexAt(QPoint(0, rect.bottom()));
    // A rectangle that reaches below the last row has no index at its bottom edge; the range then
    // runs to the last row.
    forgetRows(first.row(), last.isValid() ? last.row() : model()->rowCount() - 1);
}

// Rectangles are gathered in the viewport's coordinates, stored relative to the row and moved back
// on the way out. With the row at y 60, a part at y 70 is stored as 10; after a scroll puts the
// row at y 30, it comes out at 40 without its cells being prepared again.
void QxCellOutlineView::appendRowAreas(int row, QPointF origin, QList<CursorArea>& out) {
    auto kept = rowAreas_.constFind(row);
    if (kept == rowAreas_.cend()) {
        QList<CursorArea> areas;
        // Points at a local list, so it is reset as soon as the columns are done and before the
        // list is moved into the hash.
        collecting_ = &areas;
        for (int column = 0; column < model()->columnCount(); ++column) {
            std::unique_ptr<vb::cells::Cell> cell = preparedCell(column, row);
            if (cell) addCursorRectsForCell(*cell, cellFrame(column, row));
        }
        collecting_ = nullptr;
        for (CursorArea& area : areas) area.rect.translate(-origin);
        // A row without clickable parts is stored as well, with an empty list, so its cells are
        // not prepared at each pointer move.
        kept = rowAreas_.insert(row, std::move(areas));
    }
    for (const CursorArea& area : *kept) out.append({area.rect.translated(origin), area.shape});
}

QList<QxCellOutlineView::CursorArea> QxCellOutlineView::cursorAreas() {
    QList<CursorArea> areas;
    if (!offersCursorAreas() || !model() || viewport()->rect().isEmpty()) return areas;
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid()) return areas;
    // The visible rows, as visibleRows() finds them.
    const int bottom = viewport()->rect().bottom();
    const int rows = model()->rowCount();
    int row = top.row();
    for (; row < rows; ++row) {
        const QRect first = visualRect(model()->index(row, 0));
        if (first.top() > bottom) break;
        appendRowAreas(row, first.topLeft(), areas);
    }
    // Rows scrolled far away let their areas go.
    const int shown = row - top.row();
    // Bounds what long scrolling piles up. With 20 rows shown, up to 144 entries stay (4 * 20 +
    // 64); one more, and only the rows visible now are kept.
    if (rowAreas_.size() > 4 * shown + 64)
        rowAreas_.removeIf([&](const auto& kept) { return kept.key() < top.row() || kept.key() >= row; });
    return areas;
}

void QxCellOutlineView::resetCursorRects() {
    // Called for its effect, which is to fill the store for the visible rows; the returned list is
    // not needed.
    cursorAreas();
    updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
}

void QxCellOutlineView::cursorAreasChanged() {
    // The cursor under a pointer over the list follows the rows at once.
    if (viewport()->underMouse()) updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
}

void QxCellOutlineView::updateCursor(QPointF point) {
    // A row's areas lie within the row: those of the row under the pointer decide.
    QList<CursorArea> areas;
    if (offersCursorAreas() && model()) {
        const QModelIndex index = indexAt(point.toPoint());
        // The origin has to be the same point that cursorAreas() passes, the top left of the row's
        // first cell, because stored rectangles are shared between both callers.
        if (index.isValid()) appendRowAreas(index.row(), cellFrame(0, index.row()).topLeft(), areas);
    }
    const CursorArea* hit = nullptr;
    // The loop does not stop at the first hit: where areas overlap, the one added last decides the
    // shape.
    for (const CursorArea& area : std::as_const(areas))
        if (vb::ui::mouseInRect(point, area.rect, true)) hit = &area;
    // The attribute tells whether the viewport has a cursor of its own, so unsetCursor() is not
    // called for every move over plain ground.
    if (hit)
        viewport()->setCursor(hit->shape);
    else if (viewport()->testAttribute(Qt::WA_SetCursor))
        viewport()->unsetCursor();
}

bool QxCellOutlineView::eventFilter(QObject* watched, QEvent* event) { return QTreeView::eventFilter(watched, event); }

bool QxCellOutlineView::viewportEvent(QEvent* event) {
    // A row drawn again may show other cells (the pages redraw a row whose
    // record changed): its areas are made again when next asked for.
    if (event->type() == QEvent::Paint) forgetRowsIn(static_cast<QPaintEvent*>(event)->rect());
    const bool handled = QTreeView::viewportEvent(event);
    // After the cells' own cursor handling, which runs in their filters.
    if (event->type() == QEvent::MouseMove) updateCursor(static_cast<QMouseEvent*>(event)->position());
    return handled;
}

// The base class goes first, so that the areas made for the cursor use the frames of the new size.
void QxCellOutlineView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    forgetCursorAreas();
    cursorAreasChanged();
}

void QxCellOutlineView::scrollContentsBy(int dx, int dy) {
    // Moves the rows first; the cursor is then looked up at their new places.
    QTreeView::scrollContentsBy(dx, dy);
    cursorAreasChanged();
}

// --- QxListOutlineView --------------------------------------------------------------------------

QxListOutlineView::QxListOutlineView(QWidget* parent) : QxCellOutlineView(parent) {
    awakeFromNib();
    // The selected row's image is its highlight: the standard one stays clear.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Qt::transparent);
    p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    setPalette(p);
}

void QxListOutlineView::awakeFromNib() {
    localAppStat_ = false;
    hasMouseDownAction_ = true;
}

void QxListOutlineView::setBgImageHight(const QImage& image) {
    bgImageHight_ = image;
    viewport()->update();
}

// Decides whether titles get the hand, so the kept areas go. The cursor on screen is not touched
// here; it follows at the next move or scroll.
void QxListOutlineView::setLocalAppStat(bool on) {
    if (on == localAppStat_) return;
    localAppStat_ = on;
    forgetCursorAreas();
}

// Nothing has to be dropped: offersCursorAreas() hides the kept areas while clicks are off, and
// the reset then takes a hand that is showing away.
void QxListOutlineView::setHasMouseDownAction(bool on) {
    hasMouseDownAction_ = on;
    resetCursorRects();
}

void QxListOutlineView::drawHighlightSelected(QPainter& painter, int row) const {
    if (bgImageHight_.isNull() || !model()) return;
    const QRect r = visualRect(model()->index(row, 0));
    // The wider of viewport and columns: 600 and 750 give 750, so the image lies behind every
    // column, and it fills the space beside them when the columns are the narrower.
    const QRectF rowRect(0, r.y(), std::max(viewport()->width(), header()->length()), r.height());
    vb::ui::drawImage(painter, bgImageHight_, rowRect);
}

// The image is painted before the base class draws the row, so the cells lie on top of it.
void QxListOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent()))
        drawHighlightSelected(*painter, index.row());
    QTreeView::drawRow(painter, option, index);
}

void QxListOutlineView::addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) {
    // Compares the exact class. A class derived from ButtonCell does not match here and goes on to
    // the tests below, which is why this is no dynamic_cast.
    if (typeid(cell) == typeid(vb::cells::ButtonCell)) {
        addCursorRect(cell.imageRectForBounds(frame), Qt::PointingHandCursor);
    } else if (auto* name = dynamic_cast<QxDisplayImageTextCell*>(&cell)) {
        addCursorRect(name->imageRectForBounds(frame), Qt::PointingHandCursor);
        // The hand covers the measured text, while mousePressEvent() tests the whole title
        // rectangle.
        if (!localAppStat_) addCursorRect(name->realTitleRectForBounds(frame), Qt::PointingHandCursor);
    } else if (auto* state = dynamic_cast<QxUpdateStateCell*>(&cell)) {
        // In this state no button is offered: the arrow is set over the whole frame and the button
        // rectangles are not asked for.
        if (state->state() == 0) {
            addCursorRect(frame, Qt::ArrowCursor);
            return;
        }
        for (const QRectF& button : state->buttonRects(frame)) addCursorRect(button, Qt::PointingHandCursor);
    }
}

// Returning true ends the event here, before the cells' filters and the viewport see it. Moves are
// let through, so the cursor handling goes on.
bool QxListOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && !hasMouseDownAction_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: return true;  // no selection, no tracking
        default: break;
        }
    }
    return QxCellOutlineView::eventFilter(watched, event);
}

void QxListOutlineView::mousePressEvent(QMouseEvent* event) {
    if (!hasMouseDownAction_) return;
    // The base class selects the pressed row first, so the mouse delegate is called with the
    // selection already changed.
    QTreeView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !model()) return;
    const QPointF point = event->position();
    const QModelIndex index = indexAt(point.toPoint());
    if (!index.isValid()) return;
    const int row = index.row();
    // Only the first column is looked at. A press in another column is tested against the first
    // cell's rectangles too, and lies outside them.
    std::unique_ptr<vb::cells::Cell> cell = preparedCell(0, row);
    auto* name = dynamic_cast<QxDisplayImageTextCell*>(cell.get());
    if (!name) return;
    const QRectF frame = cellFrame(0, row);
    const bool onIcon = vb::ui::mouseInRect(point, name->imageRectForBounds(frame), true);
    const bool onTitle = !localAppStat_ && vb::ui::mouseInRect(point, name->titleRectForBounds(frame), true);
    if ((onIcon || onTitle) && mouseDelegate_) mouseDelegate_->mouseDownOfView(row);
}

// --- QxHandListOutView --------------------------------------------------------------------------

QxHandListOutView::QxHandListOutView(QWidget* parent) : QxCellOutlineView(parent) {}

// Cells of other classes add nothing, and the cursor over them stays the default one.
void QxHandListOutView::addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) {
    if (auto* operate = dynamic_cast<QxDownloadOperateCell*>(&cell)) {
        addCursorRect(operate->openFilePathButtonWithFrame(frame), Qt::PointingHandCursor);
        addCursorRect(operate->deleteFileButtonWithFrame(frame), Qt::PointingHandCursor);
    }
}
