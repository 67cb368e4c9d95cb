/*
 * Draws the scan area: a centred background, an arrow shown while no folder is listed, and one
 * layer that serves both as the turning spinner and as the picture of a finished search. The drag
 * view lies over all of it and holds the folder list; its drag and drop calls come back here, move
 * arrow and spinner, and are passed to the delegate. A search runs from startScanAnimation through
 * setProgress to stopScanAnimation, and setState then puts up the outcome. The background is kept
 * for the process behind a lock, so a worker thread can draw it before the first painting.
 */
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateView.h"

#include <QMutex>
#include <QPainter>

#include <cmath>

#include "outside/QxUtility/QxAnimationUtility.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/drawing.h"

namespace {

// Premultiplied once here: drawn scaled or turned (the spinner, 60 times a
// second during a search), a picture of another format is converted at
// every drawing.
QImage image(const QString& name) {
    const QImage loaded = vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0);
    if (loaded.isNull() || loaded.format() == QImage::Format_ARGB32_Premultiplied) return loaded;
    QImage converted = loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    converted.setDevicePixelRatio(loaded.devicePixelRatio());
    return converted;
}

// Adding and removing the rotation must use the same key, or a stop would leave the turn running.
const char* const kTurn = "rotate";

// The background ("dv_bg") scaled to its size at `ratio` device pixels per
// point, drawn with these hints into a picture of the device's pixels.
QImage drawBackground(qreal ratio, QPainter::RenderHints hints) {
    const QImage background = image(QStringLiteral("dv_bg"));
    if (background.isNull()) return {};
    const QSizeF size = vb::ui::imagePointSize(background);
    // The picture is sized in pixels but painted in points: 300 x 200 points at ratio 2 make 600 x
    // 400 pixels, and the painter still works in 300 x 200.
    QImage drawn((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHints(hints);
    vb::ui::drawImage(p, background, QRectF(QPointF(0, 0), size));
    return drawn;
}

// The background drawn for the last ratio and hints asked for, kept for the
// process: a page draws it ahead on a thread of its own, so that the area's
// first drawing copies it (the picture's fresh memory first written there).
QImage keptBackground(qreal ratio, QPainter::RenderHints hints) {
    static QMutex lock;
    static qreal keptRatio = 0;
    static QPainter::RenderHints keptHints;
    static QImage kept;
    {
        QMutexLocker locked(&lock);
        if (keptRatio == ratio && keptHints == hints && !kept.isNull()) return kept;
    }
    // Drawn with the lock released, so a slow drawing holds up no other caller. Two threads may
    // then draw the same background; the later one is kept. A null result is never served from the
    // store, so the next call tries again.
    QImage drawn = drawBackground(ratio, hints);
    QMutexLocker locked(&lock);
    keptRatio = ratio;
    keptHints = hints;
    kept = drawn;
    return drawn;
}

// The hints a view's drawing runs with (View::paintEvent's).
QPainter::RenderHints viewHints() {
    // A throwaway painter is asked, because its default hints count too: keptBackground compares
    // the whole set with what drawRect passes.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&pixel);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    return p.renderHints();
}

}  // namespace

// Centred at its own size and never scaled: a picture 140 points wide in a view of 100 starts at
// -20.
void QxImageView::drawRect(QPainter& painter, const QRectF&) {
    if (image_.isNull()) return;
    const QSizeF size = vb::ui::imagePointSize(image_);
    const QRectF b = bounds();
    vb::ui::drawImage(
        painter, image_,
        QRectF((b.width() - size.width()) / 2, (b.height() - size.height()) / 2, size.width(), size.height()));
}

void QxDuplicateView::preparePictures(QSizeF areaSize, qreal ratio) {
    for (const char* name : {"dv_bg", "dv_rotate1", "dv_rotate2", "dv_arrow", "dv_scan_found", "dv_scan_none"})
        image(QLatin1String(name));
    keptBackground(ratio, viewHints());
    QxDragView::preparePictures(areaSize, ratio);
}

QxDuplicateView::QxDuplicateView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    background_ = image(QStringLiteral("dv_bg"));
    const QRectF b = bounds();
    // The spinner, centred, turning about its centre.
    const QImage rotate = image(QStringLiteral("dv_rotate1"));
    QSizeF spinSize = vb::ui::imagePointSize(rotate);
    // A missing picture still gives the layer a frame that is not empty.
    if (spinSize.isEmpty()) spinSize = QSizeF(1, 1);
    rotateView_ = new QxLayerView(
        QRectF(QPointF((b.width() - spinSize.width()) / 2, (b.height() - spinSize.height()) / 2), spinSize), this);
    auto spin = std::make_unique<vb::ui::Layer>();
    spin->setFrame(QRectF(QPointF(0, 0), spinSize), false);
    spinner_ = rotateView_->layer()->addSublayer(std::move(spin));
    showSpinnerImage(QStringLiteral("dv_rotate1"));
    rotateView_->setHidden(true);
    // The block runs in a later turn of the main queue, when the view may be gone; the weak
    // pointer tells it so before spinner_ is touched.
    std::weak_ptr<int> alive = alive_;
    vb::dispatch::asyncMain([this, alive] {
        if (alive.lock()) QxAnimationUtility::setAnchorPoint(QPointF(0.5, 0.5), spinner_);
    });

    const QImage arrow = image(QStringLiteral("dv_arrow"));
    const QSizeF arrowSize = vb::ui::imagePointSize(arrow);
    arrowView_ = new QxImageView(
        QRectF(QPointF((b.width() - arrowSize.width()) / 2, (b.height() - arrowSize.height()) / 2), arrowSize), this);
    arrowView_->setImage(arrow);
    arrowShown_ = true;

    // Made last and as large as the view, so it is stacked above spinner and arrow.
    dragView_ = new QxDragView(b, this);
    dragView_->setDelegate(this);
}

// The drag view is a child widget and outlives this part of the object, so it must not call back
// into it.
QxDuplicateView::~QxDuplicateView() { dragView_->setDelegate(nullptr); }

void QxDuplicateView::drawRect(QPainter& painter, const QRectF&) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (background_.isNull()) return;
    const QSizeF size = vb::ui::imagePointSize(background_);
    const QRectF b = bounds();
    const QRectF target((b.width() - size.width()) / 2, (b.height() - size.height()) / 2, size.width(), size.height());
    // On whole device pixels and unturned, the scaled background drawn once
    // into a picture of the device's pixels lands pixel for pixel as drawing
    // it here would: that picture is copied from then on.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPointF at = painter.deviceTransform().map(target.topLeft());
    const QSizeF pixels = size * ratio;
    // For example, at ratio 1 a picture 301 points wide in a view of 400 starts at 49.5, which is
    // no whole pixel, so it is scaled afresh at each drawing.
    const bool whole =
        painter.deviceTransform().type() <= QTransform::TxTranslate && at == at.toPoint() && pixels == pixels.toSize();
    if (!whole) return vb::ui::drawImage(painter, background_, target);
    // An unset picture has size 0 x 0, so the first drawing fetches it too; later only a new size
    // or ratio does.
    if (drawnBackground_.size() != pixels.toSize() || drawnBackground_.devicePixelRatio() != ratio)
        drawnBackground_ = keptBackground(ratio, painter.renderHints());
    painter.drawImage(target.topLeft(), drawnBackground_);
}

void QxDuplicateView::showArrow(bool shown) {
    arrowShown_ = shown;
    arrowView_->setHidden(!shown);
}

void QxDuplicateView::showSpinnerImage(const QString& name) {
    spinnerImage_ = name;
    spinner_->setContents(image(name));
}

void QxDuplicateView::turn() {
    vb::ui::BasicAnimation rotation;
    rotation.keyPath = QLatin1String(vb::ui::Layer::kRotationZ);
    rotation.fromValue = 0;
    // A full turn ends at the angle it began with, so successive turns join without a jump.
    rotation.toValue = -2 * M_PI;
    rotation.duration = kTurnSeconds;
    std::weak_ptr<int> alive = alive_;
    rotation.didStop = [this, alive](bool finished) {
        // Round and round until stopped: the next turn starts on the main queue.
        if (!finished) return;
        vb::dispatch::asyncMain([this, alive] {
            // turning_ is read again here because a stop can come between the end of a turn and
            // this block.
            if (alive.lock() && turning_) turn();
        });
    };
    spinner_->addAnimation(rotation, QLatin1String(kTurn));
}

void QxDuplicateView::rotateAnimation() {
    rotateView_->setHidden(false);
    turning_ = true;
    turn();
}

void QxDuplicateView::rotateAnimationStop() {
    // Cleared before the animation is removed, so that no turn already queued starts another.
    turning_ = false;
    spinner_->removeAnimationForKey(QLatin1String(kTurn));
    rotateView_->setHidden(true);
}

// States 1 and 2 show the outcome in the spinner's layer and lock the folder list. Call this after
// stopScanAnimation, which would hide that picture and unlock the list. Other values are only
// stored.
void QxDuplicateView::setState(int state) {
    state_ = state;
    switch (state) {
    case 0:
        rotateView_->setHidden(true);
        dragView_->setCanDrag(true);
        dragView_->removeAllClick();
        break;
    case 1:
    case 2:
        rotateAnimationStop();
        showSpinnerImage(QLatin1String(state == 1 ? "dv_scan_found" : "dv_scan_none"));
        // Has to follow rotateAnimationStop, which hides this view.
        rotateView_->setHidden(false);
        dragView_->setCanDrag(false);
        break;
    default: break;
    }
}

void QxDuplicateView::startScanAnimation() {
    // With no folder listed the home folder is searched. It must be added before setCanDrag(false)
    // below, since addFilePath ignores paths while dragging is off.
    if (filePaths().isEmpty()) addFilePath(vb::root::macHome());
    showArrow(false);
    isScanAnimating_ = true;
    dragView_->setMinState(false);
    dragView_->setProgress(dragView_->progress());
    dragView_->setCanDrag(false);
    showSpinnerImage(QStringLiteral("dv_rotate2"));
    rotateAnimation();
}

void QxDuplicateView::stopScanAnimation() {
    isScanAnimating_ = false;
    dragView_->setCanDrag(true);
    dragView_->setProgress(-1);
    rotateAnimationStop();
}

void QxDuplicateView::setProgress(double progress) {
    // A report that arrives after the stop is dropped. Progress of exactly 1 keeps the spinner
    // turning; only a value above 1 ends it.
    if (!isScanAnimating_) return;
    dragView_->setProgress(float(progress));
    if (progress > 1) stopScanAnimation();
}

QStringList QxDuplicateView::filePaths() const { return dragView_->paths(); }

void QxDuplicateView::addFilePath(const QString& path) {
    if (dragView_->canDrag()) dragView_->addFilePath(path);
}

bool QxDuplicateView::draggingEntered(QxDragView*) {
    showSpinnerImage(QStringLiteral("dv_rotate1"));
    showArrow(false);
    rotateAnimation();
    return true;
}

void QxDuplicateView::draggingExited(QxDragView*) {
    // The arrow comes back only if the list is still empty; with folders listed it stays hidden.
    if (dragView_->items().isEmpty()) showArrow(true);
    rotateAnimationStop();
}

bool QxDuplicateView::performDragOperation(QxDragView*, const QStringList& paths) {
    // Without a delegate the drop is refused. After an accepted drop the arrow stays as
    // draggingEntered left it, hidden.
    const bool answer = delegate_ && delegate_->duplicateViewAllowFilePaths(this, paths);
    if (!answer && dragView_->items().isEmpty()) showArrow(true);
    rotateAnimationStop();
    return answer;
}

void QxDuplicateView::dragViewFilesChanged(QxDragView*) {
    showArrow(dragView_->items().isEmpty());
    if (delegate_) delegate_->duplicateViewChanged(this);
}

void QxDuplicateView::showEvent(QShowEvent* event) {
    View::showEvent(event);
    QxAnimationUtility::setAnchorPoint(QPointF(0.5, 0.5), spinner_);
    // A search still under way when the view is shown again gets its turning started anew.
    if (isScanAnimating_) rotateAnimation();
    dragView_->raise();
}
