#pragma once
// The inventory of installed bundles: one list per software kind (2
// applications, 4 internet plug-ins, 8 widgets, 16 screen savers, 32
// preference panes), filled by the scanners while they walk and handed out
// filtered and sorted.
//
// Everything here is used on the main thread; a removal notice posted on
// another thread (the uninstaller posts on its worker) is handed over to it.
// Each change of a kind's list posts QxLocalManagerChangedNotification
// (object: the manager) with the kind
// (QxLocalManagerFlagKey), whether its scan is over (QxLocalManagerFinishKey)
// and its list as softsWithFlag() gives it (QxLocalManagerListKey, a
// QxSoftList; absent when there is none).

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QxDaemonConnection;

using QxSoftList = QList<QxUninstallSoftRef>;
Q_DECLARE_METATYPE(QxSoftList)

class QXSOFTWARE_EXPORT QxLocalManager {
public:
    // The process's inventory; the first call makes it, which starts the
    // scans of every kind.
    static QxLocalManager& sharedManager();

    // An inventory of its own (tests): observes the removal and install
    // notifications and starts the scans of the kinds 2, 4, 8, 16 and 32.
    // `daemon` (not owned) answers the last-use times; the shared connection
    // when null.
    explicit QxLocalManager(QxDaemonConnection* daemon = nullptr);
    virtual ~QxLocalManager();
    QxLocalManager(const QxLocalManager&) = delete;
    QxLocalManager& operator=(const QxLocalManager&) = delete;

    // The kind's list with the last-use dates applied, filtered and sorted;
    // nothing for a value that is no kind or a kind with no list yet.
    virtual std::optional<QxSoftList> softsWithFlag(int flag);
    // Starts a scan of the kind unless one runs; other values do nothing.
    virtual void refreshWithFlag(int flag);
    // Whether the kind's scan runs; for a value that is no kind, whether any does.
    virtual bool loadingWithFlag(int flag) const;

    // 0 name, 1 size (largest first), 2 last use (undated, then oldest first).
    virtual int sortFlag() const { return sortFlag_.load(); }
    virtual void setSortFlag(int flag) { sortFlag_ = flag; }
    // 1: applications with a store receipt only.
    virtual int filterFlag() const { return filterFlag_.load(); }
    virtual void setFilterFlag(int flag) { filterFlag_ = flag; }
    virtual QString filterString() const;
    virtual void setFilterString(const QString& text);

    std::int64_t scanStatus() const { return scanStatus_; }
    // The unfiltered lists in find order (newest first); nothing before the
    // kind's first find.
    std::optional<QxSoftList> arrayWithFlag(int flag) const;
    std::optional<QxSoftList> applicationArray() const { return arrayWithFlag(QxSoftKindApplication); }

protected:
    // For the pages' test fakes, which answer the calls above themselves: no
    // observers, no scans.
    struct NoScans {};
    explicit QxLocalManager(NoScans);

private:
    void startScan(int kind);
    void scanResult(int kind, const QxSoftList& list, bool finished);
    void postChangedNotification(int kind);
    // A removal's end, on whatever thread posted it: the record's identifier
    // is handed to softRemoved on the main thread.
    void removalNoticed(const QxSoft* soft);
    void softRemoved(const QString& identifier);
    void softInstalled(const QxSoft* soft);

    QxDaemonConnection* daemon_;
    std::int64_t scanStatus_ = 0;
    std::map<int, QxSoftList> lists_;
    std::atomic<int> sortFlag_{0};
    std::atomic<int> filterFlag_{0};
    mutable std::mutex filterLock_;
    QString filterString_;
    std::shared_ptr<bool> alive_;
    QHash<QString, QCollatorSortKey> sortKeys_;  // name sort keys, made once per name
    QHash<QString, QString> foldedNames_;        // names as the search compares them, folded once per name

    // A kind's list by name, kept from one call to the next.
    struct NameOrder {
        QxSoftList source;  // the stored list it was made from
        std::vector<std::pair<QCollatorSortKey, QxUninstallSoftRef>> sorted;
        QxSoftList list;  // the records of `sorted`
    };
    QxSoftList nameSorted(int kind, const QxSoftList& stored);
    std::map<int, NameOrder> nameOrders_;
};
