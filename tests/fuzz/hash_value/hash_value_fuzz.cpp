// Digest values decoded from keyed-archive bytes (binary or XML property
// lists), as they arrive from the other program and from stored rows.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "QxCommon/HashValue.h"
#include "platform/values/archive.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    HashValue::registerArchiveClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto value = vb::unarchiveObject<HashValue>(bytes, {QString::fromLatin1(HashValue::kArchiveClassName)});
    if (!value) return 0;
    // A decoded value answers every question and survives a round trip.
    value->description();
    value->hash();
    const auto again =
        vb::unarchiveObject<HashValue>(vb::archivedData(value), {QString::fromLatin1(HashValue::kArchiveClassName)});
    if (!again || !again->isEqual(value)) __builtin_trap();
    return 0;
}
