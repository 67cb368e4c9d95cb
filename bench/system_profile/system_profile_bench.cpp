// The system profile of this machine, as the system-profile page has it built:
// the profiler's stand-in describes the machine (no report file under the
// root), the profiler reads the report and keeps it as its cache, and the
// display groups are built and measured in the suite's face. Against, in the
// same run, Debian's lshw -xml (the peer is skipped when lshw is not
// installed; tools/setup.sh does not install it).
//
//   bench_system_profile [google benchmark flags]
//
// At the end it prints the mean times and lshw / profile (above 1: the profile
// is faster).
// Goals: the profile under 300 ms, and faster than lshw.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

#include "QxSystem/QxFillSystemData.h"
#include "platform/files/rootpath.h"
#include "platform/task/task.h"

namespace {

// Summed seconds and runs of each side, for the means compared at the end.
std::map<std::string, std::pair<double, int>> seconds;

void record(const char* key, double s) {
    seconds[key].first += s;
    seconds[key].second += 1;
}

double mean(const char* key) {
    const auto it = seconds.find(key);
    return it == seconds.end() || it->second.second == 0 ? 0 : it->second.first / it->second.second;
}

void BM_StandInReport(benchmark::State& state) {
    QTemporaryDir root;
    vb::root::ScopedRoot scope(root.path(), QStringLiteral("bench"));
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto outcome = vb::task::run(QStringLiteral("/usr/sbin/system_profiler"), {QStringLiteral("-xml")});
        if (!outcome || outcome->exitCode != 0) state.SkipWithError("the stand-in failed");
        bytes = outcome ? outcome->output.size() : 0;
    }
    state.counters["report_bytes"] = double(bytes);
}

void BM_ProfileGroups(benchmark::State& state) {
    QTemporaryDir root;
    vb::root::ScopedRoot scope(root.path(), QStringLiteral("bench"));
    int groups = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QxFillSystemData fill;
        fill.initSytemDataInfo();
        const double s = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        record("profile", s);
        groups = 0;
        for (const QString& key :
             {MACHINE_MODEL_INFO, MACHINE_CPU_INFO, MACHINE_MEMORY_INFO, MACHINE_DISK_INFO, MACHINE_CDROOM_INFO,
              MACHINE_BLUETOOTH_INFO, MACHINE_DISPLAY_INFO, MACHINE_POWER_INFO})
            groups += fill.systemDataWithDict(key) ? 1 : 0;
    }
    state.counters["groups"] = groups;
}

void BM_Lshw(benchmark::State& state) {
    const QString lshw = QStandardPaths::findExecutable(QStringLiteral("lshw"));
    if (lshw.isEmpty()) {
        state.SkipWithError("lshw is not installed (apt-get install lshw)");
        for (auto _ : state) {}
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto outcome = vb::task::run(lshw, {QStringLiteral("-xml")}, std::chrono::minutes(5));
        const double s = double(timer.nsecsElapsed()) / 1e9;
        if (!outcome) state.SkipWithError(qPrintable(outcome.error().text()));
        state.SetIterationTime(s);
        record("lshw", s);
    }
}

BENCHMARK(BM_StandInReport)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProfileGroups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Lshw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the face the labels are measured in
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (mean("profile") > 0 && mean("lshw") > 0)
        std::printf("profile %.1f ms, lshw %.1f ms (means); lshw / profile: %.2f\n", mean("profile") * 1e3,
                    mean("lshw") * 1e3, mean("lshw") / mean("profile"));
    return 0;
}
