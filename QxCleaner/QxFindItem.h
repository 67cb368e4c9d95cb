#pragma once
// One big or old file found by the file finder's query. The page marks the
// files the user chooses for deletion with isSelected, on the main thread; the
// mark may be read on other threads (a list counting its ticked rows while it
// sorts them elsewhere).

#include "qxcleaner_export.h"

#include "QxCleaner/QxCleanItem/QxFilePath.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QXCLEANER_EXPORT QxFindItem {
public:
    QxFindItem() = default;
    QxFindItem(const QString& filePath, const QDateTime& contentChangeDate, std::uint64_t fileSize)
        : filePath_(filePath), contentChangeDate_(contentChangeDate), fileSize_(fileSize) {}
    QxFindItem(const QxFindItem& other)
        : filePath_(other.filePath_),
          hostPath_(other.hostPath_),
          found_(other.found_),
          contentChangeDate_(other.contentChangeDate_),
          fileSize_(other.fileSize_),
          isSelected_(other.isSelected()) {}
    QxFindItem& operator=(const QxFindItem& other) {
        filePath_ = other.filePath_;
        hostPath_ = other.hostPath_;
        found_ = other.found_;
        contentChangeDate_ = other.contentChangeDate_;
        fileSize_ = other.fileSize_;
        setIsSelected(other.isSelected());
        return *this;
    }

    // Mac path of the file (text: a name that is not valid UTF-8 reads with
    // U+FFFD, and may read like another file's).
    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path) {
        filePath_ = path;
        hostPath_.clear();
        found_ = {};
    }
    // The file to act on (remove, reveal, preview), by its host path's bytes as
    // the query found it; displayPath() shows it with invalid bytes marked.
    QxFilePath file() const { return {filePath_, hostPath_, found_}; }
    QByteArray hostPathBytes() const { return file().hostBytes(); }
    QString displayPath() const { return file().displayPath(); }
    void setFile(const QxFilePath& file) {
        filePath_ = file.path;
        hostPath_ = file.hostPath;
        found_ = file.found;
    }

    // Last change of the file's content.
    QDateTime contentChangeDate() const { return contentChangeDate_; }
    void setContentChangeDate(const QDateTime& date) { contentChangeDate_ = date; }

    std::uint64_t fileSize() const { return fileSize_; }
    void setFileSize(std::uint64_t size) { fileSize_ = size; }

    // false when made; set by the page when the user chooses the file.
    bool isSelected() const { return isSelected_.load(std::memory_order_relaxed); }
    void setIsSelected(bool selected) { isSelected_.store(selected, std::memory_order_relaxed); }

private:
    QString filePath_;
    QByteArray hostPath_;  // empty: the Mac path names the file exactly
    vb::removal::Identity found_;
    QDateTime contentChangeDate_;
    std::uint64_t fileSize_ = 0;
    std::atomic<bool> isSelected_{false};
};

using QxFindItemPtr = std::shared_ptr<QxFindItem>;
