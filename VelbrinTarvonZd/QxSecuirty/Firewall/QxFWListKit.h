#pragma once
// What the firewall page and its detail view share: the images of the main
// bundle, the texts with their one number, the column headers with their sort
// indicators, the list cells that draw an image (status, block), the traffic
// columns' texts, and the sort rule of both lists.

#include <QImage>
#include <QLabel>
#include <QMap>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "QxSecurity/QxSizeText.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/ui/cells.h"

// An image of the main bundle by name, at twice the point size.
QImage qxFwImage(const char* name);
// The picture of a connection's state (active, limited, closed); null for
// another state.
const char* qxFwStateImage(int64_t state);
// The text of `key` as a format with one integer.
QString qxFwCount(const char* key, qint64 count);
// A plain label of the pages.
QLabel* qxFwLabel(const QRect& geometry, qreal size, const QColor& color, QWidget* parent, bool bold = false);

// The look both lists share: flat single-selection rows, no editing, no
// frame, fixed clickable headers with the last one stretched.
void qxFwSetUpList(QTreeView* list);
// After the model is set: the header 10 points taller than a plain one and
// the column widths.
void qxFwSetHeaderAndWidths(QTreeView* list, std::initializer_list<int> widths);

// The comparison of both lists: for a number column a > b gives 1 ascending
// and -1 descending (and the reverse for a < b), equal 0; for the name
// column the texts compare (a with b ascending, b with a descending).
int qxFwCompareNumbers(std::uint64_t a, std::uint64_t b, bool ascending);
int qxFwCompareTexts(const QString& a, const QString& b, bool ascending);

// The four traffic columns both lists show after their first two: the bytes
// sent and received, then the speeds up and down.
enum QxFWTrafficColumn { kQxFWUpTotalColumn = 2, kQxFWDownTotalColumn, kQxFWUpColumn, kQxFWDownColumn };

// A traffic column's text for a row (an application or one of its
// connections); null for another column.
template <class Item>
QVariant qxFwTrafficText(const Item& item, int column) {
    switch (column) {
    case kQxFWUpTotalColumn: return stringFromFileSize(item.upFlow());
    case kQxFWDownTotalColumn: return stringFromFileSize(item.downFlow());
    case kQxFWUpColumn: return getSpeedByesStr(float(item.upSpeed()) / 1024);
    case kQxFWDownColumn: return getSpeedByesStr(float(item.downSpeed()) / 1024);
    default: return {};
    }
}
// Two rows compared in a traffic column; none for another column.
template <class Item>
std::optional<int> qxFwCompareTraffic(const Item& a, const Item& b, int column, bool ascending) {
    switch (column) {
    case kQxFWUpTotalColumn: return qxFwCompareNumbers(a.upFlow(), b.upFlow(), ascending);
    case kQxFWDownTotalColumn: return qxFwCompareNumbers(a.downFlow(), b.downFlow(), ascending);
    case kQxFWUpColumn: return qxFwCompareNumbers(a.upSpeed(), b.upSpeed(), ascending);
    case kQxFWDownColumn: return qxFwCompareNumbers(a.downSpeed(), b.downSpeed(), ascending);
    default: return std::nullopt;
    }
}

// Selects a list's row alone and scrolls it into view.
void qxFwSelectRow(QTreeView* list, int row);

// The sort state of a list's header: the sort column, the direction and
// the indicator each header shows.
class QxFWSortHeader {
public:
    QxFWSortHeader(QTreeView* list, int orderColumn) : list_(list), orderColumn_(orderColumn) {}

    // Each column gets a header cell with the title (the firewall header cells).
    void setTitles(const QStringList& titles);
    // Starts at the order column, descending, with its indicator.
    void awake();
    // A header click: every indicator cleared; a click on the sort column
    // flips the direction, another column becomes the sort column ascending;
    // the clicked header shows the new direction.
    void click(int column);

    int orderColumn() const { return orderColumn_; }
    bool isAscending() const { return ascending_; }
    QString indicator(int column) const { return indicators_.value(column); }

private:
    void setIndicator(int column, const QString& name);

    QTreeView* list_;
    int orderColumn_;
    bool ascending_ = false;
    QMap<int, QString> indicators_;
};

// A list cell that draws the row's image (Qt::DecorationRole) at the left of
// the cell, centred vertically, with the text (if any) after it.
class QxFWImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
