// The scan log "qxScan.logs", a file the user can alter: whatever it holds
// loads as nodes that write back as a property list, never a crash.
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
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariantList out;
    for (const QxScanLogsNodeRef& node : QxScanLogsOper::nodesFromPlist(bytes)) out.append(node->convertToDict());
    if (vb::writePlist(out).isEmpty()) std::abort();
    return 0;
}
