#pragma once
// The pointing hand over the clickable cells of a list: over the image of a
// plain check-box cell (a vb::cells::ButtonCell itself, not a kind derived
// from it), over the area a QxHandAreaCell names (the chosen-count pill of
// the duplicate finder), and over the list's own check box of a checkable
// item; elsewhere in the list the usual arrow. Every list of the cleaner and
// security pages installs it once it has its cell delegates; a list with a
// cursor rule of its own does not.
//
//   QxOutlineCursor::install(treeView);

#include "qxuicommon_export.h"

#include <QObject>
#include <QPoint>
#include <QRectF>

class QAbstractItemView;

// A cell kind whose clickable part is not its image: the area within the
// cell's frame over which the pointer is a hand.
class QXUICOMMON_EXPORT QxHandAreaCell {
public:
    virtual ~QxHandAreaCell() = default;
    virtual QRectF handArea(const QRectF& frame) const = 0;
};

class QXUICOMMON_EXPORT QxOutlineCursor : public QObject {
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
