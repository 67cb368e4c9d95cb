/*
 * Turns a drop or a click into a list of paths for the delegate. A drag that enters starts the
 * anchor's bobbing; leaving or dropping stops it and puts the anchor back at anchorOrigin_, which
 * placeAnchor works out again on a resize. Releasing the mouse inside the inset area opens a
 * panel, and panel_ keeps a second one from opening meanwhile. Once paths are handed over the
 * anchor stays hidden until setHidden(false) or a new drag shows it.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanDragView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "platform/bundles/resources.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/window.h"

QxTrojanDragView::QxTrojanDragView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    // The anchor takes no clicks or drops of its own: they reach the drop view.
    anchor_ = new QxTouchImageView(QRectF(), nullptr);
    anchor_->setAcceptDrops(false);
    anchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    awakeFromNib();
}

QxTrojanDragView::~QxTrojanDragView() {
    // The animation moves anchor_, so it is stopped before the anchor goes with the view.
    if (bob_) bob_->stopAnimation();
}

void QxTrojanDragView::awakeFromNib() {
    const QImage image = vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QStringLiteral("customAnchor"), 2.0);
    anchor_->setImage(image);
    anchor_->setFrame(QRectF(QPointF(), vb::ui::imagePointSize(image)));
    addSubview(anchor_);
    placeAnchor();
    setAcceptDrops(true);
    updateTrackingAreas();
}

void QxTrojanDragView::placeAnchor() {
    // An anchor of 48 by 48 in a view of 540 by 212 rests at (246, 77): 492 / 2 across and 164 / 2
    // - 5 down.
    const QSizeF s = anchor_->frame().size();
    // Five points above the middle (the view is flipped: y grows downwards).
    anchorOrigin_ = QPointF((bounds().width() - s.width()) / 2, (bounds().height() - s.height()) / 2 - 5);
    // During the bobbing just the resting place is updated; stopAnimationAnchor moves the anchor
    // there afterwards.
    if (!isAnimatingAnchor()) anchor_->setFrameOrigin(anchorOrigin_);
}

void QxTrojanDragView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    if (anchor_) placeAnchor();
}

void QxTrojanDragView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(156, 192, 234), 1.5, Qt::DashLine);
    pen.setDashPattern({6, 4});
    painter.setPen(pen);
    painter.setBrush(QColor(248, 251, 255));
    painter.drawRoundedRect(qtRect(bounds()).adjusted(1, 1, -1, -1), 10, 10);
    painter.restore();
}

void QxTrojanDragView::updateTrackingAreas() {
    removeAllTrackingAreas();
    addTrackingArea(
        bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways | vb::ui::TrackingInVisibleRect,
        this);
}

void QxTrojanDragView::mouseEntered(const vb::ui::Event&) { setCursor(Qt::PointingHandCursor); }

void QxTrojanDragView::mouseExited(const vb::ui::Event&) { setCursor(Qt::ArrowCursor); }

void QxTrojanDragView::mouseDown(vb::ui::Event& event) { event.accept(); }

void QxTrojanDragView::mouseUp(vb::ui::Event& event) {
    event.accept();
    const QPointF at = convertPointFromWindow(event.locationInWindow());
    // In a view of 540 by 212 a click counts from x 30 to 510 and from y 15 to 197.
    const QRectF live = bounds().adjusted(30, 15, -30, -15);
    if (!live.contains(at) || panel_) return;
    vb::ui::OpenPanel* panel = vb::ui::OpenPanel::openPanel();
    panel->setPrompt(qxSecText("Security-50-12"));
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(true);
    panel->setAllowsMultipleSelection(false);
    panel->setCanCreateDirectories(false);
    panel_ = panel;
    // The sheet may still be open when this view is destroyed, so the callback holds a guarded
    // pointer and leaves if it has become null.
    QPointer<QxTrojanDragView> self(this);
    panel->beginSheetModalForWindow(qobject_cast<vb::ui::Window*>(window()), [self, panel](int result) {
        if (!self) return;
        // Cleared before the result is looked at, so a cancelled panel too lets the next click
        // open a new one.
        self->panel_ = nullptr;
        if (result != vb::ui::ModalResponseOK) return;
        const QStringList paths = panel->paths();
        if (paths.isEmpty()) return;
        self->anchor_->hide();
        if (self->delegate_) self->delegate_->fileDragEnd(paths.mid(0, 1));
    });
}

void QxTrojanDragView::startAnimationAnchor() {
    anchor_->show();
    // A drag that enters again leaves a running animation alone, so the anchor does not jump back
    // to the start of its path.
    if (isAnimatingAnchor()) return;
    const QPointF o = anchorOrigin_;
    bob_ = vb::ui::shuttle(anchor_, QPointF(o.x(), o.y() - 5), QPointF(o.x(), o.y() + 5), 1.0);
}

void QxTrojanDragView::stopAnimationAnchor() {
    if (bob_) {
        bob_->stopAnimation();
        bob_.reset();
    }
    // The animation can stop anywhere between 5 points above and 5 points below the resting place,
    // so the anchor is set back explicitly, also when nothing was running.
    anchor_->setFrameOrigin(anchorOrigin_);
}

bool QxTrojanDragView::isAnimatingAnchor() const { return bob_ && bob_->isAnimating(); }

void QxTrojanDragView::setHidden(bool hidden) {
    setVisible(!hidden);
    anchor_->setVisible(!hidden);
}

void QxTrojanDragView::dragEnterEvent(QDragEnterEvent* event) {
    startAnimationAnchor();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QxTrojanDragView::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QxTrojanDragView::dragLeaveEvent(QDragLeaveEvent* event) {
    stopAnimationAnchor();
    event->accept();
}

void QxTrojanDragView::dropEvent(QDropEvent* event) {
    stopAnimationAnchor();
    const QStringList paths = vb::ui::macPathsFromDrop(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    anchor_->hide();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (delegate_) delegate_->fileDragEnd(paths);
}
