#pragma once
// The suite's log, in place of the system log.
//
//   vb::log("scan ended: %d items, %s", count, qPrintable(path));
//
// Each line is written as "<ISO time> <program>[<pid>] <message>" to the
// current sink: standard error by default, a file after redirectTo() (as the
// programs do at start), or a capture in tests. Safe from any thread.
//
// New code logs with a category (the subsystem) and a level:
//
//   vb::logAt(vb::LogLevel::Warning, "cleaner", "cannot remove %s", qPrintable(path));
//
// which writes the message as "<level> [<category>] <text>". Debug lines are
// dropped unless VELBRIN_LOG_LEVEL is "debug" (read once; setLogLevel changes it).

#include "platform_log_export.h"

#include <QString>
#include <QStringList>
#include <cstdarg>

namespace vb {

PLATFORM_LOG_EXPORT void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
PLATFORM_LOG_EXPORT void vlog(const char* format, va_list args);
PLATFORM_LOG_EXPORT void logText(const QString& message);

enum class LogLevel { Debug, Info, Warning, Error };

PLATFORM_LOG_EXPORT void logAt(LogLevel level, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
PLATFORM_LOG_EXPORT void logTextAt(LogLevel level, const char* category, const QString& message);
// Lines below this level are dropped (Info unless VELBRIN_LOG_LEVEL says otherwise).
PLATFORM_LOG_EXPORT void setLogLevel(LogLevel minimum);
PLATFORM_LOG_EXPORT LogLevel logLevel();

// Appends the log to a file from now on (the folder is created). False when the
// file cannot be opened; the log then stays where it was.
PLATFORM_LOG_EXPORT bool redirectLogTo(const QString& path);
// Back to standard error.
PLATFORM_LOG_EXPORT void resetLogSink();

// Collects the messages (without time and program) logged while it lives;
// nested captures each see every line. Lines still go to the sink when
// passThrough is true.
class PLATFORM_LOG_EXPORT LogCapture {
public:
    explicit LogCapture(bool passThrough = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& fragment) const;
    void clear();

    struct Impl;

private:
    Impl* d;
};

}  // namespace vb
