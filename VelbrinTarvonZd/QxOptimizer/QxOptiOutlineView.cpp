/*
 * Runs a tree list whose columns are painted by cell delegates, and handles Space and the mouse
 * ahead of the tree view's own rules. Presses and releases on the viewport come to eventFilter
 * first: it settles whether the selection image may show, then swallows the event for a row's link
 * or button cell, or lets it pass on to select the row. drawRow later reads that decision. Set the
 * column delegates before awakeFromNib, because the filter it installs has to come after theirs.
 */
#include "VelbrinTarvonZd/QxOptimizer/QxOptiOutlineView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerCells.h"
#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"

namespace {

// The width of the disclosure place the link's frame starts from.
constexpr qreal kDisclosureWidth = 14;

}  // namespace

// --- QxOptiCellDelegate --------------------------------------------------------------------

QSize QxOptiCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The model knows each row's height; the columns have their own widths,
    // so no cell is dressed just to be measured.
    const QVariant hint = index.data(Qt::SizeHintRole);
    return hint.isValid() ? QSize(1, hint.toSize().height()) : CellDelegate::sizeHint(option, index);
}

void QxOptiCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Without a view there is no viewport width to spread over, so a cap then takes the ordinary
    // path too.
    if (!QxOptimizerTextCell::isCapTitle(index.data(Qt::DisplayRole).toString()) || !view()) {
        CellDelegate::paint(painter, option, index);
        return;
    }
    // A cap spreads over the whole row, past its column.
    std::unique_ptr<vb::cells::Cell> cell = preparedCell(index);
    // The cell draws a cap from x -30 to 10 past its host's width, so the clip trims it to the
    // viewport and this row. restore() lifts the clip again before the next cell is painted.
    painter->save();
    painter->setClipRect(QRect(0, option.rect.y(), view()->viewport()->width(), option.rect.height()),
                         Qt::IntersectClip);
    cell->drawWithFrame(*painter, QRectF(option.rect), host());
    painter->restore();
}

// --- QxOptiOutlineView ------------------------------------------------------------------------

QxOptiOutlineView::QxOptiOutlineView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);  // only the link expands a row
    setExpandsOnDoubleClick(false);
    // With no indentation a child's column 0 starts where its parent's does;
    // frameOfOutlineCellAtRow counts on that when it takes the column's position as the left edge.
    setIndentation(0);
    setUniformRowHeights(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // The standard selection is never painted: the highlight image stands for it.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Qt::transparent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(p);
}

QxOptiOutlineView::~QxOptiOutlineView() {
    // The panel is shared and keeps a pointer to its data source, so a dying list has to withdraw
    // itself. If another list has taken the panel since, that source is left alone.
    if (vb::ui::sharedPreviewPanelExists() && vb::ui::sharedPreviewPanel()->dataSource() == this)
        vb::ui::sharedPreviewPanel()->setDataSource(nullptr);
}

void QxOptiOutlineView::awakeFromNib() {
    highlightImage_ = vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("hightlight"), 2.0);
    if (!watching_) {
        // Installed after the cell delegates' filters, so it sees each press first.
        viewport()->installEventFilter(this);
        watching_ = true;
    }
}

void QxOptiOutlineView::keyPressEvent(QKeyEvent* event) {
    // Space previews; the list's own Space would first select the current
    // row and so change what is previewed.
    if (event->key() == Qt::Key_Space && delegate_) {
        showQuickLookPreview();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void QxOptiOutlineView::showQuickLookPreview() {
    // Filled before the panel is told, because the count and the items it asks for come from this
    // copy, not from the delegate.
    quicklookArray_ = delegate_ ? delegate_->quickLookPathArray() : QList<QxOptiQuicklookCell>{};
    vb::ui::PreviewPanel* panel = vb::ui::sharedPreviewPanel();
    // beginPreviewPanelControl: the list fills the panel.
    panel->setDataSource(this);
    panel->updateController();
    if (panel->isVisible())
        panel->orderOut();
    else
        panel->makeKeyAndOrderFront();
}

int QxOptiOutlineView::numberOfPreviewItemsInPreviewPanel(vb::ui::PreviewPanel*) { return int(quicklookArray_.size()); }

const vb::ui::PreviewItem* QxOptiOutlineView::previewItemAtIndex(vb::ui::PreviewPanel*, int index) {
    // The pointer leads into quicklookArray_ and holds only until the next showQuickLookPreview()
    // replaces the list.
    return index >= 0 && index < quicklookArray_.size() ? &quicklookArray_.at(index) : nullptr;
}

void QxOptiOutlineView::checHighlightStat(QPoint viewportPoint) {
    const QModelIndex index = indexAt(viewportPoint);
    const int column = columnAt(viewportPoint.x());
    bool onButton = false;
    // columnAt() gives -1 right of the last column; a click there or below the rows counts as not
    // on a button.
    if (index.isValid() && column >= 0) {
        const QModelIndex cellIndex = index.siblingAtColumn(column);
        if (auto* cells = qobject_cast<vb::cells::CellDelegate*>(itemDelegateForColumn(column)))
            onButton = dynamic_cast<vb::cells::ButtonCell*>(cells->preparedCell(cellIndex).get()) != nullptr;
    }
    needDrawHighlight_ = !onButton;
    viewport()->update();
}

QRectF QxOptiOutlineView::frameOfOutlineCellAtRow(const QModelIndex& index) const {
    if (!index.isValid() || !model()) return QRectF();
    const QModelIndex outline = index.siblingAtColumn(0);
    const QRect row = visualRect(outline);
    qreal x = columnViewportPosition(0), y = row.y();
    const qreal w = kDisclosureWidth;
    qreal rowHeight = delegate_ ? delegate_->heightOfRowByItem(outline) : 0;
    if (rowHeight <= 0) rowHeight = row.height();
    QSizeF content;
    qreal cellWidth = 0;
    int alignment = vb::cells::TextAlignmentLeft;
    qreal margin = 0;  // what a right-aligned link keeps free at its right
    if (auto* cells = qobject_cast<vb::cells::CellDelegate*>(itemDelegateForColumn(0))) {
        const std::unique_ptr<vb::cells::Cell> cell = cells->preparedCell(outline);
        if (auto* button = dynamic_cast<vb::cells::ButtonCell*>(cell.get()))
            content = button->attributedTitle().length() ? button->attributedTitle().size() : QSizeF();
        else if (dynamic_cast<vb::cells::TextFieldCell*>(cell.get()))
            content = cell->attributedStringValue().length() ? cell->attributedStringValue().size() : QSizeF();
        cellWidth = cell->cellSize().width();
        alignment = cell->alignment();
        if (auto* link = dynamic_cast<QxOptimizerButtonCell*>(cell.get());
            link && alignment == vb::cells::TextAlignmentRight)
            margin = link->trailingMargin();
    }
    if (content.width() != 0) {
        // Example: column 0 at x 300 and 100 wide, a right-aligned title 40 wide, a margin of 10.
        // The room is 50, so x becomes 350, where the link's text starts, and half the disclosure
        // width then moves the frame's left edge to 357.
        const qreal room = columnWidth(0) - content.width() - margin;
        x += alignment == vb::cells::TextAlignmentRight ? room : room * 0.5;
    }
    x += w * 0.5;
    // Only the title's own height takes the click: a 16-high title in a 40-high row answers from
    // 12 to 28 below the row's top.
    y += (rowHeight - content.height()) * 0.5;
    return QRectF(x, y, cellWidth + x + 20 + w, content.height());
}

std::unique_ptr<vb::cells::Cell> QxOptiOutlineView::cellAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    auto* cells = qobject_cast<vb::cells::CellDelegate*>(itemDelegateForColumn(index.column()));
    return cells ? cells->preparedCell(index) : nullptr;
}

bool QxOptiOutlineView::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends a double click in place of the second press, so it has to count as a press, or a
    // quick second click on a switch would be lost.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == viewport() && (press || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        checHighlightStat(at);
        if (mouse->button() != Qt::LeftButton) return false;
        const QModelIndex index = indexAt(at);
        if (press) {
            // Column 0 whichever column was hit, since the row model gives children only to that
            // column's index and hasChildren() below needs them.
            clicked_ = index.siblingAtColumn(0);
            // A press on a row's link opens or closes the row.
            if (clicked_.isValid() && model()->hasChildren(clicked_) &&
                frameOfOutlineCellAtRow(clicked_).contains(mouse->position())) {
                // setItemsExpandable(false) stops only the user's own expanding, so setExpanded()
                // still works. Returning true keeps the press from also selecting the row.
                setExpanded(clicked_, !isExpanded(clicked_));
                return true;
            }
            // A switch: pressed here, sent on release over the same cell.
            const std::unique_ptr<vb::cells::Cell> cell = cellAt(index);
            if (dynamic_cast<vb::cells::ButtonCell*>(cell.get()) && cell->isEnabled()) {
                // Kept as a persistent index: if the row goes away before the release, it turns
                // invalid and no action is sent.
                pressedButton_ = index;
                return true;
            }
            pressedButton_ = QPersistentModelIndex();
            return false;
        }
        if (pressedButton_.isValid()) {
            const QModelIndex pressed = pressedButton_;
            // Cleared before the action is sent, as an action may rebuild the list or run an event
            // loop and must not meet an old press.
            pressedButton_ = QPersistentModelIndex();
            if (index == pressed)
                if (const std::unique_ptr<vb::cells::Cell> cell = cellAt(index)) cell->sendAction(cell->action(), this);
            // Swallowed even when the mouse went up elsewhere, because the tree view never saw the
            // press that belongs to this release.
            return true;
        }
        // Watched only: the cells and the list take the event as usual.
        return false;
    }
    return QTreeView::eventFilter(watched, event);
}

void QxOptiOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Painted before the base class draws the row, so the cells land on top of the image. It spans
    // the viewport, as the columns may end short of it.
    if (needDrawHighlight_ && !highlightImage_.isNull() && selectionModel() &&
        selectionModel()->isRowSelected(index.row(), index.parent())) {
        const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
        vb::ui::drawImage(*painter, highlightImage_, QRectF(row), 1.0);
    }
    QTreeView::drawRow(painter, option, index);
}
