// Notice documents as the notice thread downloads them: a property list read
// as a dictionary, then mapped to the notice it describes.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto document = QxThreadLoop::dictWithContentsOfData(bytes);
    if (!document) return 0;
    const QxInfoNotifyItem item = QxThreadLoop::itemFromDocument(*document);
    // A web notice carries no text and no link; a text notice no web address.
    if (item.infoType == 0 && (!item.contentText.isEmpty() || !item.linkURL.isEmpty())) __builtin_trap();
    if (item.infoType != 0 && !item.webDisplayURL.isEmpty()) __builtin_trap();
    return 0;
}
