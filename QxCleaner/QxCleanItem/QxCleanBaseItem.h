#pragma once
// The result items of the cleaner: a tree that the junk scan and the file
// finders fill and that the cleaner pages show, filter by a search text and
// tick. Items are shared by reference (std::shared_ptr) between the manager's
// result lists and the pages that display them.
//
// Check state: 1 checked, 0 unchecked, -1 partly checked. The engine writes 1
// and 0; a page writes -1 on a group whose children are mixed. A group set to 1
// or 0 passes the state down to every child; -1 stays on the group.
//
// Paths are Mac paths; sizes are measured under the system root with the core
// library's caluactionSize, and a path whose size is 0 never becomes an item.
//
// Items are not thread-safe: once a page can see an item, it is changed and
// read on the main thread only.

#include "qxcleaner_export.h"

#include <QString>

#include <cstdint>
#include <memory>

class QXCLEANER_EXPORT QxCleanBaseItem {
public:
    QxCleanBaseItem() = default;
    virtual ~QxCleanBaseItem() = default;
    QxCleanBaseItem(const QxCleanBaseItem&) = delete;
    QxCleanBaseItem& operator=(const QxCleanBaseItem&) = delete;

    QString itemName() const { return itemName_; }
    void setItemName(const QString& name) { itemName_ = name; }

    // 1 after construction. Groups override setCheckStat to pass 1 and 0 down.
    qint64 checkStat() const { return checkStat_; }
    virtual void setCheckStat(qint64 state) { checkStat_ = state; }

    // Bytes; for a group, the sum of what was added to it.
    virtual std::uint64_t fileSize() const { return fileSize_; }
    virtual void setFileSize(std::uint64_t size) { fileSize_ = size; }

protected:
    QString itemName_;
    qint64 checkStat_ = 1;
    std::uint64_t fileSize_ = 0;
};

using QxCleanBaseItemPtr = std::shared_ptr<QxCleanBaseItem>;
