// The signature update list as the updater reads it: the input once as the
// deciphered property list (the list parser proper) and once as the enciphered
// download. Only offers with a name, a version and a plain database file name
// (and, when given, a 32-digit hex digest) may come out.
#include <QByteArray>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

#include "QxSecurity/QxTorjan/QxAddTorjanItems.h"
#include "platform/log/log.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

void check(const QxAddTorjanItems::UpdateList& list) {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{32}$"));
    for (const auto& offer : list.offers) {
        if (offer.name.isEmpty() || offer.version.isEmpty() || !QxAddTorjanItems::isAcceptableWebpath(offer.webpath) ||
            offer.webpath.contains(u'/') || offer.webpath == QLatin1String("..") ||
            (!offer.md5.isEmpty() && !digest.match(offer.md5).hasMatch()))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    static vb::LogCapture quiet;  // skipped offers are logged
    quiet.clear();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto array = QxAddTorjanItems::arrayWithContentsOfData(bytes))
        check(QxAddTorjanItems::updateListFromArray(*array));
    const QByteArray iv(reinterpret_cast<const char*>(g_iv), 8);
    if (const auto list = QxAddTorjanItems::updateListFromData(bytes, QxAddTorjanItems::kDefaultListKey, iv))
        check(*list);
    return 0;
}
