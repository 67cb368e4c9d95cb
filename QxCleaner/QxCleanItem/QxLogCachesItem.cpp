/*
 * Turns a path into a measured child of the group: addItem builds the full path, stops at size 0,
 * and passes the new item to addMeasuredItem, which sets its check state before appending it.
 */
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
    appendChild(child);
}
