// An offer's download address from a web answer, turned into the store
// address the software centre opens: either none, or an address in a store
// scheme with a host whose text after the scheme is the given one's.
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto store = QxStoreLink::storeAddress(text);
    if (!store) return 0;
    const QUrl url(*store, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("macappstore") && scheme != QLatin1String("macappstores")))
        __builtin_trap();
    const QString rest = store->mid(store->indexOf(QLatin1String("://")));
    if (!text.trimmed().endsWith(rest)) __builtin_trap();
    return 0;
}
