// The version list as the version check downloads it: the newest version of
// the main application, and that version compared with itself.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto version = QxVersionUtility::versionFromList(bytes, QStringLiteral("com.velbrin.tarvon"));
    if (!version) return 0;
    if (version->isEmpty()) __builtin_trap();
    if (QxVersionUtility::compareVersions(*version, *version) != 0) __builtin_trap();
    if (QxVersionUtility::compareVersions(*version, QStringLiteral("1.0")) !=
        -QxVersionUtility::compareVersions(QStringLiteral("1.0"), *version))
        __builtin_trap();
    return 0;
}
