/*
 * Shows one application's connections as a sortable list under a header with totals. setInfoItem()
 * stores the row and refresh() turns it into counters, totals and the sorted itemArray_, from
 * which the list model reads each cell through cell(). A header click changes the sort state and
 * runs refresh() again, while clicks on the block image or the close button go to the delegate.
 * Both setInfoItem() and refresh() call view() first, because the widgets and the sort header are
 * null until loadView() has run.
 */
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFWInfoViewController.h"

#include <QHeaderView>
#include <QRegion>

#include <algorithm>

#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/QxBaseImageUtil/QxFillImageView.h"
#include "QxUICommon/QxTouchView/QxTouchView.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFWListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "outside/QxUtility/QxSizeText.h"

namespace {

// Starting sizes only; the layout callback at the end of loadView() works out the frames again
// from the real size.
constexpr qreal kWidth = 600, kHeight = 440;
constexpr qreal kHeaderHeight = 76;
// The clear strip at the left, as wide as the dimmed ground's click strip.
constexpr qreal kInset = 50;
const QColor kDark(40, 40, 40);
const QColor kGrey(100, 100, 100);

}  // namespace

// cell() and compare() pass their column number straight to the shared traffic helpers, which
// switch on the kit's own enum. Both enums count up by one, so if the first column (2) and the
// last (5) agree, the two between them agree as well.
static_assert(int(QxFWInfoViewController::UpTotalColumn) == kQxFWUpTotalColumn &&
              int(QxFWInfoViewController::DownColumn) == kQxFWDownColumn);

QxFWInfoViewController::QxFWInfoViewController(QObject* parent)
    : QxPageController(QStringLiteral("Security-firewall"), parent) {}

QxFWInfoViewController::~QxFWInfoViewController() = default;

// Port 443 gives the address followed by ":443"; port 0 or a negative one gives the address alone.
QString QxFWInfoViewController::addressText(const QxFWInfoItem& line) {
    const int port = line.port();
    return port > 0 ? QStringLiteral("%1:%2").arg(line.address()).arg(port) : line.address();
}

QString QxFWInfoViewController::protocolText(int protocol) {
    switch (protocol) {
    case 1: return QStringLiteral("ICMP");
    case 6: return QStringLiteral("TCP");
    case 17: return QStringLiteral("UDP");
    default: return QStringLiteral("Unknown");
    }
}

void QxFWInfoViewController::loadView() {
    // The view spans the page; its left strip stays clear (masked out), so the
    // page's dimmed ground shows there and takes the clicks that close it.
    auto* page = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    page->setBackgroundColor(Qt::transparent);
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    setView(page);
    auto* panel = new QxSecuirtyPageView(QRectF(kInset, 0, kWidth - kInset, kHeight), page);
    panel_ = panel;

    auto* strip = new QxSecuirtyPageView(QRectF(0, 0, kWidth - kInset, kHeaderHeight), panel);
    headerStrip_ = strip;
    // Created before the icon, labels and button, since later siblings are stacked above earlier
    // ones and the background must stay at the bottom.
    headerBgView_ = new QxFillImageView(strip->bounds(), strip);
    headerBgView_->setBackImage(qxFwImage("fw_header_bg"));
    headerBgView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    iconView_ = new QxTouchImageView(QRectF(14, 12, 32, 32), headerStrip_);
    nameField_ = qxFwLabel(QRect(56, 10, 300, 20), 14, kDark, headerStrip_, true);
    totalUpField_ = qxFwLabel(QRect(56, 32, 140, 16), 11, kGrey, headerStrip_);
    totalDownField_ = qxFwLabel(QRect(200, 32, 160, 16), 11, kGrey, headerStrip_);
    totalActiveField_ = qxFwLabel(QRect(14, 52, 110, 16), 11, kGrey, headerStrip_);
    totalInactiveField_ = qxFwLabel(QRect(128, 52, 110, 16), 11, kGrey, headerStrip_);
    totalDisableField_ = qxFwLabel(QRect(242, 52, 110, 16), 11, kGrey, headerStrip_);
    // The button starts at 550 - 84 = 466 and is 70 wide, which leaves 14 points at the right
    // edge. The layout callback repeats the 84 and the 12, so change them in both places.
    closeButton_ = new vb::cells::Button(QRectF(kWidth - kInset - 84, 12, 70, 24), headerStrip_);
    closeButton_->setTitle(qxSecText("Security-fw-close"));
    closeButton_->setAction([this](QObject* sender) { closeClick(sender); });

    auto* list = new QTreeView(panel);
    listView_ = list;
    // Must come before qxFwSetUpList(), which configures whatever header the list has at that
    // time, and before setTitles(), which does nothing on a header of another class.
    list->setHeader(new vb::cells::CellHeaderView(Qt::Horizontal, list));
    qxFwSetUpList(list);
    const QStringList titles{qxSecText("Security-fw-col-address"), qxSecText("Security-fw-col-protocol"),
                             qxSecText("Security-fw-col-uptotal"), qxSecText("Security-fw-col-downtotal"),
                             qxSecText("Security-fw-col-up"),      qxSecText("Security-fw-col-down"),
                             qxSecText("Security-fw-col-control")};
    // The model keeps no rows of its own but asks these callbacks, so a change to itemArray_ has
    // to be followed by reload().
    model_ = new QxFlatListModel(
        titles, [this] { return int(itemArray_.size()); },
        [this](int row, int column, int role) { return cell(row, column, role); }, list);
    list->setModel(model_);
    // Needs the model, as a list without columns has nothing to size. The widths add up to 525 of
    // the 550 points at the start, and the stretched last column takes what is left.
    qxFwSetHeaderAndWidths(list, {150, 65, 65, 65, 65, 65, 50});
    list->setItemDelegateForColumn(NameColumn, new QxFWImageDelegate(list));
    list->setItemDelegateForColumn(ControlColumn, new QxFWImageDelegate(list));
    sort_ = std::make_unique<QxFWSortHeader>(list, NameColumn);
    sort_->setTitles(titles);
    sort_->awake();
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { outlineViewDidClickTableColumn(column); });
    connect(list, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == ControlColumn) controlClick(index.row());
    });

    // Installed last because it touches the panel, strip, button and list. For 600 by 440 it gives
    // w = 550, a mask starting at x = 50, and a list of 550 by 364 below the 76-point strip.
    page->setLayout([this, page](QSizeF size) {
        const qreal w = size.width() - kInset;
        page->setMask(QRegion(int(kInset), 0, int(w), int(size.height())));
        panel_->setFrame(QRectF(kInset, 0, w, size.height()));
        headerStrip_->setFrame(QRectF(0, 0, w, kHeaderHeight));
        closeButton_->setFrameOrigin(QPointF(w - 84, 12));
        listView_->setGeometry(0, int(kHeaderHeight), int(w), int(size.height() - kHeaderHeight));
    });
}

void QxFWInfoViewController::setInfoItem(const QxFWDataItemRef& row) {
    infoItem_ = row;
    view();
    // A null row clears the icon.
    iconView_->setImage(row ? row->icon() : QImage());
}

QVariant QxFWInfoViewController::cell(int row, int column, int role) const {
    if (row < 0 || row >= itemArray_.size()) return {};
    const QxFWInfoItem& line = *itemArray_.at(row);
    if (role == Qt::DecorationRole) {
        if (column == NameColumn) {
            const char* name = qxFwStateImage(line.stateType());
            // A state without a picture yields no image, and the address is then drawn at the left
            // edge.
            return name ? QVariant(qxFwImage(name)) : QVariant();
        }
        if (column == ControlColumn)
            return qxFwImage(line.stateType() == QxFWInfoItem::kStateClosed ? "fw_close" : "fw_open");
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case NameColumn: return addressText(line);
    case ProtocolColumn: return protocolText(line.protocl());
    // The control column ends up here too and gets a null value, so that cell shows its image
    // alone.
    default: return qxFwTrafficText(line, column);
    }
}

// The direction is already applied in the result, so the caller just tests for a value below 0.
// Traffic columns are settled first; the switch sees only the others, with the address as the
// fallback.
int QxFWInfoViewController::compare(const QxFWInfoItemRef& a, const QxFWInfoItemRef& b) const {
    const bool up = sort_->isAscending();
    if (const std::optional<int> traffic = qxFwCompareTraffic(*a, *b, sort_->orderColumn(), up)) return *traffic;
    switch (sort_->orderColumn()) {
    // The cast to unsigned would place a negative state after all others when ascending.
    case ControlColumn: return qxFwCompareNumbers(uint64_t(a->stateType()), uint64_t(b->stateType()), up);
    case ProtocolColumn: return qxFwCompareNumbers(uint64_t(a->protocl()), uint64_t(b->protocl()), up);
    default: return qxFwCompareTexts(a->address(), b->address(), up);
    }
}

void QxFWInfoViewController::refresh() {
    view();
    // A local copy is sorted, so the order inside the application's own row is left alone.
    QList<QxFWInfoItemRef> lines = infoItem_ ? infoItem_->infoItems() : QList<QxFWInfoItemRef>();
    int counts[3] = {0, 0, 0};
    for (const QxFWInfoItemRef& line : lines) {
        const int64_t state = line->stateType();
        // The state is the index into counts, and the check keeps other values from writing
        // outside the array. Such lines are still listed, just not counted.
        if (state >= 0 && state <= 2) ++counts[state];
    }
    nameField_->setText(infoItem_ ? infoItem_->name() : QString());
    totalUpField_->setText(stringFromFileSize(infoItem_ ? infoItem_->upFlow() : 0));
    totalDownField_->setText(stringFromFileSize(infoItem_ ? infoItem_->downFlow() : 0));
    totalActiveField_->setText(qxFwCount("Security-firewall-4", counts[0]));
    totalInactiveField_->setText(qxFwCount("Security-firewall-5", counts[1]));
    totalDisableField_->setText(qxFwCount("Security-firewall-6", counts[2]));
    // Stable, so lines that compare equal keep the order they came in and do not swap places
    // between refreshes.
    std::stable_sort(lines.begin(), lines.end(), [this](const auto& a, const auto& b) { return compare(a, b) < 0; });

    QxFWInfoItemRef selected;
    const QModelIndexList rows = listView_->selectionModel()->selectedRows();
    // Read before itemArray_ is replaced, because the row number refers to the old order. The item
    // itself is kept, since its row may change with the sort.
    if (!rows.isEmpty()) selected = itemArray_.value(rows.first().row());
    itemArray_ = lines;
    model_->reload();
    if (!selected) return;
    for (int i = 0; i < itemArray_.size(); ++i) {
        const QxFWInfoItem& line = *itemArray_.at(i);
        // Compared by value, as the fresh row may bring new objects for the same connection. If
        // several lines match, the first one is selected.
        if (line.address() == selected->address() && line.protocl() == selected->protocl() &&
            line.port() == selected->port()) {
            qxFwSelectRow(listView_, i);
            break;
        }
    }
}

void QxFWInfoViewController::closeClick(QObject*) {
    if (delegate_) delegate_->infoViewControllerDidEnd(this);
}

void QxFWInfoViewController::controlClick(int row) {
    // Covers -1 as well as a row beyond the current lines.
    if (row < 0 || row >= itemArray_.size()) return;
    if (delegate_) delegate_->infoViewController(this, itemArray_.at(row));
}

void QxFWInfoViewController::outlineViewDidClickTableColumn(int column) {
    if (column < 0 || column >= ColumnCount) return;
    // The sort state must change first, because refresh() sorts by it through compare().
    sort_->click(column);
    refresh();
}
