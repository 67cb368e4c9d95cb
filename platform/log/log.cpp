/*
 * Hands each message to the live captures and, unless they hold it back, to the sink. The plain
 * and the levelled calls all end in writeLine, which does the output under one mutex; only the
 * levelled ones are first checked against the minimum level. That level is an atomic apart from
 * the mutex, so reading it does not wait for a line being written.
 */
#include "platform/log/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace vb {

struct LogCapture::Impl {
    QStringList lines;
    bool passThrough;
};

namespace {

// Guards the sink, the list of captures and the lines in each capture.
QMutex mutex;
FILE* sink = nullptr;  // nullptr: standard error
std::vector<LogCapture::Impl*> captures;

QByteArray programName() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationName().toLocal8Bit();
    char buf[256];
    // readlink adds no terminating zero, so one byte of the buffer is kept for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "velbrin";
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).fileName().toLocal8Bit();
}

void writeLine(const QString& message) {
    QMutexLocker lock(&mutex);
    // With no capture the line goes out; with captures it goes out only if at least one passes it
    // through. Two nested captures, one false and one true, both record the line and it is written
    // once.
    bool toSink = captures.empty();
    for (LogCapture::Impl* c : captures) {
        c->lines.append(message);
        toSink = toSink || c->passThrough;
    }
    if (!toSink) return;
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLocal8Bit() + ' ' +
                            programName() + '[' + QByteArray::number(getpid()) + "] " + message.toUtf8() + '\n';
    FILE* out = sink ? sink : stderr;
    fwrite(line.constData(), 1, size_t(line.size()), out);
    fflush(out);
}

}  // namespace

void vlog(const char* format, va_list args) { writeLine(QString::vasprintf(format, args)); }

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(format, args);
    va_end(args);
}

void logText(const QString& message) { writeLine(message); }

namespace {

LogLevel levelFromEnvironment() {
    const QByteArray value = qgetenv("VELBRIN_LOG_LEVEL").toLower();
    if (value == "debug") return LogLevel::Debug;
    if (value == "warning") return LogLevel::Warning;
    if (value == "error") return LogLevel::Error;
    return LogLevel::Info;
}

std::atomic<LogLevel>& minimumLevel() {
    // Made on first use, so the environment is read once and a later setLogLevel replaces what it
    // gave.
    static std::atomic<LogLevel> level{levelFromEnvironment()};
    return level;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "?";
}

}  // namespace

void setLogLevel(LogLevel minimum) { minimumLevel().store(minimum); }
LogLevel logLevel() { return minimumLevel().load(); }

void logTextAt(LogLevel level, const char* category, const QString& message) {
    if (level < minimumLevel().load()) return;
    writeLine(QStringLiteral("%1 [%2] %3").arg(QLatin1String(levelName(level)), QLatin1String(category), message));
}

void logAt(LogLevel level, const char* category, const char* format, ...) {
    // Checked before formatting, so a dropped line costs none. With the minimum at Warning (2),
    // Info (1) stops here.
    if (level < minimumLevel().load()) return;
    va_list args;
    va_start(args, format);
    const QString message = QString::vasprintf(format, args);
    va_end(args);
    logTextAt(level, category, message);
}

bool redirectLogTo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opened before the old sink is touched, so a failure leaves logging as it was.
    FILE* f = fopen(QFile::encodeName(path).constData(), "ae");
    if (!f) return false;
    QMutexLocker lock(&mutex);
    if (sink) fclose(sink);
    sink = f;
    return true;
}

void resetLogSink() {
    QMutexLocker lock(&mutex);
    if (sink) fclose(sink);
    sink = nullptr;
}

LogCapture::LogCapture(bool passThrough) : d(new Impl{{}, passThrough}) {
    QMutexLocker lock(&mutex);
    captures.push_back(d);
}

LogCapture::~LogCapture() {
    {
        // Taken off the list under the lock before the delete, so writeLine cannot append to a
        // freed capture.
        QMutexLocker lock(&mutex);
        std::erase(captures, d);
    }
    delete d;
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&mutex);
    return d->lines;
}

bool LogCapture::contains(const QString& fragment) const {
    QMutexLocker lock(&mutex);
    for (const QString& l : d->lines)
        if (l.contains(fragment)) return true;
    return false;
}

void LogCapture::clear() {
    QMutexLocker lock(&mutex);
    d->lines.clear();
}

}  // namespace vb
