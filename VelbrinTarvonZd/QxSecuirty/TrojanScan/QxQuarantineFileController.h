#pragma once
// The quarantine list: the files held in quarantine with their detection
// name, name, size and original path. The row under the pointer shows two
// buttons: the first puts the file back where it was, the second deletes it
// for good; a double click shows the file in the quarantine folder. The
// trojan page lays the view over its content and reloads it; closing hands
// the page its content back.
//
// The list is the quarantine manager's own record list, sorted here in place
// (so the records are saved in the order last shown). A restore or a delete
// goes as the manager decides: a record goes only when its file really moved
// back or is gone, and the list then shows the manager's list again.

#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanListController.h"

class QxQuarantineFileController : public QxTrojanListController {
    Q_OBJECT
public:
    enum Column { CheckColumn, TorjanNameColumn, FileNameColumn, FileSizeColumn, FilePathColumn };
    // Sort keys (resultOrder).
    enum Order { ByFileName = 0, ByOriginalPath = 1, BySize = 2, ByTrojanName = 3 };

    // manager: the process's quarantine when null.
    explicit QxQuarantineFileController(QxQuarantineFileManager* manager = nullptr, QObject* parent = nullptr);

    void reloadDataView() override;
    void outlineViewDidClickTableColumn(int column) override;
    // The record of the row in the sender's tag back to its original path.
    void disFileQuarantine(QObject* sender);
    // The record of the row in the sender's tag deleted with its file.
    void removeItem(QObject* sender);

    int resultOrder() const { return resultOrder_; }
    // NO: ascending, YES: descending (the order of the comparison reversed).
    bool isSortAsc() const { return isSortAsc_; }
    const QList<QxQuarantineFileItemRef>& quarantineFilesArray() const;
    QxQuarantineFileManager& quarantineManager() const { return manager_; }

protected:
    QList<ColumnSpec> columns() const override;
    int rowCount() const override;
    QVariant cellValue(int row, int column, int role) const override;
    void addHoverButtons(QxTrojanOutlineView* list) override;
    QString revealPath(int row) const override;

private:
    QxQuarantineFileItemRef recordAt(qint64 row) const;

    QxQuarantineFileManager& manager_;
    int resultOrder_ = ByFileName;
    bool isSortAsc_ = false;
};
