#pragma once
// QxFWConnectionItem: the connections of one application (or of one child
// executable inside it): its logs, their traffic since the item was made and
// the group's speeds over the last cycle.
//
// Each cycle (every 2 s) the firewall service hands the item the logs of each
// process key of its group (addLogItemArray), then closes the cycle
// (addLogItemArrayEnd). A log is kept under its key (the decimal index) until
// pruning removes it; pruning removes only logs that are no longer active, and
// only while the group holds more than 60.
//
// convertToDict() is the form that crosses to the main application: the plain
// values and one 256-byte record per remote endpoint (logs to the same host
// name, or else the same address, and the same port merged across protocols);
// initWithDict() reads it back as a display snapshot.
//
// The item guards its state: the service updates it on its own thread while the
// monitor's panels read it.

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <mutex>

#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "qxfirewall_export.h"

class QXFIREWALL_EXPORT QxFWConnectionItem {
public:
    // Dictionary keys of convertToDict().
    static constexpr const char* kProcessPath = "processPath";
    static constexpr const char* kSelfPath = "selfPath";
    static constexpr const char* kProcessName = "processName";
    static constexpr const char* kUpSpeed = "upSpeed";
    static constexpr const char* kDownSpeed = "downSpeed";
    static constexpr const char* kTotalOut = "totalOut";
    static constexpr const char* kTotalIn = "totalIn";
    static constexpr const char* kTcpLog = "tcpLog";

    // Groups hold at most this many logs beyond the active ones after pruning.
    static constexpr int kKeptLogs = 50;

    QxFWConnectionItem() = default;
    QxFWConnectionItem(const QxFWConnectionItem&) = delete;
    QxFWConnectionItem& operator=(const QxFWConnectionItem&) = delete;

    // A group for the sockets of `pid` owned by the application `retPid`, whose
    // executable is `selfPath`. nullptr when the path is missing or the owning
    // application's executable cannot be read, unless the caller knows the
    // executable it ran (`ownerExecutable`: a process that has ended).
    static std::shared_ptr<QxFWConnectionItem> initWithPid(int32_t pid, int32_t retPid, const QString& selfPath,
                                                           const QString& ownerExecutable = {});
    // A display snapshot from convertToDict()'s form; nullptr when a value has
    // the wrong type or a record is not 256 bytes.
    static std::shared_ptr<QxFWConnectionItem> initWithDict(const QVariantMap& dict);

    QVariantMap convertToDict() const;

    // The key of a log: its index in decimal.
    static QString logKey(const QxFWTcpLog& log);

    // One process key's logs of this cycle.
    void addLogItemArray(const QList<QxFWTcpLogRef>& logs, const QString& pidKey);
    // Closes the cycle; `interval` is the seconds since the previous one.
    void addLogItemArrayEnd(double interval);
    // Stores the log under the key, replacing an earlier one.
    void addLogItem(const QxFWTcpLogRef& log, const QString& key);
    // Removes inactive logs beyond the kept number once the group holds more
    // than 60.
    void removeLogOldItem();

    // The group's logs (first stored first).
    QList<QxFWTcpLogRef> displayFwLogArray() const;
    uint64_t upFlow() const;    // totalOut
    uint64_t downFlow() const;  // totalIn

    QString processName() const;
    QString processPath() const;
    QString selfPath() const;
    QImage iconImage() const;
    float upSpeed() const;
    float downSpeed() const;
    int32_t pid() const;
    bool terminal() const;
    void setTerminal(bool terminal);
    QDateTime stopDate() const;
    void setStopDate(const QDateTime& date);

private:
    void storeLocked(const QxFWTcpLogRef& log, const QString& key);
    void pruneLocked();

    mutable std::mutex mutex_;
    QString processName_;
    QString processPath_;
    QString selfPath_;
    // Per process key, the active logs of the previous cycle by log key.
    QHash<QString, QHash<QString, QxFWTcpLogRef>> lastTcpLogDict_;
    // Every log of the group by key, and the keys in the order first stored.
    QHash<QString, QxFWTcpLogRef> addTcpLogDict_;
    QList<QString> logOrder_;
    QList<QString> activeKeyArray_;
    QImage iconImage_;
    float upSpeed_ = 0;
    float downSpeed_ = 0;
    uint64_t totalIn_ = 0;
    uint64_t totalOut_ = 0;
    uint64_t outOffset_ = 0;
    uint64_t inOffset_ = 0;
    int32_t pid_ = 0;
    bool terminal_ = false;
    QDateTime stopDate_;
};
using QxFWConnectionItemRef = std::shared_ptr<QxFWConnectionItem>;
