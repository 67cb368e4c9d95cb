#pragma once
// A cell host under the test's control: events come from a script, points of
// events are the host's own coordinates, and every redraw request, tracking
// area and cursor rectangle is recorded.

#include "platform/ui/cells.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <deque>
#include <functional>

namespace cells_test {

class ScriptHost : public vb::cells::CellHost {
public:
    explicit ScriptHost(QSize size = QSize(300, 40));

    QWidget* hostWidget() const override { return widget_.get(); }
    QPointF convertPointFromWindow(QPointF windowPoint) const override { return windowPoint; }
    QPointF mouseLocation() const override { return mouse; }
    QRectF visibleRect() const override { return visible; }
    void setNeedsDisplayInRect(const QRectF& rect) override;
    void updateCell(vb::cells::Cell* cell) override;
    std::optional<vb::ui::Event> nextEventMatchingMask(vb::ui::EventMask mask) override;
    void dispatchEvent(const vb::ui::Event& event) override { dispatched.push_back(event.type()); }
    void addTrackingArea(const QRectF& rect, unsigned options, const QVariant& userInfo) override;
    void addCursorRect(const QRectF& rect, const QCursor& cursor) override;

    // Queues an event at a point of the host.
    void push(vb::ui::EventType type, QPointF at) { script.emplace_back(type, nullptr, at); }

    std::deque<vb::ui::Event> script;
    QPointF mouse;
    QRectF visible;
    int redraws = 0;
    std::function<void()> onRedraw;  // runs at each redraw request
    std::vector<int> dispatched;
    struct Area {
        QRectF rect;
        unsigned options;
        QVariant userInfo;
    };
    std::vector<Area> areas;
    std::vector<QRectF> cursorRects;

private:
    std::unique_ptr<QWidget> widget_;
};

// An image of one colour.
QImage solid(QSize size, QColor colour);

// The cell drawn over white at 1 device pixel per point.
QImage drawCell(vb::cells::Cell& cell, QSize size, vb::cells::CellHost& host);
QImage drawCell(vb::cells::Cell& cell, QSize size);

// Colours within `tolerance` per channel.
bool near(QColor a, QColor b, int tolerance = 6);
::testing::AssertionResult colourNear(QColor actual, QColor expected, int tolerance = 6);

// Counts pixels of a region that differ from white.
int inkIn(const QImage& image, const QRect& region);

}  // namespace cells_test
