#include "platform/task/task.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include "platform/log/log.h"
#include "platform/task/defaults.h"
#include "platform/task/diskimage.h"
#include "platform/task/launchctl.h"
#include "platform/task/system_profiler.h"
#include "platform/task/tools.h"

namespace vb::task {

// The mutex is mutable because the const requests() has to lock it too.
struct TaskRecorder::Impl {
    mutable QMutex mutex;
    QList<Request> requests;
};

namespace {

// Lookup is by the exact string, so a tool reachable by bare name and by path needs two entries:
// "defaults" and "/usr/bin/defaults" both match, while plain "rm" does not match "/bin/rm" and
// goes to the host.
struct Registry {
    QMutex mutex;
    QHash<QString, ToolStandIn> standIns;
    QList<TaskRecorder::Impl*> recorders;

    Registry() {
        const ToolStandIn launchctlTool = [](const Request& request) { return launchctl(request.arguments); };
        standIns.insert(QStringLiteral("launchctl"), launchctlTool);
        standIns.insert(QStringLiteral("/bin/launchctl"), launchctlTool);
        const ToolStandIn defaultsStandIn = [](const Request& request) { return defaultsTool(request.arguments); };
        standIns.insert(QStringLiteral("defaults"), defaultsStandIn);
        standIns.insert(QStringLiteral("/usr/bin/defaults"), defaultsStandIn);
        standIns.insert(QStringLiteral("/usr/bin/ditto"), &ditto);
        standIns.insert(QStringLiteral("/usr/bin/bsdtar"), &bsdtar);
        standIns.insert(QStringLiteral("/bin/rm"), &rm);
        standIns.insert(QStringLiteral("/bin/cp"), &cp);
        standIns.insert(QStringLiteral("/usr/bin/killall"), &killall);
        standIns.insert(QStringLiteral("/usr/bin/hdiutil"), &hdiutil);
        standIns.insert(QStringLiteral("/usr/sbin/installer"), &installer);
        standIns.insert(QStringLiteral("/usr/sbin/system_profiler"), &systemProfiler);
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

Error failure(const QString& message) { return Error{QStringLiteral("task"), 0, message}; }

}  // namespace

vb::Result<Outcome> run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout) {
    return run(Request{program, arguments, {}, {}, {}}, timeout);
}

vb::Result<Outcome> run(const Request& request, std::chrono::milliseconds timeout) {
    const QString& program = request.program;
    if (program.isEmpty()) return failure(QStringLiteral("no program given"));
    ToolStandIn standIn;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        // Recording comes before the task runs, so a program that later fails to start is still
        // listed; an empty program name has already returned and is not.
        for (TaskRecorder::Impl* recorder : std::as_const(r.recorders)) {
            QMutexLocker recorderLock(&recorder->mutex);
            recorder->requests.append(request);
        }
        standIn = r.standIns.value(program);
    }
    if (standIn) return standIn(request);

    QProcess process;
    process.setProgram(program);
    process.setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty()) process.setWorkingDirectory(request.workingDirectory);
    if (request.input.isEmpty()) process.setStandardInputFile(QProcess::nullDevice());
    process.start(request.input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (!process.waitForStarted(int(timeout.count())))
        return failure(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
    if (request.started) request.started(process.processId());
    if (!request.input.isEmpty()) {
        // Written whole, then closed, so the program sees end of file; a
        // program that stops reading early ends the write with its exit.
        process.write(request.input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(int(timeout.count()))) {
        process.kill();
        // Gives the killed process up to a second to be reaped before the QProcess is destroyed.
        process.waitForFinished(1000);
        return failure(QStringLiteral("%1 did not finish in time").arg(program));
    }
    // An exit code means something only after a normal exit, so a crash becomes an error, while a
    // nonzero code is still an outcome.
    if (process.exitStatus() != QProcess::NormalExit) return failure(QStringLiteral("%1 crashed").arg(program));
    Outcome outcome;
    outcome.exitCode = process.exitCode();
    outcome.output = process.readAllStandardOutput();
    outcome.errors = process.readAllStandardError();
    return outcome;
}

vb::Result<Outcome> run(const QStringList& argv, std::chrono::milliseconds timeout) {
    if (argv.isEmpty()) return failure(QStringLiteral("no program given"));
    return run(argv.first(), argv.mid(1), timeout);
}

void setStandIn(const QString& program, StandIn standIn) {
    // Tested before wrapping: the lambda below is never empty, so an empty function inside it
    // would be registered instead of removing the entry.
    if (!standIn) return setToolStandIn(program, {});
    setToolStandIn(program,
                   [standIn = std::move(standIn)](const Request& request) { return standIn(request.arguments); });
}

void setToolStandIn(const QString& program, ToolStandIn standIn) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (standIn)
        r.standIns.insert(program, std::move(standIn));
    else
        r.standIns.remove(program);
}

bool hasStandIn(const QString& program) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.standIns.contains(program);
}

TaskRecorder::TaskRecorder() : d(std::make_unique<Impl>()) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.recorders.append(d.get());
}

TaskRecorder::~TaskRecorder() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Must happen before the Impl is freed, as the registry holds a bare pointer. run() appends
    // under the same lock, so no append can still be under way afterwards.
    r.recorders.removeAll(d.get());
}

QList<Request> TaskRecorder::requests() const {
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

QList<QStringList> TaskRecorder::commands() const {
    QList<QStringList> out;
    // Works on the copy requests() returns, so no lock is held while the vectors are built.
    for (const Request& request : requests()) out.append(request.argv());
    return out;
}

void TaskRecorder::clear() {
    QMutexLocker lock(&d->mutex);
    d->requests.clear();
}

}  // namespace vb::task
