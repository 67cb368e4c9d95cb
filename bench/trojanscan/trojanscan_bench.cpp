// A full trojan scan of the large sample Mac system (its planted trojans
// included) with a signature database of 10,000 records, with its pauses off
// and on, against, in the same run and on the same tree with a warm cache:
//   clamscan -r with the same 10,000 signatures as a ClamAV hash database, and
//   md5sum of every file of the tree.
//
//   bench_trojanscan [--tree=/tmp/velbrin-bench-trojanscan] [google benchmark flags]
//
// The tree is generated on the first run and reused. Pauses off: an instant
// clock takes them (they spread the load on purpose and are not work). Pauses
// on: the real clock; the nominal sum of the run's pauses (the family checks'
// and one per file test) is worked out afterwards from the same rand() seed
// and the paths the run reported. At the end the ratios tool time / our time
// are printed (above 1 means we are faster), and the paused time against the
// nominal pause sum plus the unpaused time.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <sys/stat.h>
#include <mutex>
#include <string>
#include <thread>

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"
#include "QxSecurity/QxTorjan/QxTorjanScan.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/task/task.h"
#include "tests/support/instant_clock.h"
#include "tools/samplemac/samplemac.h"
#include "tools/samplemac/trojans.h"

namespace {

constexpr int kRecords = 10000;
std::string rootDir = "/tmp/velbrin-bench-trojanscan";
QString tree() { return QString::fromStdString(rootDir) + QStringLiteral("/tree"); }
QString clamDatabase() { return QString::fromStdString(rootDir) + QStringLiteral("/signatures.hdb"); }
int planted = 0;
std::map<std::string, double> seconds;

bool prepare() {
    const QString marker = QString::fromStdString(rootDir) + QStringLiteral("/.complete");
    if (!QFile::exists(marker)) {
        std::fprintf(stderr, "generating the large sample system under %s ...\n", qPrintable(tree()));
        QDir(tree()).removeRecursively();
        QDir().mkpath(tree());
        const auto summary =
            vb::samplemac::generate({.root = tree(), .login = "demo", .size = vb::samplemac::Size::Large});
        if (!summary.ok()) return false;
        std::fprintf(stderr, "%lld files, %lld folders\n", qint64(summary.files), qint64(summary.folders));
    }
    const auto trojans = vb::samplemac::plantTrojans({.root = tree(), .login = "demo", .records = kRecords});
    if (!trojans.ok()) return false;
    planted = int(trojans.files.size());
    QFile hdb(clamDatabase());
    if (!hdb.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (const auto& s : trojans.signatures) {
        QString name = s.name;
        name.replace(QLatin1Char('/'), QLatin1Char('.'));
        hdb.write(QStringLiteral("%1:%2:%3\n").arg(s.md5).arg(s.size).arg(name).toUtf8());
    }
    hdb.close();
    QFile done(marker);
    return done.open(QIODevice::WriteOnly);
}

class Counter : public QxTorjanScanDelegate {
public:
    explicit Counter(bool keepPaths = false) : keepPaths_(keepPaths) {}
    void addTorjanPath(const QxTorjanResultItemsRef& hit) override {
        if (!hit->spec()) ++hits;
    }
    bool scanTorjanProcess(float, const QString& item) override {
        if (keepPaths_ && item.startsWith(QLatin1Char('/'))) paths.push_back(item);
        return false;
    }
    std::atomic<int> hits{0};
    std::vector<QString> paths;  // written by the scan thread only, read after its end

private:
    bool keepPaths_;
};

constexpr unsigned kSeed = 61;
// Pauses of the family checks: one after each of their twelve reports.
constexpr int kFamilyPauses = 12;

// The nominal pause sum of a scan started right after srand(kSeed) that made
// `fileTests` file tests: the family checks' pauses come first on the run's
// thread, then one per file test.
double nominalPauseSeconds(qint64 fileTests) {
    std::srand(kSeed);
    double total = 0;
    for (int i = 0; i < kFamilyPauses; ++i) total += 0.1 * ((std::rand() % 100 + 1) / 10);
    for (qint64 i = 0; i < fileTests; ++i) total += 1e-6 * ((std::rand() % 1000 + 1) * 3 / 2);
    return total;
}

// The reported paths that had a file test: they exist and are no folder.
qint64 fileTests(const std::vector<QString>& paths) {
    qint64 n = 0;
    struct stat st;
    for (const QString& path : paths)
        if (::stat(QFile::encodeName(vb::root::hostPath(path)).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) ++n;
    return n;
}

void BM_TrojanFullScan(benchmark::State& state) {
    qputenv("VELBRIN_ROOT", QFile::encodeName(tree()));
    qputenv("VELBRIN_USER", "demo");
    vb::root::reload();
    auto clock = std::make_shared<vb::test::InstantClock>();
    vb::ScopedClock scoped(clock);
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"), QString());
    QxTrustFileManager trust(defaults);
    QxAntiTrojan anti;
    for (auto _ : state) {
        QxTorjanScan scanner(&trust, &anti);
        Counter counter;
        QElapsedTimer timer;
        timer.start();
        scanner.startScan(&counter);
        while (!scanner.isStopScan()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double s = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        seconds["scan"] = s;
        if (counter.hits != planted) state.SkipWithError("the scan did not find the planted trojans");
    }
}

void BM_TrojanFullScanPaused(benchmark::State& state) {
    qputenv("VELBRIN_ROOT", QFile::encodeName(tree()));
    qputenv("VELBRIN_USER", "demo");
    vb::root::reload();
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"), QString());
    QxTrustFileManager trust(defaults);
    QxAntiTrojan anti;
    for (auto _ : state) {
        QxTorjanScan scanner(&trust, &anti);
        Counter counter(true);
        QElapsedTimer timer;
        std::srand(kSeed);
        timer.start();
        scanner.startScan(&counter);
        while (!scanner.isStopScan()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double s = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        seconds["paused"] = s;
        const qint64 tests = fileTests(counter.paths);
        seconds["nominal"] = nominalPauseSeconds(tests);
        state.counters["file_tests"] = double(tests);
        state.counters["nominal_pause_s"] = seconds["nominal"];
        if (counter.hits != planted) state.SkipWithError("the scan did not find the planted trojans");
    }
}

double runTool(benchmark::State& state, const QStringList& argv, const char* key) {
    QElapsedTimer timer;
    timer.start();
    const auto outcome = vb::task::run(argv, std::chrono::hours(1));
    const double s = double(timer.nsecsElapsed()) / 1e9;
    if (!outcome) state.SkipWithError(qPrintable(outcome.error().text()));
    seconds[key] = s;
    return s;
}

void BM_Clamscan(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(runTool(state,
                                       {QStringLiteral("clamscan"), QStringLiteral("-r"), QStringLiteral("--infected"),
                                        QStringLiteral("--no-summary"), QStringLiteral("-d"), clamDatabase(), tree()},
                                       "clamscan"));
}

void BM_Md5sumAllFiles(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(
            runTool(state,
                    {QStringLiteral("find"), tree(), QStringLiteral("-type"), QStringLiteral("f"),
                     QStringLiteral("-exec"), QStringLiteral("md5sum"), QStringLiteral("{}"), QStringLiteral("+")},
                    "md5sum"));
}

BENCHMARK(BM_TrojanFullScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrojanFullScanPaused)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Clamscan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Md5sumAllFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--tree=", 0) == 0) rootDir = arg.substr(7);
    }
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "cannot prepare the tree under %s\n", rootDir.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (seconds.count("scan") && seconds["scan"] > 0) {
        for (const char* tool : {"clamscan", "md5sum"})
            if (seconds.count(tool)) std::printf("%s / scan: %.2f\n", tool, seconds[tool] / seconds["scan"]);
        if (seconds.count("paused")) {
            const double expected = seconds["nominal"] + seconds["scan"];
            std::printf("paused scan: %.2f s; nominal pauses %.2f s + unpaused scan %.2f s = %.2f s (%+.1f %%)\n",
                        seconds["paused"], seconds["nominal"], seconds["scan"], expected,
                        100.0 * (seconds["paused"] - expected) / expected);
        }
    }
    return 0;
}
