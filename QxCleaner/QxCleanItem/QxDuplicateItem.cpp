/*
 * Builds a group of identical files in two stages: a factory takes name and icon from the first
 * copy, then addItemFromArray adds the copies and works out the size. The factory adds no child,
 * so the first copy has to be in that list too.
 */
#include "QxCleaner/QxCleanItem/QxDuplicateItem.h"

#include "QxCleaner/QxCleanPaths.h"

std::shared_ptr<QxDuplicateItem> QxDuplicateItem::initWithFilePath(const QString& filePath) {
    auto item = std::make_shared<QxDuplicateItem>();
    item->filePath_ = filePath;
    item->itemImage_ = QxLazyIcon(filePath);
    item->setItemName(qxLastPathComponent(filePath));
    return item;
}

std::shared_ptr<QxDuplicateItem> QxDuplicateItem::initWithFile(const QxFilePath& file) {
    auto item = initWithFilePath(file.path);
    item->hostPath_ = file.hostPath;
    item->setItemName(qxLastPathComponent(file.displayPath()));
    return item;
}

void QxDuplicateItem::addItem(const QString& path, std::uint64_t totalSize) {
    addItem(QxFilePath::fromPath(path), totalSize);
}

void QxDuplicateItem::addItem(const QxFilePath& file, std::uint64_t totalSize) {
    auto child = QxCleanDataItem::initWithFile(file);
    // Replaces the last-component name set by initWithFile, as copies in different folders often
    // share it.
    child->setItemName(file.displayPath());
    child->setFileSize(totalSize);
    child->setCheckStat(0);
    subItems_.append(child);
}

void QxDuplicateItem::addItemFromArray(const QStringList& paths, std::uint64_t totalSize) {
    QList<QxFilePath> files;
    for (const QString& path : paths) files.append(QxFilePath::fromPath(path));
    addItemFromArray(files, totalSize);
}

void QxDuplicateItem::addItemFromArray(const QList<QxFilePath>& files, std::uint64_t totalSize) {
    for (const QxFilePath& file : files) addItem(file, totalSize);
    setCheckStat(0);
    const auto copies = static_cast<std::uint64_t>(subItems_.size());
    // Three copies of 100 bytes give 200. The test also keeps the unsigned subtraction from
    // wrapping when there are no copies.
    setFileSize(copies > 1 ? totalSize * (copies - 1) : 0);
}
