// The ".strings" reader: the text form in either encoding and the property-list
// form, straight from the input bytes.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "platform/bundles/strings_file.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;  // tables are a few kilobytes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const vb::StringsParseResult result = vb::parseStrings(bytes);
    // A malformed table answers no entries and says where it failed.
    if (!result.ok() && (!result.entries.isEmpty() || result.errorLine < 0)) __builtin_trap();
    vb::decodeStringsText(bytes);
    return 0;
}
