// The startup-items page (QxLaunchViewController) over the sample Mac system
// generated with 5,000 applications, with 100 launch agents planted whose
// labels follow applications' identifiers, so that most of them expand to
// related applications. In the same run, on the same rows:
//
// - BM_PageQuery: a refresh of the page up to the end of the query and of the
//   related-application search; the longest main-thread hand-off (the page's
//   work in launchItemsQueryEnd and searchRelativeItemsEnd, each a refill) is
//   reported as "longest_handoff_ms" (wall) and "longest_handoff_cpu_ms"
//   (the main thread's processor time; goal: under 8 ms).
// - BM_PageRefill / BM_PlainRefill: the agents tab refilled with every
//   expandable item expanded and the list drawn, against a plain QTreeView
//   with a QStandardItemModel of the same rows and texts.
// - BM_PageScroll / BM_PlainScroll: the list scrolled from top to bottom one
//   page at a time, each step drawn.
// - BM_PageTabs: the four tabs shown in turn, each drawn.
// - BM_PageSwitch: an agent's switch clicked off and on again, the list
//   refilled and drawn after each click (the agent's file written back).
// Every step is timed in the main thread's processor time, which does not
// follow the machine's load; the longest step of a run (a refill, a page
// scrolled, a tab shown or a click, each drawn) is "longest_step_cpu_ms"
// (goal: under 8 ms). At the end the ratios page / plain are printed (goal: 2
// or less).
//
//   bench_optimizerpages [--tree=/tmp/velbrin-bench-optimizerpages] [--apps=N]
//     [google benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "QxOptimizer/QxLaunch/QxLaunchManager.h"
#include "VelbrinTarvonZd/QxOptimizer/QxLaunchViewController.h"
#include "bench/sample/sample_tree.h"
#include "bench/sample/view_steps.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/font_warmup.h"
#include "platform/ui/look.h"

namespace {

int applicationCount = 5000;  // --apps= sets another number
constexpr int kItems = 100;
std::string rootDir = "/tmp/velbrin-bench-optimizerpages";
std::map<std::string, double> seconds;

// The page, timing its work on the main thread when the manager calls it.
class BenchPage : public QxLaunchViewController {
public:
    using QxLaunchViewController::QxLaunchViewController;
    void launchItemsQueryEnd() override {
        timed([this] { QxLaunchViewController::launchItemsQueryEnd(); });
        ++queryEnds;
    }
    void searchRelativeItemsEnd() override {
        timed([this] { QxLaunchViewController::searchRelativeItemsEnd(); });
        ++searchEnds;
    }
    template <typename Work>
    void timed(Work work) {
        QElapsedTimer t;
        t.start();
        const double cpu = vb::bench::threadSeconds();
        work();
        longestCpu = std::max(longestCpu, (vb::bench::threadSeconds() - cpu) * 1e3);
        longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
    }
    double longest = 0, longestCpu = 0;
    int queryEnds = 0, searchEnds = 0;
};

std::unique_ptr<vb::root::ScopedRoot> scope;
std::unique_ptr<QxLaunchManager> manager;
std::unique_ptr<BenchPage> page;
std::unique_ptr<QTreeView> plain;
std::unique_ptr<QStandardItemModel> plainModel;

bool prepare() {
    if (!vb::bench::prepareSampleTree(
            rootDir, {.root = vb::bench::sampleTree(rootDir), .applications = applicationCount}, scope))
        return false;
    if (!vb::bench::plantRelatedAgents(kItems)) return false;
    manager = std::make_unique<QxLaunchManager>();
    page = std::make_unique<BenchPage>(manager.get());
    page->setSendUserAction([] {});
    page->view()->setFrame(QRectF(0, 0, 760, 560));
    if (!vb::dispatch::waitUntil([] { return page->searchEnds > 0 && manager->isSearchCompleted(); },
                                 std::chrono::minutes(10)))
        return false;
    page->displayContentChange(page->tabButton(QxLaunchViewController::SystemTab));
    std::fprintf(stderr, "%lld applications, %d rows in the agents tab\n", manager->totalApplications().size(),
                 page->outlineView()->model()->rowCount());
    return true;
}

void expandAll(QTreeView& view) {
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->hasChildren(m->index(r, 0))) view.setExpanded(m->index(r, 0), true);
}

// The plain list: the same rows and texts in a standard model.
void fillPlain() {
    QAbstractItemModel* from = page->outlineView()->model();
    plainModel->clear();
    plainModel->setColumnCount(4);
    for (int r = 0; r < from->rowCount(); ++r) {
        const QModelIndex top = from->index(r, 0);
        QList<QStandardItem*> row;
        for (int c = 0; c < 4; ++c) row << new QStandardItem(from->index(r, c).data().toString());
        for (int k = 0; k < from->rowCount(top); ++k) {
            QList<QStandardItem*> child;
            for (int c = 0; c < 4; ++c) child << new QStandardItem(from->index(k, c, top).data().toString());
            row.first()->appendRow(child);
        }
        plainModel->appendRow(row);
    }
}

void BM_PageQuery(benchmark::State& state) {
    QElapsedTimer timer;
    qint64 total = 0;
    page->longest = page->longestCpu = 0;
    for (auto _ : state) {
        const int searches = page->searchEnds;
        timer.start();
        page->refreshDataAction();
        if (!vb::dispatch::waitUntil([&] { return page->searchEnds > searches; }, std::chrono::minutes(5))) {
            state.SkipWithError("the query did not end");
            return;
        }
        total += timer.nsecsElapsed();
    }
    state.counters["longest_handoff_ms"] = page->longest;
    state.counters["longest_handoff_cpu_ms"] = page->longestCpu;
    state.counters["rows"] = page->outlineView()->model()->rowCount();
    seconds["query"] = double(total) / 1e9 / double(state.iterations());
    std::fprintf(stderr, "longest main-thread hand-off: %.2f ms wall, %.2f ms processor time\n", page->longest,
                 page->longestCpu);
}
BENCHMARK(BM_PageQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PageRefill(benchmark::State& state) {
    QxOptiOutlineView* list = page->outlineView();
    expandAll(*list);
    double total = 0, longest = 0;
    for (auto _ : state) {
        const double start = vb::bench::threadSeconds();
        page->reloadDataView();
        vb::bench::drawRows(*list);
        const double step = vb::bench::threadSeconds() - start;
        total += step;
        longest = std::max(longest, step);
    }
    state.counters["longest_step_cpu_ms"] = longest * 1e3;
    seconds["page refill"] = total / double(state.iterations());
}
BENCHMARK(BM_PageRefill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PlainRefill(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double start = vb::bench::threadSeconds();
        fillPlain();
        expandAll(*plain);
        vb::bench::drawRows(*plain);
        total += vb::bench::threadSeconds() - start;
    }
    seconds["plain refill"] = total / double(state.iterations());
}
BENCHMARK(BM_PlainRefill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PageScroll(benchmark::State& state) {
    expandAll(*page->outlineView());
    double total = 0, longest = 0;
    for (auto _ : state) total += vb::bench::scrollThrough(*page->outlineView(), &longest);
    state.counters["longest_step_cpu_ms"] = longest * 1e3;
    seconds["page scroll"] = total / double(state.iterations());
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PlainScroll(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) total += vb::bench::scrollThrough(*plain);
    seconds["plain scroll"] = total / double(state.iterations());
}
BENCHMARK(BM_PlainScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PageTabs(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        for (int tab : {QxLaunchViewController::UserTab, QxLaunchViewController::KernelTab,
                        QxLaunchViewController::HistoryTab, QxLaunchViewController::SystemTab}) {
            const double start = vb::bench::threadSeconds();
            page->displayContentChange(page->tabButton(tab));
            vb::bench::drawRows(*page->outlineView());
            longest = std::max(longest, vb::bench::threadSeconds() - start);
        }
    }
    state.counters["longest_step_cpu_ms"] = longest * 1e3;
}
BENCHMARK(BM_PageTabs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A left click in the middle of a cell, as the user's.
void clickCell(QAbstractItemView& view, const QModelIndex& index) {
    const QPointF at = view.visualRect(index).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
}

void BM_PageSwitch(benchmark::State& state) {
    QxOptiOutlineView* list = page->outlineView();
    expandAll(*list);
    QString program;  // the first agent the user may switch
    for (int r = 0; r < list->model()->rowCount() && program.isEmpty(); ++r)
        if (const QxLaunchItemRef item = page->itemAt(list->model()->index(r, 0)); item && !item->importItem())
            program = item->launchPath();
    if (program.isEmpty()) {
        state.SkipWithError("no agent to switch");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        for (int click = 0; click < 2; ++click) {
            const QModelIndex row = page->rowOfLaunchPath(program);
            list->scrollTo(row);
            vb::bench::drawRows(*list);  // the row on show before the user clicks it
            const bool was = page->itemAt(row)->isLaunch();
            const double start = vb::bench::threadSeconds();
            clickCell(*list, row.siblingAtColumn(QxLaunchViewController::ButtonColumn));
            vb::bench::drawRows(*list);
            longest = std::max(longest, vb::bench::threadSeconds() - start);
            if (page->itemAt(page->rowOfLaunchPath(program))->isLaunch() == was) {
                state.SkipWithError("the switch did not take");
                return;
            }
        }
    }
    state.counters["longest_step_cpu_ms"] = longest * 1e3;
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    rootDir = vb::bench::treeArgument(argc, argv, rootDir);
    applicationCount = vb::bench::appsArgument(argc, argv, applicationCount);
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    vb::ui::look::install();
    // As the application does at start-up: the fonts readied on a worker.
    vb::ui::look::prepareFontsInBackground();
    QThreadPool::globalInstance()->waitForDone();
    if (!prepare()) return 1;
    plain = std::make_unique<QTreeView>();
    plainModel = std::make_unique<QStandardItemModel>();
    plain->setModel(plainModel.get());
    plain->resize(page->outlineView()->size());
    // The windows' backing stores, there before the lists draw.
    vb::bench::canvasOf(*page->outlineView());
    vb::bench::canvasOf(*plain);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vb::bench::printRatio(seconds, "page refill", "plain refill");
    vb::bench::printRatio(seconds, "page scroll", "plain scroll");
    page.reset();
    manager.reset();
    return 0;
}
