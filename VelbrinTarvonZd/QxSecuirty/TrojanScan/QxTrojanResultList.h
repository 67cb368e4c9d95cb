#pragma once
// The trojan page's hits without widgets: the list in the order shown, its
// sort key and direction with what a header click does to them, the split of
// the hits by their chosen actions for a clean, and the scan's time text.
//
//   QxTrojanResultList hits;
//   hits.append(hit);                                   // then hits.sort()
//   const QString indicator = hits.clickHeader(QxTrojanResultList::BySize);
//   const auto plan = hits.planClean();                 // remove, quarantine, trust

#include <QList>
#include <QString>

#include <cstdint>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"

// The elapsed time of a scan: "mm:ss" below an hour, "h:mm:ss" from one hour.
QString qxScanTimeText(std::uint64_t seconds);

class QxTrojanResultList {
public:
    // Sort keys (scanResultOrder); NoKey keeps the order as it is.
    enum Order : int32_t { NoKey = 0, ByFileName = 1, BySize = 2, ByTrojanName = 3 };

    struct CleanPlan {
        QList<QxTorjanResultItemsRef> remove, quarantine, trust;
    };

    // The name shown for a hit: its record's name, or its family name.
    static QString detectionName(const QxTorjanResultItems& hit);

    QList<QxTorjanResultItemsRef>& items() { return items_; }
    const QList<QxTorjanResultItemsRef>& items() const { return items_; }
    void append(const QxTorjanResultItemsRef& hit);
    void clear() { items_.clear(); }
    // Takes the hits out of the list.
    void removeItems(const QList<QxTorjanResultItemsRef>& hits);

    // Sorts in place by the key: file name (last component of the path),
    // size, or the last component of the detection name ("OSX/Example" by
    // "Example"); equal values keep their order. Ascending while isSortAsc()
    // is NO, descending while it is YES.
    void sort();
    // A click on the header of the column of `key`: NoKey (the action column)
    // changes nothing else and answers ""; otherwise the direction flips, the
    // list is sorted and the indicator the clicked column shows is answered
    // ("NSAscendingSortIndicator" or "NSDescendingSortIndicator").
    QString clickHeader(Order key);
    int32_t scanResultOrder() const { return order_; }
    bool isSortAsc() const { return descending_; }

    // The hits in list order by their chosen actions; ignored hits and hits
    // with any other code are in none of the three.
    CleanPlan planClean() const;

private:
    QList<QxTorjanResultItemsRef> items_;
    int32_t order_ = ByFileName;
    bool descending_ = false;
};
