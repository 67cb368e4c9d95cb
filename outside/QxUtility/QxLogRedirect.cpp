/*
 * Builds a log path from the product folder and the running program's name, and points the log
 * there.
 */
#include "outside/QxUtility/QxLogRedirect.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"

namespace {

QString programName() {
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // Without a QCoreApplication there is no application path, so the kernel's link to the running
    // executable is used.
    if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString name = QFileInfo(path).fileName();
    // The fallback keeps the file from being named just ".log".
    return name.isEmpty() ? QStringLiteral("Velbrin") : name;
}

}  // namespace

QString productLogPath() {
    return vb::root::productFolder() + QStringLiteral("/Logs/") + programName() + QStringLiteral(".log");
}

void redirectNSLog() {
    const QString path = productLogPath();
    if (!vb::redirectLogTo(path))
        vb::logAt(vb::LogLevel::Warning, "log", "cannot write the log to %s; it stays where it was", qPrintable(path));
}
