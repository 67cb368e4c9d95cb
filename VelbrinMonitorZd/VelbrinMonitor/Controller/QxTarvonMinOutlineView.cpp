/*
 * Keeps one shared kill button on the hovered row of a process tree. Mouse moves reach
 * mouseMovedTo, which places, tags and shows the button, then has checkSelectedProcess enable or
 * disable it from the pid in the model. Nothing happens until setKillButton has supplied a button.
 */
#include "QxTarvonMinOutlineView.h"

#include <unistd.h>
#include <QMouseEvent>

#include "platform/bundles/resources.h"
#include "platform/system/process.h"

QxTarvonMinOutlineView::QxTarvonMinOutlineView(QWidget* parent) : QTreeView(parent) {
    setMouseTracking(true);
    // An item view gets its mouse events through the viewport, so hover moves without a pressed
    // button need tracking there too.
    viewport()->setMouseTracking(true);
    setRootIsDecorated(false);
}

QxTarvonMinOutlineView::~QxTarvonMinOutlineView() = default;

void QxTarvonMinOutlineView::setKillButton(vb::cells::Button* button) {
    killButton_ = button;
    if (!button) return;
    button->setParent(viewport());
    button->setTag(-1);
    button->hide();
}

void QxTarvonMinOutlineView::mouseMovedTo(QPoint at) {
    if (!killButton_) return;
    const QModelIndex index = viewport()->rect().contains(at) ? indexAt(at) : QModelIndex();
    if (!index.isValid()) {
        killButton_->setTag(-1);
        killButton_->hide();
        return;
    }
    const QRect row = visualRect(index);
    const QSizeF b = killButton_->frame().size();
    killButton_->setGeometry(
        vb::ui::pixelRect(QRectF(3.0, row.y() + (row.height() - b.height()) * 0.5, b.width(), b.height())));
    int number = 0;
    // Counts the visible rows above, expanded children included, so the third visible row gets tag
    // 2.
    for (QModelIndex i = indexAbove(index.siblingAtColumn(0)); i.isValid(); i = indexAbove(i)) ++number;
    killButton_->setTag(number);
    killButton_->show();
    checkSelectedProcess();
}

void QxTarvonMinOutlineView::checkSelectedProcess() {
    if (!killButton_) return;
    // The row is found from the button's own position, so the geometry must be set before this
    // runs.
    const QModelIndex index = indexAt(killButton_->geometry().topLeft());
    const QVariant pid = index.isValid() ? index.siblingAtColumn(0).data(PidRole) : QVariant();
    const bool otherUser =
        pid.isValid() && vb::process::mayEnd(pid_t(pid.toLongLong())) == vb::process::EndRefusal::OtherUser;
    killButton_->setEnabled(!(pid.isValid() && pid.toLongLong() == qint64(::getpid())) && !otherUser);
    killButton_->setToolTip(otherUser ? QXLOCALESTRING(QStringLiteral("min-process-other-user")) : QString());
}

void QxTarvonMinOutlineView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    mouseMovedTo(event->position().toPoint());
}
