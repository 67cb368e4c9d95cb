// The startup-item manager's related-application search: 100 launch agents
// against the applications of the large sample Mac system generated with
// 2,000 applications, compared in the same run, on the same tree with a warm
// cache, with the floor of reading every Info.plist under /Applications once:
//   find <root>/Applications -name Info.plist -exec cat {} +
//
//   bench_launch [--tree=/tmp/velbrin-bench-launch] [--apps=N]
//     [google benchmark flags]
//
// The tree is generated on the first run and reused. The search reads each
// application's identifier once and compares it with every item's; the floor
// only reads the files (frameworks' and plug-ins' lists too). At the end the
// ratio search time / floor time is printed (the goal is 3 or less).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "QxOptimizer/QxLaunch/QxLaunchManager.h"
#include "bench/sample/sample_tree.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/instant_clock.h"

namespace {

int applicationCount = 2000;  // --apps= sets another number
constexpr int kItems = 100;
std::string rootDir = "/tmp/velbrin-bench-launch";
std::map<std::string, double> seconds;

struct Recorder : QxLaunchManagerDelegate {
    int queryEnds = 0;
    int searchEnds = 0;
    void launchItemsQueryEnd() override { ++queryEnds; }
    void searchRelativeItemsEnd() override { ++searchEnds; }
};

std::unique_ptr<vb::root::ScopedRoot> scope;
std::unique_ptr<QxLaunchManager> manager;
Recorder recorder;
int applications = 0;

// The tree, and 100 agents whose labels follow applications' identifiers, so
// that most items have related applications.
bool prepare() {
    if (!vb::bench::prepareSampleTree(rootDir,
                                      {.root = vb::bench::sampleTree(rootDir),
                                       .size = vb::samplemac::Size::Large,
                                       .applications = applicationCount},
                                      scope))
        return false;
    if (!vb::bench::plantRelatedAgents(kItems)) return false;
    manager = std::make_unique<QxLaunchManager>();
    manager->startQueryLaunchItems(&recorder);
    if (!vb::dispatch::waitUntil([] { return manager->isSearchCompleted() && recorder.searchEnds > 0; },
                                 std::chrono::minutes(10)))
        return false;
    applications = int(manager->totalApplications().size());
    std::fprintf(stderr, "%d applications found, %lld items listed\n", applications,
                 manager->sysLaunchItems(false).size());
    return true;
}

void BM_RelatedSearch(benchmark::State& state) {
    qint64 related = 0;
    QElapsedTimer timer;
    qint64 total = 0;
    for (auto _ : state) {
        const int ends = recorder.searchEnds;
        timer.start();
        manager->fillRelativeApplications();
        if (!vb::dispatch::waitUntil([&] { return recorder.searchEnds > ends; }, std::chrono::minutes(5))) {
            state.SkipWithError("the search did not end");
            return;
        }
        total += timer.nsecsElapsed();
    }
    for (const QxLaunchItemRef& item : manager->sysLaunchItems(false)) related += item->relativeItems().size();
    state.counters["items"] = double(manager->sysLaunchItems(false).size());
    state.counters["applications"] = applications;
    state.counters["related"] = double(related);
    seconds["search"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_RelatedSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vb::ScopedClock instant(std::make_shared<vb::test::InstantClock>());
    if (const int failed = vb::bench::runOverSampleTree(argc, argv, rootDir, applicationCount, seconds, prepare))
        return failed;
    if (seconds.count("search") && seconds.count("floor") && seconds["floor"] > 0)
        std::printf("related search / find+cat floor: %.2f\n", seconds["search"] / seconds["floor"]);
    manager.reset();
    scope.reset();
    return 0;
}
