#pragma once
// The pointing hand over the clickable cells of a list: over the image of a
// plain check-box cell (a vb::cells::ButtonCell itself, not a kind derived
// from it), over the pill of a chosen-count cell, and over the list's own
// check box of a checkable item; elsewhere in the list the usual arrow. Every list of the cleaner and security pages
// installs it once it has its cell delegates; a list with a cursor rule of its own does not.
//
//   QxOutlineCursor::install(treeView);

#include <QObject>
#include <QPoint>

class QAbstractItemView;

class QxOutlineCursor : public QObject {
    Q_OBJECT
public:
    // Follows the pointer over the list's viewport for the list's life.
    static QxOutlineCursor* install(QAbstractItemView* view);
    // Whether the pointer at `point` (the viewport's coordinates) gets the hand.
    static bool wantsHand(const QAbstractItemView* view, QPoint point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QxOutlineCursor(QAbstractItemView* view);
    void update(QPoint point);
    QAbstractItemView* view_;
    bool hand_ = false;
};
