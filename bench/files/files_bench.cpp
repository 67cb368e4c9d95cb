// Tree sizes and metadata queries against the command-line tools on the same
// tree, in the same run, with a warm cache.
//
//   bench_files [--tree=/tmp/velbrin-bench-files] [google benchmark flags]
//
// The tree (200 folders of 10 sub-folders of 100 files, 200,000 files of 0 to
// 64 KiB, sparse so they cost no disk) is generated on the first run and
// reused. At the end the ratios tool time / our time are printed; above 1
// means we are faster.

#include "outside/QxCoreFunction/QxFileManager.h"
#include "platform/files/metadata_query.h"
#include "platform/files/rootpath.h"
#include "platform/files/tree_size.h"
#include "platform/notifications/notification_center.h"
#include "platform/system/unique_fd.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Times the program's own tree walk and size query against du and find on one generated tree. main
// makes or reuses the tree, points the program's root at it, runs both sides once and prints their
// totals, then registers the benchmarks and runs them. The Collect reporter keeps each benchmark's
// time by name, and main divides those times at the end. The root must be set before the first
// query, because runQuery searches "/tree" relative to it, whereas the shell commands use the full
// host path.
constexpr int kTop = 200, kSub = 10, kFiles = 100;
constexpr qint64 kMin = 20000, kMax = 40000;  // the size range searched

std::string rootDir = "/tmp/velbrin-bench-files";
std::string treeDir() { return rootDir + "/tree"; }

// Scatters sizes over 0 to 65535 from the file number alone, so a tree made again has the same
// sizes. The product wraps at 32 bits before it is widened. File 0 is empty and file 1 gets 34826
// bytes, which lies inside the searched range.
std::uint64_t sizeOfFile(unsigned n) {
    std::uint64_t x = n * 2654435761u;
    x ^= x >> 13;
    return x % 65536;
}

bool generate() {
    const std::string marker = rootDir + "/.complete";
    if (::access(marker.c_str(), F_OK) == 0) return true;
    std::fprintf(stderr, "generating %d files under %s ...\n", kTop * kSub * kFiles, treeDir().c_str());
    // Without the marker an earlier run may have stopped halfway, so whatever it left is removed
    // first.
    QDir(QString::fromStdString(treeDir())).removeRecursively();
    unsigned n = 0;
    for (int a = 0; a < kTop; ++a) {
        for (int b = 0; b < kSub; ++b) {
            const std::string dir = treeDir() + "/top" + std::to_string(a) + "/sub" + std::to_string(b);
            if (!QDir().mkpath(QString::fromStdString(dir))) return false;
            // n runs on across folders, while f restarts in each one, so the folders do not repeat
            // the same hundred sizes.
            for (int f = 0; f < kFiles; ++f, ++n) {
                const std::string path = dir + "/file" + std::to_string(f) + (f % 3 ? ".dat" : ".txt");
                const vb::UniqueFd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644));
                // ftruncate sets the length without writing data, which keeps the files sparse.
                // Any failure returns before the marker is made, so the next run starts afresh.
                if (!fd || ::ftruncate(fd.get(), off_t(sizeOfFile(n))) != 0) return false;
            }
        }
    }
    // The marker lets a later run take the tree as it is; without it the tree is made again.
    const vb::UniqueFd made(::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    return true;
}

// Answers what the command wrote to standard output, final newline included, or an empty string
// when it could not be started.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Runs the size-range query to its finish; answers the result count.
int runQuery() {
    auto query =
        vb::MetadataQuery::create(QStringLiteral("kMDItemFSSize >= '%1' && kMDItemFSSize <= '%2'").arg(kMin).arg(kMax));
    query->setSearchScopes({QStringLiteral("/tree")});
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The observer is in place before execute, since a query that finished quickly could otherwise
    // post its notification unheard and leave the wait below without end.
    auto token = vb::NotificationCenter::defaultCenter().observe(vb::kMDQueryDidFinishNotification, query.get(),
                                                                 [&](const vb::Notification&) {
                                                                     // Notifying under the lock keeps the waiting thread
                                                                     // from returning, and so from destroying the
                                                                     // condition variable, while the handler still uses
                                                                     // it.
                                                                     std::lock_guard<std::mutex> lock(m);
                                                                     done = true;
                                                                     cv.notify_all();
                                                                 });
    query->execute(vb::MetadataQuery::Delivery::GatheringThread);
    std::unique_lock<std::mutex> lock(m);
    // If the notification came before this point, done is already true and the wait returns at
    // once.
    cv.wait(lock, [&] { return done; });
    return query->resultCount();
}

void BM_caluactionSize(benchmark::State& state) {
    const QString tree = QString::fromStdString(treeDir());
    for (auto _ : state) benchmark::DoNotOptimize(QxFileManager::defaultManager().caluactionSize(tree));
}

// The same walk limited to a number of threads (1: the per-thread cost against du).
void BM_treeSize_threads(benchmark::State& state) {
    vb::WalkOptions options;
    options.maxThreads = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vb::treeSize(treeDir(), options));
}

// Each iteration starts a shell and du, so their start-up is part of the measured time; the output
// is discarded.
void BM_du_sb(benchmark::State& state) {
    const std::string cmd = "du -sb '" + treeDir() + "' >/dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}

void BM_query_sizeRange(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runQuery());
}

void BM_find_size(benchmark::State& state) {
    // find's + and - mean strictly more and strictly less, so +19999c and -40001c select 20000 to
    // 40000 bytes inclusive, the same range as the query.
    const std::string cmd = "find '" + treeDir() + "' -type f -size +" + std::to_string(kMin - 1) + "c -size -" +
                            std::to_string(kMax + 1) + "c >/dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}

// Prints to the console as usual, but first stores the real time of each plain run. Aggregates
// such as means are left out, and a repeated run overwrites the earlier one. Keys are the function
// name plus any argument, as in "BM_treeSize_threads/1", without the suffixes the console adds for
// timing options.
class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
                seconds[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // Read before generate, because every path used later is built from rootDir.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tree=", 7) == 0) rootDir = argv[i] + 7;
    if (!generate()) {
        std::fprintf(stderr, "cannot generate the tree under %s\n", rootDir.c_str());
        return 1;
    }
    qputenv("VELBRIN_ROOT", QByteArray::fromStdString(rootDir));
    vb::root::reload();

    // Warm the cache and check that both sides see the same tree.
    const std::uint64_t ours = QxFileManager::defaultManager().caluactionSize(QString::fromStdString(treeDir()));
    // du -sb also counts the folders' own sizes. These are summed separately and printed beside
    // it, so that a difference from our total can be explained.
    const std::string du = run("du -sb '" + treeDir() + "'");
    const std::string dirBytes = run("find '" + treeDir() + "' -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    const int results = runQuery();
    const std::string found = run("find '" + treeDir() + "' -type f -size +" + std::to_string(kMin - 1) + "c -size -" +
                                  std::to_string(kMax + 1) + "c | wc -l");
    std::printf("caluactionSize %llu bytes; du -sb %s bytes including %s bytes of folders\n",
                static_cast<unsigned long long>(ours), du.substr(0, du.find('\t')).c_str(),
                dirBytes.substr(0, dirBytes.find('\n')).c_str());
    // No newline in the format, because the output of wc already ends with one.
    std::printf("query %d results; find %s", results, found.c_str());

    // Real time is essential here: du and find work in child processes, whose CPU time would not
    // be counted. The shared unit lets the stored times be divided directly.
    auto timed = [](benchmark::internal::Benchmark* b) {
        return b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    };
    timed(benchmark::RegisterBenchmark("BM_caluactionSize", BM_caluactionSize));
    timed(benchmark::RegisterBenchmark("BM_treeSize_threads", BM_treeSize_threads)->Arg(1)->Arg(2)->Arg(4));
    timed(benchmark::RegisterBenchmark("BM_du_sb", BM_du_sb));
    timed(benchmark::RegisterBenchmark("BM_query_sizeRange", BM_query_sizeRange));
    timed(benchmark::RegisterBenchmark("BM_find_size", BM_find_size));

    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Prints nothing when either benchmark has no stored time, for instance when a filter left it
    // out, or when ours is zero. With 300 ms for the tool and 100 ms for us it prints 3.00 and "is
    // not slower"; equal times give 1.00 and the same words.
    auto ratio = [&](const char* tool, const char* mine) {
        const auto t = reporter.seconds.find(tool), o = reporter.seconds.find(mine);
        if (t == reporter.seconds.end() || o == reporter.seconds.end() || o->second <= 0) return;
        std::printf("%-22s / %-22s = %.2f  (%s %s)\n", tool, mine, t->second / o->second, mine,
                    t->second >= o->second ? "is not slower" : "is SLOWER");
    };
    // du is set against the walk twice, once with its default options and once held to one thread,
    // which separates the gain from threads from the cost per thread.
    ratio("BM_du_sb", "BM_caluactionSize");
    ratio("BM_du_sb", "BM_treeSize_threads/1");
    ratio("BM_find_size", "BM_query_sizeRange");
    return 0;
}
