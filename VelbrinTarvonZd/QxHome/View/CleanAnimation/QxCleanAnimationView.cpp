/*
 * Shows a circular background picture with an animated layer over it and a percentage on top. The
 * outer view owns the layer, while an inner host view draws it and repaints when the layer asks
 * for display, limited to the changed area if the layer can name one. Two flags, at most one of
 * them true, record which animation runs, so that it can be started again after a move to another
 * window.
 */
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxCleanAnimationView.h"

#include <QPainter>
#include <algorithm>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxAnimationLayer.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxNumberView.h"
#include "platform/ui/drawing.h"

namespace {

// The view that shows the circular picture's background and over it the
// animation's layer (not owned). The background is drawn at the device's
// scale once; a step of the animation draws again only the area it changed.
class LayerHostView : public vb::ui::View {
public:
    LayerHostView(const QImage& background, QxAnimationLayer* layer, QWidget* parent)
        : View(layer->frame(), parent), background_(background), layer_(layer) {
        // toAlignedRect rounds outwards, so pixels the change only partly covers are repainted
        // too; without a known area the whole view is.
        layer_->setDisplayHandler([this] {
            if (const std::optional<QRectF> changed = layer_->changedArea())
                update(changed->toAlignedRect() & rect());
            else
                update();
        });
    }
    // The handler captures this view while the layer lives on, so it has to be cleared here.
    ~LayerHostView() override { layer_->setDisplayHandler({}); }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override {
        // The clip also limits the layer's own drawing below, which keeps within the painter's
        // clip.
        painter.setClipRect(qtRect(dirtyRect), Qt::IntersectClip);
        const qreal scale = std::max<qreal>(devicePixelRatioF(), 1);
        const QRectF area(QPointF(0, 0), vb::ui::imagePointSize(background_));
        // The copy is made again when the scale changes, as on a move to a denser display; at
        // scale 2, 300 points become 600 pixels.
        if (shownBackground_.isNull() || shownBackground_.devicePixelRatio() != scale) {
            shownBackground_ = QImage((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            shownBackground_.setDevicePixelRatio(scale);
            shownBackground_.fill(Qt::transparent);
            QPainter p(&shownBackground_);
            vb::ui::drawImage(p, background_, area);
        }
        qxDrawImageInBands(painter, shownBackground_, qtRect(dirtyRect).intersected(area));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        layer_->render(painter);
    }

private:
    QImage background_, shownBackground_;
    QxAnimationLayer* layer_;
};

}  // namespace

QxCleanAnimationView::QxCleanAnimationView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    animationLayer_ = std::make_unique<QxAnimationLayer>();
    new LayerHostView(qxAnimationImage(QStringLiteral("mainAnimationBg")), animationLayer_.get(), this);

    progressView_ = new QxNumberView(QRectF(frame.width() / 2 - 120, 146, 240, 82), this);
    setProgress(100);
    progressView_->setHidden(true);
}

// Qt would delete the child views only after this class's members, when the host's destructor
// would call a layer that is gone.
QxCleanAnimationView::~QxCleanAnimationView() {
    // The host view lets go of the layer before the layer goes.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void QxCleanAnimationView::startScanAnimation() {
    scanAnimation_ = true;
    cleanAnimation_ = false;
    progressView_->setHidden(false);
    animationLayer_->startScanAnimation();
}

void QxCleanAnimationView::startCleanAnimation() {
    cleanAnimation_ = true;
    scanAnimation_ = false;
    progressView_->setHidden(false);
    animationLayer_->startCleanAnimation();
}

void QxCleanAnimationView::stopAnimation() {
    scanAnimation_ = false;
    cleanAnimation_ = false;
    progressView_->setHidden(true);
    animationLayer_->stopAnimation();
}

void QxCleanAnimationView::setProgress(double progress) {
    // The cast cuts off decimals: 0.429 gives 42, and 0.29 gives 28 because the product falls just
    // below 29. Negative values give 0.
    const unsigned value = progress > 1 ? 100u : unsigned(100 * std::max(progress, 0.0));
    progressView_->setValue(value);
}

void QxCleanAnimationView::setState(qint64 state) {
    state_ = state;
    // The state is kept even without a marker; a marker set later stays as it is until the next
    // call.
    if (!stateView_) return;
    if (state == SomethingFound)
        stateView_->setImage(qxAnimationImage(QStringLiteral("hasTrash")));
    else if (state == NothingFound)
        stateView_->setImage(qxAnimationImage(QStringLiteral("noTrash")));
    else
        stateView_->setImage(QImage());
}

void QxCleanAnimationView::viewDidMoveToWindow() {
    if (scanAnimation_) animationLayer_->startScanAnimation();
    if (cleanAnimation_) animationLayer_->startCleanAnimation();
}
