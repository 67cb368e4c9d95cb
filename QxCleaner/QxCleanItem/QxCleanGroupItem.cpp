/*
 * Passes ticks, searches and removals on to a group's child list, and leaves turning a path into a
 * child to addItem.
 */
#include "QxCleaner/QxCleanItem/QxCleanGroupItem.h"

void QxCleanGroupItem::addItemFromArray(const QStringList& paths, const QString& parantPath) {
    for (const QString& path : paths) addItem(path, parantPath);
}

void QxCleanGroupItem::setCheckStat(qint64 state) {
    QxCleanBaseItem::setCheckStat(state);
    if (state != -1) items_.setCheckStat(state);
}

void QxCleanGroupItem::setSearchStr(const QString& text) { items_.filterByName(text); }

void QxCleanGroupItem::removeSubItem(const QxCleanDataItemPtr& item) { items_.remove(item); }

void QxCleanGroupItem::appendChild(const QxCleanDataItemPtr& child) {
    // The size is read once: one set on the child later never reaches the group, so measure before
    // appending.
    fileSize_ += child->fileSize();
    items_.append(child);
}
