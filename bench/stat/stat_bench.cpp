// Processor time of the statistics side of the main application and of the
// monitor, at the default settings, against `top -b -d 1` over the whole
// machine (as a user runs it) in the same window:
//
//   bench_stat [--seconds=60] [--page=3]
//
// This process plays the main application's statistics side: the statistics
// page (all five monitor pages loaded, page --page in front, 3 the network
// page) in a shown window, its client registered with the real monitor, which
// this process starts from its build on a generated sample Mac system. After
// the first readings have come, top samples every process of the machine once
// a second for the given time (its lines of the monitor and of this process
// give its own view of both); the processor times are read from /proc at the
// start and end of that span for all three (top still runs at the end: it is
// given more samples than the span holds and ended after the reading), both
// as clock ticks (stat) and as the threads' run times in ns (schedstat). Goals: the monitor under 1 % of a
// core and below top; the main application under 2 %. It also prints what
// each of the monitor's threads ran over the span (schedstat) with its
// context switches, and the machine's load average at the start and end.
// A run on 2026-12-17 08:46 UTC (30 s, load average 18.9 to 18.4, network
// page in front): the monitor 0.30 % of a core, the statistics side 0.17 %,
// top -b -d 1 over the whole machine 0.60 %. On a quiet machine (about 170
// processes, 2026-12-18 02:08-02:12 UTC, four 45 s runs, load 0.48 at most at
// their starts): the monitor 0.228-0.327 % by run time (2.42-3.40 ms a second
// over its threads, 7.4-7.7 context switches a second), top 0.313-0.406 %;
// the monitor at 0.73-0.81 of top.
//
// The monitor answers only programs inside the main application's bundle, so
// the benchmark first lays out a bundle of its own in a temporary folder (the
// main application's Info.plist, a copy of this program as its executable, the
// built monitor inside it) and runs again from there.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "QxStat/QxStatClientMonitor.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "tests/support/program_bundle.h"
#include "tools/samplemac/samplemac.h"

namespace {

// utime + stime of a process in clock ticks; -1 when it cannot be read.
long long cpuTicks(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = file.readAll();
    // Fields after the command (which may hold spaces) start behind the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();  // fields 14 and 15 of stat(5)
}

// Runs the event loop (idle as the application would be) for `ms`.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Run time in ns of all live threads of a process (schedstat: finer than the
// clock ticks of stat, which count 10 ms at a time); -1 when it cannot be read.
qint64 runNs(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists()) return -1;
    qint64 sum = 0;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (sched.open(QIODevice::ReadOnly)) sum += sched.readAll().split(' ').value(0).toLongLong();
    }
    return sum;
}

// The machine's load averages as /proc/loadavg tells them ("1 5 15 min").
QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.mid(0, 3).join(' ');
}

// Each thread of a process: its run time in ns (schedstat) and its context
// switches (voluntary + involuntary), by thread id.
struct ThreadTimes {
    QByteArray name;
    qint64 runNs = 0;
    qint64 switches = 0;
};

QHash<qint64, ThreadTimes> threadTimes(qint64 pid) {
    QHash<qint64, ThreadTimes> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadTimes t;
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) t.name = comm.readAll().trimmed();
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (sched.open(QIODevice::ReadOnly)) t.runNs = sched.readAll().split(' ').value(0).toLongLong();
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.contains("ctxt_switches:"))
                    t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        out.insert(tid.toLongLong(), t);
    }
    return out;
}

// What each thread of the monitor spent over the span (threads that used
// under 0.1 ms are left out), heaviest first, and the wake-ups of all.
void printThreads(const QHash<qint64, ThreadTimes>& start, const QHash<qint64, ThreadTimes>& end, double seconds) {
    struct Row {
        QByteArray name;
        qint64 ns, switches;
    };
    QList<Row> rows;
    qint64 totalNs = 0, totalSwitches = 0;
    for (auto it = end.cbegin(); it != end.cend(); ++it) {
        const ThreadTimes before = start.value(it.key());
        const Row row{it->name, it->runNs - before.runNs, it->switches - before.switches};
        totalNs += row.ns;
        totalSwitches += row.switches;
        if (row.ns >= 100000) rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ns > b.ns; });
    std::printf("monitor's threads:    %.2f ms a second, %.1f context switches a second\n", totalNs / 1e6 / seconds,
                totalSwitches / seconds);
    for (const Row& r : rows)
        std::printf("  %-18s %6.3f ms a second, %5.1f switches a second\n", r.name.constData(), r.ns / 1e6 / seconds,
                    r.switches / seconds);
}

struct TopAverage {
    double sum = 0;
    int samples = 0;
    double mean() const { return samples ? sum / samples : 0; }
};

}  // namespace

// Lays out the bundle and runs this program from it; answers its exit code.
int runInsideBundle(const QStringList& arguments) {
    QTemporaryDir bundles;
    const QString contents = bundles.filePath(QStringLiteral("VelbrinTarvonZd.app/Contents"));
    const QString monitorContents = contents + QStringLiteral("/Frameworks/VelbrinMonitor.app/Contents");
    const QString builtTarvon = vb::test::contentsOfExecutable(QStringLiteral(MONITOR_EXECUTABLE)) +
                                QStringLiteral("/../../..");  // .../VelbrinTarvonZd.app/Contents
    if (!QDir().mkpath(contents + QStringLiteral("/MacOS")) ||
        !QFile::copy(builtTarvon + QStringLiteral("/Info.plist"), contents + QStringLiteral("/Info.plist")) ||
        !QFile::copy(QCoreApplication::applicationFilePath(), contents + QStringLiteral("/MacOS/bench_stat")) ||
        !vb::test::copyBuiltBundle(vb::test::contentsOfExecutable(QStringLiteral(MONITOR_EXECUTABLE)), monitorContents,
                                   QStringLiteral("VelbrinMonitor"))) {
        std::fprintf(stderr, "could not lay out the benchmark's bundle under %s\n", qPrintable(bundles.path()));
        return 1;
    }
    QFile(contents + QStringLiteral("/MacOS/bench_stat"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELBRIN_BENCH_STAT_MONITOR"), monitorContents + QStringLiteral("/MacOS/VelbrinMonitor"));
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    inside.start(contents + QStringLiteral("/MacOS/bench_stat"), arguments);
    if (!inside.waitForStarted()) return 1;
    inside.waitForFinished(-1);
    return inside.exitCode();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString monitorExecutable = qEnvironmentVariable("VELBRIN_BENCH_STAT_MONITOR");
    if (monitorExecutable.isEmpty()) return runInsideBundle(app.arguments().mid(1));
    int seconds = 60;
    int pageIndex = QxStatViewController::NetPage;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--seconds=")))
            seconds = arg.mid(10).toInt();
        else if (arg.startsWith(QLatin1String("--page=")))
            pageIndex = arg.mid(7).toInt();
    }
    if (seconds < 1 || pageIndex < 0 || pageIndex >= QxStatViewController::PageCount) {
        std::fprintf(stderr, "usage: bench_stat [--seconds=N] [--page=0..4]\n");
        return 2;
    }

    QTemporaryDir sample;
    vb::samplemac::Options options;
    options.root = sample.path();
    if (!vb::samplemac::generate(options).ok()) {
        std::fprintf(stderr, "could not generate the sample system\n");
        return 1;
    }
    vb::root::ScopedRoot scope(sample.path(), QStringLiteral("demo"));
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    const QString connection = QStringLiteral("com.velbrin.bench.stat.p%1").arg(::getpid());
    qputenv(QxNetClient::ConnectionNameEnvironment, connection.toUtf8());

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELBRIN_ROOT"), sample.path());
    env.insert(QStringLiteral("VELBRIN_USER"), QStringLiteral("demo"));
    env.insert(QString::fromLatin1(QxNetClient::ConnectionNameEnvironment), connection);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    monitor.setProcessEnvironment(env);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    monitor.start(monitorExecutable, {});
    if (!monitor.waitForStarted()) {
        std::fprintf(stderr, "could not start the monitor\n");
        return 1;
    }

    int readings = 0;
    vb::NotificationCenter::defaultCenter().addObserver(
        &readings, QString::fromLatin1(QxStatClientMonitor::kNetWorkInfoNotifiaction), nullptr,
        [&](const vb::Notification&) { ++readings; });

    vb::ui::look::install();
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"), vb::root::preferencesFile("com.velbrin.tarvon"));
    auto page = std::make_unique<QxStatViewController>(nullptr, defaults);
    page->loadView();
    auto* window =
        new vb::ui::Window(QRectF(QPointF(50, 50), page->view()->frame().size()), vb::ui::BorderlessWindowMask);
    window->contentView()->addSubview(page->view());
    window->show();
    page->minViewSelectedTemp(page->monitorPage(pageIndex));

    // The monitor answers after its start; the client registers late then.
    QElapsedTimer wait;
    wait.start();
    while (readings < 3 && wait.elapsed() < 30000) {
        if (!QxStatClientMonitor::shareMonitor()->isRegistered())
            QxStatClientMonitor::shareMonitor()->startRunMonitor();
        runFor(500);
    }
    if (readings < 3) {
        std::fprintf(stderr, "no network readings came within 30 s\n");
        monitor.kill();
        monitor.waitForFinished();
        return 1;
    }

    const qint64 self = ::getpid();
    const qint64 monitorPid = monitor.processId();
    // top watches the whole machine, as a user runs it; it is given more
    // samples than the span holds, so that it still runs when its times are
    // read at the span's end, and is ended after that.
    // Its output goes to a file, which this process reads only after the
    // span (its reading would count as the statistics side's time).
    QTemporaryDir topDir;
    const QString topOutput = topDir.filePath(QStringLiteral("top.txt"));
    QProcess top;
    top.setStandardOutputFile(topOutput);
    top.start(QStringLiteral("top"), {QStringLiteral("-b"), QStringLiteral("-d"), QStringLiteral("1"),
                                      QStringLiteral("-n"), QString::number(seconds + 10)});
    if (!top.waitForStarted()) {
        std::fprintf(stderr, "could not start top\n");
        return 1;
    }
    const QByteArray loadStart = loadAverage();
    const QHash<qint64, ThreadTimes> threadsStart = threadTimes(monitorPid);
    const qint64 topPid = top.processId();
    const long long topStart = cpuTicks(topPid), selfStart = cpuTicks(self), monitorStart = cpuTicks(monitorPid);
    const qint64 topNsStart = runNs(topPid), selfNsStart = runNs(self), monitorNsStart = runNs(monitorPid);
    const int readingsStart = readings;
    QElapsedTimer span;
    span.start();
    runFor(seconds * 1000);
    const double elapsed = span.elapsed() / 1000.0;
    const bool topRan = top.state() == QProcess::Running;
    const long long topEnd = topRan ? cpuTicks(topPid) : -1, selfEnd = cpuTicks(self),
                    monitorEnd = cpuTicks(monitorPid);
    const qint64 topNsEnd = topRan ? runNs(topPid) : -1, selfNsEnd = runNs(self), monitorNsEnd = runNs(monitorPid);
    const QHash<qint64, ThreadTimes> threadsEnd = threadTimes(monitorPid);
    const QByteArray loadEnd = loadAverage();
    top.terminate();
    if (!top.waitForFinished(5000)) {
        top.kill();
        top.waitForFinished();
    }

    // top's own samples of both processes (%CPU, the ninth column).
    TopAverage topSelf, topMonitor;
    QFile topFile(topOutput);
    const QByteArray topText = topFile.open(QIODevice::ReadOnly) ? topFile.readAll() : QByteArray();
    for (const QByteArray& line : topText.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 12) continue;
        bool ok = false;
        const qint64 pid = f[0].toLongLong(&ok);
        if (!ok || (pid != self && pid != monitorPid)) continue;
        TopAverage& into = pid == self ? topSelf : topMonitor;
        into.sum += f[8].toDouble();
        ++into.samples;
    }

    const double tick = double(::sysconf(_SC_CLK_TCK));
    auto percent = [&](long long a, long long b) { return (a < 0 || b < 0) ? -1.0 : (b - a) / tick / elapsed * 100; };
    auto nsPercent = [&](qint64 a, qint64 b) { return (a < 0 || b < 0) ? -1.0 : (b - a) / 1e7 / elapsed; };
    // Each line: the share from the clock ticks of stat (all threads, ended
    // ones too), then from the live threads' run times in ns.
    std::printf("span %.1f s, %d network readings\n", elapsed, readings - readingsStart);
    std::printf("monitor:              %6.2f %% of a core (%.3f %% by run time; top's mean %.2f %% over %d samples)\n",
                percent(monitorStart, monitorEnd), nsPercent(monitorNsStart, monitorNsEnd), topMonitor.mean(),
                topMonitor.samples);
    std::printf("main (statistics):    %6.2f %% of a core (%.3f %% by run time; top's mean %.2f %% over %d samples)\n",
                percent(selfStart, selfEnd), nsPercent(selfNsStart, selfNsEnd), topSelf.mean(), topSelf.samples);
    if (topRan)
        std::printf("top -b -d 1 (machine): %5.2f %% of a core (%.3f %% by run time)\n", percent(topStart, topEnd),
                    nsPercent(topNsStart, topNsEnd));
    else
        std::printf("top -b -d 1:          ended before the span did (exit code %d): no figure\n", top.exitCode());
    printThreads(threadsStart, threadsEnd, elapsed);
    std::printf("load average:         %s at the start, %s at the end\n", loadStart.constData(), loadEnd.constData());

    vb::NotificationCenter::defaultCenter().removeObserver(&readings);
    page->view()->setParent(nullptr);
    delete window;
    page.reset();
    monitor.terminate();
    if (!monitor.waitForFinished(5000)) {
        monitor.kill();
        monitor.waitForFinished();
    }
    return 0;
}
