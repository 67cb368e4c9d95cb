#pragma once
// The view of a cleaner sub-page built from widgets: flipped (top-left
// origin, as the widgets are placed) and laying its widgets out again
// whenever its size changes.

#include <QResizeEvent>

#include <functional>

#include "platform/ui/view.h"

class QxCleanerPageView : public vb::ui::View {
public:
    QxCleanerPageView(const QRectF& frame, std::function<void()> layout)
        : View(frame, nullptr), layout_(std::move(layout)) {}
    bool isFlipped() const override { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        View::resizeEvent(event);
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};
