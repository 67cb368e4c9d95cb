#pragma once
// One application whose executables carry more than one architecture. Made on
// the executable scan thread and handed to the main queue; its icon is drawn
// when a page first reads it.

#include "qxcleaner_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxItemImage.h"

class QXCLEANER_EXPORT QxBinaryItem : public QxCleanBaseItem {
public:
    QxBinaryItem() = default;

    // `machFiles`: the executables to thin; `cutSize`: the bytes thinning each
    // would free, same order. Named after the application's last component,
    // with its icon; not signed; size = the sum of `cutSize`; check state 1.
    static std::shared_ptr<QxBinaryItem> initWithApp(const QString& appPath, const QStringList& machFiles,
                                                     const QList<std::uint64_t>& cutSize);

    QStringList getMachPaths() const { return machPaths_; }
    QList<std::uint64_t> cutSizes() const { return cutSizes_; }
    QString appPath() const { return appPath_; }
    QImage itemImage() const { return itemImage_.image(); }
    void setItemImage(const QImage& image) { itemImage_.setImage(image); }
    // Draws the icon now, on any thread (see QxLazyIcon::prepare).
    void prepareItemImage(QxLazyIcon::Drawn* drawn = nullptr) const { itemImage_.prepare(drawn); }

    // The application carries a valid code signature: it is not counted and
    // starts unchecked (the manager decides).
    bool isSign() const { return isSign_; }
    void setIsSign(bool sign) { isSign_ = sign; }

private:
    QStringList machPaths_;
    QList<std::uint64_t> cutSizes_;
    QxLazyIcon itemImage_;
    QString appPath_;
    bool isSign_ = false;
};

using QxBinaryItemPtr = std::shared_ptr<QxBinaryItem>;
