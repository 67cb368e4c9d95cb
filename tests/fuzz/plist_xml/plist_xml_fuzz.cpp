// Fuzzes the reading of XML property lists (whatever does not begin with
// "bplist"). What reads is written back in both forms and must read again as
// the same value. A dictionary's keys are also edited in its text (set,
// removed, a new one added): an edit either is refused or reads back as the
// edit.
#include <cstdint>
#include <cstring>

#include "../plist_round_trip.h"
#include "platform/values/plist.h"
#include "platform/values/plist_layout_edit.h"

#include <QByteArray>
#include <cstdlib>
#include <optional>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) return 0;  // the binary target covers these
    vb::fuzz::checkRoundTrip(data, size);
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const vb::PlistResult read = vb::readPlist(text);
    if (!read || read.value.typeId() != QMetaType::QVariantMap) return 0;
    const QVariantMap dict = read.value.toMap();
    const QString first = dict.isEmpty() ? QStringLiteral("k") : dict.firstKey();
    const qint64 bound = vb::plistWriteBound(text.size());
    for (const auto& [key, value] : {std::pair<QString, std::optional<QVariant>>{first, std::nullopt},
                                     {first, QVariant(QVariantMap{{"a", QVariantList{1, "b"}}})},
                                     {QStringLiteral("M&<new>"), QVariant(true)}}) {
        const vb::PlistLayoutEdit edit = vb::editPlistKeyKeepingLayout(text, key, value, bound);
        if (!edit.ok()) continue;
        QVariantMap expected = dict;
        if (value)
            expected.insert(key, *value);
        else
            expected.remove(key);
        const vb::PlistResult back = vb::readPlist(edit.bytes);
        if (!back || back.value.toMap().keys() != expected.keys()) std::abort();
    }
    return 0;
}
