// The network page's one-hour graph: one drawing pass of a full ring (3600
// samples) in a 600-point window, at zoom 1 and at zoom 60 (the visible part
// of a graph 60 times as wide), against drawing the same 3600 bars one
// rectangle each with QPainter into the same window size, in the same run.
//
//   bench_stat_net_graph [google benchmark flags]
//
// Goals: the graph at most the bar-by-bar time, and under 4 ms a pass.
// Also measured: a pass with the hover line and value boxes (each mouse move),
// and the totals view under the graph (each step of a drag).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "QxStat/QxNetDataView.h"
#include "platform/bundles/resources.h"
#include "platform/ui/look.h"

namespace {

constexpr double kWidth = 600, kHeight = 150;

QxNetSpeedSample sample(int i) {
    return {float(40 + 35 * std::sin(i / 40.0) + (i % 97 == 0 ? 900 : 0)), float(8 + 6 * std::cos(i / 25.0))};
}

void NetGraphPass(benchmark::State& state) {
    // Zoom 0: an empty graph at zoom 1 (the window's own drawing and the axis).
    const double zoom = std::max(1.0, double(state.range(0)));
    const int samples = state.range(0) == 0 ? 0 : QxNetDataView::kRingSize;
    auto window = std::make_unique<vb::ui::View>(QRectF(0, 0, kWidth, kHeight), nullptr);
    auto* graph = new QxNetDataView(QRectF(0, 0, kWidth, kHeight), window.get());
    for (int i = 0; i < samples; ++i) graph->addNetData(sample(i));
    // Zoomed as setScaleSize leaves it without a selection: the newest sample at the right edge.
    graph->setFrame(QRectF(kWidth - zoom * kWidth, 0, zoom * kWidth, kHeight));
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        window->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["samples"] = graph->netDataCount();
}
BENCHMARK(NetGraphPass)->Arg(0)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void NetGraphHoveredPass(benchmark::State& state) {
    // What each mouse move over the full graph at zoom 1 redraws: the graph
    // with the hover line, the time box and both value boxes.
    auto window = std::make_unique<vb::ui::View>(QRectF(0, 0, kWidth, kHeight), nullptr);
    auto* graph = new QxNetDataView(QRectF(0, 0, kWidth, kHeight), window.get());
    for (int i = 0; i < QxNetDataView::kRingSize; ++i) graph->addNetData(sample(i));
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    int x = 0;
    for (auto _ : state) {
        graph->mouseMovedTo(QPointF(100 + (x++ % 400), kHeight / 2));
        target.fill(Qt::white);
        window->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(NetGraphHoveredPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void NetTotalsPass(benchmark::State& state) {
    // The totals view under the graph, redrawn at each step of a drag: its
    // patterned background and the three boxes of a selection.
    auto window = std::make_unique<vb::ui::View>(QRectF(0, 0, kWidth, kHeight), nullptr);
    auto* graph = new QxNetDataView(QRectF(0, 0, kWidth, kHeight), window.get());
    for (int i = 0; i < QxNetDataView::kRingSize; ++i) graph->addNetData(sample(i));
    graph->mouseDownAt(QPointF(200, 50), 1);
    graph->mouseDraggedTo(QPointF(400, 50));
    QxNetDataContaintView totals(QRectF(0, 0, 558, 38));
    totals.setNetDataView(graph);
    totals.updateDisplayData(true);
    QImage target(558, 38, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        totals.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(NetTotalsPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BarByBar(benchmark::State& state) {
    // The same heights and places as the graph's bars, one filled rectangle each.
    auto window = std::make_unique<vb::ui::View>(QRectF(0, 0, kWidth, kHeight), nullptr);
    auto* graph = new QxNetDataView(QRectF(0, 0, kWidth, kHeight), window.get());
    const int n = QxNetDataView::kRingSize;
    const double bw = kWidth / n, mid = kHeight / 2;
    std::vector<QRectF> up, down;
    for (int i = 0; i < n; ++i) {
        const double x = kWidth - (n - i) * bw, w = std::max(bw, 1.0);
        up.emplace_back(x, mid - graph->getDrawRectHeight(sample(i), true), w,
                        graph->getDrawRectHeight(sample(i), true));
        down.emplace_back(x, mid, w, graph->getDrawRectHeight(sample(i), false));
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter painter(&target);
        for (const QRectF& r : up) painter.fillRect(r, QColor(130, 37, 37));
        for (const QRectF& r : down) painter.fillRect(r, QColor(85, 133, 176));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BarByBar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    vb::ui::look::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
