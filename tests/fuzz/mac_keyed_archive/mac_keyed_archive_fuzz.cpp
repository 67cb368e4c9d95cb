// Fuzzes reading the Mac's keyed archives (binary or XML property lists):
// whatever reads must be a property-list value that writes and reads back equal.
#include <cstdint>
#include <cstdlib>

#include "platform/values/mac_keyed_archive.h"
#include "platform/values/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QVariant value = vb::unarchiveMacKeyedValue(bytes, &error);
    if (!value.isValid()) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    if (!vb::isPlistValue(value)) std::abort();
    const QByteArray written = vb::writePlist(value, vb::PlistFormat::Binary, vb::kOwnPlistBound, &error);
    if (written.isEmpty()) std::abort();
    const vb::PlistResult back = vb::readPlist(written);
    if (!back || back.value != value) std::abort();
    return 0;
}
