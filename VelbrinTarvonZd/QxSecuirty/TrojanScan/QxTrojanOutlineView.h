#pragma once
// QxTrojanOutlineView: the security pages' list. Up to two small hover buttons
// show on the row under the pointer, at x 2 and 20, centred on the row; each
// button's tag holds that row, -1 while it is hidden. What the buttons do is
// their owner's: the quarantine list restores and deletes with them, the trust
// list takes a file off with the first. After every reload both buttons hide
// until the pointer moves again, so no button stays on a row that is gone.
//
//   auto* list = new QxTrojanOutlineView(page);
//   list->setModel(model);
//   list->setMoveButton(restore);        // a vb::cells::Button made by the page
//   list->awakeFromNib();
//
// The column headers are header cells with a sort indicator
// ("NSAscendingSortIndicator", "NSDescendingSortIndicator" or none).

#include <QPointer>
#include <QTreeView>

#include "platform/ui/cells.h"

class QxTrojanOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QxTrojanOutlineView(QWidget* parent = nullptr);
    ~QxTrojanOutlineView() override;

    // The hover buttons; each moves into the list and hides (tag -1).
    vb::cells::Button* moveButton() const { return moveButton_; }
    void setMoveButton(vb::cells::Button* button);
    vb::cells::Button* moveButton2() const { return moveButton2_; }
    void setMoveButton2(vb::cells::Button* button);

    // Columns share the width; both buttons hide; the pointer is followed
    // when there is a first button.
    void awakeFromNib();
    // Follows the pointer over the whole list (mouse-moved, always active).
    void addTrackingArea();
    // Places the buttons at the row under `point` (the list's viewport
    // coordinates), or hides them (tag -1) when no row is there.
    void mouseMoved(QPointF point);
    // Lays the rows out again from the model; both buttons hide (tag -1).
    void reloadData();

    vb::cells::CellHeaderView* cellHeader() const;
    // The header cell of a column, with the model's title.
    void setColumnTitle(int column, const QString& title, int alignment = vb::cells::TextAlignmentLeft);
    // The indicator a column shows ("" for none).
    void setSortIndicator(int column, const QString& name);
    QString sortIndicator(int column) const;
    void clearSortIndicators();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void hideButtons();
    void adopt(vb::cells::Button* button);

    QPointer<vb::cells::Button> moveButton_, moveButton2_;
    bool tracking_ = false;
    QMap<int, QString> indicators_;
};
