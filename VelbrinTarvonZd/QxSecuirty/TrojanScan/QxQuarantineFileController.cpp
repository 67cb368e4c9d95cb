/*
 * Feeds the quarantine manager's records to the shared list and carries out the row buttons on
 * them. Cells, buttons and revealing find their record through recordAt, so a row number holds
 * good just until the next sort or removal. Restoring and deleting are left to the manager;
 * reloadDataView then sorts the manager's list again and has the base class refresh the rows and
 * the count. A header click picks the sort key, turns the direction round and ends in the same
 * reload.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxQuarantineFileController.h"

#include <QFileInfo>

#include <algorithm>

#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "platform/files/host_names.h"
#include "platform/log/log.h"

namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QxQuarantineFileController::QxQuarantineFileController(QxQuarantineFileManager* manager, QObject* parent)
    : QxTrojanListController(parent), manager_(manager ? *manager : QxQuarantineFileManager::sharedManager()) {}

const QList<QxQuarantineFileItemRef>& QxQuarantineFileController::quarantineFilesArray() const {
    return manager_.allQuarantineItems();
}

QList<QxTrojanListController::ColumnSpec> QxQuarantineFileController::columns() const {
    return {{QString(), 40},
            {qxSecText("Security-quarantine-name"), 130},
            {qxSecText("Security-quarantine-file"), 140, true},
            {qxSecText("Security-quarantine-size"), 70},
            {qxSecText("Security-quarantine-path"), 160}};
}

int QxQuarantineFileController::rowCount() const { return int(manager_.allQuarantineItems().size()); }

// The row may come from a table cell or from a button's tag, so it can be out of range. Callers
// take the null record as nothing to show or do.
QxQuarantineFileItemRef QxQuarantineFileController::recordAt(qint64 row) const {
    const QList<QxQuarantineFileItemRef>& items = manager_.allQuarantineItems();
    return row >= 0 && row < items.size() ? items.at(row) : nullptr;
}

QVariant QxQuarantineFileController::cellValue(int row, int column, int role) const {
    const QxQuarantineFileItemRef item = recordAt(row);
    if (!item) return {};
    // The icon is looked up by filePath, the file's place in the quarantine; the name and path
    // columns are filled from originalPath.
    if (role == Qt::DecorationRole && column == FileNameColumn) return qxFileIcon16(item->filePath);
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case TorjanNameColumn: return item->trojanName;
    case FileNameColumn: return vb::markHostName(fileName(item->originalPath));
    case FileSizeColumn: return stringFromFileSize(item->fileSize);
    case FilePathColumn: return vb::markHostName(item->originalPath);
    default: return {};
    }
}

void QxQuarantineFileController::addHoverButtons(QxTrojanOutlineView* list) {
    auto make = [this](QxHoverGlyph glyph, const char* tip, void (QxQuarantineFileController::*action)(QObject*)) {
        auto* b = new vb::cells::Button(QRectF(0, 0, 16, 16));
        b->setBordered(false);
        b->setImagePosition(vb::cells::ButtonCell::ImageOnly);
        b->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
        b->setImage(qxHoverButtonImage(glyph));
        b->setToolTip(qxSecText(tip));
        // The row is not captured: the action reads it from the sender's tag when the button is
        // pressed, so one button serves whichever row it stands on.
        b->setAction([this, action](QObject* sender) { (this->*action)(sender); });
        return b;
    };
    list->setMoveButton(
        make(QxHoverGlyph::Restore, "Security-quarantine-restore", &QxQuarantineFileController::disFileQuarantine));
    list->setMoveButton2(
        make(QxHoverGlyph::Delete, "Security-quarantine-delete", &QxQuarantineFileController::removeItem));
}

QString QxQuarantineFileController::revealPath(int row) const {
    const QxQuarantineFileItemRef item = recordAt(row);
    return item ? item->filePath : QString();
}

void QxQuarantineFileController::reloadDataView() {
    QList<QxQuarantineFileItemRef>& items = manager_.allQuarantineItems();
    const int order = resultOrder_;
    const bool reversed = isSortAsc_;
    // The comparison is turned round, not the finished list, so records with equal keys keep their
    // order in both directions: sizes 5a, 3, 5b become 5a, 5b, 3 when reversed.
    std::stable_sort(items.begin(), items.end(), [order, reversed](const auto& a, const auto& b) {
        int c = 0;
        switch (order) {
        case ByFileName: c = fileName(a->originalPath).localeAwareCompare(fileName(b->originalPath)); break;
        case ByOriginalPath: c = a->originalPath.localeAwareCompare(b->originalPath); break;
        case BySize: c = a->fileSize < b->fileSize ? -1 : a->fileSize > b->fileSize ? 1 : 0; break;
        default: c = a->trojanName.localeAwareCompare(b->trojanName); break;
        }
        return reversed ? c > 0 : c < 0;
    });
    reloadList("Security-1-12-1");
}

void QxQuarantineFileController::outlineViewDidClickTableColumn(int column) {
    switch (column) {
    case TorjanNameColumn: resultOrder_ = ByTrojanName; break;
    case FileNameColumn: resultOrder_ = ByFileName; break;
    case FileSizeColumn: resultOrder_ = BySize; break;
    default: resultOrder_ = ByOriginalPath; break;
    }
    QxTrojanOutlineView* list = outlineView();
    for (int c : {int(TorjanNameColumn), int(FileNameColumn), int(FileSizeColumn), int(FilePathColumn)})
        list->setSortIndicator(c, QString());
    // The indicator is chosen before the flag turns, yet agrees with the sort that follows: from
    // the initial false the first click shows the descending mark, sets the flag to true, and
    // reloadDataView puts the largest key first.
    list->setSortIndicator(column, QLatin1String(isSortAsc_ ? kAscendingSortIndicator : kDescendingSortIndicator));
    isSortAsc_ = !isSortAsc_;
    reloadDataView();
}

void QxQuarantineFileController::disFileQuarantine(QObject* sender) {
    // The record is looked up before the manager changes its list. A failed restore is logged and
    // the reload runs all the same, so the rows show what the manager still holds.
    const QxQuarantineFileItemRef item = recordAt(qxSenderTag(sender));
    if (!item) return;
    if (!manager_.recoverItem(item))
        vb::logAt(vb::LogLevel::Warning, "security", "the quarantined file %s could not be put back to %s",
                  qPrintable(vb::markHostName(item->filePath)), qPrintable(vb::markHostName(item->originalPath)));
    reloadDataView();
}

void QxQuarantineFileController::removeItem(QObject* sender) {
    const QxQuarantineFileItemRef item = recordAt(qxSenderTag(sender));
    if (!item) return;
    if (!manager_.removeItem(item))
        vb::logAt(vb::LogLevel::Warning, "security", "the quarantined file %s could not be deleted",
                  qPrintable(vb::markHostName(item->filePath)));
    reloadDataView();
}
