/*
 * Finds the executable path of a process, converts paths to and from their stored cipher form, and
 * maps executables to application bundles. getParentAppPID() combines these steps: it resolves
 * each ancestor pid to a path, then keeps the pid if that path is a bundle's main executable.
 */
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"

#include <string>

#include "QxCommon/QxCrypt.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "platform/bundles/bundle.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/system/process.h"

QString QxPathUtils::convertPathByPid(int32_t pid) {
    constexpr std::size_t kBufferSize = 1024;
    const std::string host = vb::process::executablePath(pid, kBufferSize);
    if (host.empty()) return {};
    const QString hostPath = vb::decodeHostName(QByteArray(host.data(), qsizetype(host.size())));
    const QString mac = vb::root::macPath(hostPath);
    return mac.isEmpty() ? hostPath : mac;
}

QString QxPathUtils::encipherPath(const QString& path) {
    if (path.isEmpty()) return {};
    const QByteArray cipher = QxCryptInter(vb::encodeHostName(path), true, QByteArray(), 0);
    return cipher.isNull() ? QString() : QxEncodeBase64(cipher);
}

QString QxPathUtils::decipherPath(const QString& stored) {
    const QByteArray bytes = QxDecodeBase64(stored);
    if (bytes.isNull()) return {};
    const QByteArray plain = QxCryptInter(bytes, false, QByteArray(), 0);
    if (plain.isNull()) return {};
    // An empty plain text comes back as empty but not null, so callers can tell it from a failure,
    // which is null.
    return plain.isEmpty() ? QStringLiteral("") : vb::decodeHostName(plain);
}

QString QxPathUtils::getAppPath(const QString& path) {
    const qsizetype at = path.lastIndexOf(QLatin1String(".app/"));
    if (at < 0) return path;
    // Adding 4 keeps ".app" but drops the slash: "/Applications/Mail.app/Contents/MacOS/Mail"
    // gives "/Applications/Mail.app".
    const QString candidate = path.left(at + 4);
    const vb::Bundle bundle = vb::Bundle::fromMacPath(candidate);
    if (bundle.isValid() && bundle.executablePath() == path) return candidate;
    return path;
}

void QxPathUtils::getParentAppPID(const QxFWTcpLog* log, int32_t* retPid, int32_t* layer) {
    if (!retPid) return;
    *retPid = log ? log->pid : 0;
    if (layer) *layer = 0;
    if (!log) return;
    int32_t position = 0;
    for (int32_t ancestor : log->ppidArray) {
        ++position;
        // The zero that convertToNSTcp() leaves at the end of the ancestor list stops the walk
        // here, as does pid 1.
        if (ancestor < 2) break;
        const QString exe = convertPathByPid(ancestor);
        // An ancestor that has already exited is skipped, but it still counts as a position, so
        // the layer matches the place in ppidArray.
        if (exe.isEmpty()) continue;
        const QString app = getAppPath(exe);
        if (app == exe) continue;  // not inside an application bundle
        if (!vb::Bundle::fromMacPath(app).isValid()) continue;
        *retPid = ancestor;
        if (layer) *layer = position;
    }
}
