// The cleaner and security pages over the large sample Mac system: named
// scenarios, each timed and watched on the main thread.
//
//   bench_pages [--root=/tmp/velbrin-bench-cleaner/root] [google benchmark flags]
//   bench_pages --benchmark_filter=engine
//
// The sample system is bench_cleaner's (generated on the first run of either
// and reused). During every run of a scenario a probe queues a task on the
// main queue every millisecond (tests/support/main_thread_probe.h); each run
// reports its time, the longest wait of a probe task and the 99th percentile,
// and the scenario step during which the longest wait happened; beside them
// the main thread's own processor time during the waits, which on a loaded
// machine leaves out the time the system kept the main thread waiting. The goal for
// a page: its longest wait stays below one frame (16 ms) and near the
// baseline's.
//
// Scenarios:
// - "engine alone": the baseline, the full junk scan of every kind with a
//   delegate that does nothing, so what remains is the engine's own hand-offs.
// - "container": the same scan started by the cleaner section
//   (QxCleanerViewController) as a page scan of every kind, the section being
//   the engine's delegate (its bookkeeping, header and check-up reports, the
//   start page in front with its progress and texts, the home page; the
//   sub-pages not built yet are empty). The section is made once before the
//   runs, as the main window makes it at start. Goal: scan time at most 1.1
//   times the baseline.
// The page issues add their pages' scenarios beside it.
// - "junk list": the same page scan with the logs-and-caches tab of the result
//   list shown (in a window, drawn), then its largest group opened, each result
//   tab in turn, the check-all box off and on, a search keystroke, a click on
//   each sortable header and a tick on the largest group. Goals: no wait over
//   16 ms; scan time at most 1.1 times the baseline.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

#include "QxCleaner/QxCleanerManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "bench/sample/junk_scan.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"
#include "tests/support/instant_clock.h"
#include "tests/support/main_thread_probe.h"

namespace {

std::string rootDir = vb::bench::kLargeSampleRoot;

// A receiver of the scan's reports that does nothing with them.
class IdleDelegate : public QxCleanerManagerDelegate {
public:
    void refreshDataView(int) override {}
    bool progressRate(int, float) override { return false; }
    void scanEnd(int) override {}
};

// What one scenario does during one run; it names its steps on the probe.
using Scenario = std::function<void(vb::test::MainThreadProbe& probe)>;

vb::bench::JunkScan* junk = nullptr;

void engineAlone(vb::test::MainThreadProbe& probe) {
    IdleDelegate idle;
    junk->manager.setDelegate(&idle);
    probe.setStep("full junk scan");
    junk->run(QxCleanerScanAll);
    junk->manager.setDelegate(nullptr);
}

// The section with its sub-pages, made once before the runs as the main window
// makes it once at start (making its pages' widgets is not part of a scan).
QxCleanerViewController* section = nullptr;

std::unique_ptr<QxCleanerViewController> makeSection(QxUserOperManager& broker) {
    QxCleanerServices services;
    services.engine = &junk->manager;
    services.broker = &broker;
    services.center = &junk->center;
    services.startClean = [](const QStringList&, const QStringList&, QxCleanDelegate*, int) {};
    services.sendExperience = [](int, qint64) {};
    auto made = std::make_unique<QxCleanerViewController>(junk->appDefaults, services);
    made->cleanerMainController()->setUserActionSender([] {});
    made->showQuickCleanerView();  // the start page in front, its texts following the scan
    return made;
}

void container(vb::test::MainThreadProbe& probe) {
    junk->manager.setDelegate(section);
    probe.setStep("full junk scan");
    section->startScanByType(QxCleanerScanAll, false);
    if (!junk->manager.waitUntilScanEnd(QxCleanerScanAll, std::chrono::minutes(10))) std::abort();
    if (section->book().runThread() != 0) std::abort();
}

void junkList(vb::test::MainThreadProbe& probe) {
    QxUserOperManager broker(junk->center);
    QxCleanerServices services;
    services.engine = &junk->manager;
    services.broker = &broker;
    services.center = &junk->center;
    services.exclude = &junk->exclude;
    services.startClean = [](const QStringList&, const QStringList&, QxCleanDelegate*, int) {};
    services.sendExperience = [](int, qint64) {};
    QxCleanerViewController page(junk->appDefaults, services);
    vb::ui::Window window(QRectF(0, 0, 760, 560));
    window.setContentView(page.view());
    window.orderFront();
    QxCleanerResultController& list = *page.resultController();
    const auto settle = [] { vb::dispatch::processEvents(); };

    probe.setStep("show the logs tab");
    page.showLogsCacheView();
    settle();
    probe.setStep("full junk scan");
    const auto start = std::chrono::steady_clock::now();
    page.startScanByType(QxCleanerScanAll, false);
    if (!junk->manager.waitUntilScanEnd(QxCleanerScanAll, std::chrono::minutes(10))) std::abort();
    const double scan = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    settle();
    if (page.book().runThread() != 0) std::abort();

    QxCleanerResultModel& model = *list.model();
    const auto largest = [&model] {
        QModelIndex best;
        int most = -1;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r, 0);
            const int n = int(QxCleanerResultModel::shownChildCount(*model.itemAt(i)));
            if (n > most) most = n, best = i;
        }
        return std::make_pair(best, most);
    };
    probe.setStep("open the largest group");
    const auto [group, items] = largest();
    list.outlineView()->expand(group);
    settle();
    const std::pair<const char*, void (QxCleanerViewController::*)()> tabs[] = {
        {"languages tab", &QxCleanerViewController::showLanguageView},
        {"executables tab", &QxCleanerViewController::showBinariesView},
        {"browsers tab", &QxCleanerViewController::showBrowserView},
        {"leftovers tab", &QxCleanerViewController::showLeftOverView},
        {"logs tab again", &QxCleanerViewController::showLogsCacheView},
    };
    for (const auto& [step, show] : tabs) {
        probe.setStep(step);
        (page.*show)();
        settle();
    }
    probe.setStep("check-all off");
    list.checkAllBox()->click();
    settle();
    probe.setStep("check-all on");
    list.checkAllBox()->click();
    settle();
    probe.setStep("search keystroke");
    list.searchField()->setText(QStringLiteral("c"));
    settle();
    list.searchField()->clear();
    settle();
    for (int column : {0, 1, 2}) {
        probe.setStep("header click");
        emit list.outlineView()->header()->sectionClicked(column);
        settle();
    }
    probe.setStep("tick the largest group");
    const QModelIndex top = largest().first;
    model.setData(top.siblingAtColumn(QxCleanerResultController::CheckColumn), Qt::Unchecked, Qt::CheckStateRole);
    settle();
    std::printf("junk list: scan %.2f s; largest group %d items, %d logs-and-caches groups\n", scan, items,
                model.rowCount());
}

// Runs the scenario once per iteration under a fresh probe and reports the
// main thread's waits as counters (milliseconds; the longest over the runs).
void runScenario(benchmark::State& state, const char* name, const Scenario& scenario) {
    double longest = 0, p99 = 0, seconds = 0;
    QString longestStep;
    for (auto _ : state) {
        vb::test::MainThreadProbe probe;
        const auto start = std::chrono::steady_clock::now();
        scenario(probe);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const vb::test::MainThreadProbe::Report r = probe.finish();
        std::printf(
            "%s: %.2f s; main thread: longest wait %.2f ms (step \"%s\"), 99%% %.2f ms, median %.2f ms, "
            "%zu probes; its own processor time meanwhile: longest %.2f ms, 99%% %.2f ms\n",
            name, s, r.longestMs, qPrintable(r.longestStep), r.p99Ms, r.medianMs, r.probes, r.cpuLongestMs, r.cpuP99Ms);
        if (r.longestMs >= longest) {
            longest = r.longestMs;
            longestStep = r.longestStep;
        }
        p99 = std::max(p99, r.p99Ms);
        seconds += s;
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["p99_wait_ms"] = p99;
    state.counters["scan_s"] = state.iterations() ? seconds / double(state.iterations()) : 0.0;
    state.SetLabel("longest in \"" + longestStep.toStdString() + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--root=", 7) == 0) rootDir = argv[i] + 7;
    // The cleaner section makes its sub-pages' widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!vb::bench::ensureLargeSample(rootDir)) return 1;
    vb::bench::useSample(rootDir);

    // The scan's pauses cost nothing.
    vb::ScopedClock instant(std::make_shared<vb::test::InstantClock>());
    vb::bench::JunkScan theScan;
    junk = &theScan;
    theScan.run(QxCleanerScanAll);  // a warm cache for every scenario
    QxUserOperManager broker(theScan.center);
    const std::unique_ptr<QxCleanerViewController> made = makeSection(broker);
    section = made.get();

    const std::pair<const char*, Scenario> scenarios[] = {
        {"engine alone", engineAlone},
        {"container", container},
        {"junk list", junkList},
    };
    for (const auto& [name, scenario] : scenarios)
        benchmark::RegisterBenchmark(
            name, [name = name, scenario = scenario](benchmark::State& state) { runScenario(state, name, scenario); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
