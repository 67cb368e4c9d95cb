/*
 * Builds application bundles in given folders and runs the current test program again from inside
 * one. runTestInsideBundle copies the program and nests the monitor's bundle through
 * copyBuiltBundle, then passes the monitor's path to the child in an environment variable, which
 * monitorInsideBundle reads back there. A failed step is answered with false or -1, and what was
 * already laid out stays for the owner of the folder to remove.
 */
#include "tests/support/program_bundle.h"

#include "platform/values/plist.h"
#include "tests/support/own_processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace vb::test {

// QFile::copy and QFile::link refuse to replace an existing file, so `contents` must not hold an
// earlier copy.
bool copyBuiltBundle(const QString& builtContents, const QString& contents, const QString& executable) {
    if (!QDir().mkpath(contents + "/MacOS") || !QDir().mkpath(contents + "/Frameworks")) return false;
    if (!QFile::copy(builtContents + "/Info.plist", contents + "/Info.plist")) return false;
    if (!QFile::copy(builtContents + "/MacOS/" + executable, contents + "/MacOS/" + executable)) return false;
    // Linked by absolute path, so the links resolve from any folder; they need the built bundle to
    // stay in place.
    for (const QFileInfo& library : QDir(builtContents + "/Frameworks").entryInfoList(QDir::Files))
        if (!QFile::link(library.absoluteFilePath(), contents + "/Frameworks/" + library.fileName())) return false;
    return true;
}

bool installMonitorBundle(const QString& monitorBundle, const QString& executable) {
    return QDir().mkpath(monitorBundle + "/Contents/MacOS") &&
           vb::writePlistFile(monitorBundle + "/Contents/Info.plist",
                              QVariantMap{{"CFBundleIdentifier", "com.velbrin.tarvon.monitor"},
                                          {"CFBundleExecutable", "VelbrinMonitor"},
                                          {"CFBundlePackageType", "APPL"}},
                              vb::PlistFormat::Xml, vb::kOwnPlistBound) &&
           QFile::copy(executable, monitorBundle + "/Contents/MacOS/VelbrinMonitor");
}

QString contentsOfExecutable(const QString& executablePath) {
    // Two steps up: "/b/X.app/Contents/MacOS/X" gives "/b/X.app/Contents/MacOS", then
    // "/b/X.app/Contents".
    return QFileInfo(QFileInfo(executablePath).path()).path();
}

int runTestInsideBundle(const QString& tarvonExecutable, const QString& monitorExecutable, const QString& test,
                        const QStringList& environment, std::chrono::milliseconds limit) {
    // Removes the whole layout on return, so the child must have ended by then.
    QTemporaryDir bundles;
    const QString contents = bundles.filePath("VelbrinTarvonZd.app/Contents");
    const QString monitorContents = contents + "/Frameworks/VelbrinMonitor.app/Contents";
    const QString program = contents + "/MacOS/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!bundles.isValid() || !QDir().mkpath(contents + "/MacOS") ||
        !QFile::copy(contentsOfExecutable(tarvonExecutable) + "/Info.plist", contents + "/Info.plist") ||
        !QFile::copy(QCoreApplication::applicationFilePath(), program) ||
        !QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
        !copyBuiltBundle(contentsOfExecutable(monitorExecutable), monitorContents, "VelbrinMonitor"))
        return -1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only: "A=b=c" sets A to "b=c".
    for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    // Inserted after the caller's pairs, so it wins over an entry of the same name.
    env.insert("VELBRIN_TEST_MONITOR", monitorContents + "/MacOS/VelbrinMonitor");
    QProcess inside;
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    // The copy, and what it starts in turn, end with this program also when
    // it is killed (a test's time-out).
    endWithThisProcess(inside);
    inside.start(program, {"--gtest_filter=" + test});
    if (!inside.waitForStarted()) return -1;
    if (!inside.waitForFinished(int(limit.count()))) {
        inside.kill();
        inside.waitForFinished();
        return -1;
    }
    // A crash has no meaningful exit code, so it is answered as -1 too.
    return inside.exitStatus() == QProcess::NormalExit ? inside.exitCode() : -1;
}

QString monitorInsideBundle() { return qEnvironmentVariable("VELBRIN_TEST_MONITOR"); }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace vb::test
