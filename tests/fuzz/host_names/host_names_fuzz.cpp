// A file name's bytes as the listings read them from the disk: the escaped
// text gives the same bytes back, names apart stay apart, and the shown text
// is well-formed.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

#include "platform/files/host_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = vb::decodeHostName(bytes);
    if (vb::encodeHostName(text) != bytes) __builtin_trap();
    // Valid UTF-8 reads as itself and holds no raw byte.
    // A leading byte-order mark is part of the name, so it is kept here too.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString utf8 = decoder.decode(bytes);
    if ((!decoder.hasError() && utf8.toUtf8() == bytes) != !vb::hasRawBytes(text)) __builtin_trap();
    if (!vb::hasRawBytes(text) && text != utf8) __builtin_trap();
    const QString shown = vb::showHostName(text);
    if (shown.size() != text.size() || vb::hasRawBytes(shown)) __builtin_trap();
    // A joined path keeps both names exact.
    if (vb::encodeHostName(text + u'/' + text) != bytes + '/' + bytes) __builtin_trap();
    return 0;
}
