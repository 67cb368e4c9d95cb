// The file-monitor log as it arrives from the monitor over the link: bytes
// that are no archive of log entries give nothing, never a crash.
#include <cstddef>
#include <cstdint>

#include "QxSecurity/Logs/QxFileMonLogsOper.h"
#include "platform/log/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vb::setLogLevel(vb::LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto entries = qxsecurity::QxFileMonLogsOper::entriesFromArchive(bytes))
        for (const auto& entry : *entries) (void)entry->filePath.size();
    return 0;
}
