#pragma once
// Runs a command-line tool for the installer where ordinary file operations
// lack the rights ("/bin/rm", "/bin/cp", "/usr/sbin/installer").
//
//   QxPrivilegedTask task("/bin/rm", {"-r", "-d", "-f", path});
//   if (task.launch() == 0) { task.waitUntilExit(); ok = task.terminationStatus() == 0; }
//
// On this system the tools run with the user's rights under the system root
// (as the core library's privileged services do). The authorisation seam
// (vb::task::authorize, right "system.privilege.admin") is asked at every
// launch; a cancel or a refusal is the launch's status
// (vb::task::kAuthorizationCanceled / kAuthorizationDenied) and is not kept.
// The tool runs on a thread of its own; `waitUntilExit` waits for it. A
// launch on the main thread is also polled every 0.1 s (current clock), and
// the poll posts "QxPrivilegedTaskDidTerminateNotification" when it sees the
// end. `processIdentifier` is a host tool's process id once it has started
// (0 for a stand-in, which runs in this process). `terminate` does nothing. The working directory is handed
// to the run; the process's own never changes.

#include "qxsoftware_export.h"

#include "platform/task/task.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace vb {
class Timer;
}

class QXSOFTWARE_EXPORT QxPrivilegedTask {
public:
    static constexpr const char* kDidTerminateNotification = "QxPrivilegedTaskDidTerminateNotification";
    // The status of a tool that cannot be started.
    static constexpr int kExecuteFailure = -60031;

    QxPrivilegedTask();
    explicit QxPrivilegedTask(const QString& launchPath, const QStringList& arguments = {});
    ~QxPrivilegedTask();
    QxPrivilegedTask(const QxPrivilegedTask&) = delete;
    QxPrivilegedTask& operator=(const QxPrivilegedTask&) = delete;

    // Made, launched and, when the launch succeeded, waited for.
    static std::unique_ptr<QxPrivilegedTask> launchedPrivilegedTaskWithLaunchPath(const QString& launchPath,
                                                                                  const QStringList& arguments = {});

    // 0 when the tool started; else the authorisation or execution status.
    int launch();
    // Blocks until the tool ended; its status (0: exit code 0) in terminationStatus.
    void waitUntilExit();
    void terminate() {}
    // "QxPrivilegedTask <launch path> <argument> ...".
    QString description() const;

    const QStringList& arguments() const { return arguments_; }
    void setArguments(const QStringList& arguments) { arguments_ = arguments; }
    const QString& currentDirectoryPath() const { return cwd_; }
    void setCurrentDirectoryPath(const QString& path) { cwd_ = path; }
    const QString& launchPath() const { return launchPath_; }
    void setLaunchPath(const QString& path) { launchPath_ = path; }
    bool isRunning() const;
    // The tool's process id once a host program has started; 0 for a stand-in
    // (it runs in this process) and before the launch.
    int processIdentifier() const;
    int terminationStatus() const;
    // The tool's standard output once it ended.
    QByteArray output() const;

private:
    struct Run;
    void checkTaskStatus();

    QStringList arguments_;
    QString cwd_;
    QString launchPath_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<vb::Timer> checkStatusTimer_;
};
