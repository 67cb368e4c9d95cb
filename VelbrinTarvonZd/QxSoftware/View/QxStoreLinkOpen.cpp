// Opening a record's store address; apart from QxStoreLink.cpp, which needs
// Qt Core alone (its fuzz target builds it by itself).

#include <QUrl>

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"
#include "platform/workspace/workspace.h"

bool QxStoreLink::openStoreAddress(QxSoft& soft) {
    const std::optional<QString> store = storeAddress(soft.downLink());
    if (!store) return false;
    soft.setDownLink(*store);
    vb::workspace::openUrl(QUrl(*store));
    return true;
}
