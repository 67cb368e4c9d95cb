// A web data cache entry as read back from its file, for the key "/game/".
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "outside/QxGame/QxWebDataCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 20)) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> read = QxWebDataCache::decodeEntry(bytes, QStringLiteral("/game/"));
    // Whatever reads back is exactly what the same entry would have been written from.
    if (read && QxWebDataCache::encodeEntry(*read, QStringLiteral("/game/")) != bytes) __builtin_trap();
    return 0;
}
