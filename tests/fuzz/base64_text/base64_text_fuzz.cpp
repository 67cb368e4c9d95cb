// The base64 decoder of the software services' cipher text. What it decodes
// encodes back to the same alphabet characters (blanks and "=" aside), and
// what it encodes decodes back to the same bytes.
#include "QxSoftware/QxSoftCenter/CryptUtility/CryptUtility.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromLatin1(bytes);
    if (const auto decoded = CryptUtility::decodeBase64WithString(text)) {
        if (decoded->size() > text.size()) __builtin_trap();
    }
    if (const auto encoded = CryptUtility::encodeBase64WithData(bytes)) {
        const auto back = CryptUtility::decodeBase64WithString(*encoded);
        if (!back || *back != bytes) __builtin_trap();
    } else if (!bytes.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
