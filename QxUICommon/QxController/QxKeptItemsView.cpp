/*
 * Shows a list of paths and reasons under a bold counting heading. setKeptItems() stores the items
 * and rebuilds the rows from them, while resizeEvent() does all the layout by hand.
 */
#include "QxUICommon/QxController/QxKeptItemsView.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "platform/bundles/resources.h"

namespace {

constexpr int kHeadingHeight = 22;

}  // namespace

QxKeptItemsView::QxKeptItemsView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    list_ = new QTreeWidget(this);
    list_->setColumnCount(2);
    list_->setHeaderLabels({QXLOCALESTRING(QStringLiteral("Kept-1-2")), QXLOCALESTRING(QStringLiteral("Kept-1-3"))});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Long paths lose their middle, so both ends stay readable; the row tooltips give the full
    // text.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->header()->setStretchLastSection(true);
    list_->header()->setSectionsMovable(false);
    // Lays the children out now, before any real resize event; the null event tells resizeEvent()
    // to skip the base class.
    resizeEvent(nullptr);
}

void QxKeptItemsView::setKeptItems(const QList<QxKeptItem>& items) {
    items_ = items;
    heading_->setText(QXLOCALESTRING(QStringLiteral("Kept-1-1")).arg(items_.size()));
    // Deletes the old rows. The new ones are owned by the list, which appends them as they are
    // constructed.
    list_->clear();
    for (const QxKeptItem& item : items_) {
        auto* row = new QTreeWidgetItem(list_, {item.path, item.why});
        row->setToolTip(0, item.path);
        row->setToolTip(1, item.why);
    }
}

QString QxKeptItemsView::headingText() const { return heading_->text(); }

void QxKeptItemsView::resizeEvent(QResizeEvent* event) {
    if (event) vb::ui::View::resizeEvent(event);
    heading_->setGeometry(0, 0, width(), kHeadingHeight);
    // A height of 200 leaves 174 for the list; a view shorter than 26 gives it 0 rather than a
    // negative height.
    list_->setGeometry(0, kHeadingHeight + 4, width(), std::max(0, height() - kHeadingHeight - 4));
    // The path takes the larger share; the reason the rest.
    list_->setColumnWidth(0, width() / 2);
}
