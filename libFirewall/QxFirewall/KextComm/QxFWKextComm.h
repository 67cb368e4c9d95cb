#pragma once
// QxFWKextComm: the monitor's one way to the network monitor's firewall
// device "/dev/qxfwdev" (the kernel host's device socket under the system
// root). It opens the device, tells the extension who it is, switches
// filtering on and off, turns rule conditions into qx_rule_user records and
// sends them, fetches and answers connection questions, reads the connection
// logs, and keeps a table of host names from the extension's DNS cache.
//
//   QxFWKextComm link;
//   if (link.initHandle()) {
//       link.setActive(1);
//       auto logs = link.refreshTcpLogs();   // std::nullopt when the read failed
//   }
//
// The question wait (getTcpRequest, setTcpRequest) runs on a thread of its
// own, everything else on the main thread; the host-name table has a lock of
// its own, so both may use it. The table is capped: past kDnsNamesLimit
// addresses, the address named longest ago is forgotten first.

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "drvcommon/qx_fw_records.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "qxfirewallkext_export.h"

namespace vb::kern {
class DeviceFile;
}

class QXFIREWALLKEXT_EXPORT QxFWKextComm {
public:
    // Addresses the host-name table keeps at most.
    static constexpr int kDnsNamesLimit = 4096;
    // Logs one read asks for: every log the extension holds.
    static constexpr int kLogsPerRead = 5000;
    // Rule-change types of updateRule().
    enum : int { kRuleUpdate = 0, kRuleAdd = 1, kRuleRemove = 2, kRuleRemoveAll = 3 };

    QxFWKextComm();
    ~QxFWKextComm();
    QxFWKextComm(const QxFWKextComm&) = delete;
    QxFWKextComm& operator=(const QxFWKextComm&) = delete;

    // The device's socket: "/dev/qxfwdev" under the system root unless set.
    void setDevicePath(const QString& hostPath) { devicePath_ = hostPath; }
    QString devicePath() const;
    // The pause after a failed open (one second).
    void setOpenRetryDelay(std::chrono::milliseconds delay) { retryDelay_ = delay; }

    // Opens the device (three tries, a pause after each failure) and sends
    // the process information: true when open and known to the extension.
    bool initHandle();
    // Filtering off, device closed.
    void releaseHandle();
    bool isOpen() const;

    bool setActive(unsigned int on);
    bool setSilent(unsigned int on);

    // Pulls the DNS records not yet seen into the host-name table.
    void refreshDnsCache();
    // Takes one answer of the device's DNS request (up to ten records) into
    // the table: false when an empty slot ended it.
    bool takeDnsRecords(const dns_record* records, size_t count);
    // The connection logs now held, less those of pid 0 and of 127.0.0.1 and
    // ::1; std::nullopt when the read failed.
    std::optional<QList<QxFWTcpLogRef>> refreshTcpLogs();
    // The logs of `count` raw records, filtered as above.
    QList<QxFWTcpLogRef> convertLogs(const qx_tcp_log* records, size_t count) const;

    // The executable a process ran when the device first saw a socket of it,
    // also after the process ended (a program that ran for less than a log
    // cycle); empty when the device knows none.
    QString executablePathOf(int32_t pid);

    // Waits for the next connection question; nullptr when the wait was
    // cancelled or failed.
    QxFWTcpLogRef getTcpRequest();
    // Answers a question (allow or deny).
    bool setTcpRequest(const QxFWTcpLogRef& log, bool allow);

    void convertToNSTcp(QxFWTcpLog& log, const qx_tcp_log& record) const;
    // The name the DNS cache gave the record's remote address; null when none.
    QString getDomainFromLog(const qx_tcp_log& record) const;

    // Zeroed, length the fixed part, allow.
    static void init_qx_rule(qx_rule_user* rule);
    // Fills a prepared rule from one condition of the rule whose spec and
    // path are given; false when a text does not fit its field (the record is
    // then not to be sent).
    bool convertContionItemToRule(qx_rule_user* rule, const QxConditionItem& condition, int32_t spec,
                                  const QString& path) const;
    // Sends one condition's change: false when it does not fit the record,
    // the device is not open, or the device refused it.
    bool updateRule(const QxConditionItemRef& condition, const QxFilterItemRef& rule, int type);
    [[nodiscard]] bool removeAllRule();

    uint64_t dnsIndex() const;
    QHash<QString, QString> dnsDictionary() const;
    // Names an address (the table's cap applies).
    void setDnsName(const QString& address, const QString& name);

private:
    bool ioctl(uint32_t code, void* argument);
    std::shared_ptr<vb::kern::DeviceFile> handle() const;
    QString hostFor(const QString& address) const;
    void nameAddressLocked(const QString& address, const QString& name);

    QString devicePath_;
    std::chrono::milliseconds retryDelay_{1000};
    std::shared_ptr<vb::kern::DeviceFile> fw_handle;  // shared with a request in progress
    mutable std::mutex handleLock_;

    mutable std::mutex dnsLock_;
    uint64_t dnsIndex_ = 0;
    // Address text -> (name, the sequence number of its naming).
    QHash<QString, std::pair<QString, uint64_t>> dnsDic_;
    std::deque<std::pair<uint64_t, QString>> dnsOrder_;  // oldest naming first
    uint64_t dnsSequence_ = 0;
};
