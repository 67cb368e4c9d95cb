#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"

#include <QMouseEvent>
#include <QPainter>
#include <typeinfo>

#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"

// --- QxCellOutlineView ---------------------------------------------------------------------------

QxCellOutlineView::QxCellOutlineView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    putFilterFirst();
}

QxCellOutlineView::~QxCellOutlineView() = default;

void QxCellOutlineView::putFilterFirst() {
    viewport()->removeEventFilter(this);
    viewport()->installEventFilter(this);
}

vb::cells::CellDelegate* QxCellOutlineView::setColumnCell(int column, std::unique_ptr<vb::cells::Cell> prototype) {
    auto* cells = new vb::cells::CellDelegate(std::move(prototype), this);
    setItemDelegateForColumn(column, cells);
    putFilterFirst();
    return cells;
}

vb::cells::CellDelegate* QxCellOutlineView::cellDelegate(int column) const {
    return qobject_cast<vb::cells::CellDelegate*>(itemDelegateForColumn(column));
}

std::unique_ptr<vb::cells::Cell> QxCellOutlineView::preparedCell(int column, int row) const {
    vb::cells::CellDelegate* cells = cellDelegate(column);
    if (!cells || !model()) return nullptr;
    return cells->preparedCell(model()->index(row, column));
}

QRectF QxCellOutlineView::cellFrame(int column, int row) const {
    return model() ? QRectF(visualRect(model()->index(row, column))) : QRectF();
}

void QxCellOutlineView::reloadData() {
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    viewport()->update();
    cursorAreasChanged();
}

QList<int> QxCellOutlineView::visibleRows() const {
    QList<int> rows;
    if (!model() || viewport()->rect().isEmpty()) return rows;
    const QModelIndex first = indexAt(QPoint(0, 0));
    if (!first.isValid()) return rows;
    const QRect shown = viewport()->rect();
    for (int row = first.row(); row < model()->rowCount(); ++row) {
        const QRect r = visualRect(model()->index(row, 0));
        if (r.top() > shown.bottom()) break;
        rows.append(row);
    }
    return rows;
}

void QxCellOutlineView::addCursorRect(const QRectF& rect, Qt::CursorShape shape) {
    if (!rect.isEmpty()) collecting_->append({rect, shape});
}

QList<QxCellOutlineView::CursorArea> QxCellOutlineView::cursorAreas() {
    if (cursorAreasStale_) buildCursorAreas();
    return cursorAreas_;
}

QList<QxCellOutlineView::CursorArea> QxCellOutlineView::rowCursorAreas(int row) {
    QList<CursorArea> areas;
    collecting_ = &areas;
    for (int column = 0; column < model()->columnCount(); ++column) {
        std::unique_ptr<vb::cells::Cell> cell = preparedCell(column, row);
        if (cell) addCursorRectsForCell(*cell, cellFrame(column, row));
    }
    collecting_ = &cursorAreas_;
    return areas;
}

bool QxCellOutlineView::buildCursorAreas() {
    cursorAreasStale_ = false;
    cursorAreas_.clear();
    if (!offersCursorAreas() || !model()) return false;
    for (const int row : visibleRows()) cursorAreas_ += rowCursorAreas(row);
    return true;
}

void QxCellOutlineView::resetCursorRects() {
    buildCursorAreas();
    updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
}

void QxCellOutlineView::cursorAreasChanged() {
    cursorAreasStale_ = true;
    // The cursor under a pointer over the list follows the rows at once.
    if (viewport()->underMouse()) updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
}

void QxCellOutlineView::updateCursor(QPointF point) {
    // Stale areas: the areas of the row under the pointer decide (the rows'
    // areas lie within their rows), without preparing every visible cell.
    QList<CursorArea> rowAreas;
    if (cursorAreasStale_ && offersCursorAreas() && model()) {
        const QModelIndex index = indexAt(point.toPoint());
        if (index.isValid()) rowAreas = rowCursorAreas(index.row());
    }
    const QList<CursorArea>& areas = cursorAreasStale_ ? rowAreas : cursorAreas_;
    const CursorArea* hit = nullptr;
    for (const CursorArea& area : areas)
        if (vb::ui::mouseInRect(point, area.rect, true)) hit = &area;
    if (hit)
        viewport()->setCursor(hit->shape);
    else if (viewport()->testAttribute(Qt::WA_SetCursor))
        viewport()->unsetCursor();
}

bool QxCellOutlineView::eventFilter(QObject* watched, QEvent* event) { return QTreeView::eventFilter(watched, event); }

bool QxCellOutlineView::viewportEvent(QEvent* event) {
    const bool handled = QTreeView::viewportEvent(event);
    // After the cells' own cursor handling, which runs in their filters.
    if (event->type() == QEvent::MouseMove) updateCursor(static_cast<QMouseEvent*>(event)->position());
    return handled;
}

void QxCellOutlineView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    cursorAreasChanged();
}

void QxCellOutlineView::scrollContentsBy(int dx, int dy) {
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

void QxListOutlineView::setHasMouseDownAction(bool on) {
    hasMouseDownAction_ = on;
    resetCursorRects();
}

void QxListOutlineView::drawHighlightSelected(QPainter& painter, int row) const {
    if (bgImageHight_.isNull() || !model()) return;
    const QRect r = visualRect(model()->index(row, 0));
    const QRectF rowRect(0, r.y(), std::max(viewport()->width(), header()->length()), r.height());
    vb::ui::drawImage(painter, bgImageHight_, rowRect);
}

void QxListOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent()))
        drawHighlightSelected(*painter, index.row());
    QTreeView::drawRow(painter, option, index);
}

void QxListOutlineView::addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) {
    if (typeid(cell) == typeid(vb::cells::ButtonCell)) {
        addCursorRect(cell.imageRectForBounds(frame), Qt::PointingHandCursor);
    } else if (auto* name = dynamic_cast<QxDisplayImageTextCell*>(&cell)) {
        addCursorRect(name->imageRectForBounds(frame), Qt::PointingHandCursor);
        if (!localAppStat_) addCursorRect(name->realTitleRectForBounds(frame), Qt::PointingHandCursor);
    } else if (auto* state = dynamic_cast<QxUpdateStateCell*>(&cell)) {
        if (state->state() == 0) {
            addCursorRect(frame, Qt::ArrowCursor);
            return;
        }
        for (const QRectF& button : state->buttonRects(frame)) addCursorRect(button, Qt::PointingHandCursor);
    }
}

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
    QTreeView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !model()) return;
    const QPointF point = event->position();
    const QModelIndex index = indexAt(point.toPoint());
    if (!index.isValid()) return;
    const int row = index.row();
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

void QxHandListOutView::addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) {
    if (auto* operate = dynamic_cast<QxDownloadOperateCell*>(&cell)) {
        addCursorRect(operate->openFilePathButtonWithFrame(frame), Qt::PointingHandCursor);
        addCursorRect(operate->deleteFileButtonWithFrame(frame), Qt::PointingHandCursor);
    }
}
