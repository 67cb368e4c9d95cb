// An address a shown page goes to (or a serial number): the banners it counts
// are values of its "id" items, each one once, and a serial number, whatever
// it holds, stays one item of the home address, whose decoded value is the
// serial number or, when the address cannot give that text back, empty.
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <cstddef>
#include <cstdint>

#include "VelbrinTarvonZd/QxSoftware/View/QxRecommendAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url(text);
    const QStringList ids = qxsoftware::bannerIds(url);
    const QString query = url.query(QUrl::FullyEncoded);
    if (ids.size() > query.count(QLatin1String("id="))) __builtin_trap();

    const QUrl home =
        qxsoftware::recommendHomeAddress(QStringLiteral("https://velbrin.example/recommend/?c=1"), text, -7);
    if (home.isEmpty()) return 0;
    const QUrlQuery items(home);
    if (items.allQueryItemValues(QStringLiteral("serialNumber")).size() != 1) __builtin_trap();
    // The text itself, or none when the address cannot give it back.
    const QString carried = items.queryItemValue(QStringLiteral("serialNumber"), QUrl::FullyDecoded);
    if (carried != text && !carried.isEmpty()) __builtin_trap();
    if (qxsoftware::carriesSerialNumber(home, text) != (carried == text)) __builtin_trap();
    if (items.queryItemValue(QStringLiteral("r")) != QLatin1String("-7")) __builtin_trap();
    if (home.host() != QLatin1String("velbrin.example") || home.path() != QLatin1String("/recommend/"))
        __builtin_trap();
    (void)qxsoftware::formsWebArchive(text.toUtf8());
    return 0;
}
