#pragma once
// QxHandButton: a QxStateButton whose pointing-hand cursor is always on.
//
//   auto* more = new QxHandButton({10, 10, 60, 20}, page);   // hasHandCursor() is true

#include "QxController/QxStateButton.h"

class QxHandButton : public QxStateButton {
    Q_OBJECT
public:
    // Made in code, the button has its hand cursor at once, as one loaded from
    // an interface file has after awakeFromNib().
    explicit QxHandButton(const QRectF& frame = QRectF(0, 0, 80, 24), QWidget* parent = nullptr);

    // The state button's own set-up, then the hand cursor.
    void awakeFromNib() override;
};
