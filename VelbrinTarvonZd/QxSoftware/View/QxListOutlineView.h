#pragma once
// The software centre's lists.
//
// QxListOutlineView: the list of the installed-software, updates and discount
// pages. A selected row is drawn with `bgImageHight` behind it (no standard
// highlight); the pointing hand shows over a row's clickable parts (the icon
// of a name cell, its title too unless `localAppStat`, the image of a plain
// button cell, the buttons of an update state cell); a click on a name cell's
// icon (or title, unless `localAppStat`) reaches the mouse delegate's
// mouseDownOfView(). With `hasMouseDownAction` NO the list ignores clicks and
// offers no cursor areas.
//
//   auto* list = new QxListOutlineView(page);
//   list->setModel(model);
//   list->setColumnCell(0, std::make_unique<QxDisplayImageTextCell>())
//       ->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& i) { ... });
//   list->setMouseDelegate(page);
//   list->reloadData();
//
// QxHandListOutView: the downloads list; the hand over the buttons of its
// QxDownloadOperateCells.
//
// The cursor areas are those of the visible rows. Each row's areas are kept
// once its cells were prepared for them, until the row is drawn again, its
// data changes, the rows or columns change or the list reloads; a scroll
// keeps them (they move with their rows). The cursor under the pointer comes
// from the areas of the row under it.

#include <QHash>
#include <QImage>
#include <QList>
#include <QTreeView>
#include <memory>

#include "platform/ui/cells.h"

class QxListOutlineVieDelegate {
public:
    virtual ~QxListOutlineVieDelegate() = default;
    // The icon (or title) of the name cell of `row` was clicked.
    virtual void mouseDownOfView(qint64 row) = 0;
};

// What both lists share: cells per column and cursor areas.
class QxCellOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QxCellOutlineView(QWidget* parent = nullptr);
    ~QxCellOutlineView() override;

    // Draws `column` with copies of `prototype`; answers its delegate.
    vb::cells::CellDelegate* setColumnCell(int column, std::unique_ptr<vb::cells::Cell> prototype);
    vb::cells::CellDelegate* cellDelegate(int column) const;
    // A copy of the column's cell dressed for the row, and its frame.
    std::unique_ptr<vb::cells::Cell> preparedCell(int column, int row) const;
    QRectF cellFrame(int column, int row) const;

    // Lays the rows out again, redraws, lets the kept cursor areas go.
    virtual void reloadData();
    void setModel(QAbstractItemModel* model) override;

    struct CursorArea {
        QRectF rect;  // the viewport's coordinates
        Qt::CursorShape shape;
    };
    // The visible rows' areas (a row's cells are prepared only when its areas
    // are not kept).
    QList<CursorArea> cursorAreas();
    // Builds the cursor areas of the visible rows and sets the cursor.
    void resetCursorRects();
    // The rows (top-level) that lie at least partly in the viewport.
    QList<int> visibleRows() const;

protected:
    void addCursorRect(const QRectF& rect, Qt::CursorShape shape);
    // Adds the areas of one cell; the list decides which parts are clickable.
    virtual void addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) = 0;
    virtual bool offersCursorAreas() const { return true; }
    // What decides the areas changed: every row's kept areas go.
    void forgetCursorAreas();
    // Applies the cursor of the area under `point`.
    void updateCursor(QPointF point);
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The list's own filter goes first on the viewport (before the cells').
    void putFilterFirst();

private:
    // Appends the areas of one row's cells, in the viewport's coordinates;
    // `origin`: the top left of the row's first cell.
    void appendRowAreas(int row, QPointF origin, QList<CursorArea>& out);
    // The rows lying in `rect` (the viewport's) let their kept areas go.
    void forgetRowsIn(const QRect& rect);
    void forgetRows(int first, int last);
    // The rows moved: the cursor under a pointer over the list is set again.
    void cursorAreasChanged();

    // Kept areas per row, relative to the top left of the row's first cell.
    QHash<int, QList<CursorArea>> rowAreas_;
    QList<CursorArea>* collecting_ = nullptr;  // where addCursorRect() puts an area
    QList<QMetaObject::Connection> modelConnections_;
};

class QxListOutlineView : public QxCellOutlineView {
    Q_OBJECT
public:
    explicit QxListOutlineView(QWidget* parent = nullptr);
    // localAppStat NO, hasMouseDownAction YES.
    void awakeFromNib();

    QImage bgImageHight() const { return bgImageHight_; }
    void setBgImageHight(const QImage& image);
    bool localAppStat() const { return localAppStat_; }
    void setLocalAppStat(bool on);
    bool hasMouseDownAction() const { return hasMouseDownAction_; }
    // Switching rebuilds the cursor areas.
    void setHasMouseDownAction(bool on);
    QxListOutlineVieDelegate* mouseDelegate() const { return mouseDelegate_; }
    void setMouseDelegate(QxListOutlineVieDelegate* delegate) { mouseDelegate_ = delegate; }

    // The selected row's background.
    void drawHighlightSelected(QPainter& painter, int row) const;

protected:
    void addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) override;
    bool offersCursorAreas() const override { return hasMouseDownAction_; }
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage bgImageHight_;
    bool localAppStat_ = false;
    bool hasMouseDownAction_ = true;
    QxListOutlineVieDelegate* mouseDelegate_ = nullptr;
};

class QxHandListOutView : public QxCellOutlineView {
    Q_OBJECT
public:
    explicit QxHandListOutView(QWidget* parent = nullptr);

protected:
    void addCursorRectsForCell(vb::cells::Cell& cell, const QRectF& frame) override;
};
