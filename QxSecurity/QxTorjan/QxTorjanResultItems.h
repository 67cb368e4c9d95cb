#pragma once
// One hit of a trojan scan: a file that matched a signature record, or a file
// that a built-in family check flagged, with the action the user chose for it.
//
//   auto hit = std::make_shared<QxTorjanResultItems>();
//   hit->setPath(path);          // reads the file's size once per path
//   hit->setTorjanItem(record);
//   hit->setTrojanProcess(QxTorjanResultItems::kActionQuarantine);
//
// Made on the scan thread, then read and marked on the main thread and read
// again on the removal thread; never written by two threads at once. The path,
// the record, the family name and the icon are read and written whole under a
// lock.
// The path is a Mac path.

#include "qxsecurity_export.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"

class QXSECURITY_EXPORT QxTorjanResultItems {
public:
    // Actions for a hit (trojanProcess).
    enum : int32_t { kActionRemove = 0, kActionQuarantine = 1, kActionIgnore = 2, kActionTrust = 3 };

    QxTorjanResultItems() = default;
    QxTorjanResultItems(const QxTorjanResultItems&) = delete;
    QxTorjanResultItems& operator=(const QxTorjanResultItems&) = delete;

    QString path() const;
    // Does nothing for the current path. Otherwise stores it, reads the file's
    // size (a final symbolic link not followed; an unreadable file keeps the
    // size it had) and takes the workspace icon of the path, 16 x 16, drawn when
    // first read on the GUI thread.
    void setPath(const QString& path);

    // The matching record; none for a family-check hit.
    QxTorjanItemRef torjanItem() const;
    void setTorjanItem(QxTorjanItemRef item);
    // The family name of a family-check hit ("OSX/Flashback").
    QString torjanName() const;
    void setTorjanName(const QString& name);
    // YES for a family-check hit.
    bool spec() const { return spec_; }
    void setSpec(bool spec) { spec_ = spec; }
    uint64_t fileSize() const { return fileSize_; }
    void setFileSize(uint64_t size) { fileSize_ = size; }
    // The icon, drawn on first read (null off the GUI thread until then).
    QImage iconImage() const;
    void setIconImage(const QImage& image);
    // Draws the icon now, on any thread (a scan's), when it is not drawn yet,
    // so that its first show costs the main thread nothing.
    void prepareIcon();
    int32_t trojanProcess() const { return trojanProcess_; }
    void setTrojanProcess(int32_t action) { trojanProcess_ = action; }

    // The file's digest text: for a signature hit the record's whole-file digest,
    // or its head digest when that is absent or empty; for a family-check hit
    // the text given to setHashCode().
    QString hashCode() const;
    void setHashCode(const QString& code) { hashCode_ = code; }

    // The name shown for the hit: the record's name, or the family name.
    QString displayName() const;

private:
    mutable std::mutex lock_;
    QxTorjanItemRef torjanItem_;
    QString torjanName_;
    QString path_;
    QString hashCode_;
    bool spec_ = false;
    uint64_t fileSize_ = 0;
    mutable QImage iconImage_;
    mutable bool iconLoaded_ = true;
    int32_t trojanProcess_ = kActionRemove;
};

using QxTorjanResultItemsRef = std::shared_ptr<QxTorjanResultItems>;
