/*
 * Keeps one button beside the selected row of a tree view. A selection change, or the handing over
 * of a button, runs checkSelectedProcess(), which works out place, tag, enabled state and tooltip
 * afresh from the current selection. The button is held by a QPointer, so one deleted elsewhere
 * reads as null and the method returns early.
 */
#include "QxStat/QxStatMoveOutlineView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <algorithm>

#include "platform/bundles/resources.h"
#include "platform/system/process.h"
#include "platform/ui/cells.h"
#include "platform/ui/geometry.h"

QxStatMoveOutlineView::QxStatMoveOutlineView(QWidget* parent)
    : QTreeView(parent), ownPid_(QCoreApplication::applicationPid()) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void QxStatMoveOutlineView::setKillButton(vb::cells::Button* button) {
    killButton_ = button;
    if (!button) return;
    // Row rectangles are in viewport coordinates, so the button must be the viewport's child for
    // its geometry to match them.
    button->setParent(viewport());
    checkSelectedProcess();
}

void QxStatMoveOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    outlineViewSelectionDidChange();
}

void QxStatMoveOutlineView::checkSelectedProcess() {
    if (!killButton_) return;
    // A view without a model has no selection model, which counts as nothing selected.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) {
        killButton_->setTag(-1);
        killButton_->hide();
        return;
    }
    const QModelIndex index = rows.last();
    // The row's rectangle spans the list's whole width, in the viewport's coordinates.
    const QRect cell = visualRect(index);
    // With a viewport 300 wide, columns of 250 and a button 16 wide, the width is 300 and the
    // button's x is 300 - 16 - 5 = 279.
    const double width = std::max(viewport()->width(), header()->length());
    const QRectF row(-horizontalOffset(), cell.y(), width, cell.height());
    const QSizeF b = killButton_->bounds().size();
    const QPointF origin(row.width() - b.width() - 5, row.y() + (row.height() - b.height()) / 2);
    killButton_->setGeometry(vb::ui::pixelRect(QRectF(origin, b)));
    int number = 0;
    // index.row() would count within the parent item only; walking up with indexAbove() also
    // counts expanded children, and the top row gets 0.
    for (QModelIndex i = indexAbove(index.siblingAtColumn(0)); i.isValid(); i = indexAbove(i)) ++number;
    killButton_->setTag(number);
    killButton_->show();
    // The selected row's process (the button may stand taller than a row).
    const QVariant pid = index.siblingAtColumn(0).data(PidRole);
    const bool otherUser = pid.isValid() && !mayEnd(pid.toLongLong());
    killButton_->setEnabled(!(pid.isValid() && pid.toLongLong() == ownPid_) && !otherUser);
    killButton_->setToolTip(otherUser ? QXLOCALESTRING(QStringLiteral("Stats-2-18")) : QString());
}

bool QxStatMoveOutlineView::mayEnd(qint64 pid) {
    // Only the refusal for another user's process answers false; any other result answers true.
    return vb::process::mayEnd(pid_t(pid)) != vb::process::EndRefusal::OtherUser;
}
