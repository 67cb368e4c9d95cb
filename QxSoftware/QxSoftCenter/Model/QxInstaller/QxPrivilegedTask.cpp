/*
 * Runs one tool on its own thread after asking for the administrator right, and passes status and
 * output back through a record shared by task and thread. A launch makes a fresh record, the
 * thread fills it under its lock and signals the end, and the waiting and reading methods take the
 * same lock. Results count only after a successful launch and a finished wait, since they start as
 * zero and empty.
 */
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxPrivilegedTask.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/task/authorization.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

#include <chrono>
#include <condition_variable>

// One launched run: the tool's thread fills it, the task reads it.
struct QxPrivilegedTask::Run {
    // Guards running, status and output; pid is atomic because the start callback sets it without
    // this lock.
    std::mutex lock;
    std::condition_variable ended;
    bool running = true;
    std::atomic<qint64> pid{0};  // a host program's, once started
    int status = 0;
    QByteArray output;
    vb::dispatch::Thread thread;
};

namespace {

// A wait status as the system reports one: the exit code in the second byte;
// a run that failed (crash, time-out) as a signal.
int waitStatus(const vb::Result<vb::task::Outcome>& outcome) {
    // A signal number sits in the low bits, so 9 here differs from exit code 9, which becomes 9 <<
    // 8 = 2304.
    if (!outcome) return 9;
    return (outcome->exitCode & 0xff) << 8;
}

}  // namespace

QxPrivilegedTask::QxPrivilegedTask() : cwd_(QDir::currentPath()) {}

QxPrivilegedTask::QxPrivilegedTask(const QString& launchPath, const QStringList& arguments)
    : arguments_(arguments), cwd_(QDir::currentPath()), launchPath_(launchPath) {}

QxPrivilegedTask::~QxPrivilegedTask() {
    // The timer's callback holds a bare pointer to this task, so it is stopped first.
    if (checkStatusTimer_) checkStatusTimer_->invalidate();
    if (run_) vb::dispatch::joinLogged(run_->thread, "a privileged task");
}

std::unique_ptr<QxPrivilegedTask> QxPrivilegedTask::launchedPrivilegedTaskWithLaunchPath(const QString& launchPath,
                                                                                         const QStringList& arguments) {
    auto task = std::make_unique<QxPrivilegedTask>(launchPath, arguments);
    if (task->launch() == 0) task->waitUntilExit();
    return task;
}

int QxPrivilegedTask::launch() {
    vb::task::Request request;
    request.program = launchPath_;
    request.arguments = arguments_;
    request.workingDirectory = cwd_;
    // The right is asked before the tool is looked at, so a cancel is reported even for a missing
    // tool.
    switch (vb::task::authorize(QString::fromLatin1(vb::task::kAdminRight), request)) {
    case vb::task::Authorization::Granted: break;
    case vb::task::Authorization::Cancelled: return vb::task::kAuthorizationCanceled;
    case vb::task::Authorization::Refused: return vb::task::kAuthorizationDenied;
    }
    if (launchPath_.isEmpty() || (!vb::task::hasStandIn(launchPath_) && !QFileInfo(launchPath_).isExecutable()))
        return kExecuteFailure;

    auto run = std::make_shared<Run>();
    run_ = run;
    request.started = [run](qint64 pid) { run->pid = pid; };
    run->thread = vb::dispatch::startThread(QStringLiteral("privileged-task"), [run, request] {
        const auto outcome = vb::task::run(request, std::chrono::hours(1));
        // Status and output are stored under the same lock as the end flag, so a woken waiter
        // finds them complete.
        std::lock_guard guard(run->lock);
        run->status = waitStatus(outcome);
        if (outcome) run->output = outcome->output;
        run->running = false;
        run->ended.notify_all();
    });
    // Launches from other threads get no poll and therefore no notification; their callers use
    // waitUntilExit.
    if (vb::dispatch::isMainThread())
        checkStatusTimer_ = vb::Timer::repeating(std::chrono::milliseconds(100), [this] { checkTaskStatus(); });
    return 0;
}

void QxPrivilegedTask::checkTaskStatus() {
    if (isRunning()) return;
    // Stopped before posting, so that one launch is announced once.
    if (checkStatusTimer_) checkStatusTimer_->invalidate();
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kDidTerminateNotification), this);
}

void QxPrivilegedTask::waitUntilExit() {
    if (!run_) return;
    std::unique_lock guard(run_->lock);
    // The condition is tested under the lock, so a tool that ended before this call does not leave
    // the caller waiting.
    vb::dispatch::waitLogged(
        run_->ended, guard, [&] { return !run_->running; }, "a privileged task's exit");
}

bool QxPrivilegedTask::isRunning() const {
    if (!run_) return false;
    std::lock_guard guard(run_->lock);
    return run_->running;
}

int QxPrivilegedTask::terminationStatus() const {
    // Zero also stands for "never launched", so launch's own result must be checked first.
    if (!run_) return 0;
    std::lock_guard guard(run_->lock);
    return run_->status;
}

QByteArray QxPrivilegedTask::output() const {
    if (!run_) return {};
    std::lock_guard guard(run_->lock);
    return run_->output;
}

QString QxPrivilegedTask::description() const {
    QString text = QStringLiteral("QxPrivilegedTask ") + launchPath_;
    for (const QString& argument : arguments_) text += u' ' + argument;
    return text;
}

int QxPrivilegedTask::processIdentifier() const { return run_ ? int(run_->pid.load()) : 0; }
