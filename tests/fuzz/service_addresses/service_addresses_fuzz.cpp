// The service-address settings: a property list (either form) of address texts
// keyed by the accessors' names, straight from the input bytes.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/log/log.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;  // the reader reads no more

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    static vb::LogCapture quiet;  // rejected entries are logged; keep the output clean
    quiet.clear();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QHash<QString, QString> addresses = QxGlobalManager::addressesFromSettings(bytes, QStringLiteral("input"));
    // Only known keys, and only web addresses, come out.
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it)
        if (!QxGlobalManager::addressKeys().contains(it.key()) || !QxGlobalManager::isWebAddress(it.value()))
            __builtin_trap();
    return 0;
}
