#pragma once
// The trust list: the files the user trusts, with their detection name, name
// and size. The row under the pointer shows a button that takes the file off
// the trust list; a double click shows the file in the file manager. The list
// is fetched afresh from the trust store at every reload. The trojan page lays
// the view over its content; closing hands the page its content back.

#include <QVariantMap>

#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanListController.h"

class QxTrustFileController : public QxTrojanListController {
    Q_OBJECT
public:
    enum Column { CheckColumn, TorjanNameColumn, FileNameColumn, FileSizeColumn };
    // Sort keys (trustResultOrder); NoKey keeps the stored order.
    enum Order { NoKey = 0, ByFileName = 1, BySize = 2, ByTrojanName = 3 };

    // manager: the process's trust list when null.
    explicit QxTrustFileController(QxTrustFileManager* manager = nullptr, QObject* parent = nullptr);

    void reloadDataView() override;
    void outlineViewDidClickTableColumn(int column) override;
    // Takes the file of the row in the sender's tag off the trust list; a
    // record whose path did not decipher cannot be taken off.
    void disFileTrust(QObject* sender);

    int trustResultOrder() const { return trustResultOrder_; }
    // NO: ascending, YES: descending.
    bool isSortAsc() const { return isSortAsc_; }
    const QList<QVariantMap>& trustFilesArray() const { return trustFiles_; }

protected:
    QList<ColumnSpec> columns() const override;
    int rowCount() const override { return int(trustFiles_.size()); }
    QVariant cellValue(int row, int column, int role) const override;
    void addHoverButtons(QxTrojanOutlineView* list) override;
    void awakeFromNib() override;
    QString revealPath(int row) const override;

private:
    QxTrustFileManager& manager_;
    QList<QVariantMap> trustFiles_;
    int trustResultOrder_ = ByFileName;
    bool isSortAsc_ = false;
};
