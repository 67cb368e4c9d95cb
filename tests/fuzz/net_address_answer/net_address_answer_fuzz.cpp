// The public-address service's answer (XML) as the network page reads it:
// whatever comes in, the reader answers "leave it", "none" or an address no
// longer than the answer, and answers the same the second time.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 18)) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> address = QxNetMonitorController::addressFromAnswer(bytes);
    if (address && address->size() > bytes.size()) __builtin_trap();
    if (QxNetMonitorController::addressFromAnswer(bytes) != address) __builtin_trap();
    return 0;
}
