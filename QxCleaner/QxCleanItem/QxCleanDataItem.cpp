#include "QxCleaner/QxCleanItem/QxCleanDataItem.h"

#include "QxCleaner/QxCleanPaths.h"

std::shared_ptr<QxCleanDataItem> QxCleanDataItem::initWithPath(const QString& path) {
    auto item = std::make_shared<QxCleanDataItem>();
    item->filePath_ = path;
    item->fileIcon_ = QxLazyIcon(path);
    item->setItemName(qxLastPathComponent(path));
    return item;
}
