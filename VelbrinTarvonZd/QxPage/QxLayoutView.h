#pragma once
// A flipped view (top-left origin, as the widgets in it are placed) that lays
// its subviews out again, through the function it is given, whenever its size
// changes. pageView() makes a page's own ground: the content background, with
// a size that follows its superview's.
//
//   auto* page = QxLayoutView::pageView(QRectF(0, 0, 640, 440), [this] { layoutView(); });
//   auto* strip = new QxLayoutView(QRectF(0, 0, 640, 36), page);

#include <QResizeEvent>

#include <functional>

#include "platform/ui/look.h"
#include "platform/ui/view.h"

class QxLayoutView : public vb::ui::View {
public:
    QxLayoutView(const QRectF& frame, QWidget* parent, std::function<void()> layout = {})
        : View(frame, parent), layout_(std::move(layout)) {}
    bool isFlipped() const override { return true; }

    static QxLayoutView* pageView(const QRectF& frame, std::function<void()> layout) {
        auto* page = new QxLayoutView(frame, nullptr, std::move(layout));
        page->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
        page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
        return page;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        View::resizeEvent(event);
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};
