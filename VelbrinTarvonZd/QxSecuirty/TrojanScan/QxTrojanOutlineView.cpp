/*
 * Shows a flat, single-selection list with up to two buttons that follow the pointer from row to
 * row, and a header whose cells carry sort indicators. Pointer moves end in mouseMoved, which lays
 * the buttons over the row under the pointer and writes its number into their tags; -1 stands for
 * no row. The buttons must be set before awakeFromNib, which turns on pointer tracking only when
 * the first one is there. Sort indicators are kept by column name, apart from the header cells
 * that draw them.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"

#include <QMouseEvent>

#include "QxUICommon/QxController/QxFirewall/QxFWTableHeaderCell.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"

QxTrojanOutlineView::QxTrojanOutlineView(QWidget* parent) : QTreeView(parent) {
    // Goes in before the header settings below, which would otherwise land on the default header;
    // cellHeader() relies on this type too.
    setHeader(new vb::cells::CellHeaderView(Qt::Horizontal, this));
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setHighlightSections(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
}

QxTrojanOutlineView::~QxTrojanOutlineView() = default;

vb::cells::CellHeaderView* QxTrojanOutlineView::cellHeader() const {
    return qobject_cast<vb::cells::CellHeaderView*>(header());
}

// The viewport becomes the parent, so the button's geometry shares coordinates with indexAt and
// visualRect.
void QxTrojanOutlineView::adopt(vb::cells::Button* button) {
    if (!button) return;
    button->setParent(viewport());
    button->setTag(-1);
    button->hide();
}

void QxTrojanOutlineView::setMoveButton(vb::cells::Button* button) {
    moveButton_ = button;
    adopt(button);
}

void QxTrojanOutlineView::setMoveButton2(vb::cells::Button* button) {
    moveButton2_ = button;
    adopt(button);
}

void QxTrojanOutlineView::awakeFromNib() {
    header()->setStretchLastSection(true);
    hideButtons();
    if (moveButton_) addTrackingArea();
}

// Without mouse tracking, Qt sends move events only while a mouse button is held down.
void QxTrojanOutlineView::addTrackingArea() {
    tracking_ = true;
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void QxTrojanOutlineView::hideButtons() {
    for (vb::cells::Button* b : {moveButton_.data(), moveButton2_.data()}) {
        if (!b) continue;
        b->setTag(-1);
        b->hide();
    }
}

void QxTrojanOutlineView::mouseMoved(QPointF point) {
    const QModelIndex index = viewport()->rect().contains(point.toPoint()) ? indexAt(point.toPoint()) : QModelIndex();
    if (!index.isValid()) {
        hideButtons();
        return;
    }
    const QRect row = visualRect(index);
    const qreal height = moveButton_ ? moveButton_->bounds().height() : 16;
    // Centres on the first button's height, for both buttons: a row at 40, 24 high, with a 16 high
    // button gives 40 + (24 - 16) / 2 = 44.
    const qreal y = row.y() + (row.height() - height) / 2;
    const int number = index.row();
    auto place = [&](vb::cells::Button* b, qreal x) {
        if (!b) return;
        const QSizeF s = b->bounds().size();
        b->setGeometry(vb::ui::pixelRect(QRectF(x, y, s.width(), s.height())));
        b->setTag(number);
        b->show();
        b->raise();
    };
    place(moveButton_, 2);
    place(moveButton2_, 20);
}

// Runs the layout at once instead of on the next event loop pass, then hides the buttons, whose
// tags may number rows that have changed.
void QxTrojanOutlineView::reloadData() {
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    viewport()->update();
    hideButtons();
}

void QxTrojanOutlineView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    if (tracking_) mouseMoved(event->position());
}

bool QxTrojanOutlineView::viewportEvent(QEvent* event) {
    // The pointer left the list: it is over no row.
    if (event->type() == QEvent::Leave) hideButtons();
    return QTreeView::viewportEvent(event);
}

void QxTrojanOutlineView::setColumnTitle(int column, const QString& title, int alignment) {
    auto cell = std::make_unique<QxFWTableHeaderCell>(title);
    cell->setAlignment(alignment);
    // The new cell takes over the column's recorded indicator, so retitling doesn't lose it.
    cell->setIndicator(qxSortIndicatorImage(indicators_.value(column)));
    cellHeader()->setHeaderCell(column, std::move(cell));
}

void QxTrojanOutlineView::setSortIndicator(int column, const QString& name) {
    if (name.isEmpty())
        indicators_.remove(column);
    else
        indicators_.insert(column, name);
    // A column without such a cell just keeps the name, which setColumnTitle applies later.
    if (auto* cell = dynamic_cast<QxFWTableHeaderCell*>(cellHeader()->headerCell(column)))
        cell->setIndicator(qxSortIndicatorImage(name));
    header()->viewport()->update();
}

QString QxTrojanOutlineView::sortIndicator(int column) const { return indicators_.value(column); }

void QxTrojanOutlineView::clearSortIndicators() {
    // A copy of the keys, since each setSortIndicator call below removes an entry from the map.
    const QList<int> columns = indicators_.keys();
    for (int c : columns) setSortIndicator(c, QString());
}
