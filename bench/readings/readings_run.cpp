// The reading loops on this machine's own readings, at the shortest settings
// (the slow loop every 1 s, network every 1 s, processes every 4 s), for a
// given time (60 s by default), with one receiver in this process and one that
// stands for the main application (it gets every reading as a keyed archive;
// the bus transfer itself is not counted). Meanwhile `top -b -d 1` samples the
// machine at the same period. Prints the processor time each used, as a share
// of one processor, and the load average around the run.
//
//   bench_readings_run [seconds]
//   bench_readings_run --passes     (processor time of each pass, 50 runs each)

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/readings/readings.h"

extern char** environ;

namespace {

class Counter : public vb::Vendable {
public:
    explicit Counter(QString peer) : peer_(std::move(peer)) {
        addMethod(QStringLiteral("refreshMonitorData:type:"), [this](const QVariantList& args) {
            ++readings;
            bytes += args.value(0).toByteArray().size();
            return QVariant();
        });
    }
    QString peerName() const override { return peer_; }
    std::atomic<long> readings{0};
    std::atomic<long> bytes{0};

private:
    QString peer_;
};

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    // A root of its own: no readings file, settings in a scratch folder.
    QTemporaryDir root;
    qputenv("VELBRIN_ROOT", root.path().toUtf8());
    vb::root::reload();
    vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.bench.readings"));
    vb::UserDefaults::standard().setObject(1, QStringLiteral("pasterToRefreshTime"));

    QxMonitorFuction collectors(vb::readings::shared());
    QxStatMonitor sampler(&collectors);
    auto local = std::make_shared<Counter>(QString());
    auto remote = std::make_shared<Counter>(QStringLiteral(":1.1"));
    sampler.addMonitorDelegate(local);
    sampler.addMonitorDelegate(remote);

    if (argc > 1 && QByteArray(argv[1]) == "--passes") {
        const std::pair<const char*, std::function<void()>> passes[] = {
            {"processes", [&] { sampler.processInfo(); }}, {"network", [&] { sampler.netSpeed(); }},
            {"memory", [&] { sampler.memoryInfo(); }},     {"processor", [&] { sampler.cpuInfo(); }},
            {"disks", [&] { sampler.diskInfo(); }},        {"battery", [&] { sampler.batteryStateInfo(); }},
            {"temperatures", [&] { sampler.tempInfo(); }},
        };
        for (const auto& [name, pass] : passes) {
            pass();  // first use: lists of sensors and disks
            const double t0 = processSeconds();
            for (int i = 0; i < 50; ++i) pass();
            std::printf("%-13s %8.1f us of processor time per pass\n", name, (processSeconds() - t0) / 50 * 1e6);
        }
        return 0;
    }

    const QByteArray loadBefore = loadAverage();
    const QByteArray count = QByteArray::number(seconds);
    char* topArgs[] = {const_cast<char*>("top"),
                       const_cast<char*>("-b"),
                       const_cast<char*>("-d"),
                       const_cast<char*>("1"),
                       const_cast<char*>("-n"),
                       const_cast<char*>(count.constData()),
                       nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t top = -1;
    const bool topStarted = posix_spawnp(&top, "top", &actions, nullptr, topArgs, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);

    const double before = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    sampler.startRunMonitor();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = processSeconds() - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sampler.readyToUninstall();

    double topUsed = -1;
    if (topStarted) {
        int status = 0;
        rusage usage{};
        wait4(top, &status, 0, &usage);
        topUsed = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    std::printf("run: %.1f s of wall time, %ld readings to each receiver, %.1f KiB archived per second\n", wall,
                local->readings.load(), double(remote->bytes.load()) / 1024.0 / wall);
    std::printf("reading loops: %.3f s of processor time = %.3f %% of one core\n", used, used / wall * 100.0);
    if (topUsed >= 0)
        std::printf("top -b -d 1:   %.3f s of processor time = %.3f %% of one core\n", topUsed, topUsed / wall * 100.0);
    else
        std::printf("top -b -d 1:   could not be started\n");
    std::printf("load average before: %s\nload average after:  %s\n", loadBefore.constData(),
                loadAverage().constData());
    std::fflush(stdout);
    // The loops end after their current sleep; the sampler waits for them.
    return 0;
}
