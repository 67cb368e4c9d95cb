/*
 * Checks one file against signature records held in memory, reloading them only when a text stamp
 * of the database files differs from the one kept. Records, stamp and load count share a mutex,
 * but the scan runs outside it on a returned list.
 */
#include "QxMonitor/QxMonitor/TrojanQuickScan/QxTorjanLiteScan.h"

#include "QxSecurity/QxTorjan/QxTorjanScan.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"

#include <QFileInfo>

namespace {

// What the database files look like now.
QString databaseStamp() {
    QString stamp;
    for (const QString& path : QxSqliteManager::dataBasePaths()) {
        const QFileInfo info(path);
        stamp += path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char(' ') +
                 QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ') +
                 QString::number(info.metadataChangeTime().toMSecsSinceEpoch()) + QLatin1Char('\n');
    }
    return stamp;
}

}  // namespace

QxTorjanLiteScan::QxTorjanLiteScan() : scanner_(std::make_unique<QxTorjanScan>()) {}

QxTorjanLiteScan::~QxTorjanLiteScan() = default;

QList<QxTorjanItemRef> QxTorjanLiteScan::getCurrentTorjanItems() {
    // Taken before the records are read: if a file changes during the load, the older stamp is
    // kept and the next call loads again.
    const QString stamp = databaseStamp();
    std::lock_guard lock(mutex_);
    if (loads_ == 0 || stamp != stamp_) {
        records_ = QxTorjanScan::getCurrentTorjanItems();
        stamp_ = stamp;
        ++loads_;
    }
    return records_;
}

QxTorjanResultItemsRef QxTorjanLiteScan::checkTorjan(const QString& path) {
    if (path.startsWith(QLatin1String("/dev/"))) return nullptr;
    return scanner_->checkTorjan(path, getCurrentTorjanItems(), false);
}

int QxTorjanLiteScan::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}
