#include "tests/support/program_bundle.h"

#include "platform/values/plist.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace vb::test {

bool copyBuiltBundle(const QString& builtContents, const QString& contents, const QString& executable) {
    if (!QDir().mkpath(contents + "/MacOS") || !QDir().mkpath(contents + "/Frameworks")) return false;
    if (!QFile::copy(builtContents + "/Info.plist", contents + "/Info.plist")) return false;
    if (!QFile::copy(builtContents + "/MacOS/" + executable, contents + "/MacOS/" + executable)) return false;
    for (const QFileInfo& library : QDir(builtContents + "/Frameworks").entryInfoList(QDir::Files))
        if (!QFile::link(library.absoluteFilePath(), contents + "/Frameworks/" + library.fileName())) return false;
    return true;
}

bool installMonitorBundle(const QString& monitorBundle, const QString& executable) {
    return QDir().mkpath(monitorBundle + "/Contents/MacOS") &&
           vb::writePlistFile(monitorBundle + "/Contents/Info.plist",
                              QVariantMap{{"CFBundleIdentifier", "com.velbrin.tarvon.monitor"},
                                          {"CFBundleExecutable", "VelbrinMonitor"},
                                          {"CFBundlePackageType", "APPL"}}) &&
           QFile::copy(executable, monitorBundle + "/Contents/MacOS/VelbrinMonitor");
}

QString contentsOfExecutable(const QString& executablePath) {
    return QFileInfo(QFileInfo(executablePath).path()).path();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace vb::test
