// The junk scan of every kind over the large sample Mac system, against
// `du -sb` over the folders the junk tables and the application scan read, in
// the same run with a warm cache.
//
//   bench_cleaner [--root=/tmp/velbrin-bench-cleaner/root] [--kinds=0x3e] [google benchmark flags]
//
// The sample system (velbrin-samplemac --size large, user "demo") is generated
// on the first run and reused. The scan's pauses go through an instant clock,
// so they cost nothing. At the end: du time / scan time (above 1: the scan is
// faster than du; the goal is above 1/1.5 = 0.67).
//
// Before the timed runs, one scan is watched:
// - the main thread: a probe thread queues a task on the main queue every
//   millisecond and notes how long each waited; the longest wait bounds the
//   longest hand-off of the scan to the main thread (the goal is below 16 ms,
//   one frame);
// - what is offered: the bytes of every offered path added up, against the
//   bytes those paths hold together (each file once, as du counts); the
//   difference is counted twice.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "QxCleaner/QxCleanerManager.h"
#include "bench/sample/junk_scan.h"
#include "platform/files/rootpath.h"
#include "tests/support/instant_clock.h"
#include "tests/support/main_thread_probe.h"

namespace {

int kAllKinds = QxCleanerScanAll;  // --kinds=N scans only those (to see where the time goes)
std::string rootDir = vb::bench::kLargeSampleRoot;
const QString kLogin = vb::bench::kSampleLogin;

// The Mac folders the scan reads (none inside another).
const char* const kFolders[] = {
    "/Users/%@/Library/Logs",
    "/Users/%@/Library/Caches",  // also the browsers' caches
    "/Users/%@/Library/Containers",
    "/Users/%@/Pictures/iPhoto Library/iPod Photo Cache",
    "/Users/%@/Library/Preferences",          // also the Flash cookies
    "/Users/%@/Library/Application Support",  // also Chrome's and Firefox's profiles
    "/Users/%@/Library/Cookies",
    "/Users/%@/Library/Safari",
    "/Users/%@/Library/ICons",
    "/Users/%@/Library/Opera",
    "/Library/Logs",
    "/Library/Caches",
    "/Library/Preferences",
    "/Library/Application Support",
    "/private/var/log",
    "/Applications",
};

std::string duCommand() {
    std::string command = "du -sbc";
    for (const char* folder : kFolders) {
        const QString host = vb::root::hostPath(QString::fromLatin1(folder).replace(QLatin1String("%@"), kLogin));
        if (QFileInfo::exists(host)) command += " '" + host.toStdString() + "'";
    }
    return command + " >/dev/null 2>&1";
}

struct Scan : vb::bench::JunkScan {
    void run() { JunkScan::run(kAllKinds); }
};

Scan* scan = nullptr;

// --- the main thread during a scan --------------------------------------------

void watchMainThread() {
    vb::test::MainThreadProbe probe;
    probe.setStep("full scan");
    const auto start = std::chrono::steady_clock::now();
    scan->run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const vb::test::MainThreadProbe::Report r = probe.finish();
    if (r.probes == 0) return;
    std::printf(
        "main thread during a full scan (%.2f s, %zu probes; goal: longest hand-off below 16 ms):\n"
        "  wait on the main queue:       median %.2f ms, 99%% %.2f ms, longest %.2f ms\n"
        "  main thread's processor time: median %.2f ms, 99%% %.2f ms, longest %.2f ms\n",
        seconds, r.probes, r.medianMs, r.p99Ms, r.longestMs, r.cpuMedianMs, r.cpuP99Ms, r.cpuLongestMs);
}

// --- processor time -----------------------------------------------------------

double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time (user and system, all threads) of one scan and of one du:
// on a busy machine, where threads wait for a processor, the wall times follow
// these more than on a quiet one.
void reportProcessorTime() {
    const double before = processorSeconds(RUSAGE_SELF);
    scan->run();
    const double ours = processorSeconds(RUSAGE_SELF) - before;
    const double childrenBefore = processorSeconds(RUSAGE_CHILDREN);
    benchmark::DoNotOptimize(std::system(duCommand().c_str()));
    const double du = processorSeconds(RUSAGE_CHILDREN) - childrenBefore;
    std::printf("processor time of one run: scan %.2f s, du %.2f s\n", ours, du);
}

// --- what is offered ---------------------------------------------------------

std::set<std::string>* walkSeen = nullptr;
std::uint64_t walkBytes = 0;
int countEntry(const char* path, const struct stat* st, int type, FTW*) {
    if (type != FTW_D && type != FTW_DNR && walkSeen->insert(path).second) walkBytes += std::uint64_t(st->st_size);
    return 0;
}

// Bytes under the host paths, each file, link or other entry once, folders'
// own sizes left out (what the cleaner measures), links not followed.
std::uint64_t unionSize(const std::vector<std::string>& hostPaths) {
    std::set<std::string> seen;
    walkSeen = &seen;
    walkBytes = 0;
    for (const std::string& p : hostPaths) ::nftw(p.c_str(), countEntry, 64, FTW_PHYS);
    walkSeen = nullptr;
    return walkBytes;
}

void reportOffered() {
    QxCleanerManager& m = scan->manager;
    std::vector<std::string> hostPaths;
    std::uint64_t offered = 0;
    auto take = [&](const QxLogCachesItemPtr& group) {
        offered += group->fileSize();
        for (const auto& child : group->realSubItems())
            hostPaths.push_back(QFile::encodeName(vb::root::hostPath(child->filePath())).toStdString());
    };
    for (const auto& group : m.logsCacheArray()) take(group);
    for (const auto& browser : m.browsersArray())
        for (const auto& group : browser->realSubItems()) take(group);
    for (const auto& group : m.preferencesArray()) take(group);
    for (const auto& language : m.languageArray()) {
        offered += language->fileSize();
        for (const auto& child : language->realSubItems())
            hostPaths.push_back(QFile::encodeName(vb::root::hostPath(child->filePath())).toStdString());
    }
    const std::uint64_t together = unionSize(hostPaths);
    std::printf(
        "offered (logs and caches, browsers, languages, leftovers; every group): %zu paths, %llu bytes; "
        "they hold %llu bytes together; counted twice: %llu bytes (%.1f%% of the offered bytes)\n",
        hostPaths.size(), (unsigned long long)offered, (unsigned long long)together,
        (unsigned long long)(offered - together), offered ? 100.0 * double(offered - together) / double(offered) : 0.0);
    std::printf("junk total shown (checked groups, all kinds): %llu bytes\n",
                (unsigned long long)m.scanResultSizeWithType(QxCleanerScanAll));
}

void BM_fullScan(benchmark::State& state) {
    for (auto _ : state) scan->run();
    state.counters["junk_MB"] = double(scan->manager.scanResultSizeWithType(kAllKinds)) / 1e6;
}

void BM_du_sb(benchmark::State& state) {
    const std::string command = duCommand();
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--root=", 7) == 0)
            rootDir = argv[i] + 7;
        else if (std::strncmp(argv[i], "--kinds=", 8) == 0)
            kAllKinds = int(std::strtol(argv[i] + 8, nullptr, 0));
    QCoreApplication app(argc, argv);
    if (!vb::bench::ensureLargeSample(rootDir)) return 1;
    vb::bench::useSample(rootDir);

    vb::ScopedClock instant(std::make_shared<vb::test::InstantClock>());
    Scan theScan;
    scan = &theScan;
    // Warm the cache; show what both sides see.
    theScan.run();
    const QxCleanerManager& m = theScan.manager;
    std::printf("scan: logs and caches %llu, languages %llu, executables %llu, browsers %llu, leftovers %llu bytes\n",
                (unsigned long long)m.logCacheSize(), (unsigned long long)m.languageSize(),
                (unsigned long long)m.binarySize(), (unsigned long long)m.browserSize(),
                (unsigned long long)m.preferencesSize());
    std::printf("du: %s\n", duCommand().c_str());
    std::system(duCommand().substr(0, duCommand().find(" >")).append(" | tail -1").c_str());
    reportOffered();
    watchMainThread();
    reportProcessorTime();

    auto timed = [](benchmark::internal::Benchmark* b) {
        return b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
    };
    timed(benchmark::RegisterBenchmark("BM_fullScan", BM_fullScan));
    timed(benchmark::RegisterBenchmark("BM_du_sb", BM_du_sb));
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto du = reporter.seconds.find("BM_du_sb"), ours = reporter.seconds.find("BM_fullScan");
    if (du != reporter.seconds.end() && ours != reporter.seconds.end() && ours->second > 0)
        std::printf("du time / scan time = %.2f (scan takes %.2fx du's time; goal at most 1.5x)\n",
                    du->second / ours->second, ours->second / du->second);
    return 0;
}
