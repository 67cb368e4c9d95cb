/*
 * Shows a floating label with the full name for rows whose name is too wide. On a mouse move
 * mouseMovedTo finds the row, tipFrame decides whether a tip is needed and where, and the answer
 * is converted from Mac to Qt screen coordinates. The tip is a window of its own, so it does not
 * vanish with the list: leaving, deactivation and viewWillHidden each hide it.
 */
#include "QxNetOutlineView.h"

#include "platform/ui/geometry.h"
#include "platform/ui/screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr qreal kLongestName = 120;
}

QxNetOutlineView::QxNetOutlineView(QWidget* parent) : QTreeView(parent) {
    setMouseTracking(true);
    tipsWindow_ = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    tipsWindow_->setWindowOpacity(0.9);
    tipsWindow_->setStyleSheet(QStringLiteral("background: rgb(255, 255, 225); color: rgb(40, 40, 40);"));
    auto* layout = new QHBoxLayout(tipsWindow_);
    layout->setContentsMargins(5, 0, 5, 0);
    processText_ = new QLabel(tipsWindow_);
    layout->addWidget(processText_);
    // Gone with the list's focus.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, so that window() is asked after the constructing code has had a chance to
            // place the list; in the constructor it could still be another widget.
            if (window()) window()->installEventFilter(this);
        },
        Qt::QueuedConnection);
}

// The tip window has no parent that would delete it; its label goes with it.
QxNetOutlineView::~QxNetOutlineView() { delete tipsWindow_; }

qreal QxNetOutlineView::nameWidth(const QString& name) const { return fontMetrics().horizontalAdvance(name); }

QRectF QxNetOutlineView::tipFrame(const QString& name, const QRectF& windowFrame, qreal rowY) const {
    const qreal width = nameWidth(name);
    if (width <= kLongestName) return {};
    // Mac y grows upward, so the row's offset is taken from the list's height. For a window at
    // (100, 200), a list 134 high and a row at 26, y is 200 + 108 - 20 - 25 = 263 and x is 150.
    QRectF tip(windowFrame.x() + 50, windowFrame.y() + (height() - rowY) - kTipHeight - 25, width + 10, kTipHeight);
    const qreal visibleWidth = vb::ui::screen::visibleFrame().width();
    // On a screen 1440 wide, a tip 200 wide at x 1300 would end at 1500 and moves to 1230.
    if (tip.x() + tip.width() > visibleWidth) tip.moveLeft(visibleWidth - tip.width() - 10);
    return tip;
}

void QxNetOutlineView::mouseMovedTo(QPoint viewportPoint) {
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid()) return tipsWindow_->hide();
    const QString name = index.data().toString();
    const QRect row = visualRect(index);
    const QRectF windowFrame = vb::ui::macScreenRectFromQt(QRectF(window()->frameGeometry()));
    const qreal rowY = viewport()->mapTo(this, row.topLeft()).y();
    const QRectF tip = tipFrame(name, windowFrame, rowY);
    if (tip.isNull()) return tipsWindow_->hide();
    tipsWindow_->setGeometry(vb::ui::qtScreenRectFromMac(tip).toRect());
    processText_->setText(name);
    tipsWindow_->show();
    tipsWindow_->raise();
}

QString QxNetOutlineView::tipText() const { return processText_->text(); }

void QxNetOutlineView::viewWillHidden() { tipsWindow_->hide(); }

void QxNetOutlineView::mouseMoveEvent(QMouseEvent* event) {
    mouseMovedTo(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void QxNetOutlineView::leaveEvent(QEvent* event) {
    tipsWindow_->hide();
    QTreeView::leaveEvent(event);
}

bool QxNetOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowDeactivate) tipsWindow_->hide();
    return QTreeView::eventFilter(watched, event);
}
