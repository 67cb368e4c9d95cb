#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarView.h"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

QxAvatarView::QxAvatarView(QWidget* parent) : vb::ui::View(parent) {}

void QxAvatarView::setImage(const QImage& image) {
    if (image.isNull()) return;
    const QRectF box = bounds();
    image_ = roundCorner(image, box, isZoomFlag_ ? 3.0 : box.width() / 2);
    setNeedsDisplay();
}

bool QxAvatarView::isSpinning() const { return loadingView_ && !loadingView_->isHidden(); }

void QxAvatarView::setActivity(bool idle) {
    activity_ = idle;
    if (idle) {
        delete loadingView_;
    } else if (!loadingView_) {
        // A busy bar stands for the spinner: no range makes it run.
        loadingView_ = new QProgressBar(this);
        loadingView_->setRange(0, 0);
        loadingView_->setTextVisible(false);
        const QRectF box = bounds();
        loadingView_->setGeometry(int(box.width() / 2 - 12), int(box.height() / 2 - 12), 25, 25);
        loadingView_->show();
        loadingView_->raise();
    }
    setNeedsDisplay();
}

QImage QxAvatarView::roundCorner(const QImage& image, const QRectF& rect, double radius) {
    if (image.isNull() || rect.isEmpty()) return {};
    const QSize size = rect.size().toSize();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const double sw = image.width(), sh = image.height();
    QRectF source;
    if (sw / sh > rect.width() / rect.height()) {
        const double w = rect.width() / rect.height() * sh;
        source = QRectF((sw - w) / 2, 0, w, sh);
    } else {
        const double h = rect.height() / rect.width() * sw;
        source = QRectF(0, (sh - h) / 2, sw, h);
    }
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRoundedRect(QRectF(QPointF(), rect.size()).adjusted(1, 1, -1, -1), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(QPointF(), rect.size()), image, source);
    return out;
}

void QxAvatarView::drawRect(QPainter& painter, const QRectF&) {
    if (image_.isNull()) return;
    painter.setOpacity(activity_ ? 1.0 : 0.6);
    painter.drawImage(qtRect(bounds()), image_);
}

void QxAvatarView::mouseDown(vb::ui::Event& event) {
    if (event.clickCount() <= 1 && activity_ && delegate_) delegate_->avatarViewMouseDown(this);
}
