// Clean-up lists read from the "kill" column of signature records: keyed
// archives that must hold arrays of arrays of strings and nothing else. A list
// that is taken survives being stored and read again.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto list = QxTorjanItem::killArrayFromData(bytes);
    if (!list) return 0;
    const auto again = QxTorjanItem::killArrayFromData(QxTorjanItem::killArrayData(*list));
    if (!again || *again != *list) __builtin_trap();
    return 0;
}
