#pragma once
// QxImageHeaderView: a picture on the bar (the product logo), centred and
// scaled down proportionally when it is larger than the bar.

#include "qxheaderview_export.h"

#include "External/QxHeaderView/QxHeaderView.h"

#include <QImage>

class QXHEADERVIEW_EXPORT QxImageHeaderView : public QxHeaderView {
    Q_OBJECT
public:
    explicit QxImageHeaderView(const QImage& image, QWidget* parent = nullptr);
    QxHeaderImageView* imageView() const { return imageView_; }

private:
    QxHeaderImageView* imageView_;
};
