#pragma once
// A result group whose children are files or folders (QxCleanDataItem): the
// log and cache groups and the language groups. The group keeps every child in
// the order added and the ones that passed the last search text, passes its
// ticks down, and counts the size of what was added.

#include "qxcleaner_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxCleanDataItem.h"
#include "QxCleaner/QxCleanItem/QxFilteredList.h"

class QXCLEANER_EXPORT QxCleanGroupItem : public QxCleanBaseItem {
public:
    // Adds the file or folder `path`; what `parantPath` means is the group's.
    virtual void addItem(const QString& path, const QString& parantPath = QString()) = 0;
    void addItemFromArray(const QStringList& paths, const QString& parantPath = QString());

    // The children that passed the last search text (none before the first).
    QList<QxCleanDataItemPtr> subItems() const { return items_.filtered(); }
    // Every child, in the order added.
    QList<QxCleanDataItemPtr> realSubItems() const { return items_.all(); }
    qsizetype realItemCount() const { return items_.all().size(); }

    // 1 and 0 reach every child; -1 stays on the group.
    void setCheckStat(qint64 state) override;
    // Filters the children by display name, ignoring case; null or "" keeps all.
    void setSearchStr(const QString& text);
    // Removes the child from both lists; the group's size stays as it was.
    void removeSubItem(const QxCleanDataItemPtr& item);

protected:
    // Appends a measured child to the full list only (the filtered list changes
    // with the next setSearchStr()); the group's size grows by the child's.
    void appendChild(const QxCleanDataItemPtr& child);

private:
    QxFilteredList<QxCleanDataItem> items_;
};

using QxCleanGroupItemPtr = std::shared_ptr<QxCleanGroupItem>;
