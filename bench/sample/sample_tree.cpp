/*
 * Builds a sample system on disk, reuses it between runs, and runs benchmarks over it next to a
 * find and cat baseline. runOverSampleTree reads the arguments, registers the baseline, calls the
 * caller's prepare function and then starts the benchmarks. Results meet in the caller's map of
 * seconds, from which ratios are printed. Planting agents needs the root that prepareSampleTree
 * has set.
 */
#include "bench/sample/sample_tree.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

#include "platform/bundles/bundle.h"
#include "platform/values/plist.h"

namespace vb::bench {

std::string treeArgument(int argc, char** argv, const std::string& fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--tree=", 0) == 0) return arg.substr(7);
    }
    return fallback;
}

int appsArgument(int argc, char** argv, int fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--apps=", 0) == 0) {
            // atoi gives 0 for text that is not a number, so "--apps=abc" and "--apps=-5" both end
            // in the fallback. The first match decides; later ones are not looked at.
            const int apps = std::atoi(arg.c_str() + 7);
            return apps > 0 ? apps : fallback;
        }
    }
    return fallback;
}

QString sampleTree(const std::string& rootDir) { return QString::fromStdString(rootDir) + QStringLiteral("/tree"); }

bool prepareSampleTree(const std::string& rootDir, vb::samplemac::Options options,
                       std::unique_ptr<vb::root::ScopedRoot>& scope) {
    const QString tree = sampleTree(rootDir);
    const QString marker = QString::fromStdString(rootDir) + QStringLiteral("/.complete");
    // Random contents as heads and holes: 5,000 applications fit a runner's disk.
    options.compact = true;
    // The marker's text is compared whole: a tree made with 1000 applications holds "1000
    // compact", so asking for 2000 builds it again.
    const QByteArray made = QByteArray::number(options.applications) + " compact";
    QFile kept(marker);
    if (!kept.open(QIODevice::ReadOnly) || kept.readAll().trimmed() != made) {
        std::fprintf(stderr, "generating the %ssample system with %d applications under %s ...\n",
                     options.size == vb::samplemac::Size::Large ? "large " : "", options.applications,
                     qPrintable(tree));
        // The old tree goes first, so that applications of an earlier, larger run do not stay
        // among the new ones.
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        options.root = tree;
        options.login = QStringLiteral("demo");
        const auto summary = vb::samplemac::generate(options);
        if (!summary.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(summary.error));
            return false;
        }
        std::fprintf(stderr, "%lld files, %lld folders\n", qint64(summary.files), qint64(summary.folders));
        // Written only once generate() has succeeded; a marker that cannot be written in full
        // fails the preparation.
        QFile done(marker);
        if (!done.open(QIODevice::WriteOnly) || done.write(made) != made.size()) return false;
    }
    // Reached for a kept tree as well as a new one, so the root is switched in both cases.
    scope = std::make_unique<vb::root::ScopedRoot>(tree, QStringLiteral("demo"));
    return true;
}

bool plantRelatedAgents(int count) {
    QStringList identifiers;
    // Looks only at the direct children of the folder; bundles without an identifier are passed
    // over and do not count towards the limit.
    QDirIterator apps(vb::root::hostPath(QStringLiteral("/Applications")), {QStringLiteral("*.app")}, QDir::Dirs);
    while (apps.hasNext() && identifiers.size() < count) {
        const QString id = vb::Bundle::fromHostPath(apps.next()).bundleIdentifier();
        if (!id.isEmpty()) identifiers << id;
    }
    const QString agents = QStringLiteral("/Users/demo/Library/LaunchAgents/");
    QDir().mkpath(vb::root::hostPath(QStringLiteral("/Users/demo/Library/Bench")));
    for (int i = 0; i < count; ++i) {
        // With 3 identifiers and a count of 5, agents 3 and 4 take the fallback, as in
        // "org.bench.unrelated.agent3". The number at the end keeps labels distinct even when the
        // first part repeats.
        const QString label =
            identifiers.value(i, QStringLiteral("org.bench.unrelated")) + QStringLiteral(".agent%1").arg(i);
        const QString program = QStringLiteral("/Users/demo/Library/Bench/agent%1").arg(i);
        QFile p(vb::root::hostPath(program));
        if (!p.open(QIODevice::WriteOnly)) return false;
        p.write("#!/bin/sh\n");
        // The plist names the program by its path inside the sample system, while both files are
        // written through their host paths.
        if (!vb::writePlistFile(vb::root::hostPath(agents + QStringLiteral("bench.%1.plist").arg(i)),
                                QVariantMap{{"Label", label}, {"KeepAlive", true}, {"Program", program}},
                                vb::PlistFormat::Xml, vb::kOwnPlistBound))
            return false;
    }
    return true;
}

// The time covers starting find as well as reading the files. The result is a mean: 2,000,000,000
// ns over 5 iterations gives 0.4 s.
double findCatInfoPlists(benchmark::State& state, const QString& tree) {
    QElapsedTimer timer;
    qint64 total = 0;
    for (auto _ : state) {
        timer.start();
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"),
                   {tree + QStringLiteral("/Applications"), QStringLiteral("-name"), QStringLiteral("Info.plist"),
                    QStringLiteral("-exec"), QStringLiteral("cat"), QStringLiteral("{}"), QStringLiteral("+")});
        if (!find.waitForFinished(600000) || find.exitCode() != 0) {
            state.SkipWithError("find failed");
            return -1;
        }
        total += timer.nsecsElapsed();
    }
    return double(total) / 1e9 / double(state.iterations());
}

void printRatio(const std::map<std::string, double>& seconds, const char* a, const char* b) {
    const auto x = seconds.find(a), y = seconds.find(b);
    // Prints nothing if either name is missing, as after a filtered run, or if the divisor is
    // zero.
    if (x != seconds.end() && y != seconds.end() && y->second > 0)
        std::printf("%s / %s: %.2f\n", a, b, x->second / y->second);
}

int runOverSampleTree(int argc, char** argv, std::string& rootDir, int& applications,
                      std::map<std::string, double>& seconds, const std::function<bool()>& prepare) {
    rootDir = treeArgument(argc, argv, rootDir);
    applications = appsArgument(argc, argv, applications);
    // The lambda holds references to the caller's variables, which must live until the benchmarks
    // have run.
    benchmark::RegisterBenchmark("BM_FindCatInfoPlists",
                                 [&rootDir, &seconds](benchmark::State& state) {
                                     const double floor = findCatInfoPlists(state, sampleTree(rootDir));
                                     // A failed find returns -1 and stores nothing, so "floor"
                                     // stays absent instead of giving a false ratio.
                                     if (floor >= 0) seconds["floor"] = floor;
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    // prepare takes no arguments, so rootDir and applications must already hold their final values
    // for a function that reads the same variables.
    if (!prepare()) {
        std::fprintf(stderr, "cannot prepare the tree\n");
        return 1;
    }
    // Initialize takes out the flags it knows and leaves others, such as --tree=, in argv, where
    // nothing here rejects them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vb::bench
