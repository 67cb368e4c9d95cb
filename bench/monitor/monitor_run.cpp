// The monitor program on this machine's readings, twice for a given time (60 s
// by default): first with the mini window shown and the pop window locked open
// on the processor panel, then with the readings in the tray of the stand-in
// tray host. Meanwhile `top -b -d 1` samples the machine. Prints the processor
// time of the monitor (its own, from /proc) and of top, each as a share of one
// processor, and the load average around each phase. The goal is under 1 % of
// a core in both places, and below top.
//
//   dbus-run-session -- bench_monitor_run [seconds]
//
// The monitor runs off screen (no display is needed) on a scratch root with
// the file monitor, the firewall and the weather off, and its own server name.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>

#include "platform/values/plist.h"

extern char** environ;

namespace {

// utime + stime of a process, in seconds.
double processSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

pid_t startTop(int seconds) {
    const QByteArray count = QByteArray::number(seconds);
    char* args[] = {const_cast<char*>("top"),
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
    if (posix_spawnp(&top, "top", &actions, nullptr, args, environ) != 0) top = -1;
    posix_spawn_file_actions_destroy(&actions);
    return top;
}

double waitTop(pid_t top) {
    if (top <= 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(top, &status, 0, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool phase(const char* name, const QString& rootPath, int flag, int seconds, const QProcessEnvironment& env) {
    const QString prefs =
        rootPath + QStringLiteral("/Users/bench/Library/Preferences/com.velbrin.tarvon.monitor.plist");
    QDir().mkpath(QFileInfo(prefs).path());
    const QVariantMap settings{{"DisplayWndFlag", flag},           {"MinWindowDisplayStat", true},
                               {"kLockPopWindow", true},           {"MiniDisplayMode", 3},
                               {"IsOpenWhetherFlag", false},       {"FileMonStart", false},
                               {"kSecurityFileMonKextLoad", false}};
    if (!vb::writePlistFile(prefs, settings, vb::PlistFormat::Xml, vb::kOwnPlistBound)) {
        std::printf("%s: cannot write %s\n", name, qPrintable(prefs));
        return false;
    }
    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    monitor.setStandardOutputFile(QProcess::nullDevice());
    monitor.start(QStringLiteral(MONITOR_EXECUTABLE), {});
    if (!monitor.waitForStarted(10000)) {
        std::printf("%s: the monitor did not start\n", name);
        return false;
    }
    QThread::sleep(5);  // start-up: the windows, the first readings
    if (monitor.state() != QProcess::Running) {
        std::printf("%s: the monitor ended during its start\n", name);
        return false;
    }
    const QByteArray loadBefore = loadAverage();
    const pid_t top = startTop(seconds);
    const double before = processSeconds(monitor.processId());
    const auto start = std::chrono::steady_clock::now();
    QThread::sleep(seconds);
    const double used = processSeconds(monitor.processId()) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double topUsed = waitTop(top);
    stop(monitor);
    std::printf("%s: %.1f s of wall time\n", name, wall);
    std::printf("  monitor:      %.3f s of processor time = %.3f %% of one core\n", used, used / wall * 100.0);
    if (topUsed >= 0)
        std::printf("  top -b -d 1:  %.3f s of processor time = %.3f %% of one core\n", topUsed,
                    topUsed / wall * 100.0);
    std::printf("  load average before: %s, after: %s\n", loadBefore.constData(), loadAverage().constData());
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("run under dbus-run-session\n");
        return 2;
    }
    QTemporaryDir root(QStringLiteral("/tmp/velbrin-bench-monitor-XXXXXX"));
    QDir().mkpath(root.filePath(QStringLiteral("Users/bench")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELBRIN_ROOT"), root.path());
    env.insert(QStringLiteral("VELBRIN_USER"), QStringLiteral("bench"));
    env.insert(QStringLiteral("VELBRIN_NET_CONNECTION_NAME"),
               QStringLiteral("com.velbrin.bench.monitor.p%1").arg(getpid()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    if (!phase("mini window, pop window locked open", root.path(), 0, seconds, env)) return 1;

    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(QStringLiteral(TRAYHOST_EXECUTABLE), {});
    if (!host.waitForStarted(10000)) {
        std::printf("the tray host did not start\n");
        return 1;
    }
    QThread::sleep(1);
    const double hostBefore = processSeconds(host.processId());
    const bool ok = phase("tray on the stand-in tray host", root.path(), 1, seconds, env);
    const double hostUsed = processSeconds(host.processId()) - hostBefore;
    stop(host);
    if (ok) std::printf("  (the tray host itself: %.3f s of processor time)\n", hostUsed);
    return ok ? 0 : 1;
}
