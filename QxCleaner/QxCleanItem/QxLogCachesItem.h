#pragma once
// A group of files or folders: one log or cache group, one data kind of one
// browser, or one leftover group.

#include "qxcleaner_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanGroupItem.h"

class QXCLEANER_EXPORT QxLogCachesItem : public QxCleanGroupItem {
public:
    // No children, check state 1.
    QxLogCachesItem() = default;

    // Adds the file or folder `path`, or the entry `path` of the folder
    // `parantPath`: the full path is `path` itself when the parent is null,
    // empty or equal to `path`, else the parent with `path` appended. A full
    // path of size 0 adds nothing. The child takes the measured size and the
    // group's current check state; the group's size grows by the child's. The
    // child joins the full list only: the filtered list changes with the next
    // setSearchStr().
    void addItem(const QString& path, const QString& parantPath = QString()) override;
    // Adds a child that the caller made and measured (its size above 0, for
    // instance on a scan thread before the group is shared): it takes the
    // group's current check state, and the group's size grows by its size.
    void addMeasuredItem(const QxCleanDataItemPtr& child);

    // The group image chosen by the creator, used as given.
    QImage itemImage() const { return itemImage_; }
    void setItemImage(const QImage& image) { itemImage_ = image; }

private:
    QImage itemImage_;
};

using QxLogCachesItemPtr = std::shared_ptr<QxLogCachesItem>;
