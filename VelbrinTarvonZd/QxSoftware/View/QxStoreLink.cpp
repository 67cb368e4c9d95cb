/*
 * Turns a download address into a store address by matching its start against a fixed table,
 * swapping that prefix and accepting the result only if it parses strictly and has a host.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"

#include <QUrl>

std::optional<QString> QxStoreLink::storeAddress(const QString& address) {
    static const struct {
        const char* from;
        const char* to;
    } schemes[] = {{"http://", "macappstore://"},
                   {"https://", "macappstores://"},
                   {"macappstore://", "macappstore://"},
                   {"macappstores://", "macappstores://"}};
    const QString text = address.trimmed();
    for (const auto& s : schemes) {
        const QLatin1String from(s.from);
        if (!text.startsWith(from, Qt::CaseInsensitive)) continue;
        const QString store = QLatin1String(s.to) + text.mid(from.size());
        const QUrl url(store, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
        return store;
    }
    return std::nullopt;
}
