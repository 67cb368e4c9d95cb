#pragma once
// The drawing steps the page benchmarks time on a list and on its plain
// counterpart alike: a draw of the visible rows, and a scroll from top to
// bottom one page at a time with each step drawn.

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>

#include <algorithm>

namespace vb::bench {

inline void drawRows(QAbstractItemView& view) {
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.viewport()->render(&image);
}

// The seconds of one pass, back at the top at its end.
inline double scrollThrough(QAbstractItemView& view) {
    QElapsedTimer timer;
    timer.start();
    QScrollBar* bar = view.verticalScrollBar();
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
        bar->setValue(v);
        drawRows(view);
    }
    bar->setValue(0);
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace vb::bench
