#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"

#include "QxCleaner/QxCleanPaths.h"

void QxLogCachesItem::addItem(const QString& path, const QString& parantPath) {
    const QString fullPath =
        (parantPath.isEmpty() || parantPath == path) ? path : qxAppendPathComponent(parantPath, path);
    const std::uint64_t size = qxSizeAtPath(fullPath);
    if (size == 0) return;

    auto child = QxCleanDataItem::initWithPath(fullPath);
    child->setFileSize(size);
    addMeasuredItem(child);
}

void QxLogCachesItem::addMeasuredItem(const QxCleanDataItemPtr& child) {
    child->setCheckStat(checkStat());
    fileSize_ += child->fileSize();
    items_.append(child);
}

void QxLogCachesItem::addItemFromArray(const QStringList& paths, const QString& parantPath) {
    for (const QString& path : paths) addItem(path, parantPath);
}

void QxLogCachesItem::setCheckStat(qint64 state) {
    QxCleanBaseItem::setCheckStat(state);
    if (state != -1) items_.setCheckStat(state);
}

void QxLogCachesItem::setSearchStr(const QString& text) { items_.filterByName(text); }

void QxLogCachesItem::removeSubItem(const QxCleanDataItemPtr& item) { items_.remove(item); }
