#pragma once
// The quick trojan check of a downloaded file: the security engine's
// single-file test (size, head digest for files over 1 MiB, whole-file digest
// read in chunks, trust list) against every record of the signature
// databases. The records are loaded once and kept until a database file
// changes (appears, goes, or changes size or time).
//
// Thread-safe: checks of several downloads may run at once.

#include "qxmonitor_export.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"

class QxTorjanScan;

class QXMONITOR_EXPORT QxTorjanLiteScan {
public:
    QxTorjanLiteScan();
    ~QxTorjanLiteScan();
    QxTorjanLiteScan(const QxTorjanLiteScan&) = delete;
    QxTorjanLiteScan& operator=(const QxTorjanLiteScan&) = delete;

    // The hit for the file at a Mac path, or null when it is clean (or not a
    // regular, non-empty file).
    QxTorjanResultItemsRef checkTorjan(const QString& path);
    // The records now (loaded again only when a database file changed).
    QList<QxTorjanItemRef> getCurrentTorjanItems();
    // How often the records were read from the databases.
    int loads() const;

private:
    std::unique_ptr<QxTorjanScan> scanner_;
    mutable std::mutex mutex_;
    QString stamp_;  // the database files as last read: path, size, time
    QList<QxTorjanItemRef> records_;
    int loads_ = 0;
};
