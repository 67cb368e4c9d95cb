#include "QxCleaner/QxCleanItem/QxDuplicateItem.h"

#include "QxCleaner/QxCleanPaths.h"

std::shared_ptr<QxDuplicateItem> QxDuplicateItem::initWithFilePath(const QString& filePath) {
    auto item = std::make_shared<QxDuplicateItem>();
    item->filePath_ = filePath;
    item->itemImage_ = QxLazyIcon(filePath);
    item->setItemName(qxLastPathComponent(filePath));
    return item;
}

void QxDuplicateItem::addItem(const QString& path, std::uint64_t totalSize) {
    auto child = QxCleanDataItem::initWithPath(path);
    child->setItemName(path);
    child->setFileSize(totalSize);
    child->setCheckStat(0);
    subItems_.append(child);
}

void QxDuplicateItem::addItemFromArray(const QStringList& paths, std::uint64_t totalSize) {
    for (const QString& path : paths) addItem(path, totalSize);
    setCheckStat(0);
    const auto copies = static_cast<std::uint64_t>(subItems_.size());
    setFileSize(copies > 1 ? totalSize * (copies - 1) : 0);
}
