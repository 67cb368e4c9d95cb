/*
 * Builds a finished result for one application in a single step: the bytes that thinning would
 * free are totalled here, not by the caller.
 */
#include "QxCleaner/QxCleanItem/QxBinaryItem.h"

#include "QxCleaner/QxCleanPaths.h"

std::shared_ptr<QxBinaryItem> QxBinaryItem::initWithApp(const QString& appPath, const QStringList& machFiles,
                                                        const QList<std::uint64_t>& cutSize) {
    auto item = std::make_shared<QxBinaryItem>();
    item->appPath_ = appPath;
    item->machPaths_ = machFiles;
    item->cutSizes_ = cutSize;
    item->itemImage_ = QxLazyIcon(appPath);
    item->setItemName(qxLastPathComponent(appPath));
    // Cut sizes of 300 and 200 give a file size of 500; an empty list gives 0.
    std::uint64_t total = 0;
    for (std::uint64_t bytes : cutSize) total += bytes;
    item->setFileSize(total);
    return item;
}
