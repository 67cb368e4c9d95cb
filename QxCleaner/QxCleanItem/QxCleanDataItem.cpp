/*
 * Turns a listed path or a found file into a result item; the path form only converts, then shares
 * the file form's steps.
 */
#include "QxCleaner/QxCleanItem/QxCleanDataItem.h"

#include "QxCleaner/QxCleanPaths.h"

std::shared_ptr<QxCleanDataItem> QxCleanDataItem::initWithPath(const QString& path) {
    return initWithFile(QxFilePath::fromListing(path));
}

std::shared_ptr<QxCleanDataItem> QxCleanDataItem::initWithFile(const QxFilePath& file) {
    auto item = std::make_shared<QxCleanDataItem>();
    item->setFile(file);
    item->fileIcon_ = QxLazyIcon(file.path);
    item->setItemName(qxLastPathComponent(file.displayPath()));
    return item;
}
