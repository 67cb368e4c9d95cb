// The rating service's answer to a tool's rating: any bytes give no answer or
// an answer with at most a status and a message.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "VelbrinTarvonZd/QxToolBox/QxToolBoxPopoverViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto answer = QxToolBoxPopoverViewController::analyzeXML(bytes);
    if (answer) {
        for (auto it = answer->cbegin(); it != answer->cend(); ++it)
            if (it.key() != QLatin1String("status") && it.key() != QLatin1String("msg")) __builtin_trap();
        QxToolBoxPopoverViewController::boolValue(answer->value(QStringLiteral("status")).toString());
    }
    return 0;
}
