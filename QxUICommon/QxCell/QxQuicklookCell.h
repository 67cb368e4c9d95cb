#pragma once
// QxQuicklookCell: a file offered to the preview panel: where it lies (a Mac
// path, resolved under the system root; a name that is not valid UTF-8 as
// escaped text, see platform/files/host_names.h) and the title the panel shows.

#include "qxuicommon_export.h"

#include "platform/ui/preview_item.h"

#include <QString>
#include <QUrl>

class QXUICOMMON_EXPORT QxQuicklookCell : public vb::ui::PreviewItem {
public:
    QxQuicklookCell() = default;
    // initForPreviewItem:cellName:
    QxQuicklookCell(const QString& filePath, const QString& cellName) : filePath_(filePath), cellName_(cellName) {}
    static QxQuicklookCell initForPreviewItem(const QString& filePath, const QString& cellName) {
        return QxQuicklookCell(filePath, cellName);
    }

    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path) { filePath_ = path; }
    QString cellName() const { return cellName_; }
    void setCellName(const QString& name) { cellName_ = name; }

    // A file URL of filePath on this machine (empty without a path), exact to
    // the bytes of its name.
    QUrl previewItemURL() const override;
    QString previewItemTitle() const override { return cellName_; }

private:
    QString filePath_;
    QString cellName_;
};
