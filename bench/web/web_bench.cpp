// The file digest and a download against the command-line tools, in the same
// run, with a warm cache.
//
//   bench_web                  both, the download in 4 rounds
//   bench_web hash [google benchmark flags]
//   bench_web download [rounds]
//
// hashFile:with: kind 1 on a 1 GiB file (/tmp/velbrin-bench-web/big.bin, made
// on the first run) against `md5sum`; a 500 MB download from a loopback
// server (a process of its own) through QxDownloadWebService against `curl -o`
// of the same address, and against `curl -o` followed by `sync FILE` (the
// service flushes its file to disk before it renames it), back to back, the
// order alternating. Goals: ours at most 1.1x md5sum and 1.2x curl.

#include "outside/QxUtility/QxDownloadWebService.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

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

// The loopback server, in a process of its own ("bench_web serve"): the
// downloads are measured against an outside server, and neither client shares
// its process with the server's work.
class ServerProcess {
public:
    ServerProcess() {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QStringLiteral("serve")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForReadyRead(60000)) port_ = process_.readLine().trimmed().toUShort();
    }
    ~ServerProcess() {
        process_.closeWriteChannel();  // the server ends when its input ends
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(10000);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/big.zip").arg(port_)); }
    bool ok() const { return port_ != 0; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

int serve() {
    vb::test::HttpTestServer server;
    const QByteArray body(kDownloadSize, 'x');
    server.route("/big.zip", [body](const vb::services::HttpRequest&) {
        return vb::services::HttpResponse::data("application/zip", body);
    });
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {}
    return 0;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wallMs = 0, cpuMs = 0;
};

Sample downloadOnce(const QUrl& url) {
    QFile::remove(kDir + "/big.zip");
    QElapsedTimer clock;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    clock.start();
    QxDownloadWebService service;
    service.setUrl(url);
    service.setFilePath(kDir);
    bool ended = false, ok = false;
    service.startWithHandler([&](QxDownloadWebService*, const vb::Error* error, double, bool finished) {
        if (error || finished) ended = true;
        ok = finished;
    });
    vb::dispatch::waitUntil([&] { return ended; }, std::chrono::minutes(5));
    Sample sample{double(clock.nsecsElapsed()) / 1e6, (cpuSeconds(RUSAGE_SELF) - cpu) * 1000};
    QFile::remove(kDir + "/big.zip");
    if (!ok) sample.wallMs = -1;
    return sample;
}

// `curl -o`, and with `flush` the file flushed to disk afterwards
// (`sync FILE`), as the service flushes its file before the rename.
Sample curlOnce(const QUrl& url, bool flush) {
    const QString file = kDir + "/curl.zip";
    QFile::remove(file);
    std::string command = "curl -s -o " + file.toStdString() + " " + url.toString().toStdString();
    if (flush) command += " && sync " + file.toStdString();
    QElapsedTimer clock;
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    clock.start();
    const int status = std::system(command.c_str());
    Sample sample{double(clock.nsecsElapsed()) / 1e6, (cpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000};
    QFile::remove(file);
    if (status != 0) sample.wallMs = -1;
    return sample;
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// The middle figure: a round caught by a burst of the machine's load moves
// the mean, not the median.
double median(std::vector<Sample> samples) {
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.wallMs < b.wallMs; });
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle].wallMs : (samples[middle - 1].wallMs + samples[middle].wallMs) / 2;
}

void report(const char* name, const std::vector<Sample>& samples, double reference) {
    double sum = 0, cpu = 0, low = 1e300, high = 0;
    for (const Sample& s : samples) {
        sum += s.wallMs;
        cpu += s.cpuMs;
        low = std::min(low, s.wallMs);
        high = std::max(high, s.wallMs);
    }
    const double mean = sum / double(samples.size());
    double square = 0;
    for (const Sample& s : samples) square += (s.wallMs - mean) * (s.wallMs - mean);
    const double deviation = std::sqrt(square / double(samples.size()));
    std::printf("  %-40s mean %8.0f ms  sd %6.0f  (%6.0f - %6.0f)  median %6.0f  cpu %6.0f ms", name, mean, deviation,
                low, high, median(samples), cpu / double(samples.size()));
    if (reference > 0) std::printf("  ratio %.2f", mean / reference);
    std::printf("\n");
}

double mean(const std::vector<Sample>& samples) {
    double sum = 0;
    for (const Sample& s : samples) sum += s.wallMs;
    return sum / double(samples.size());
}

// Rounds of the service's download and curl's, back to back, the order
// alternating from round to round.
int downloadRounds(int rounds) {
    QDir().mkpath(kDir);
    ServerProcess server;
    if (!server.ok()) {
        std::fprintf(stderr, "the server process did not start\n");
        return 1;
    }
    std::printf("500 MB from a loopback server process, %d rounds; load average %s\n", rounds,
                qPrintable(loadAverage()));
    // A round that does not count: the client's thread, the server's pages and
    // the disk's first writes warm up.
    if (downloadOnce(server.url()).wallMs < 0 || curlOnce(server.url(), false).wallMs < 0) {
        std::fprintf(stderr, "a download failed\n");
        return 1;
    }
    std::vector<Sample> ours, curl, curlFlushed;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        if (oursFirst) ours.push_back(downloadOnce(server.url()));
        curl.push_back(curlOnce(server.url(), false));
        curlFlushed.push_back(curlOnce(server.url(), true));
        if (!oursFirst) ours.push_back(downloadOnce(server.url()));
        std::printf("  round %d: ours %.0f ms, curl %.0f ms, curl and flush %.0f ms; load average %s\n", round + 1,
                    ours.back().wallMs, curl.back().wallMs, curlFlushed.back().wallMs, qPrintable(loadAverage()));
        if (ours.back().wallMs < 0 || curl.back().wallMs < 0 || curlFlushed.back().wallMs < 0) {
            std::fprintf(stderr, "a download failed\n");
            return 1;
        }
    }
    const double reference = mean(curl);
    report("QxDownloadWebService (flushes, renames)", ours, reference);
    report("curl -o", curl, 0);
    report("curl -o, then sync FILE", curlFlushed, reference);
    std::printf(
        "  ours against curl and flush: %.2f; medians: ours against curl %.2f, against curl and flush %.2f;"
        " load average %s\n",
        mean(ours) / mean(curlFlushed), median(ours) / median(curl), median(ours) / median(curlFlushed),
        qPrintable(loadAverage()));
    return 0;
}

}  // namespace

BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    vb::test::ensureApp();
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return serve();
    if (argc > 1 && std::strcmp(argv[1], "download") == 0) return downloadRounds(argc > 2 ? std::atoi(argv[2]) : 4);
    const bool hashOnly = argc > 1 && std::strcmp(argv[1], "hash") == 0;
    if (hashOnly) --argc, ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return hashOnly ? 0 : downloadRounds(4);
}
