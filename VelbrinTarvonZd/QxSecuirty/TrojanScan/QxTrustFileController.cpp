/*
 * Shows the trust store's records as a sorted list and takes files off it. The rows are a local
 * copy that reloadDataView fetches, sorts and then hands to the view; cells, hover button and
 * double click all address that copy by row number. A header click or a removal therefore ends in
 * a reload, which brings copy and view back into step.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrustFileController.h"

#include <QFileInfo>

#include <algorithm>

#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "platform/values/typed_read.h"

namespace {

const QString kPath = QStringLiteral("TrustFilePath");
const QString kName = QStringLiteral("TrustTrojanName");
const QString kSize = QStringLiteral("TrustFileSize");

QString pathOf(const QVariantMap& record) { return vb::read::string(record, kPath, QString()); }
QString fileNameOf(const QVariantMap& record) { return QFileInfo(pathOf(record)).fileName(); }
quint64 sizeOf(const QVariantMap& record) { return vb::read::unsignedInteger(record, kSize, 0); }

}  // namespace

// The manager is held by reference, so one passed in must outlive this controller.
QxTrustFileController::QxTrustFileController(QxTrustFileManager* manager, QObject* parent)
    : QxTrojanListController(parent), manager_(manager ? *manager : QxTrustFileManager::sharedManager()) {}

QList<QxTrojanListController::ColumnSpec> QxTrustFileController::columns() const {
    return {{QString(), 40},
            {qxSecText("Security-trust-name"), 170},
            {qxSecText("Security-trust-file"), 240, true},
            {qxSecText("Security-trust-size"), 100}};
}

QVariant QxTrustFileController::cellValue(int row, int column, int role) const {
    if (row < 0 || row >= trustFiles_.size()) return {};
    const QVariantMap& record = trustFiles_.at(row);
    if (role == Qt::DecorationRole && column == FileNameColumn) {
        const QString path = pathOf(record);
        return path.isEmpty() ? QVariant() : QVariant(qxFileIcon16(path));
    }
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case TorjanNameColumn: return vb::read::string(record, kName, QString());
    case FileNameColumn: return fileNameOf(record);
    case FileSizeColumn: return stringFromFileSize(sizeOf(record));
    default: return {};
    }
}

void QxTrustFileController::addHoverButtons(QxTrojanOutlineView* list) {
    auto* b = new vb::cells::Button(QRectF(0, 0, 16, 16));
    b->setBordered(false);
    b->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    b->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    b->setImage(qxHoverButtonImage(QxHoverGlyph::Untrust));
    b->setToolTip(qxSecText("Security-trust-remove"));
    // The action passes the button itself on, since its tag holds the row under the pointer.
    b->setAction([this](QObject* sender) { disFileTrust(sender); });
    list->setMoveButton(b);
}

void QxTrustFileController::awakeFromNib() {
    // Matches the starting state, sorted by file name with isSortAsc_ false, which means
    // ascending.
    outlineView()->setSortIndicator(FileNameColumn, QLatin1String(kAscendingSortIndicator));
}

// value() gives an empty record for a row out of range, so the answer is then an empty path.
QString QxTrustFileController::revealPath(int row) const { return pathOf(trustFiles_.value(row)); }

void QxTrustFileController::reloadDataView() {
    // Fetching anew discards the previous sort, so records with equal keys fall back to the
    // store's order, not the order last shown.
    trustFiles_ = manager_.allTrustItems();
    const int order = trustResultOrder_;
    const bool reversed = isSortAsc_;
    std::stable_sort(trustFiles_.begin(), trustFiles_.end(), [order, reversed](const auto& a, const auto& b) {
        int c = 0;
        switch (order) {
        case ByFileName: c = fileNameOf(a).localeAwareCompare(fileNameOf(b)); break;
        // Compared, not subtracted: the sizes are unsigned 64-bit, so a difference could wrap or
        // not fit an int.
        case BySize: c = sizeOf(a) < sizeOf(b) ? -1 : sizeOf(a) > sizeOf(b) ? 1 : 0; break;
        case ByTrojanName:
            c = vb::read::string(a, kName, QString()).localeAwareCompare(vb::read::string(b, kName, QString()));
            break;
        // With NoKey c stays 0, no record sorts before another, and the stable sort leaves the
        // stored order.
        default: break;
        }
        return reversed ? c > 0 : c < 0;
    });
    // Comes after the sort, because cellValue looks records up by their position in trustFiles_.
    reloadList("Security-1-13-1");
}

void QxTrustFileController::outlineViewDidClickTableColumn(int column) {
    trustResultOrder_ = NoKey;
    switch (column) {
    case TorjanNameColumn: trustResultOrder_ = ByTrojanName; break;
    case FileNameColumn: trustResultOrder_ = ByFileName; break;
    case FileSizeColumn: trustResultOrder_ = BySize; break;
    // The check column leaves NoKey set but does not reload; the rows move to the stored order at
    // the next reload.
    default: return;
    }
    QxTrojanOutlineView* list = outlineView();
    for (int c : {int(TorjanNameColumn), int(FileNameColumn), int(FileSizeColumn)})
        list->setSortIndicator(c, QString());
    // Shows the direction about to apply, so it is set before the flip: with isSortAsc_ false the
    // descending indicator appears, the flag turns true and the reload sorts descending.
    list->setSortIndicator(column, QLatin1String(isSortAsc_ ? kAscendingSortIndicator : kDescendingSortIndicator));
    isSortAsc_ = !isSortAsc_;
    reloadDataView();
}

void QxTrustFileController::disFileTrust(QObject* sender) {
    const qint64 row = qxSenderTag(sender);
    // Rejects the -1 of a hidden button and a row beyond the present list.
    if (row < 0 || row >= trustFiles_.size()) return;
    // The path, not the row, identifies the file to the store, whose order may differ from the
    // sorted copy.
    const QString path = pathOf(trustFiles_.at(row));
    if (path.isEmpty()) return;
    manager_.removeTrustFile(path);
    reloadDataView();
}
