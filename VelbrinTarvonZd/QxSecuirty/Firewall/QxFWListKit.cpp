/*
 * Shared pieces of the two firewall lists: list setup, comparisons, header sorting and cell
 * painting. QxFWSortHeader holds the sort column and direction, and the comparison functions take
 * that direction and return a result with it already applied. The header cells only display the
 * indicators that QxFWSortHeader keeps in its map. Sorting the rows is left to the list's owner,
 * which has to do it again after click().
 */
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFWListKit.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>

#include "QxSecurity/Firewall/QxFWDisplayItems.h"
#include "QxUICommon/QxController/QxFirewall/QxFWTableHeaderCell.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

QImage qxFwImage(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

const char* qxFwStateImage(int64_t state) {
    switch (state) {
    case QxFWInfoItem::kStateActive: return "fw_status_activite";
    case QxFWInfoItem::kStateInactive: return "fw_status_limit";
    case QxFWInfoItem::kStateClosed: return "fw_status_close";
    default: return nullptr;
    }
}

QString qxFwCount(const char* key, qint64 count) { return qxFillFormat(qxSecText(key), QString::number(count)); }

QLabel* qxFwLabel(const QRect& geometry, qreal size, const QColor& color, QWidget* parent, bool bold) {
    auto* l = new QLabel(parent);
    l->setGeometry(geometry);
    l->setFont(vb::ui::look::font(size, bold));
    // name() yields a form such as "#282828" for QColor(40, 40, 40), so an alpha value would be
    // lost.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // Without this QLabel guesses the format, and a name that looks like markup would be rendered
    // as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void qxFwSetUpList(QTreeView* list) {
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFrameShape(QFrame::NoFrame);
    list->header()->setSectionsMovable(false);
    list->header()->setSectionsClickable(true);
    list->header()->setHighlightSections(false);
    list->header()->setStretchLastSection(true);
}

void qxFwSetHeaderAndWidths(QTreeView* list, std::initializer_list<int> widths) {
    list->header()->setFixedHeight(list->header()->sizeHint().height() + 10);
    int column = 0;
    for (int width : widths) list->setColumnWidth(column++, width);
}

// Compares instead of subtracting, since 3 - 5 would wrap around in unsigned numbers. With 3 and 5
// the result is -1 ascending and 1 descending.
int qxFwCompareNumbers(std::uint64_t a, std::uint64_t b, bool ascending) {
    if (a > b) return ascending ? 1 : -1;
    if (a < b) return ascending ? -1 : 1;
    return 0;
}

void qxFwSelectRow(QTreeView* list, int row) {
    const QModelIndex index = list->model()->index(row, 0);
    // The index names column 0 only; the Rows flag extends the selection to the full row.
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

int qxFwCompareTexts(const QString& a, const QString& b, bool ascending) {
    // Descending swaps the operands. The comparison is case-sensitive by code unit, so "a" sorts
    // after "B" when ascending.
    const int c = ascending ? a.compare(b) : b.compare(a);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void QxFWSortHeader::setTitles(const QStringList& titles) {
    auto* header = qobject_cast<vb::cells::CellHeaderView*>(list_->header());
    if (!header) return;
    for (int c = 0; c < titles.size(); ++c) {
        auto cell = std::make_unique<QxFWTableHeaderCell>(titles.at(c));
        // A column without an entry in the map gives an empty name; one that already has an
        // indicator keeps it in its new cell.
        cell->setIndicator(qxSortIndicatorImage(indicators_.value(c)));
        header->setHeaderCell(c, std::move(cell));
    }
}

void QxFWSortHeader::awake() {
    // Starting with descending means that the first click on this same column turns it to
    // ascending.
    ascending_ = false;
    setIndicator(orderColumn_, QLatin1String(kDescendingSortIndicator));
}

void QxFWSortHeader::click(int column) {
    // The keys are copied because setIndicator() removes entries from the map during the loop. As
    // an example, from column 0 descending, a click on 0 gives ascending, a click on 3 gives
    // column 3 ascending, and a second click on 3 gives descending.
    const QList<int> shown = indicators_.keys();
    for (int c : shown) setIndicator(c, QString());
    if (column == orderColumn_) {
        ascending_ = !ascending_;
    } else {
        orderColumn_ = column;
        ascending_ = true;
    }
    setIndicator(column, QLatin1String(ascending_ ? kAscendingSortIndicator : kDescendingSortIndicator));
}

void QxFWSortHeader::setIndicator(int column, const QString& name) {
    // The map is updated before the header is looked at, so indicator() answers correctly even if
    // the header has no such cells.
    if (name.isEmpty())
        indicators_.remove(column);
    else
        indicators_.insert(column, name);
    auto* header = qobject_cast<vb::cells::CellHeaderView*>(list_->header());
    if (!header) return;
    if (auto* cell = dynamic_cast<QxFWTableHeaderCell*>(header->headerCell(column)))
        cell->setIndicator(qxSortIndicatorImage(name));
    // A header view paints on its viewport, so that is the widget to update.
    header->viewport()->update();
}

void QxFWImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem plain(option);
    initStyleOption(&plain, index);
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    const QString text = index.data(Qt::DisplayRole).toString();
    // Icon and text are taken out so that the style paints just the background and selection; both
    // are drawn by hand below.
    plain.icon = QIcon();
    plain.features &= ~QStyleOptionViewItem::HasDecoration;
    plain.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, option.widget);
    const QRectF cell = option.rect;
    qreal x = cell.x() + 6;
    if (!image.isNull()) {
        // Limits each side to 16 points and never enlarges: a 32-pixel image at ratio 2 is drawn
        // at 16. In a row 20 high it then sits 2 points down.
        const QSizeF size = image.deviceIndependentSize().boundedTo(QSizeF(16, 16));
        painter->drawImage(QRectF(QPointF(x, cell.y() + (cell.height() - size.height()) / 2), size), image);
        x += size.width() + 6;
    }
    if (!text.isEmpty()) {
        // Saved and restored so that the font and pen do not carry over to the next cell.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                              : option.palette.text().color());
        // Beside a 16-point image the text starts 28 points in, which in a cell 100 wide leaves 70
        // before it is cut with an ellipsis.
        const QRectF textRect(x, cell.y(), cell.right() - x - 2, cell.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, int(textRect.width())));
        painter->restore();
    }
}
