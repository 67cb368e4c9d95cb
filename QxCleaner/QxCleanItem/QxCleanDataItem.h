#pragma once
// One file or folder of the results.

#include "qxcleaner_export.h"

#include <QImage>
#include <QString>

#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxItemImage.h"

class QXCLEANER_EXPORT QxCleanDataItem : public QxCleanBaseItem {
public:
    // No path, no name, no icon, check state 1, size 0.
    QxCleanDataItem() = default;

    // An item for `path`: named after its last component, with the workspace
    // icon of the path at 16 x 16, check state 1 and size 0 (the creator sets
    // the size).
    static std::shared_ptr<QxCleanDataItem> initWithPath(const QString& path);

    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path) { filePath_ = path; }

    // The icon is drawn when first read on the main thread (see QxLazyIcon).
    QImage fileIcon() const { return fileIcon_.image(); }
    void setFileIcon(const QImage& icon) { fileIcon_.setImage(icon); }

private:
    QString filePath_;
    QxLazyIcon fileIcon_;
};

using QxCleanDataItemPtr = std::shared_ptr<QxCleanDataItem>;
