#pragma once
// The scan log: for every trojan scan that ran to its end, when it ended, its
// kind and the files it found with what the user then did with each. Kept in
// "qxScan.logs" in the "Logs" folder of the product folder, an XML property
// list whose root is an array of nodes, oldest first:
//
//   node  { "ScanTime": date, "ScanType": integer (0 quick, 1 full, 2 dragged
//           paths), "LogCreateTime": date (pruning key), "ScanItems": [item] }
//   item  { "FilePath": string, "FileSize": integer, "OperType": integer
//           (0 removed, 1 trusted, 2 found), "TrojanName": string }
//
// An empty value is left out of its dictionary. Every change rewrites the file
// whole and atomically, after pruning the nodes older than "LogsKeepDay" days
// (the node of the current scan is never pruned). Main thread only.

#include "qxsecurity_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "platform/values/plist.h"

namespace vb {
class UserDefaults;
}

class QXSECURITY_EXPORT QxScanLogsItem {
public:
    enum : int32_t { kOperRemoved = 0, kOperTrusted = 1, kOperFound = 2 };

    QxScanLogsItem() = default;
    explicit QxScanLogsItem(const QVariantMap& dict);  // initWithDict:
    QxScanLogsItem(const QxTorjanResultItems& hit, int32_t operType);
    QVariantMap convertToDict() const;

    QString filePath;
    uint64_t fileSize = 0;
    int32_t operType = kOperFound;
    QString trojanName;
};
using QxScanLogsItemRef = std::shared_ptr<QxScanLogsItem>;

class QXSECURITY_EXPORT QxScanLogsNode {
public:
    enum : int32_t { kQuickScan = 0, kFullScan = 1, kPathScan = 2 };

    QxScanLogsNode();                                  // no items, logTime now
    explicit QxScanLogsNode(const QVariantMap& dict);  // initWithDict:
    QVariantMap convertToDict() const;

    // Appends the item unless this very object is held already.
    void addScanItem(const QxScanLogsItemRef& item);
    const QList<QxScanLogsItemRef>& scanLogsItems() const { return items_; }
    // The node's own list, for a caller that reorders it (the logs page sorts
    // it in place, so the log keeps the order shown at its next save).
    QList<QxScanLogsItemRef>& scanLogsItems() { return items_; }

    QDateTime scanTime;
    QDateTime logTime;  // null for a stored node without "LogCreateTime"
    int32_t scanType = kQuickScan;

private:
    QList<QxScanLogsItemRef> items_;
};
using QxScanLogsNodeRef = std::shared_ptr<QxScanLogsNode>;

class QXSECURITY_EXPORT QxScanLogsOperDelegate {
public:
    virtual ~QxScanLogsOperDelegate() = default;
    // After every save; `written` is false when the file could not be written
    // (the log in memory holds the change all the same).
    virtual void refreshScanLogsData(bool written) = 0;
};

class QXSECURITY_EXPORT QxScanLogsOper {
public:
    static constexpr const char* kFileName = "qxScan.logs";

    // The store over the program's defaults and "Logs/qxScan.logs" (made once,
    // thread-safely, on first use).
    static QxScanLogsOper& sharedOper();
    // A store over other defaults and another file (host path; tests). Loads
    // the file and raises the last-scan dates in the defaults to what it shows.
    QxScanLogsOper(vb::UserDefaults& defaults, const QString& hostFile);
    QxScanLogsOper(const QxScanLogsOper&) = delete;
    QxScanLogsOper& operator=(const QxScanLogsOper&) = delete;

    // The nodes of a log file's bytes; anything that is no array of
    // dictionaries gives none, and malformed entries give empty values.
    static QList<QxScanLogsNodeRef> nodesFromPlist(const QByteArray& bytes);

    // A new current node for a scan that has just ended; saves.
    void scanEnd(int32_t scanType);
    // Records every hit as found, then saves once.
    void addScanLogsArray(const QList<QxTorjanResultItemsRef>& hits);
    // Records the file of the hit in the current node, or changes the type of
    // the item of that path already there; with no current node nothing is
    // recorded. Saves either way.
    void addScanLogsItem(const QxTorjanResultItems& hit, int32_t operType);
    void removeScanLogsItem(const QxScanLogsNodeRef& node);
    void removeAllLogs();
    // Prunes, writes the file and tells the delegate; false when the write failed.
    [[nodiscard]] bool saveFileMonToDisk();

    const QList<QxScanLogsNodeRef>& scanLogsArray() const { return logs_; }
    QxScanLogsNodeRef currentLogs() const { return current_; }

    // Not owned; null for none.
    void setScanLogsOperDelegate(QxScanLogsOperDelegate* delegate) { delegate_ = delegate; }
    QxScanLogsOperDelegate* scanLogsOperDelegate() const { return delegate_; }

private:
    void raiseLastScanDates();
    // addScanLogsItem without the save.
    void recordScanLogsItem(const QxTorjanResultItems& hit, int32_t operType);

    vb::UserDefaults& defaults_;
    QString file_;
    QList<QxScanLogsNodeRef> logs_;
    QxScanLogsNodeRef current_;
    vb::PlistWriteBack writeBack_;
    QxScanLogsOperDelegate* delegate_ = nullptr;
};
