/*
 * Runs the tray host as a child process and talks to it over the session bus. The constructor only
 * starts it; waitUntilUp then waits until the watcher's name belongs to that very process, and
 * should succeed before the other calls are made. Those calls share one cached interface from
 * api(), and a failed bus call comes back as an empty or false value, not as an error.
 */
#include "tests/support/tray_host.h"

#include "tests/support/own_processes.h"
#include "tests/support/wait.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace vb::test {

using namespace std::chrono_literals;

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
}  // namespace

TrayHostProcess::TrayHostProcess(const QString& program, const QString& display) {
    // Without a display the host simply inherits this process's environment.
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
    }
    process.setProgram(program);
    endWithThisProcess(process);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
}

TrayHostProcess::~TrayHostProcess() {
    // processId() is 0 when nothing runs, so the state is checked before the pid is used.
    if (process.state() != QProcess::NotRunning) endProcess(pid_t(process.processId()), 2s);
    process.waitForFinished(5000);
}

bool TrayHostProcess::waitUntilUp() {
    if (!process.waitForStarted(10000)) return false;
    // Up once the watcher's name is this host's: a host another test left on
    // the bus (on its way out) answers too, and ours then ends at once for
    // want of the name; it is started again until the name is free.
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    // Spaces restarts at least 500 ms apart, so a host that ends at once is not started again on
    // every poll.
    QElapsedTimer lastStart;
    lastStart.start();
    // Declared outside the lambda so that the last owner seen can be reported after a time-out.
    uint owner = 0;
    const bool up = bool(waitUntil(
        [&] {
            if (process.state() == QProcess::NotRunning && lastStart.elapsed() >= 500) {
                process.start();
                process.waitForStarted(10000);
                lastStart.restart();
            }
            const QDBusReply<uint> pid = names ? names->servicePid(kWatcher) : QDBusReply<uint>();
            owner = pid.isValid() ? pid.value() : 0;
            // A failed lookup gives 0 and so does processId() of an ended host; without the first
            // test the two would match.
            return owner != 0 && qint64(owner) == process.processId() && api().isValid();
        },
        20s, "the tray host owning the watcher"));
    if (!up && owner != 0 && qint64(owner) != process.processId()) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(owner));
        // The arguments in cmdline are separated by NUL bytes, which would cut the printed text
        // short.
        const QByteArray text = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ') : "?";
        std::fprintf(stderr, "the watcher's name is held by pid %u: %s\n", owner, text.constData());
    }
    return up;
}

// Don't keep the reference: a later call may replace the interface and destroy this one.
QDBusInterface& TrayHostProcess::api() {
    // Made again until the host owns its name: an interface made before stays invalid.
    if (!api_ || !api_->isValid())
        api_ = std::make_unique<QDBusInterface>(kWatcher, QStringLiteral("/TrayHost"),
                                                QStringLiteral("com.velbrin.TrayHost"));
    return *api_;
}

QStringList TrayHostProcess::items() { return QDBusReply<QStringList>(api().call(QStringLiteral("Items"))).value(); }

QVariantMap TrayHostProcess::info(const QString& service) {
    return QDBusReply<QVariantMap>(api().call(QStringLiteral("ItemInfo"), service)).value();
}

QString TrayHostProcess::itemWithTip(const QString& tip) {
    // One bus call for the list and one more per item until the first match.
    for (const QString& s : items())
        if (info(s).value(QStringLiteral("toolTip")).toString() == tip) return s;
    return {};
}

bool TrayHostProcess::click(const QString& service, const QString& button) {
    return QDBusReply<bool>(api().call(QStringLiteral("Click"), service, button)).value();
}

bool TrayHostProcess::saveScreen(const QString& path) {
    return QDBusReply<bool>(api().call(QStringLiteral("SaveScreen"), path)).value();
}

}  // namespace vb::test
