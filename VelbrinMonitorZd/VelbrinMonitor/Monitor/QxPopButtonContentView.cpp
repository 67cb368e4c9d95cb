/*
 * Shows a button for each page except the current one. setState stores the page and hands the row
 * three fresh buttons tagged with their page numbers. A click reads the tag, goes through setState
 * and only then tells the delegate, which thus finds the new state in place; calling setState
 * directly tells nobody.
 */
#include "QxPopButtonContentView.h"

#include "QxMonitorImages.h"

namespace {
// Indexed by page, so the order here decides which picture a tag gets.
const char* const kImages[] = {"popButton_cpu", "popButton_ram", "popButton_fan", "popButton_Net"};
constexpr int kPages = 4;
}  // namespace

QxPopButtonContentView::QxPopButtonContentView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    popButtonView_ = new QxPopButtonView(bounds(), this);
    popButtonView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
}

QxPopButtonItem* QxPopButtonContentView::makeItem(int page) {
    // The row deletes the buttons it no longer shows: each showing gets its own.
    auto* item = QxPopButtonItem::itemWithImage(
        QxMonitorImage(QString::fromLatin1(kImages[page])), this,
        [this](QObject* sender) { popButtonClick(qobject_cast<QxPopButtonItem*>(sender)); });
    item->setTag(page);
    return item;
}

void QxPopButtonContentView::setState(int state) {
    state_ = state;
    QList<QxPopButtonItem*> items;
    // Starts after the current page and wraps: state 2 gives 3, 0, 1. The double modulo keeps a
    // negative state in range, so -1 counts as 3.
    for (int i = 1; i < kPages; ++i) items.append(makeItem(((state % kPages + kPages) % kPages + i) % kPages));
    popButtonView_->refreshWithItems(items);
}

void QxPopButtonContentView::popButtonClick(QxPopButtonItem* item) {
    // Read before setState, which replaces the row's buttons, the clicked one included.
    const int tag = item ? int(item->tag()) : -1;
    setState(tag >= 0 && tag < Network ? tag : Network);
    if (delegate_) delegate_->popButtonStateChanged(this);
}

QxPopButtonItem* QxPopButtonContentView::itemForState(int state) const {
    for (QxPopButtonItem* item : popButtonView_->items())
        if (item && item->tag() == state) return item;
    return nullptr;
}

QList<int> QxPopButtonContentView::shownStates() const {
    QList<int> out;
    for (QxPopButtonItem* item : popButtonView_->items())
        if (item) out.append(int(item->tag()));
    return out;
}
