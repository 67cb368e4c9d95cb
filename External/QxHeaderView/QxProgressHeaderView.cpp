/*
 * Lays out a title and a bar for a running task and passes each new progress value on to the score
 * view that draws it.
 */
#include "External/QxHeaderView/QxProgressHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"

#include "QxController/QxScoreView.h"

namespace {

// The bar's two images, loaded once and shared by every progress view.
const QImage& barImage(bool full) {
    // Both images load on the first call, whichever one is asked for, and stay for the life of the
    // process.
    static const QImage empty = qxHeaderImage(QStringLiteral("headerProgressBg"));
    static const QImage filled = qxHeaderImage(QStringLiteral("headerProgressShow"));
    return full ? filled : empty;
}

}  // namespace

QxProgressHeaderView::QxProgressHeaderView(QWidget* parent) : QxHeaderView(parent) {
    const QRectF b = bounds();
    // The height is halved in whole numbers: 45 gives y = 22, clear of the bar, which spans 10 to
    // 20.
    dialogField_ = new QxHeaderTextField(QRectF(0, qint64(b.height()) / 2, b.width(), 20), this);
    dialogField_->setAlignment(vb::ui::AttributedString::Center);
    progressView_ = new QxScoreView(QRectF(10, 10, b.width() - 20, 10), this);
    progressView_->setBgImg(barImage(false));
    progressView_->setShowImg(barImage(true));
}

void QxProgressHeaderView::setProgress(double progress) {
    // Kept as given, so progress() can return a value outside the range that is drawn.
    progress_ = progress;
    progressView_->setProgress(progress);
}

void QxProgressHeaderView::setTitle(const QString& title) { dialogField_->setStringValue(title); }

void QxProgressHeaderView::setTitle(const vb::ui::AttributedString& title) {
    // The field draws a styled title across its whole width, centred.
    dialogField_->setAttributedStringValue(title);
    dialogField_->setAlignment(vb::ui::AttributedString::Center);
}
