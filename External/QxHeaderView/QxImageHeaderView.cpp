/*
 * Shows one picture across the whole bar, shrinking it in proportion when it is too large.
 */
#include "External/QxHeaderView/QxImageHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"

QxImageHeaderView::QxImageHeaderView(const QImage& image, QWidget* parent)
    : QxHeaderView(parent), imageView_(new QxHeaderImageView(bounds(), this)) {
    imageView_->setScaling(QxHeaderImageView::ProportionallyDown);
    imageView_->setImage(image);
}
