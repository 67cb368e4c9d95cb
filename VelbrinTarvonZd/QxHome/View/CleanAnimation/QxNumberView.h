#pragma once
// The percentage in the middle of the home page's animation: the value's
// decimal digits as the images "n0" to "n9", then "%", centred as a group.

#include <QImage>
#include <QList>

#include "platform/ui/view.h"

class QxNumberView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxNumberView(const QRectF& frame, QWidget* parent = nullptr);

    unsigned value() const { return value_; }
    // 0 to 100; redraws.
    void setValue(unsigned value);

    // Where each image goes (view coordinates, y up), digits first, the percent sign last.
    QList<QRectF> imageFrames() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QList<unsigned> digits() const;

    QList<QImage> numberImages_;
    QImage percentImage_;
    unsigned value_ = 0;
};
