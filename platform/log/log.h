#pragma once
// The suite's log, in place of the system log.
//
//   vb::log("scan ended: %d items, %s", count, qPrintable(path));
//
// Each line is written as "<ISO time> <program>[<pid>] <message>" to the
// current sink: standard error by default, a file after redirectTo() (as the
// programs do at start), or a capture in tests. Safe from any thread.

#include <QString>
#include <QStringList>
#include <cstdarg>

namespace vb {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vlog(const char* format, va_list args);
void logText(const QString& message);

// Appends the log to a file from now on (the folder is created). False when the
// file cannot be opened; the log then stays where it was.
bool redirectLogTo(const QString& path);
// Back to standard error.
void resetLogSink();

// Collects the messages (without time and program) logged while it lives;
// nested captures each see every line. Lines still go to the sink when
// passThrough is true.
class LogCapture {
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
