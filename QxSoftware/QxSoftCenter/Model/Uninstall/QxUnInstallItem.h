#pragma once
// One leftover of an application that the uninstaller found: a file or folder
// outside the bundle (or the bundle itself), with its size, icon and tick.
// Items are equal when their paths are; whether one lies inside another is
// isInside(), by whole path components.

#include "qxsoftware_export.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class QXSOFTWARE_EXPORT QxUnInstallItem {
public:
    // `macPath` is clean and absolute; the size and (in a GUI application) the
    // icon are read here.
    QxUnInstallItem(const QString& macPath, bool isCheck);

    const QString& filePath() const { return filePath_; }
    const QString& fileTitle() const { return fileTitle_; }
    const QImage& iconImage() const { return iconImage_; }
    std::uint64_t fileSize() const { return fileSize_; }
    bool isCheck() const { return isCheck_; }
    void setCheckValue(bool check) { isCheck_ = check; }

    // A folder's data sizes down to ten levels below it, a file's own size;
    // 0 when the path leads nowhere inside the system root.
    void caluactionSize(const QString& macPath);
    // The folder walk of the software record (QxSoft::fastFolderSizeAtFSRef).
    static std::uint64_t fastFolderSizeAtFSRef(const QString& hostPath, int layer);

    // This item's path is the other's or lies below it.
    bool isInside(const QxUnInstallItem& other) const;
    bool operator==(const QxUnInstallItem& other) const { return filePath_ == other.filePath_; }

private:
    QString filePath_;
    QString fileTitle_;
    QImage iconImage_;
    bool isCheck_ = false;
    std::uint64_t fileSize_ = 0;
};

using QxUnInstallItemRef = std::shared_ptr<QxUnInstallItem>;
