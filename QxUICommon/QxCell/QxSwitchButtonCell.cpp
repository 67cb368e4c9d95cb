/*
 * Paints two-state buttons whose bezel, title and image depend on state(). The base cell stretches
 * a bezel across the frame it is given and recolours the title; the home variant reuses that
 * drawing, but first moves or replaces the frame using the host widget's height, and swaps in a
 * desaturated image while off.
 */
#include "QxCell/QxSwitchButtonCell.h"

#include "outside/QxUtility/image_caps.h"
#include "platform/ui/look.h"

#include <QPainter>

namespace {
qreal viewHeight(vb::cells::CellHost* view) {
    QWidget* w = view ? view->hostWidget() : nullptr;
    return w ? w->height() : 0;
}
}  // namespace

QxSwitchButtonCell::QxSwitchButtonCell() = default;
QxSwitchButtonCell::QxSwitchButtonCell(const QString& title) : ButtonCell(title) {}

vb::ui::AttributedString QxSwitchButtonCell::attributedTitle() const {
    vb::ui::AttributedString title = ButtonCell::attributedTitle();
    if (state() == vb::cells::OffState) {
        vb::ui::TextAttributes grey;
        grey.foregroundColor = vb::ui::look::color(vb::ui::look::Grid);
        title.addAttributes(0, title.length(), grey);
    }
    return title;
}

void QxSwitchButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    painter.save();
    const QImage bezel = state() != vb::cells::OffState ? bezelOnImage_ : bezelOffImage_;
    if (!bezel.isNull()) {
        // A bezel 30 points wide in a frame of 90 gives caps of 10 and a middle of 70, which
        // together fill the frame.
        const float cap = float(vb::ui::imagePointSize(bezel).width() / 3);
        const QImage stretched = qx::image(bezel, cap, float(frame.width()) - 2 * cap, cap);
        vb::ui::drawImage(painter, stretched, frame, 1.0);
    }
    painter.restore();
}

void QxHomeSwitchButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    // With a view 59 points high and a frame at y 0, the strip runs from y 40 to 59.
    const QRectF strip(frame.x(), frame.y() + viewHeight(view) - kStripHeight, frame.width(), kStripHeight);
    QxSwitchButtonCell::drawBezelWithFrame(painter, strip, view);
}

QRectF QxHomeSwitchButtonCell::drawTitle(QPainter& painter, const vb::ui::AttributedString& title, const QRectF& frame,
                                         vb::cells::CellHost* view) {
    // In that same view the title moves down by 20, so a centre at 29.5 lands on 49.5, the middle
    // of the strip.
    const QRectF moved = frame.translated(0, (viewHeight(view) - kStripHeight) / 2);
    return QxSwitchButtonCell::drawTitle(painter, title, moved, view);
}

void QxHomeSwitchButtonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame,
                                       vb::cells::CellHost* view) {
    if (state() != vb::cells::OffState) return QxSwitchButtonCell::drawImage(painter, image, frame, view);
    QxSwitchButtonCell::drawImage(painter, vb::ui::desaturatedCopy(image), frame, view);
}
