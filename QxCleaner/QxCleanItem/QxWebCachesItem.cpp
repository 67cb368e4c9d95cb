/*
 * Keeps one browser's groups in a filtered list and works out size and image from them on demand,
 * so no stored total can fall behind when a group changes.
 */
#include "QxCleaner/QxCleanItem/QxWebCachesItem.h"

void QxWebCachesItem::addItem(const QxLogCachesItemPtr& group) {
    if (group && !groups_.contains(group)) groups_.append(group);
}

void QxWebCachesItem::removeItem(const QxLogCachesItemPtr& group) { groups_.remove(group); }

std::uint64_t QxWebCachesItem::fileSize() const {
    std::uint64_t total = 0;
    for (const QxLogCachesItemPtr& group : groups_.all()) total += group->fileSize();
    return total;
}

QImage QxWebCachesItem::itemImage() const {
    const auto& groups = groups_.all();
    return groups.isEmpty() ? QImage() : groups.first()->itemImage();
}

void QxWebCachesItem::setCheckStat(qint64 state) {
    QxCleanBaseItem::setCheckStat(state);
    // Passing -1 down would overwrite the groups' own ticks.
    if (state != -1) groups_.setCheckStat(state);
}

void QxWebCachesItem::setSearchStr(const QString& text) {
    // The groups filter first, because the refilter below reads their filtered children.
    for (const QxLogCachesItemPtr& group : groups_.all()) group->setSearchStr(text);
    groups_.refilter([](const QxLogCachesItem& group) { return !group.subItems().isEmpty(); });
}
