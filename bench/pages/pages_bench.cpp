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
// - "duplicate helper alone" and "duplicates": a duplicate search of a tree of
//   about 100,000 groups made by bench/duplicates/gen_tree.py (every file a
//   copy, generated on the first run), first through the finder alone with a
//   page that keeps the groups (as bench_duplicates_run runs it), then from
//   the duplicate finder page shown in a window: the search until the groups
//   are shown, a filter keystroke, a click on each group header, check-all and
//   the removal of 1,000 chosen copies (the core library's side reports each
//   removed without touching the tree, so every run finds the same groups).
//   Goals: no wait over 16 ms; the page's search to shown groups at most 1.1
//   times the finder alone.
// The page issues add their pages' scenarios beside it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxFindFilesHelper.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "bench/sample/junk_scan.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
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

// --- duplicates ---------------------------------------------------------------------------

std::string duplicatesRoot = "/tmp/velbrin-bench-duplicates";
std::string sampleRoot;  // the junk sample's root, put back after each run
double helperSeconds = 0;

// The tree of about 100,000 groups (350,000 files of 1 to 2 KiB, a few
// hundred of a megabyte and more), every small file a copy.
bool ensureDuplicateTree() {
    const QString script = QStringLiteral(VELBRIN_SOURCE_DIR "/bench/duplicates/gen_tree.py");
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedChannels);
    gen.start(QStringLiteral("python3"), {script, QString::fromStdString(duplicatesRoot), "--files", "350000",
                                          "--copies", "1.0", "--min-kib", "1", "--max-small-kib", "2"});
    return gen.waitForFinished(-1) && gen.exitCode() == 0;
}

// The finder reads its minimum from the standard defaults under the root.
struct DuplicateRoot {
    DuplicateRoot() {
        qputenv("VELBRIN_ROOT", QByteArray::fromStdString(duplicatesRoot));
        vb::root::reload();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon"));
        vb::UserDefaults::standard().setInteger(1, QStringLiteral("duplicateFileSizes"));
    }
    ~DuplicateRoot() {
        qputenv("VELBRIN_ROOT", QByteArray::fromStdString(sampleRoot));
        vb::root::reload();
    }
};

class KeepingPage : public QxFindFilesHelperDelegate {
public:
    using QxFindFilesHelperDelegate::findFilesProgress;
    void findFilesProgress(QxFindFilesHelper*, const QList<QxDuplicateItemPtr>& items, float) override {
        if (!items.isEmpty()) groups = items;
    }
    void findFilesDidEnd(QxFindFilesHelper*) override { ended = true; }
    QList<QxDuplicateItemPtr> groups;
    bool ended = false;
};

void duplicateHelperAlone(vb::test::MainThreadProbe& probe) {
    DuplicateRoot root;
    KeepingPage page;
    QxFindFilesHelper finder;
    finder.setDelegate(&page);
    finder.setFindType(2);
    finder.setFilePaths({QStringLiteral("/tree")});
    probe.setStep("search");
    const auto start = std::chrono::steady_clock::now();
    finder.findStart();
    while (!page.ended) vb::dispatch::waitUntil([&] { return page.ended; });
    helperSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("duplicate helper alone: %.2f s to %lld groups\n", helperSeconds, page.groups.size());
}

void duplicates(vb::test::MainThreadProbe& probe) {
    DuplicateRoot root;
    auto wait = [](const std::function<bool()>& done) {
        if (!vb::dispatch::waitUntil(done, std::chrono::minutes(10))) std::abort();
    };
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"),
                              QString::fromStdString(duplicatesRoot) + QStringLiteral("/bench-page.plist"));
    QxDuplicateServices services;
    services.showRemoveFilesWnd = [](std::function<void(bool)> answer) { answer(true); };
    services.sendUserAction = [] {};
    services.startClean = [](const QList<QByteArray>& paths, std::shared_ptr<QxCleanDelegate> delegate, int) {
        vb::dispatch::asyncGlobal([paths, delegate] {
            QxCleanReport report;
            for (const QByteArray& path : paths)
                report.results << QxCleanPathResult{QFile::decodeName(path), QxCleanPathResult::State::Removed, {}};
            delegate->cleanEnd(report);
        });
    };
    QxDuplicateController page(defaults, services);
    vb::ui::Window window(QRectF(0, 0, 750, 500), vb::ui::TitledWindowMask);
    window.contentView()->addSubview(page.view());
    page.view()->setFrame(window.contentView()->bounds());
    window.orderFront();

    probe.setStep("search");
    const auto start = std::chrono::steady_clock::now();
    page.duplicateView()->addFilePath(QStringLiteral("/tree"));
    page.duplicateScan();
    wait([&] { return page.shownPanel() != QxDuplicateController::AddFolderPanel; });
    probe.setStep("show results");
    page.showResultAction();
    wait([&] { return page.isReloaded(); });
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("duplicates: %.2f s from the search to %lld shown groups (%.2f x the helper alone)\n", shown,
                page.duplicateArray().size(), helperSeconds > 0 ? shown / helperSeconds : 0.0);

    probe.setStep("filter keystroke");
    page.searchField()->setText(QStringLiteral("1"));
    wait([&] { return page.isReloaded(); });
    page.searchField()->clear();
    wait([&] { return page.isReloaded(); });
    for (int column : {0, 1, 2}) {
        probe.setStep(QStringLiteral("header %1").arg(column));
        page.groupHeaderClicked(column);
        wait([&] { return page.isReloaded(); });
    }
    probe.setStep("check-all");
    page.checkButton()->setChecked(true);
    page.totalCheckAction();
    wait([&] { return page.isReloaded(); });
    page.checkButton()->setChecked(false);
    page.totalCheckAction();
    wait([&] { return page.isReloaded(); });

    probe.setStep("choose 1,000 copies");
    const QList<QxDuplicateItemPtr> groups = page.duplicateArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(1000, groups.size()); ++i) {
        page.selectGroupRow(int(i));
        page.stateAction();
        const QList<QxCleanDataItemPtr> copies = groups[i]->subItems();
        for (qsizetype k = 2; k < copies.size(); ++k) copies[k]->setCheckStat(0);
    }
    probe.setStep("removal");
    page.removeResult();
    wait([&] { return page.currentStat() == 5; });
    std::printf("duplicates: %lld groups left after the removal\n", page.duplicateResultArray().size());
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
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--root=", 7) == 0) rootDir = argv[i] + 7;
        if (std::strncmp(argv[i], "--duplicates-root=", 18) == 0) duplicatesRoot = argv[i] + 18;
    }
    // The cleaner section and the duplicate page are made of widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    if (!vb::bench::ensureLargeSample(rootDir)) return 1;
    vb::bench::useSample(rootDir);
    sampleRoot = qEnvironmentVariable("VELBRIN_ROOT").toStdString();
    if (!ensureDuplicateTree()) return 1;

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
        {"duplicate helper alone", duplicateHelperAlone},
        {"duplicates", duplicates},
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
