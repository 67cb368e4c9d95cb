// Fuzzes reading a peer's answer off the bus: the bytes are a whole message
// as the bus delivers it; what reads as an answer keeps its values in the
// wire forms (maps, lists, text, numbers, flags, data) and nothing else.
#include <cstdint>
#include <cstdlib>

#include <QVariantMap>

#include "platform/distobj/direct_line.h"

namespace {

bool wireForm(const QVariant& v, int depth) {
    if (depth > 200) return false;
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap:
        for (const QVariant& e : v.toMap())
            if (!wireForm(e, depth + 1)) return false;
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList())
            if (!wireForm(e, depth + 1)) return false;
        return true;
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QByteArray: return true;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = vb::direct::answerFromMessage(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!answer) return 0;
    if (answer->ok) {
        if (!answer->errorName.isEmpty() || !wireForm(QVariant(answer->values), 0)) std::abort();
    } else if (!answer->values.isEmpty()) {
        std::abort();
    }
    return 0;
}
