#pragma once
// QxStoreLink: the store address of an offer's download address, which the
// software centre hands to the workspace to open the offer in the
// application store. Only the scheme changes: "http://..." becomes
// "macappstore://...", "https://..." "macappstores://..."; an address already
// in a store scheme stays as it is. Anything else (another scheme, no scheme,
// text that is no address) has no store address and nothing is opened.
//
//   if (const auto store = QxStoreLink::storeAddress(soft->downLink()))
//       vb::workspace::openUrl(QUrl(*store));

#include <QString>
#include <optional>

class QxStoreLink {
public:
    QxStoreLink() = delete;
    static std::optional<QString> storeAddress(const QString& address);
};
