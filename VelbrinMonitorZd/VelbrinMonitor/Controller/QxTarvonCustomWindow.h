#pragma once
// QxTarvonCustomWindow: a window that carries an accessory view in the
// top-right corner of its frame, under everything else the frame holds.
//
//   auto* w = new QxTarvonCustomWindow({0, 0, 400, 300});
//   w->setAccessoryView(closeBox);
//   w->awakeFromNib();

#include "platform/ui/window.h"

#include <QPointer>

class QxTarvonCustomWindow : public vb::ui::Window {
    Q_OBJECT
public:
    explicit QxTarvonCustomWindow(const QRectF& contentRect = QRectF(0, 0, 480, 360),
                                  unsigned styleMask = vb::ui::BorderlessWindowMask, QWidget* parent = nullptr);
    vb::ui::View* accessoryView() const { return accessoryView_; }
    void setAccessoryView(vb::ui::View* view) { accessoryView_ = view; }
    // Places the accessory view at its own size with its top-right corner at
    // the window's, below the window's other views.
    void awakeFromNib();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAccessory();
    QPointer<vb::ui::View> accessoryView_;
};
