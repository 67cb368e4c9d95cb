#include "QxCleaner/QxCleanItem/QxCleanDataItem.h"

#include "QxCleaner/QxCleanPaths.h"

std::shared_ptr<QxCleanDataItem> QxCleanDataItem::initWithPath(const QString& path) {
    auto item = std::make_shared<QxCleanDataItem>();
    item->filePath_ = path;
    item->fileIcon_ = QxLazyIcon(path);
    item->setItemName(qxLastPathComponent(path));
    return item;
}

std::shared_ptr<QxCleanDataItem> QxCleanDataItem::initWithFile(const QxFilePath& file) {
    auto item = initWithPath(file.path);
    item->hostPath_ = file.hostPath;
    item->setItemName(qxLastPathComponent(file.displayPath()));
    return item;
}
