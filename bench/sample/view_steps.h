#pragma once
// The drawing steps the page benchmarks time on a list and on its plain
// counterpart alike: a draw of the visible rows, and a scroll from top to
// bottom one page at a time with each step drawn. Times are the calling
// (main) thread's own processor time, which does not follow the load other
// programs put on a shared machine.

#include <QAbstractItemView>
#include <QImage>
#include <QScrollBar>

#include <time.h>

#include <algorithm>

namespace vb::bench {

// The calling thread's processor time so far, in seconds.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Draws the view's rows into one canvas kept across draws, as a window's
// backing store is, so that a step does not count a fresh canvas's pages.
inline void drawRows(QAbstractItemView& view) {
    static QImage canvas;
    if (canvas.size() != view.viewport()->size())
        canvas = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    view.viewport()->render(&canvas);
}

// The processor seconds of one pass, back at the top at its end; the longest
// step (one page scrolled and drawn) into `longestStep` when given.
inline double scrollThrough(QAbstractItemView& view, double* longestStep = nullptr) {
    const double start = threadSeconds();
    QScrollBar* bar = view.verticalScrollBar();
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
        const double before = threadSeconds();
        bar->setValue(v);
        drawRows(view);
        if (longestStep) *longestStep = std::max(*longestStep, threadSeconds() - before);
    }
    bar->setValue(0);
    return threadSeconds() - start;
}

}  // namespace vb::bench
