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
#include <map>

namespace vb::bench {

// The calling thread's processor time so far, in seconds.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The canvas a view is drawn into, kept across draws as its window's backing
// store is: as large as the whole view (so that a scroll bar coming or going
// does not make a new one), made and its pages touched at the first call.
// Benchmarks call it before their timed steps, as a window has its backing
// store before a list in it draws.
inline QImage& canvasOf(const QAbstractItemView& view) {
    static std::map<const QWidget*, QImage> canvases;
    QImage& canvas = canvases[&view];
    if (canvas.width() < view.width() || canvas.height() < view.height()) {
        canvas = QImage(view.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
    }
    return canvas;
}

// Draws the view's rows into its canvas.
inline void drawRows(QAbstractItemView& view) {
    QImage& canvas = canvasOf(view);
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
