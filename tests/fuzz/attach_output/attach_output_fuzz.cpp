// The disk-image tool's attach answer as the attacher reads it: any bytes give
// no answer or an answer whose mount point and device are texts of the
// answer; never a crash.
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAttachDiskImage.h"

#include "platform/log/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vb::setLogLevel(vb::LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto attached = QxAttachDiskImage::readAttachOutput(bytes);
    if (!attached) return 0;
    // What comes out was in the property list that was found.
    if (!bytes.contains("<?xml") || !bytes.contains("</plist>")) std::abort();
    if (attached->mountPoint.size() > bytes.size() || attached->firstDevice.size() > bytes.size()) std::abort();
    return 0;
}
