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
//   QxStoreLink::openStoreAddress(*soft);   // the same, keeping the address in the record

#include <QString>
#include <optional>

class QxSoft;

class QxStoreLink {
public:
    QxStoreLink() = delete;
    static std::optional<QString> storeAddress(const QString& address);
    // Stores the store address of the record's download address in the
    // record and has the workspace open it; false (nothing changed, nothing
    // opened) when there is none.
    static bool openStoreAddress(QxSoft& soft);
};
