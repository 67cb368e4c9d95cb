// The default-applications full query (every indexed application's
// information list and declarations read once, the types built with their
// defaults) over the large sample Mac system generated with 1,000
// applications, compared in the same run, on the same tree with a warm cache,
// with the floor of reading every Info.plist under /Applications once:
//   find <root>/Applications -name Info.plist -exec cat {} +
//
//   bench_rolehandler [--tree=/tmp/velbrin-bench-rolehandler] [--apps=N]
//     [google benchmark flags]
//
// The tree is generated on the first run and reused. Goals: the query under
// 1 s, and within 3 times the floor; the ratio query / floor is printed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"
#include "bench/sample/sample_tree.h"
#include "platform/dispatch/dispatch.h"

namespace {

int applicationCount = 1000;  // --apps= sets another number
std::string rootDir = "/tmp/velbrin-bench-rolehandler";
std::map<std::string, double> seconds;
std::unique_ptr<vb::root::ScopedRoot> scope;

struct Ends : QxRoleHandlerManagerDelegate {
    std::atomic<int> ends{0};
    void roleHandlerQueryEnd() override { ++ends; }
};

bool prepare() {
    return vb::bench::prepareSampleTree(
        rootDir,
        {.root = vb::bench::sampleTree(rootDir), .size = vb::samplemac::Size::Large, .applications = applicationCount},
        scope);
}

void BM_FullQuery(benchmark::State& state) {
    QxRoleHandlerManager manager;
    Ends ends;
    QElapsedTimer timer;
    qint64 total = 0;
    for (auto _ : state) {
        const int before = ends.ends;
        timer.start();
        manager.startQueryAllRoleHandler(&ends);
        if (!vb::dispatch::waitUntil([&] { return ends.ends > before; }, std::chrono::minutes(5))) {
            state.SkipWithError("the query did not end");
            return;
        }
        total += timer.nsecsElapsed();
    }
    state.counters["types"] = double(manager.allRoleHanderArray().size());
    seconds["query"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_FullQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const int failed = vb::bench::runOverSampleTree(argc, argv, rootDir, applicationCount, seconds, prepare))
        return failed;
    if (seconds.count("query") && seconds.count("floor") && seconds["floor"] > 0)
        std::printf("full query: %.3f s; full query / find+cat floor: %.2f\n", seconds["query"],
                    seconds["query"] / seconds["floor"]);
    scope.reset();
    return 0;
}
