#pragma once
// One file or folder of the results.

#include "qxcleaner_export.h"

#include <QImage>
#include <QString>

#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxFilePath.h"
#include "QxCleaner/QxCleanItem/QxItemImage.h"

class QXCLEANER_EXPORT QxCleanDataItem : public QxCleanBaseItem {
public:
    // No path, no name, no icon, check state 1, size 0.
    QxCleanDataItem() = default;

    // An item for `path` as the listings write it (a name that is not valid
    // UTF-8 escaped, see setFilePath): named after its last component as shown,
    // with the workspace icon of the path at 16 x 16, check state 1 and size 0
    // (the creator sets the size).
    static std::shared_ptr<QxCleanDataItem> initWithPath(const QString& path);

    // An item for a file found by its bytes: named after the last component of
    // its path as shown (invalid bytes marked), icon as above.
    static std::shared_ptr<QxCleanDataItem> initWithFile(const QxFilePath& file);

    // Mac path (text: a name that is not valid UTF-8 reads with U+FFFD).
    QString filePath() const { return filePath_; }
    // The path as the listings write it (see QxFilePath::fromListing): a name
    // that is not valid UTF-8 keeps its bytes.
    void setFilePath(const QString& path) { setFile(QxFilePath::fromListing(path)); }
    // The Mac path that names exactly this file, as the removal lists carry it
    // (QxFilePath::listingPath): filePath() for a name that is valid UTF-8.
    QString exactPath() const { return file().listingPath(); }
    // The file to act on (remove, reveal, preview): its host path's bytes, as
    // found, or the Mac path resolved under the system root.
    QxFilePath file() const { return {filePath_, hostPath_, found_}; }
    QByteArray hostPathBytes() const { return file().hostBytes(); }
    void setFile(const QxFilePath& file) {
        filePath_ = file.path;
        hostPath_ = file.hostPath;
        found_ = file.found;
    }

    // The icon is drawn when first read on the main thread (see QxLazyIcon).
    QImage fileIcon() const { return fileIcon_.image(); }
    void setFileIcon(const QImage& icon) { fileIcon_.setImage(icon); }
    // Draws the icon now, on any thread (see QxLazyIcon::prepare).
    void prepareFileIcon(QxLazyIcon::Drawn* drawn = nullptr) const { fileIcon_.prepare(drawn); }

private:
    QString filePath_;
    QByteArray hostPath_;  // empty: the Mac path names the file exactly
    vb::removal::Identity found_;
    QxLazyIcon fileIcon_;
};

using QxCleanDataItemPtr = std::shared_ptr<QxCleanDataItem>;
