/*
 * Keeps the scan hits in display order and derives from them the sorted list, the split by chosen
 * action and the texts shown. Adding or removing hits does not sort again, so a caller adds first
 * and then calls sort. The key and direction persist between calls, and a header click updates
 * both before it sorts.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanResultList.h"

#include <QFileInfo>

#include <algorithm>

#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"

namespace {

QString lastComponent(const QString& text) { return text.section(QLatin1Char('/'), -1); }

}  // namespace

// Minutes and seconds are padded to two digits, hours are not: 125 gives "02:05", 3599 "59:59" and
// 3725 "1:02:05".
QString qxScanTimeText(std::uint64_t s) {
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString QxTrojanResultList::detectionName(const QxTorjanResultItems& hit) {
    if (const QxTorjanItemRef record = hit.torjanItem()) return record->name();
    return hit.torjanName();
}

void QxTrojanResultList::append(const QxTorjanResultItemsRef& hit) {
    // A null hit is dropped because sort and planClean dereference the entries unchecked; code
    // that writes through items() must keep to this.
    if (hit) items_.append(hit);
}

void QxTrojanResultList::removeItems(const QList<QxTorjanResultItemsRef>& hits) {
    for (const QxTorjanResultItemsRef& hit : hits) items_.removeAll(hit);
}

void QxTrojanResultList::sort() {
    if (order_ == NoKey) return;
    const int32_t key = order_;
    const bool descending = descending_;
    std::stable_sort(items_.begin(), items_.end(), [key, descending](const auto& a, const auto& b) {
        int c = 0;
        switch (key) {
        case ByTrojanName:
            c = lastComponent(detectionName(*a)).localeAwareCompare(lastComponent(detectionName(*b)));
            break;
        case BySize: c = a->fileSize() < b->fileSize() ? -1 : a->fileSize() > b->fileSize() ? 1 : 0; break;
        default: c = QFileInfo(a->path()).fileName().localeAwareCompare(QFileInfo(b->path()).fileName()); break;
        }
        // Turning the test round, not the sorted result, leaves equal hits in their earlier order
        // in both directions.
        return descending ? c > 0 : c < 0;
    });
}

QString QxTrojanResultList::clickHeader(Order key) {
    order_ = key;
    if (key == NoKey) return {};
    // Chosen before the flip: from ascending (false) a click answers the descending indicator,
    // then sorts descending. The columns share one direction, so clicking a different column flips
    // it too.
    const QString indicator = QLatin1String(descending_ ? kAscendingSortIndicator : kDescendingSortIndicator);
    descending_ = !descending_;
    sort();
    return indicator;
}

QxTrojanResultList::CleanPlan QxTrojanResultList::planClean() const {
    CleanPlan plan;
    for (const QxTorjanResultItemsRef& hit : items_) {
        switch (hit->trojanProcess()) {
        case QxTorjanResultItems::kActionRemove: plan.remove.append(hit); break;
        case QxTorjanResultItems::kActionQuarantine: plan.quarantine.append(hit); break;
        case QxTorjanResultItems::kActionTrust: plan.trust.append(hit); break;
        default: break;
        }
    }
    return plan;
}
