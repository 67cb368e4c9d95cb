/*
 * Keeps visited pages in a list and finds the neighbours for a swipe from the current record's
 * place in it. Adding a page makes it current; a finished slide moves to the neighbour. The
 * delegate hears of a slide after the move, so it sees the new current record.
 */
#include "QxTouchView/QxStackTouchView.h"

QxStackTouchView::QxStackTouchView(const QRectF& frame, QWidget* parent) : QxTouchView(frame, parent) {}

qsizetype QxStackTouchView::currentIndex() const {
    const QxSnapshotPtr current = currentItem();
    return current ? snapshotItems_.indexOf(current) : -1;
}

void QxStackTouchView::addSnapshotWithInfo(const QVariant& info) {
    // With A, B, C stored and A current, adding D leaves A, D.
    const QxSnapshotPtr current = currentItem();
    while (current && !snapshotItems_.isEmpty() && snapshotItems_.last() != current) snapshotItems_.removeLast();
    const QxSnapshotPtr item = QxSnapshot::snapshot(snapshot(), info);
    snapshotItems_.append(item);
    setCurrentItem(item);
    while (snapshotItems_.size() > kMaxSnapshotItems) snapshotItems_.removeFirst();
}

QxSnapshotPtr QxStackTouchView::fetchPreItem() {
    const qsizetype i = currentIndex();
    return i > 0 ? snapshotItems_[i - 1] : nullptr;
}

QxSnapshotPtr QxStackTouchView::fetchNextItem() {
    const qsizetype i = currentIndex();
    // Without the i >= 0 test, a current record outside the list (-1) would give the first page as
    // next.
    return i >= 0 && i + 1 < snapshotItems_.size() ? snapshotItems_[i + 1] : nullptr;
}

void QxStackTouchView::didSlideBack() {
    const QxSnapshotPtr previous = fetchPreItem();
    if (!previous) return;
    setCurrentItem(previous);
    if (delegate()) delegate()->goBack(this, previous->info());
}

void QxStackTouchView::didSlideForward() {
    const QxSnapshotPtr next = fetchNextItem();
    if (!next) return;
    setCurrentItem(next);
    if (delegate()) delegate()->goForward(this, next->info());
}
