// The file digest and a download against the command-line tools, in the same
// run, with a warm cache.
//
//   bench_web [google benchmark flags]
//
// hashFile:with: kind 1 on a 1 GiB file (/tmp/velbrin-bench-web/big.bin, made
// on the first run) against `md5sum`; a 500 MB download from the loopback test
// server through QxDownloadWebService against `curl -o` of the same address.
// Compare the pairs' times (goals: ours at most 1.1× md5sum and 1.2× curl).

#include "outside/QxUtility/QxDownloadWebService.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const QString kDir = QStringLiteral("/tmp/velbrin-bench-web");
const QString kBig = kDir + QStringLiteral("/big.bin");
constexpr qint64 kBigSize = qint64(1) << 30;
constexpr qsizetype kDownloadSize = 500'000'000;

bool makeBigFile() {
    if (QFileInfo(kBig).size() == kBigSize) return true;
    QDir().mkpath(kDir);
    QFile file(kBig);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray chunk(1 << 20, '\0');
    for (qint64 written = 0; written < kBigSize; written += chunk.size()) {
        for (qsizetype i = 0; i < chunk.size(); i += 8) chunk[i] = char((written >> 20) + i);
        if (file.write(chunk) != chunk.size()) return false;
    }
    return true;
}

void BM_HashFile(benchmark::State& state) {
    if (!makeBigFile()) return state.SkipWithError("cannot write the 1 GiB file");
    QxWebUtility::hashFile(kBig, 1);  // warm the cache
    for (auto _ : state) benchmark::DoNotOptimize(QxWebUtility::hashFile(kBig, 1));
    state.SetBytesProcessed(state.iterations() * kBigSize);
}

void BM_Md5sum(benchmark::State& state) {
    if (!makeBigFile()) return state.SkipWithError("cannot write the 1 GiB file");
    const std::string command = "md5sum " + kBig.toStdString() + " >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(state.iterations() * kBigSize);
}

vb::test::HttpTestServer& server() {
    static vb::test::HttpTestServer* const s = [] {
        auto* made = new vb::test::HttpTestServer;
        const QByteArray body(kDownloadSize, 'x');
        made->route("/big.zip", [body](const vb::services::HttpRequest&) {
            return vb::services::HttpResponse::data("application/zip", body);
        });
        return made;
    }();
    return *s;
}

void BM_Download(benchmark::State& state) {
    QDir().mkpath(kDir);
    for (auto _ : state) {
        QFile::remove(kDir + "/big.zip");
        QxDownloadWebService service;
        service.setUrl(server().url("/big.zip"));
        service.setFilePath(kDir);
        bool ended = false, ok = false;
        service.startWithHandler([&](QxDownloadWebService*, const vb::Error* error, double, bool finished) {
            if (error || finished) ended = true;
            ok = finished;
        });
        vb::dispatch::waitUntil([&] { return ended; }, std::chrono::minutes(5));
        if (!ok) state.SkipWithError("the download failed");
    }
    QFile::remove(kDir + "/big.zip");
    state.SetBytesProcessed(state.iterations() * kDownloadSize);
}

void BM_Curl(benchmark::State& state) {
    const std::string command =
        "curl -s -o " + (kDir + "/curl.zip").toStdString() + " " + server().url("/big.zip").toString().toStdString();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    QFile::remove(kDir + "/curl.zip");
    state.SetBytesProcessed(state.iterations() * kDownloadSize);
}

}  // namespace

BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    vb::test::ensureApp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
