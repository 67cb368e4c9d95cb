// The scan log "qxScan.logs", a file the user can alter: whatever it holds
// loads as nodes that write back as the log writes them and read back
// unchanged, whatever characters their texts hold; never a crash.
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QxSecurity/Logs/QxScanLogsOper.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vb::setLogLevel(vb::LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    static QTemporaryDir scratch;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariantList out;
    for (const QxScanLogsNodeRef& node : QxScanLogsOper::nodesFromPlist(bytes)) out.append(node->convertToDict());
    // Stored as the log stores its file, the nodes read back unchanged.
    const QString file = scratch.filePath(QStringLiteral("qxScan.logs"));
    if (!vb::writePlistFileKeepingText(file, out, vb::kOwnPlistBound)) std::abort();
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) std::abort();
    QVariantList again;
    for (const QxScanLogsNodeRef& node : QxScanLogsOper::nodesFromPlist(written.readAll()))
        again.append(node->convertToDict());
    if (again != out) std::abort();
    return 0;
}
