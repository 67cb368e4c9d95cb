/*
 * Finds processes by scanning /proc for an exact environment entry, and ends them by signalling
 * and then polling until they are gone or time runs out. isGone() is the shared test of an exit,
 * and it reaps our own children as a side effect. endProcessesUnderRoot() repeats scan, kill and
 * wait until a scan comes back empty.
 */
#include "tests/support/own_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <thread>

namespace vb::test {
namespace {

using Clock = std::chrono::steady_clock;

// A process that has exited, whether or not anyone reaped it yet.
bool isGone(pid_t pid) {
    int status = 0;
    // For a process that is not our child waitpid fails, and the checks below decide. Reaping here
    // consumes the exit status, so a caller cannot collect it afterwards.
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;  // our child, reaped now
    // Signal 0 only probes for existence; a refusal for lack of permission still means that the
    // process is there.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // "pid (comm) state ...": the state follows the last parenthesis.
    const QByteArray line = stat.readAll();
    // The command name may itself hold parentheses: in "42 (a) b) Z 1" the last one is followed by
    // a space and then the state, hence the offset of 2.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

}  // namespace

std::vector<pid_t> processesUnderRoot(const QString& root) {
    std::vector<pid_t> pids;
    if (root.isEmpty()) return pids;
    // Compared with whole entries, so the root /tmp/a does not match a process started under
    // /tmp/ab.
    const QByteArray wanted = "VELBRIN_ROOT=" + QFile::encodeName(root);
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        bool number = false;
        const pid_t pid = QByteArray(entry->d_name).toInt(&number);
        if (!number || pid == ::getpid()) continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> variables = environment.readAll().split('\0');
        if (variables.contains(wanted) && !isGone(pid)) pids.push_back(pid);
    }
    ::closedir(proc);
    return pids;
}

bool endProcess(pid_t pid, std::chrono::milliseconds grace, std::chrono::milliseconds deadline) {
    if (pid <= 0) return true;
    const auto start = Clock::now();
    ::kill(pid, grace.count() > 0 ? SIGTERM : SIGKILL);
    // With no grace SIGKILL has already been sent above, and the loop just waits.
    bool killed = grace.count() == 0;
    for (;;) {
        if (isGone(pid)) return true;
        const auto spent = Clock::now() - start;
        if (!killed && spent >= grace) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (spent >= deadline) return false;
        // Polls the exit of a process that signals nothing to us.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void endWithThisProcess(QProcess& process) {
    // The modifier runs in the child between fork and exec, and the setting survives an ordinary
    // exec. The kernel ties it to the thread that starts the process, so that thread must outlive
    // the child's useful life.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool endProcessesUnderRoot(const QString& root, std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    // A process may start another while it is being ended: look again until
    // none is found.
    for (;;) {
        const std::vector<pid_t> pids = processesUnderRoot(root);
        if (pids.empty()) return true;
        // Signals all of them before waiting for the first, so that they die in parallel and share
        // the one deadline.
        for (const pid_t pid : pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !endProcess(pid, std::chrono::milliseconds(0), left)) return false;
        }
    }
}

}  // namespace vb::test
