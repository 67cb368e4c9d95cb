#pragma once
// QxOptiOutlineView: the list of the optimizer pages. Space previews what its
// delegate names (quickLookPathArray) in the process's preview panel, or
// closes the panel when it is open; the selection is painted with the
// "hightlight" image, and only after a click that was not on a button cell
// (a switch or a link), so clicking a switch leaves the row unpainted. The
// outline column (column 0, shown last) carries no branch marks: a row
// expands and collapses when its link, drawn right-aligned in that column, is
// clicked (frameOfOutlineCellAtRow). A button cell of an enabled row (a
// switch) sends its action when the mouse goes up over the cell it went down in.
//
//   auto* list = new QxOptiOutlineView(page);
//   list->setModel(model);
//   list->setItemDelegateForColumn(...);       // cell delegates first
//   list->setOptiOutlineViewDelegate(page);
//   list->awakeFromNib();

#include <QAbstractItemModel>
#include <QImage>
#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <memory>
#include <vector>

#include "QxUICommon/QxCell/QxQuicklookCell.h"
#include "platform/ui/cells.h"
#include "platform/ui/preview_panel.h"

// A file offered to the preview panel by the optimizer pages.
// The tree model of an optimizer list: rows that own their children and know
// their parent and place (`children`, `parent`, `row`), `Columns` columns; the
// page's model adds what its rows show.
template <typename Row, int Columns>
class QxOptiRowModel : public QAbstractItemModel {
public:
    explicit QxOptiRowModel(QObject* parent) : QAbstractItemModel(parent) {}

    void setRows(std::vector<std::unique_ptr<Row>> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<std::unique_ptr<Row>>& rows() const { return rows_; }
    static Row* rowOf(const QModelIndex& index) { return static_cast<Row*>(index.internalPointer()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        const auto& list = parent.isValid() ? rowOf(parent)->children : rows_;
        if (row < 0 || row >= int(list.size()) || column < 0 || column >= Columns) return {};
        return createIndex(row, column, list[std::size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return {};
        Row* up = rowOf(child)->parent;
        return up ? createIndex(up->row, 0, up) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid()) return int(rows_.size());
        return parent.column() == 0 ? int(rowOf(parent)->children.size()) : 0;
    }
    int columnCount(const QModelIndex& = {}) const override { return Columns; }
    // A click in a cell changes nothing here: the page acts on it.
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }

private:
    std::vector<std::unique_ptr<Row>> rows_;
};

class QxOptiQuicklookCell : public QxQuicklookCell {
public:
    using QxQuicklookCell::QxQuicklookCell;
};

class QxOptiOutlineViewDelegate {
public:
    virtual ~QxOptiOutlineViewDelegate() = default;
    // The items to preview (empty: the panel shows nothing).
    virtual QList<QxOptiQuicklookCell> quickLookPathArray() = 0;
    // outlineView:heightOfRowByItem: the row's height; 0 leaves the view's own.
    virtual qreal heightOfRowByItem(const QModelIndex& index) {
        (void)index;
        return 0;
    }
};

// Draws a column's rows with copies of its prototype cell, each row as tall
// as the model's size hint says; a cap row's cell draws over the whole row.
class QxOptiCellDelegate : public vb::cells::CellDelegate {
    Q_OBJECT
public:
    using CellDelegate::CellDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class QxOptiOutlineView : public QTreeView, private vb::ui::PreviewPanelDataSource {
    Q_OBJECT
public:
    explicit QxOptiOutlineView(QWidget* parent = nullptr);
    ~QxOptiOutlineView() override;

    // Loads the highlight image and starts watching the clicks.
    void awakeFromNib();

    QxOptiOutlineViewDelegate* optiOutlineViewDelegate() const { return delegate_; }
    void setOptiOutlineViewDelegate(QxOptiOutlineViewDelegate* delegate) { delegate_ = delegate; }

    // The row of the latest click (invalid after a click on no row).
    QModelIndex clickedRow() const { return clicked_; }

    // Space: the delegate's items into the panel, or the panel out.
    void showQuickLookPreview();
    const QList<QxOptiQuicklookCell>& quicklookArray() const { return quicklookArray_; }

    bool needDrawHighlight() const { return needDrawHighlight_; }
    QImage highlightImage() const { return highlightImage_; }
    // checHighlightStat: no highlight after a click on a button cell.
    void checHighlightStat(QPoint viewportPoint);

    // Where a row's link sits and takes the click (viewport coordinates).
    QRectF frameOfOutlineCellAtRow(const QModelIndex& index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
    // PreviewPanelDataSource
    int numberOfPreviewItemsInPreviewPanel(vb::ui::PreviewPanel* panel) override;
    const vb::ui::PreviewItem* previewItemAtIndex(vb::ui::PreviewPanel* panel, int index) override;

    // The cell drawn at `index` (null outside the cell columns).
    std::unique_ptr<vb::cells::Cell> cellAt(const QModelIndex& index) const;

    QxOptiOutlineViewDelegate* delegate_ = nullptr;
    QPersistentModelIndex pressedButton_;
    QList<QxOptiQuicklookCell> quicklookArray_;
    bool needDrawHighlight_ = false;
    QImage highlightImage_;
    QPersistentModelIndex clicked_;
    bool watching_ = false;
};
