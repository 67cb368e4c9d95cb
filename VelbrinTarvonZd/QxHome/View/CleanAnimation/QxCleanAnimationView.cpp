#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxCleanAnimationView.h"

#include <QPainter>
#include <algorithm>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxAnimationLayer.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxNumberView.h"
#include "platform/ui/drawing.h"

namespace {

// The plain view that shows a layer (not owned).
class LayerHostView : public vb::ui::View {
public:
    LayerHostView(vb::ui::Layer* layer, QWidget* parent) : View(layer->frame(), parent), layer_(layer) {
        layer_->setDisplayHandler([this] { update(); });
    }
    ~LayerHostView() override { layer_->setDisplayHandler({}); }

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        layer_->render(painter);
    }

private:
    vb::ui::Layer* layer_;
};

}  // namespace

QxCleanAnimationView::QxCleanAnimationView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    const QImage background = qxAnimationImage(QStringLiteral("mainAnimationBg"));
    auto* backgroundView = new QxHeaderImageView(QRectF(QPointF(0, 0), vb::ui::imagePointSize(background)), this);
    backgroundView->setScaling(QxHeaderImageView::AxesIndependently);
    backgroundView->setImage(background);

    animationLayer_ = std::make_unique<QxAnimationLayer>();
    new LayerHostView(animationLayer_.get(), this);

    progressView_ = new QxNumberView(QRectF(frame.width() / 2 - 120, 146, 240, 82), this);
    setProgress(100);
    progressView_->setHidden(true);
}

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
    const unsigned value = progress > 1 ? 100u : unsigned(100 * std::max(progress, 0.0));
    progressView_->setValue(value);
}

void QxCleanAnimationView::setState(qint64 state) {
    state_ = state;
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
