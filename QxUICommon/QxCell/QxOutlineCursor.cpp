/*
 * Decides, as the mouse moves over an item view's viewport, whether the pointer should be a hand.
 * The event filter passes the position to update, which asks wantsHand and touches the cursor only
 * when the answer differs from hand_. wantsHand starts from the item under the point: the view's
 * own check box is measured through the style, while a vb cell is prepared for that index and
 * asked for its rectangle.
 */
#include "QxCell/QxOutlineCursor.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <typeinfo>

#include "platform/ui/cells.h"

QxOutlineCursor* QxOutlineCursor::install(QAbstractItemView* view) {
    auto* rule = new QxOutlineCursor(view);
    // Without mouse tracking the viewport would get move events only while a button is held down.
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(rule);
    return rule;
}

QxOutlineCursor::QxOutlineCursor(QAbstractItemView* view) : QObject(view), view_(view) {}

namespace {

// Where the list's own check box of a checkable item is drawn (and clicked):
// the item laid out by the style as the standard delegate lays it out.
QRect checkIndicatorRect(const QAbstractItemView* view, const QModelIndex& index) {
    // The empty rectangle contains no point, so an item that cannot be checked never gets the
    // hand.
    if (!(index.flags() & Qt::ItemIsUserCheckable)) return {};
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.widget = view;
    option.rect = view->visualRect(index);
    option.index = index;
    option.font = view->font();
    option.decorationSize = view->iconSize();
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
    // The features tell the style which parts share the row with the check box; leaving out text
    // or icon could shift the indicator it computes.
    if (const QVariant text = index.data(Qt::DisplayRole); text.isValid()) {
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = text.toString();
    }
    if (index.data(Qt::DecorationRole).isValid()) option.features |= QStyleOptionViewItem::HasDecoration;
    if (const QVariant align = index.data(Qt::TextAlignmentRole); align.isValid())
        option.displayAlignment = Qt::Alignment(align.toInt());
    const QStyle* style = view->style();
    return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
}

}  // namespace

bool QxOutlineCursor::wantsHand(const QAbstractItemView* view, QPoint point) {
    const QModelIndex index = view->indexAt(point);
    if (!index.isValid()) return false;
    auto* cells = qobject_cast<vb::cells::CellDelegate*>(view->itemDelegateForIndex(index));
    if (!cells) return checkIndicatorRect(view, index).contains(point);
    const std::unique_ptr<vb::cells::Cell> cell = cells->preparedCell(index);
    if (!cell) return false;
    const QRectF frame = cells->cellFrame(index);
    QRectF area;
    const vb::cells::Cell& prepared = *cell;
    // typeid compares the exact dynamic type, so a derived button cell goes on to the
    // QxHandAreaCell test. A cell that matches neither leaves area empty and gets no hand.
    if (typeid(prepared) == typeid(vb::cells::ButtonCell))
        area = cell->imageRectForBounds(frame);
    else if (const auto* handArea = dynamic_cast<const QxHandAreaCell*>(cell.get()))
        area = handArea->handArea(frame);
    return !area.isEmpty() && area.contains(QPointF(point));
}

void QxOutlineCursor::update(QPoint point) {
    const bool hand = wantsHand(view_, point);
    if (hand == hand_) return;
    hand_ = hand;
    if (hand)
        view_->viewport()->setCursor(Qt::PointingHandCursor);
    else
        view_->viewport()->unsetCursor();
}

bool QxOutlineCursor::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: update(static_cast<QMouseEvent*>(event)->position().toPoint()); break;
    case QEvent::Leave:
        // Leaving brings no position to test, so the hand is dropped directly; clearing hand_ lets
        // the next move set it again.
        if (hand_) {
            hand_ = false;
            view_->viewport()->unsetCursor();
        }
        break;
    default: break;
    }
    // Returning false passes the event on, so the viewport still handles it as usual.
    return false;
}
