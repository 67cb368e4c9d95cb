// Unpacking a zip: the ditto stand-in against the host's `bsdtar -xf` and
// `unzip -q` on the same file, in the same run.
//
//   bench_unpack [--dir=/tmp/velbrin-bench-unpack] [google benchmark flags]
//
// The zip (20,000 files of 15,000 bytes in 200 folders, stored, 300 MB) is
// generated on the first run and reused. At the end the ratio of our time to
// bsdtar's is printed; the goal is at most 1.1.

#include "platform/files/rootpath.h"
#include "platform/task/task.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

namespace {

// 200 folders of 100 files are 20,000 files; at 15,000 bytes each that makes 300,000,000 bytes of
// content.
constexpr int kFolders = 200, kFilesPerFolder = 100, kFileSize = 15000;

// main may replace this from --dir= before anything else uses it. The paths below are functions
// rather than constants so that they follow the new value.
std::string baseDir = "/tmp/velbrin-bench-unpack";

QString base() { return QString::fromStdString(baseDir); }
QString zipPath() { return base() + "/a.zip"; }
QString outPath() { return base() + "/out"; }

// Writes the zip unless .complete exists. The marker is created only after the archive has closed
// well, so an interrupted run is repeated. After a change to the counts or the size, the marker
// has to be deleted for a new zip to be written.
bool generate() {
    if (QFile::exists(base() + "/.complete")) return true;
    std::fprintf(stderr, "writing %s ...\n", qPrintable(zipPath()));
    QDir().mkpath(base());
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_format_option(a, "zip", "compression", "store");
    if (archive_write_open_filename(a, QFile::encodeName(zipPath()).constData()) != ARCHIVE_OK) return false;
    std::mt19937_64 random(7);
    std::string content(kFileSize, '\0');
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            for (auto& c : content) c = char(random());
            archive_entry* e = archive_entry_new();
            const std::string name = "dir" + std::to_string(folder) + "/file" + std::to_string(file) + ".bin";
            archive_entry_copy_pathname(e, name.c_str());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, kFileSize);
            archive_write_header(a, e);
            archive_write_data(a, content.data(), content.size());
            archive_entry_free(e);
        }
    }
    // Closing writes the zip's central directory, without which the file is incomplete, so the
    // marker depends on this result.
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    if (ok) QFile(base() + "/.complete").open(QIODevice::WriteOnly);
    return ok;
}

void clearOut() { QDir(outPath()).removeRecursively(); }

// Times a host program from its start to its exit, process start included. An absolute path that
// does not exist skips the benchmark before its loop, so a host without unzip still gets the other
// results.
void runTool(benchmark::State& state, const QString& program, const QStringList& args) {
    if (program.startsWith('/') && !QFile::exists(program)) {
        state.SkipWithError("tool missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        clearOut();
        // bsdtar's -C needs the folder to exist, so an empty one is made while the timer is
        // stopped.
        QDir().mkpath(outPath());
        state.ResumeTiming();
        QProcess p;
        p.start(program, args);
        // Waits at most 600,000 ms, ten minutes. The wait also fails if the program could not be
        // started, and the exit code is then not looked at.
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
    }
}

// With base() as the root, /a.zip and /out name the same places that zipPath() and outPath() give
// the host tools, so all three unpack the same file into the same folder.
void BM_DittoStandIn(benchmark::State& state) {
    vb::root::ScopedRoot root(base(), "bench");
    for (auto _ : state) {
        state.PauseTiming();
        clearOut();
        state.ResumeTiming();
        const auto outcome = vb::task::run({"/usr/bin/ditto", "-x", "-k", "/a.zip", "/out"});
        if (!outcome.ok() || outcome->exitCode != 0) {
            state.SkipWithError("ditto failed");
            return;
        }
    }
}

void BM_Bsdtar(benchmark::State& state) { runTool(state, "/usr/bin/bsdtar", {"-xf", zipPath(), "-C", outPath()}); }
void BM_Unzip(benchmark::State& state) { runTool(state, "/usr/bin/unzip", {"-q", zipPath(), "-d", outPath()}); }

// Iterations(3) and UseRealTime() become part of the reported name, as "/iterations:3/real_time".
// main looks the times up by these full names, so a change here has to be made there too.
BENCHMARK(BM_DittoStandIn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps the per-benchmark real time for the closing ratio.
class Collect : public benchmark::ConsoleReporter {
public:
    // Notes the time per iteration under the run's full name, then hands the runs to the base
    // class, which prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

// Takes --dir= out of the arguments and passes the rest to the benchmark library. The loop starts
// at 0 so that the program name stays first, where Initialize expects it.
int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--dir=", 0) == 0)
            baseDir = arg.substr(6);
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (!generate()) {
        std::fprintf(stderr, "cannot write the zip\n");
        return 1;
    }
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    clearOut();
    // A benchmark left out by a filter has no entry; the lookup then yields 0, and the test below
    // drops the closing line.
    const double ours = reporter.times["BM_DittoStandIn/iterations:3/real_time"];
    const double bsdtar = reporter.times["BM_Bsdtar/iterations:3/real_time"];
    const double unzip = reporter.times["BM_Unzip/iterations:3/real_time"];
    // Both times are in milliseconds, so the quotient has no unit: 1,100 against 1,000 prints 1.10
    // and just meets the goal. Without a time for unzip, its ratio prints as 0.00.
    if (ours > 0 && bsdtar > 0)
        std::printf("ditto stand-in / bsdtar = %.2f (goal <= 1.1); / unzip = %.2f\n", ours / bsdtar,
                    unzip > 0 ? ours / unzip : 0.0);
    return 0;
}
