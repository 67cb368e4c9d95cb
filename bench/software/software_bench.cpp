// The software centre's inventory: the scan of all five kinds over the large
// sample Mac system generated with 2,000 applications (VELBRIN_BENCH_APPS
// changes the number), against `find` listing the same bundles to the same
// depth plus `du -sb` of every bundle found, in the same run. The inventory's
// run also reports the longest wait on the main thread while its finds are
// handed over (tests/support/main_thread_probe.h). And the uninstaller's
// leftover search for one planted application, against `find` reading the
// same folders one level deep with the same name tests plus `du -sb` of what
// it found. The sample is written once under /tmp.
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "tests/support/main_thread_probe.h"
#include "tools/samplemac/samplemac.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

// An unset, non-numeric, zero or negative value falls back to 2000. The count is part of the
// sample's folder name, so runs with different counts never share a sample: 500 uses
// /tmp/velbrin-bench-software-500-l.
int appCount() {
    const int apps = qEnvironmentVariableIntValue("VELBRIN_BENCH_APPS");
    return apps > 0 ? apps : 2000;
}

// The static is filled by the first call and kept for the process, so later calls from the
// benchmarks cost next to nothing and all of them work on the same tree.
QString sampleRoot() {
    static const QString root = [] {
        const QString path = QStringLiteral("/tmp/velbrin-bench-software-%1-l").arg(appCount());
        // The marker inside the folder decides whether a sample is reused, not the folder itself.
        // A folder without it is removed whole and written again, so old files do not mix with new
        // ones.
        if (!QFileInfo::exists(path + QLatin1Char('/') + vb::samplemac::markerName())) {
            QDir(path).removeRecursively();
            QDir().mkpath(path);
            vb::samplemac::Options options;
            options.root = path;
            // This login has to agree with the one given to ScopedRoot and with the /Users/bench
            // paths in the find lists below; otherwise the two sides of a comparison would read
            // different home folders.
            options.login = QStringLiteral("bench");
            options.size = vb::samplemac::Size::Large;
            options.applications = appCount();
            options.leftovers = true;
            const auto summary = vb::samplemac::generate(options);
            // qFatal ends the process, so no benchmark runs on a sample whose writing failed.
            if (!summary.ok()) qFatal("cannot write the sample: %s", qPrintable(summary.error));
        }
        return path;
    }();
    return root;
}

void BM_InventoryAllKinds(benchmark::State& state) {
    const QString root = sampleRoot();
    // Declared before the manager, as is the connection below, so both are still there when each
    // iteration's manager is destroyed.
    vb::root::ScopedRoot scoped(root, QStringLiteral("bench"));
    QxDaemonConnection noService(QStringLiteral("com.velbrin.bench.nodaemon"));
    for (auto _ : state) {
        // Started before the timer and finished after the time is taken, so the probe's own set-up
        // and report stay out of the measured time.
        vb::test::MainThreadProbe probe;
        QElapsedTimer timer;
        timer.start();
        // A new manager for each iteration makes each one scan afresh. Nothing else here asks for
        // a scan: the code constructs the manager, then waits until flag 0 no longer reports
        // loading.
        QxLocalManager manager(&noService);
        vb::dispatch::waitUntil([&] { return !manager.loadingWithFlag(0); }, std::chrono::minutes(30));
        // The time is set before the finds are counted, so the counting is not measured. The
        // library expects seconds: 1,500,000,000 ns become 1.5.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const auto report = probe.finish();
        qint64 found = 0;
        // Adds up the list sizes of the five kinds; a kind that answers no list counts as 0.
        for (const int kind : {QxSoftKindApplication, QxSoftKindPlugin, QxSoftKindWidget, QxSoftKindScreenSaver,
                               QxSoftKindPreferencePane})
            found += manager.arrayWithFlag(kind).value_or(QxSoftList{}).size();
        // Each iteration overwrites the counters, so the printed figures, the hand-off waits among
        // them, are those of the last iteration, while the time covers all of them.
        state.counters["bundles"] = double(found);
        state.counters["longest_handoff_ms"] = report.longestMs;
        state.counters["p99_handoff_ms"] = report.p99Ms;
        state.counters["longest_handoff_cpu_ms"] = report.cpuLongestMs;
    }
}

// Runs `find` with the arguments, then `du -sb` of every path it printed;
// answers the paths.
QStringList findThenDu(const QStringList& findArguments) {
    // QProcess starts the programs without a shell, so patterns such as *.app and the bare
    // parentheses reach find unquoted and unexpanded. The -1 waits have no time limit.
    QProcess find;
    find.start("find", findArguments);
    find.waitForFinished(-1);
    const QStringList found = QString::fromUtf8(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QProcess du;
    // All paths go to a single du, so the cost of starting a process is paid once and not per
    // bundle. Its sizes are read and dropped; only the time spent matters.
    du.start("du", QStringList{"-sb"} + found);
    du.waitForFinished(-1);
    du.readAllStandardOutput();
    return found;
}

void BM_FindAndDu(benchmark::State& state) {
    const QString root = sampleRoot();
    // Paths as the Mac would name them; the sample's root is put in front of each below.
    const QStringList folders = {"/Applications",
                                 "/Library/Internet Plug-Ins",
                                 "/Library/Widgets",
                                 "/Library/Screen Savers",
                                 "/Library/PreferencePanes",
                                 "/Users/bench/Library/Internet Plug-Ins",
                                 "/Users/bench/Library/Widgets",
                                 "/Users/bench/Library/Screen Savers",
                                 "/Users/bench/Library/PreferencePanes"};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Bundles directly in each folder and up to two folders below it, not entered.
        QStringList args;
        for (const QString& folder : folders)
            if (QFileInfo::exists(root + folder)) args << root + folder;
        // The parentheses make -type d, -prune and -print apply to every name. Without them -o
        // would split the expression, tying -type d to *.app alone and the last two to *.prefPane
        // alone. With depth 3, /Applications/A/B/X.app is found and /Applications/A/B/C/X.app is
        // not.
        args << "-mindepth"
             << "1"
             << "-maxdepth"
             << "3"
             << "-type"
             << "d"
             << "("
             << "-name"
             << "*.app"
             << "-o"
             << "-name"
             << "*.plugin"
             << "-o"
             << "-name"
             << "*.webplugin"
             << "-o"
             << "-name"
             << "*.bundle"
             << "-o"
             << "-name"
             << "*.wdgt"
             << "-o"
             << "-name"
             << "*.saver"
             << "-o"
             << "-name"
             << "*.prefPane"
             << ")"
             << "-prune"
             << "-print";
        const QStringList bundles = findThenDu(args);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["bundles"] = double(bundles.size());
    }
}

// UseManualTime makes the library report what SetIterationTime was given. Benchmarks run in the
// order they are registered, so find and du walk the sample before the inventory does.
BENCHMARK(BM_FindAndDu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InventoryAllKinds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The planted application whose leftovers are searched.
const QString kPlanted = QStringLiteral("/Applications/Qyx Ledger.app");

void BM_LeftoverSearch(benchmark::State& state) {
    const QString root = sampleRoot();
    vb::root::ScopedRoot scoped(root, QStringLiteral("bench"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto soft = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath(kPlanted));
        // When no object comes back for the bundle, the list stays empty and the counter shows 0
        // items.
        const auto items = soft ? soft->scanSoftFile() : QList<QxUnInstallItemRef>{};
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["items"] = double(items.size());
    }
}

void BM_LeftoverFindAndDu(benchmark::State& state) {
    const QString root = sampleRoot();
    const QString home = root + QStringLiteral("/Users/bench");
    // Some folders lie inside others, but find looks only one level deep, so nothing is listed
    // twice: an entry of Library/Caches is at depth 1 there and at depth 2 from Library.
    const QStringList folders = {root + "/Applications",
                                 home + "/Downloads",
                                 home + "/Desktop",
                                 root + "/Library/Logs",
                                 home + "/Library/Logs",
                                 root + "/Library/Application Support",
                                 home + "/Library/Application Support",
                                 root + "/Library/Logs/DiagnosticReports",
                                 home + "/Library/Logs/DiagnosticReports",
                                 home + "/Library/Preferences",
                                 home + "/Library/Caches",
                                 root + "/Library/Caches",
                                 root + "/Library/Preferences",
                                 home + "/Library",
                                 root + "/Library",
                                 home + "/Library/Cookies",
                                 home + "/Library/Saved Application State",
                                 home + "/Library/Containers",
                                 root + "/Library/Internet Plug-Ins",
                                 home + "/Library/Internet Plug-Ins",
                                 home + "/Pictures",
                                 home + "/Movies",
                                 home + "/Music",
                                 home + "/Documents",
                                 root + "/Library/LaunchAgents",
                                 root + "/Library/LaunchDaemons",
                                 home + "/Library/LaunchAgents",
                                 home + "/Library/LaunchDaemons"};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QStringList args;
        for (const QString& folder : folders)
            if (QFileInfo::exists(folder)) args << folder;
        // No -type test, so plain files count as well as folders. "Qyxbook*" matches only at the
        // start of a name, the other two -iname patterns anywhere in it, and *.plugin takes every
        // plug-in in these folders whatever it is called.
        args << "-mindepth"
             << "1"
             << "-maxdepth"
             << "1"
             << "("
             << "-iname"
             << "*Qyx*Ledger*"
             << "-o"
             << "-iname"
             << "Qyxbook*"
             << "-o"
             << "-iname"
             << "*com.qyxsoft.Qyxbook*"
             << "-o"
             << "-name"
             << "*.plugin"
             << ")"
             << "-print";
        const QStringList found = findThenDu(args);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["items"] = double(found.size());
    }
}

BENCHMARK(BM_LeftoverFindAndDu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LeftoverSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Writes the sample, if needed, before any benchmark starts; otherwise the first one to run
    // would do it.
    sampleRoot();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
