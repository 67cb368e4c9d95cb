/*
 * Sets up the strip and background shared by the bar's message views, and lets a view take itself
 * off its bar.
 */
#include "External/QxHeaderView/QxHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"

QxHeaderView::QxHeaderView(QWidget* parent)
    : vb::ui::View(QRectF(0, 0, kWidth, kHeight), parent), background_(new QxHeaderImageView(bounds(), this)) {
    background_->setScaling(QxHeaderImageView::AxesIndependently);
    background_->setImage(qxHeaderImage(QStringLiteral("headerBg")));
}

void QxHeaderView::dismiss() {
    // A view not queued there is ignored by removeHeaderView().
    QxHeaderViewController* bar = bar_ ? bar_.data() : QxHeaderViewController::sharedController();
    bar->removeHeaderView(this, true);
}
