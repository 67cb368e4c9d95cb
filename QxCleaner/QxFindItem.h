#pragma once
// One big or old file found by the file finder's query. The page marks the
// files the user chooses for deletion with isSelected.

#include "qxcleaner_export.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

class QXCLEANER_EXPORT QxFindItem {
public:
    QxFindItem() = default;
    QxFindItem(const QString& filePath, const QDateTime& contentChangeDate, std::uint64_t fileSize)
        : filePath_(filePath), contentChangeDate_(contentChangeDate), fileSize_(fileSize) {}

    // Mac path of the file.
    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path) { filePath_ = path; }

    // Last change of the file's content.
    QDateTime contentChangeDate() const { return contentChangeDate_; }
    void setContentChangeDate(const QDateTime& date) { contentChangeDate_ = date; }

    std::uint64_t fileSize() const { return fileSize_; }
    void setFileSize(std::uint64_t size) { fileSize_ = size; }

    // false when made; set by the page when the user chooses the file.
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected) { isSelected_ = selected; }

private:
    QString filePath_;
    QDateTime contentChangeDate_;
    std::uint64_t fileSize_ = 0;
    bool isSelected_ = false;
};

using QxFindItemPtr = std::shared_ptr<QxFindItem>;
