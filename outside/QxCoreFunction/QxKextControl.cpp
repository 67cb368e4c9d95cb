// Unloading the kernel monitors that the kernel host (velbrin-kernelhost)
// holds for this system root.

#include "outside/QxCoreFunction/QxCoreFunction.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/workspace/workspace.h"

namespace {

constexpr const char* kLog = "core";

// The kernel host program, as the monitor starts it.
QString kernelHostProgram() {
    // A value with a slash is taken as a path, while a bare name is looked up on PATH. The result
    // is canonical because it is compared with resolved /proc/<pid>/exe links; a program that does
    // not exist gives an empty string.
    const QString named = qEnvironmentVariable("VELBRIN_KERNELHOST");
    const QString program = named.isEmpty() ? QStringLiteral("velbrin-kernelhost") : named;
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

// The kernel host of this account on this system root: a process of exactly
// that executable, never one found by its name.
pid_t kernelHostOfThisRoot() {
    const QString program = kernelHostProgram();
    // Without this check an empty program would equal the empty canonical path of a process whose
    // exe link cannot be read, and that process would be taken for the host.
    if (program.isEmpty()) return -1;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        // Drops entries such as "self" or "sys", which are not process ids.
        if (!numeric || pid <= 0) continue;
        const QFileInfo process(QStringLiteral("/proc/") + entry);
        if (process.ownerId() != ::geteuid()) continue;
        if (QFileInfo(process.filePath() + QStringLiteral("/exe")).canonicalFilePath() != program) continue;
        // The same executable may also be serving another system root, so the root has to match
        // too; a process whose root cannot be told is passed over.
        const std::optional<QString> root = vb::workspace::systemRootOf(pid);
        if (root && *root == vb::root::systemRoot()) return pid;
    }
    return -1;
}

}  // namespace

bool QxCoreFunction::unLoadKext(const QString& kextPath) {
    // "/x/QxNetMonDrv.kext" gives "QxNetMonDrv". The name picks both the device node to watch and
    // the signal that asks the host to unload that monitor.
    const QString name = QFileInfo(kextPath).completeBaseName();
    QString device;
    int signal = 0;
    if (name == QLatin1String("QxFileMonDrv")) {
        device = QStringLiteral("/dev/qxfilemondev");
        signal = SIGUSR1;
    } else if (name == QLatin1String("QxNetMonDrv")) {
        device = QStringLiteral("/dev/qxfwdev");
        signal = SIGTERM;
    } else {
        vb::logAt(vb::LogLevel::Error, kLog, "no kernel extension %s to unload", qPrintable(kextPath));
        return false;
    }
    const QString node = vb::root::hostPath(device);
    if (!QFileInfo::exists(node)) return true;  // not loaded
    const pid_t host = kernelHostOfThisRoot();
    // The test for host <= 0 must come before kill(): a pid of -1 would send the signal to every
    // process this user may signal.
    if (host <= 0 || ::kill(host, signal) != 0) {
        vb::logAt(vb::LogLevel::Error, kLog, "cannot unload %s: no kernel host of this system root", qPrintable(name));
        return false;
    }
    // The host unloads it unless its device is open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // kill() only delivers the request, so the vanishing of the device node is what proves the
    // unload. Looking every 20 ms for 3 s makes about 150 looks before giving up.
    while (QFileInfo::exists(node)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            vb::logAt(vb::LogLevel::Error, kLog, "%s stays loaded: its device is in use", qPrintable(name));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    vb::logAt(vb::LogLevel::Info, kLog, "unloaded %s", qPrintable(name));
    return true;
}
