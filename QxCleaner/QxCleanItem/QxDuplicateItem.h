#pragma once
// One group of identical files found by the duplicate finder: one child per
// copy, all unchecked, each named by its whole path. Built off the main thread
// and handed to the main queue before a page sees it.

#include "qxcleaner_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxCleanDataItem.h"
#include "QxCleaner/QxCleanItem/QxItemImage.h"

class QXCLEANER_EXPORT QxDuplicateItem : public QxCleanBaseItem {
public:
    QxDuplicateItem() = default;

    // `filePath`: the first copy; names the group (last component) and gives
    // its icon. No children yet.
    static std::shared_ptr<QxDuplicateItem> initWithFilePath(const QString& filePath);
    // The same for a file found by its bytes (named as shown, invalid bytes
    // marked).
    static std::shared_ptr<QxDuplicateItem> initWithFile(const QxFilePath& file);

    // Appends a child for the copy at `path`, named by the whole path, of
    // `totalSize` bytes, unchecked.
    void addItem(const QString& path, std::uint64_t totalSize);
    // The same for a file found by its bytes: the child keeps them (every
    // action on it goes by them) and is named by the whole path as shown,
    // invalid bytes marked, so copies differing only in such bytes read apart.
    void addItem(const QxFilePath& file, std::uint64_t totalSize);
    // addItem() for each path (`totalSize`: the bytes of one copy); then the
    // group itself is unchecked and its size is what removing all copies but
    // one frees: totalSize x (number of copies - 1).
    void addItemFromArray(const QStringList& paths, std::uint64_t totalSize);
    void addItemFromArray(const QList<QxFilePath>& files, std::uint64_t totalSize);

    QString filePath() const { return filePath_; }
    // The first copy, by its bytes.
    QxFilePath file() const { return {filePath_, hostPath_, {}}; }
    // Every copy (duplicate groups have no search filter).
    QList<QxCleanDataItemPtr> subItems() const { return subItems_; }
    // The page's reordering and pruning of the copies (its sort, the copies
    // that a removal took).
    void setSubItems(const QList<QxCleanDataItemPtr>& copies) { subItems_ = copies; }
    QImage itemImage() const { return itemImage_.image(); }
    void setItemImage(const QImage& image) { itemImage_.setImage(image); }

private:
    QList<QxCleanDataItemPtr> subItems_;
    QxLazyIcon itemImage_;
    QString filePath_;
    QByteArray hostPath_;
};

using QxDuplicateItemPtr = std::shared_ptr<QxDuplicateItem>;
