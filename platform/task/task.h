#pragma once
// Running a program and waiting for it: the system's task runner.
//
//   auto outcome = vb::task::run("launchctl", {"unload", plistPath});
//   if (!outcome) vb::logAt(..., "%s", qPrintable(outcome.error().text()));
//   else if (outcome->exitCode != 0) ...
//
// A task is always an argument vector: the program and its arguments are
// handed to the program as they are, never to a shell, so no argument can
// change what runs (";", "$()", quotes and blanks are plain characters).
//
// Mac tools that this system lacks are stand-ins: a program name with a
// registered stand-in ("launchctl", "/bin/launchctl") runs the stand-in in this
// process instead of a host program. The stand-ins act on the system root
// (vb::root): a Mac path they are given is resolved there. Every other program
// is started on the host (an absolute host path, or a name looked up in PATH).
//
// A TaskRecorder records every request while it lives (tests read what the
// system was asked to run); the tasks still run.
//
// Safe from any thread.

#include "platform_task_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/log/result.h"

namespace vb::task {

// What a finished task gave back.
struct PLATFORM_TASK_EXPORT Outcome {
    int exitCode = 0;
    QByteArray output;  // standard output
    QByteArray errors;  // standard error
    bool succeeded() const { return exitCode == 0; }
};

// One request: the program as asked for, its arguments, the bytes for its
// standard input and the folder it runs in. The input may hold a secret (a
// disk image's password): it is handed to the program and kept by a
// TaskRecorder, never logged.
struct PLATFORM_TASK_EXPORT Request {
    QString program;
    QStringList arguments;
    QByteArray input;          // standard input; empty: the program reads end of file
    QString workingDirectory;  // empty: the caller's; a stand-in gets it as given (a Mac path)
    // Called with the process id once a host program has started, on the
    // running thread; never for a stand-in, which runs in this process.
    std::function<void(qint64 pid)> started;
    // program + arguments, for comparisons in tests.
    QStringList argv() const { return QStringList{program} + arguments; }
};

// Runs the program with the arguments and waits for it, at most `timeout`
// (then it is killed). An error when there is no program, it cannot be
// started, it crashed or it ran out of time; otherwise its outcome, whatever
// its exit code.
PLATFORM_TASK_EXPORT vb::Result<Outcome> run(const QString& program, const QStringList& arguments = {},
                                             std::chrono::milliseconds timeout = std::chrono::seconds(60));
// The same for a whole request (standard input, working directory).
PLATFORM_TASK_EXPORT vb::Result<Outcome> run(const Request& request,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(60));
// The same for an argument vector whose first element is the program.
PLATFORM_TASK_EXPORT vb::Result<Outcome> run(const QStringList& argv,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A tool that runs in this process in place of a program: gets the arguments,
// answers the outcome.
using StandIn = std::function<Outcome(const QStringList& arguments)>;
// A stand-in that also reads the request's standard input and working folder.
using ToolStandIn = std::function<Outcome(const Request& request)>;
// Registers (or, with an empty function, removes) the stand-in for a program
// name. "launchctl", "defaults" (defaults.h), the tools of tools.h and diskimage.h and the system
// profiler (system_profiler.h) are registered from the start.
PLATFORM_TASK_EXPORT void setStandIn(const QString& program, StandIn standIn);
PLATFORM_TASK_EXPORT void setToolStandIn(const QString& program, ToolStandIn standIn);
// True when the program name runs a stand-in.
PLATFORM_TASK_EXPORT bool hasStandIn(const QString& program);

// Records every request while it lives; recorders nest (each records).
class PLATFORM_TASK_EXPORT TaskRecorder {
public:
    TaskRecorder();
    ~TaskRecorder();
    TaskRecorder(const TaskRecorder&) = delete;
    TaskRecorder& operator=(const TaskRecorder&) = delete;

    QList<Request> requests() const;
    // The requests as argument vectors.
    QList<QStringList> commands() const;
    void clear();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace vb::task
