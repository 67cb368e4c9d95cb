/*
 * Builds and runs a list page whose rows, columns and buttons come from virtual methods of a
 * derived controller. The first call of view() runs loadView, which makes the count line, list,
 * model and close button; the accessors and reloadList go through view() so that these exist. A
 * press stores the row in clickedRow_, realInFinder reads it after a double click, and reloadList
 * drops it. Closing detaches the view and then tells the delegate.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanListController.h"

#include <QHeaderView>
#include <QLabel>

#include "QxCell/QxOutlineCursor.h"
#include "QxUICommon/QxCell/QxImageTextCell.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxCenterTextCell.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "platform/ui/look.h"
#include "platform/workspace/workspace.h"

namespace {
constexpr qreal kRowHeight = 24;
}

QxTrojanListController::QxTrojanListController(QObject* parent) : QObject(parent) {}

QxTrojanListController::~QxTrojanListController() {
    // A view that lies in no page has no parent to delete it, so it is deleted here. If a page
    // already destroyed it, the QPointer is null.
    if (view_ && !view_->parent()) delete view_.data();
}

vb::ui::View* QxTrojanListController::view() {
    if (!view_) loadView();
    return view_;
}

QxTrojanOutlineView* QxTrojanListController::outlineView() {
    view();
    return list_;
}

vb::cells::Button* QxTrojanListController::completeButton() {
    view();
    return complete_;
}

QString QxTrojanListController::countText() const { return count_ ? count_->text() : QString(); }

void QxTrojanListController::loadView() {
    view_ = new QxSecuirtyPageView(QRectF(0, 0, 600, 440));
    view_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    count_ = new QLabel(view_);
    count_->setGeometry(20, 12, 560, 24);
    count_->setFont(vb::ui::look::font(13));
    count_->setStyleSheet(QStringLiteral("color: #333333;"));

    list_ = new QxTrojanOutlineView(view_);
    list_->setGeometry(20, 44, 560, 334);
    list_->setStyleSheet(QStringLiteral("QTreeView { border: 1px solid #c8c8c8; }"));
    const QList<ColumnSpec> cols = columns();
    QStringList titles;
    for (const ColumnSpec& c : cols) titles << c.title;
    // The model keeps no rows: it asks this controller through lambdas that hold this, so the
    // controller has to be alive while the list is shown.
    model_ = new QxFlatListModel(
        titles, [this] { return rowCount(); },
        [this](int row, int column, int role) { return cellValue(row, column, role); }, list_);
    list_->setModel(model_);
    for (int i = 0; i < cols.size(); ++i) {
        list_->setColumnTitle(i, cols.at(i).title);
        list_->setColumnWidth(i, int(cols.at(i).width));
        std::unique_ptr<vb::cells::Cell> cell;
        if (cols.at(i).withIcon) {
            auto text = std::make_unique<QxImageTextCell>();
            text->awakeFromNib();
            cell = std::move(text);
        } else {
            cell = std::make_unique<QxCenterTextCell>();
        }
        cell->setFont(vb::ui::look::font(12));
        auto* cells = new vb::cells::CellDelegate(std::move(cell), list_);
        cells->setRowHeight(kRowHeight);
        list_->setItemDelegateForColumn(i, cells);
    }
    addHoverButtons(list_);
    list_->awakeFromNib();
    QxOutlineCursor::install(list_);
    connect(list_, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) { clickedRow_ = index.row(); });
    // The press that came first has already stored the row, so the index handed over here is not
    // needed.
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { realInFinder(list_); });
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { outlineViewDidClickTableColumn(column); });

    complete_ = new vb::cells::Button(QRectF(250, 392, 100, 30), view_);
    complete_->setGeometry(250, 392, 100, 30);
    complete_->setBordered(false);
    complete_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    complete_->setImage(qxButtonFace(QSizeF(100, 30), qxSecText("Security-list-done")));
    complete_->setTitle(QString());
    complete_->setAction([this](QObject* sender) { operaComplete(sender); });

    // At 600 by 440 this gives the sizes set above: the list is 440 - 106 = 334 high and ends at
    // 378, and the button stands at (250, 392).
    static_cast<QxSecuirtyPageView*>(view_.data())->setLayout([this](QSizeF size) {
        const qreal w = size.width(), h = size.height();
        count_->setGeometry(vb::ui::pixelRect(QRectF(20, 12, w - 40, 24)));
        list_->setGeometry(vb::ui::pixelRect(QRectF(20, 44, w - 40, h - 106)));
        complete_->setFrameOrigin(QPointF((w - 100) / 2, h - 48));
    });
    awakeFromNib();
}

void QxTrojanListController::reloadList(const char* countKey) {
    view();
    model_->reload();
    list_->reloadData();
    // Rows may have moved or gone, so a remembered row could name another file. With -1,
    // realInFinder falls back on the current row of the selection.
    clickedRow_ = -1;
    count_->setText(qxFillFormat(qxSecText(countKey), QString::number(model_->rowCount())));
}

void QxTrojanListController::realInFinder(QObject*) {
    if (!list_) return;
    int row = clickedRow_;
    if (row < 0 && list_->selectionModel() && list_->selectionModel()->currentIndex().isValid())
        row = list_->selectionModel()->currentIndex().row();
    // The row is checked against the present count, since it was stored earlier.
    if (row < 0 || row >= rowCount()) return;
    const QString path = revealPath(row);
    if (!path.isEmpty()) vb::workspace::revealPath(path);
}

void QxTrojanListController::operaComplete(QObject*) {
    // The view is detached, not deleted, so view() hands out the same one next time. The delegate
    // is told afterwards, when the list no longer covers its content.
    if (view_) view_->removeFromSuperview();
    if (commonDelegate_) commonDelegate_->disApperaView();
}
