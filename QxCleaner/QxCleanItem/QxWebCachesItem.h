#pragma once
// One browser of the results: a group of data-kind groups.

#include "qxcleaner_export.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxFilteredList.h"
#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"

class QXCLEANER_EXPORT QxWebCachesItem : public QxCleanBaseItem {
public:
    // No groups, check state 1.
    QxWebCachesItem() = default;

    // Appends the group unless this browser already holds that very group.
    void addItem(const QxLogCachesItemPtr& group);
    // Removes the group from both lists.
    void removeItem(const QxLogCachesItemPtr& group);

    // The groups with a match for the last search text (none before the first).
    QList<QxLogCachesItemPtr> subItems() const { return groups_.filtered(); }
    QList<QxLogCachesItemPtr> realSubItems() const { return groups_.all(); }
    qsizetype realItemCount() const { return groups_.all().size(); }

    // Always the sum of the groups' sizes; setFileSize() has no effect.
    std::uint64_t fileSize() const override;
    void setFileSize(std::uint64_t) override {}

    // The first group's image; null when there are no groups.
    QImage itemImage() const;

    // 1 and 0 reach every group and, through them, every leaf; -1 stays here.
    void setCheckStat(qint64 state) override;
    // Passes the text to every group and keeps those with a match; null or ""
    // keeps every group that has children.
    void setSearchStr(const QString& text);

private:
    QxFilteredList<QxLogCachesItem> groups_;
};

using QxWebCachesItemPtr = std::shared_ptr<QxWebCachesItem>;
