// The activity page handling one process reading of 10,000 fixture processes
// on the main thread: carrying icons and names over from the previous reading,
// sorting by the page's key and reloading the list, with the page on show in a
// window. Decoding the reading's archive, which the statistics client does on
// a thread of its own, is measured apart (ProcessReadingDecoding).
//
//   bench_stat_activity [google benchmark flags]
//
// One benchmark per sort key (1 name, 4 resident memory, 2 processor share).
// Goal: under 16 ms per reading on the main thread.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "QxStat/QxStatClientMonitor.h"
#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"
#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"

namespace {

constexpr int kProcesses = 10000;

QByteArray readingArchive(int seed) {
    QVariantList list;
    list.reserve(kProcesses);
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_shared<QxProcessInfoData>();
        p->pid = 1000 + i;
        p->pName = QStringLiteral("process-%1").arg((i * 7919 + seed) % kProcesses);
        p->pExecutePath = i % 10 == 0 ? QStringLiteral("/Applications/App%1.app/Contents/MacOS/app").arg(i)
                                      : QStringLiteral("/usr/bin/") + p->pName;
        p->resident_size = (unsigned(i) * 104729u + unsigned(seed)) % (512u << 20);
        p->cpuUsage = float((i * 31 + seed) % 1000) / 1000.0f;
        list << vb::archivableValue(p);
    }
    return vb::archivedData(QVariantMap{{QStringLiteral("kProcessInfoArray"), list}});
}

void ActivityReading(benchmark::State& state) {
    const int key = int(state.range(0));
    vb::NotificationCenter center;
    QxActivityMonitorController page(&center, nullptr, false);
    page.loadView();
    auto* window = new vb::ui::Window(QRectF(QPointF(0, 0), page.view()->frame().size()), vb::ui::BorderlessWindowMask);
    window->contentView()->addSubview(page.view());
    window->show();
    // Sort key: a click on the column (memory, processor) or none (name).
    if (key == 4) page.outlineViewDidClickTableColumn(1);
    if (key == 2) page.outlineViewDidClickTableColumn(2);
    const QByteArray readings[] = {readingArchive(1), readingArchive(2)};
    int n = 0;
    for (auto _ : state) {
        // The statistics client decodes process readings off the main thread.
        state.PauseTiming();
        const QVariant reading = QxStatClientMonitor::readingFromData(readings[n++ % 2]);
        state.ResumeTiming();
        page.processInfoNotifyOnMainThread(reading.toMap());
        QCoreApplication::processEvents();
    }
    state.counters["processes"] = double(page.processArray().size());
    page.view()->setParent(nullptr);
    delete window;
}
BENCHMARK(ActivityReading)->Arg(1)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Decoding one such reading, as the statistics client does on its own thread.
void ProcessReadingDecoding(benchmark::State& state) {
    const QByteArray archive = readingArchive(1);
    for (auto _ : state) benchmark::DoNotOptimize(QxStatClientMonitor::readingFromData(archive));
}
BENCHMARK(ProcessReadingDecoding)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
