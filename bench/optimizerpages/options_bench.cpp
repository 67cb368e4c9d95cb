// The options page over the small sample Mac system (generated in a temporary
// folder): how long the main thread is held by each user step. Each run of
// BM_OptionsSteps loads a new page (the five sites read their files), then
// confirms a Dock change (one defaults run), a screen-capture change (two), a
// Safari change (two) and a reset of the Finder tab (six deletes), each with
// the confirmation sheet on a window of the kit. A probe queues a task on the
// main queue every millisecond; the longest wait and the step it fell in are
// reported beside each step's own time, in wall time and in the main
// thread's own processor time (what the step itself costs, without the time a
// loaded machine kept the thread off a processor or the disk's writes kept it
// waiting). Goal of a page: no wait over one frame (16 ms). The settings calls
// run on the main thread through the defaults tool's stand-in, so a change
// holds it for as long as its files take to read and write.
//
// The first run's figures hold what is loaded once per process; the fonts
// are readied on a worker first, as the application does at start-up.
//
//   bench_optimizeroptions [--cold-fonts] [google benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThreadPool>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <time.h>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionViewController.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/cells.h"
#include "platform/ui/font_warmup.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "tests/support/main_thread_probe.h"
#include "tools/samplemac/samplemac.h"

namespace {

// Per step, in ms: the process's first run (what is loaded once per process
// falls in it) and the slowest of the later runs; wall time and the main
// thread's own processor time.
struct StepFigures {
    double firstMs = -1, firstCpuMs = -1;
    double laterMs = 0, laterCpuMs = 0;
};
std::map<std::string, StepFigures> figures;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_OptionsSteps(benchmark::State& state) {
    QxPrefenceManager manager;
    QxHeaderViewController header;
    vb::ui::Window window(QRectF(0, 0, 680, 480));
    window.show();
    // The window is on screen and drawn before the page comes, as the main
    // window is when the user first opens the options: its own first drawing
    // is no part of the page's load.
    vb::dispatch::processEvents();
    window.repaint();
    double longest = 0, longestCpu = 0;
    QString longestStep;
    for (auto _ : state) {
        vb::test::MainThreadProbe probe;
        QElapsedTimer timer;
        const auto step = [&](const char* name, const std::function<void()>& work) {
            probe.setStep(QString::fromLatin1(name));
            timer.start();
            const double cpu = threadCpuMs();
            work();
            window.repaint();  // the step's drawing, as the event loop would do it next
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const double cpuMs = threadCpuMs() - cpu;
            StepFigures& f = figures[name];
            if (f.firstMs < 0) {
                f.firstMs = ms;
                f.firstCpuMs = cpuMs;
            } else {
                f.laterMs = std::max(f.laterMs, ms);
                f.laterCpuMs = std::max(f.laterCpuMs, cpuMs);
            }
            // The main queue turns between the user's steps: a probe's wait
            // counts for the step that held the queue.
            vb::dispatch::processEvents();
        };
        auto page = std::make_unique<QxOptionViewController>(&manager, &header);
        page->setSendUserAction([] {});
        step("load", [&] {
            page->view()->setParent(window.contentView());
            page->view()->setFrame(QRectF(0, 0, 680, 480));
            page->view()->show();
        });
        const auto confirm = [&] { page->alertSureButton()->performAction(); };
        step("dock change", [&] {
            page->dockSite()->buttonArray()[5]->click();
            confirm();
        });
        step("capture change", [&] {
            QComboBox* kinds = page->generalSite()->captureKindsButton();
            const int next = (kinds->currentIndex() + 1) % kinds->count();
            kinds->setCurrentIndex(next);
            emit kinds->activated(next);
            confirm();
        });
        step("safari change", [&] {
            page->safariSite()->itemsCountTextField()->setText(QString::number(10 + state.iterations() % 50));
            page->safariSite()->applyButton()->click();
            confirm();
        });
        step("finder reset", [&] {
            page->displayChange(page->tabButton(QxOptionViewController::FinderTab));
            page->resetButton()->performAction();
            confirm();
        });
        page.reset();
        const auto report = probe.finish();
        longestCpu = std::max(longestCpu, report.cpuLongestMs);
        if (report.longestMs > longest) {
            longest = report.longestMs;
            longestStep = report.longestStep;
        }
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["longest_wait_cpu_ms"] = longestCpu;
    state.counters["first_load_ms"] = figures["load"].firstMs;
    state.counters["first_load_cpu_ms"] = figures["load"].firstCpuMs;
    std::printf("longest main-thread wait %.1f ms (in \"%s\"), of it %.1f ms the main thread's own processor time\n",
                longest, qPrintable(longestStep), longestCpu);
}
BENCHMARK(BM_OptionsSteps)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    vb::ui::look::install();
    // As the application does at start-up: the fonts readied on a worker,
    // done long before the user opens the page (--cold-fonts leaves it out).
    bool coldFonts = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--cold-fonts") coldFonts = true;
    if (!coldFonts) {
        vb::ui::look::prepareFontsInBackground();
        QThreadPool::globalInstance()->waitForDone();
    }
    // The process's first text on the main thread: what the fonts readied
    // ahead leave to it.
    {
        const double cpu = threadCpuMs();
        QTextLayout layout(QStringLiteral("Options"), vb::ui::look::font(vb::ui::look::Label));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        std::printf("first text of the process (%s): %.2f ms main-thread processor time\n",
                    coldFonts ? "cold fonts" : "fonts readied on a worker", threadCpuMs() - cpu);
    }
    QTemporaryDir tree;
    if (!vb::samplemac::generate({.root = tree.path(), .login = "demo"}).ok()) return 1;
    vb::root::ScopedRoot scope(tree.path(), QStringLiteral("demo"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("%-16s %-30s %s\n", "step", "first run: wall / processor", "slowest later run: wall / processor");
    for (const auto& [name, f] : figures)
        std::printf("%-16s %8.1f ms / %5.1f ms %14.1f ms / %5.1f ms\n", name.c_str(), f.firstMs, f.firstCpuMs,
                    f.laterMs, f.laterCpuMs);
    return 0;
}
