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

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <map>
#include <string>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/instant_clock.h"
#include "tools/samplemac/samplemac.h"

namespace {

int kAllKinds = QxCleanerScanAll;  // --kinds=N scans only those (to see where the time goes)
std::string rootDir = "/tmp/velbrin-bench-cleaner/root";
const QString kLogin = QStringLiteral("demo");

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

bool ensureSample() {
    const QString root = QString::fromStdString(rootDir);
    if (QFileInfo(QDir(root).filePath(vb::samplemac::markerName())).isFile()) return true;
    std::fprintf(stderr, "generating the large sample system under %s ...\n", rootDir.c_str());
    if (!QDir().mkpath(root)) return false;
    vb::samplemac::Options options;
    options.root = root;
    options.login = kLogin;
    options.size = vb::samplemac::Size::Large;
    const vb::samplemac::Summary summary = vb::samplemac::generate(options);
    if (!summary.ok()) std::fprintf(stderr, "%s\n", qPrintable(summary.error));
    return summary.ok();
}

std::string duCommand() {
    std::string command = "du -sbc";
    for (const char* folder : kFolders) {
        const QString host = vb::root::hostPath(QString::fromLatin1(folder).replace(QLatin1String("%@"), kLogin));
        if (QFileInfo::exists(host)) command += " '" + host.toStdString() + "'";
    }
    return command + " >/dev/null 2>&1";
}

struct Scan {
    vb::UserDefaults appDefaults{"com.velbrin.tarvon", ""};
    vb::NotificationCenter center;
    QxExcludeManager exclude{appDefaults, center};
    QxCleanerManager manager{exclude};

    Scan() {
        // The languages a user unticks in the preferences: every one the
        // sample applications carry, less those always kept.
        QVariantList languages;
        for (const char* l : {"nl", "pt", "pt-BR", "sv", "da", "fi", "nb", "pl", "ru", "zh-Hant", "tr", "cs"})
            languages << QVariantMap{{"LanguageName", l}, {"IsChecked_Column", false}};
        appDefaults.setObject(languages, "VelbrinLanguages");
        manager.libCleaner().setLanguageDefaults(&appDefaults, nullptr);
        manager.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
    }
    void run() {
        manager.startScan(kAllKinds);
        if (!manager.waitUntilScanEnd(kAllKinds, std::chrono::minutes(10))) std::abort();
    }
};

Scan* scan = nullptr;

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
    if (!ensureSample()) return 1;
    qputenv("VELBRIN_ROOT", QByteArray::fromStdString(rootDir));
    qputenv("VELBRIN_USER", kLogin.toUtf8());
    vb::root::reload();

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
