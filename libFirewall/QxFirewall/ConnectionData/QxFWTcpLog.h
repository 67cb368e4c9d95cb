#pragma once
// QxFWTcpLog: one socket as the network monitor reports it, with the owning
// application found for it and its speeds of the last cycle.
//
// A log is active while its socket counts as open: a TCP log while it is
// connected, any other while the filter is attached. The record form
// (QxFWNetData) is what crosses to the main application; the keyed archive
// ("QxFWTcpLog", named fields) exists for completeness.

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

#include "libFirewall/QxFirewall/ConnectionData/QxFWNetData.h"
#include "platform/values/archive.h"
#include "qxfirewall_export.h"

class QXFIREWALL_EXPORT QxFWTcpLog : public vb::Archivable {
public:
    static constexpr const char* kArchiveClassName = "QxFWTcpLog";

    QxFWTcpLog() = default;

    uint64_t index = 0;   // the kernel's sequence number; identifies the log
    uint64_t socket = 0;  // the kernel's socket identifier
    bool active = false;
    bool connected = false;
    int32_t state = 0;  // 1 outgoing, 2 incoming
    uint64_t bytes_in = 0;
    uint64_t bytes_out = 0;
    int32_t pid = 0;
    QList<int32_t> ppidArray;  // ancestors, nearest first
    int32_t uid = 0;
    int32_t domain = 0;  // 2 IPv4, 30 IPv6
    int32_t type = 0;
    int32_t protocol = 0;
    QString remoteIp;
    QString remoteHost;  // null when the DNS cache knows no name
    int32_t remotePort = 0;
    QDateTime startDate;
    QDateTime stopDate;
    bool displayed = false;
    bool needMerger = false;  // scratch mark of the connection item's merge
    int32_t retPid = 0;       // pid of the owning application
    int32_t pidLayer = 0;     // its ancestor level
    float upSpeed = 0;
    float downSpeed = 0;

    // "TCP", "UDP", "ICMP" or "unknown".
    QString protocolStr() const;
    // "IDX[..] PID[..] visit host:port on TCP(IPv4) in: .. B out: .. B connected: .."
    QString description() const;

    // TCP: connected; any other protocol: attached.
    bool isConnectActive() const;
    // Not for a UDP log whose speeds are both 0; otherwise isConnectActive().
    bool isConnectForDisplay() const;

    // Speeds over the 2-second cycle from the byte counts of the previous
    // cycle: half the bytes gained. Counts below the previous ones (a sequence
    // number the kernel gave again after a restart) give speed 0.
    void calculateNetSpeed(uint64_t previousIn, uint64_t previousOut);
    void resetNetSpeed();

    // The 256-byte record of this log.
    QxFWNetData convertToNetData() const;
    // A log made from a record: index, bytes, speeds, family, port, protocol,
    // pidLayer, connected from the display flag, and the text as remoteHost
    // (host flag 1) or remoteIp.
    static std::shared_ptr<QxFWTcpLog> initWithNetData(const QxFWNetData& data);
    // The same from the record's bytes; nullptr unless they are exactly 256.
    static std::shared_ptr<QxFWTcpLog> initWithNetData(const QByteArray& data);

    // Same index; false for none.
    bool isEqualTo(const QxFWTcpLog* other) const { return other && other->index == index; }

    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxFWTcpLog> initWithCoder(vb::ArchiveDecoder& coder);
    static void registerArchiveClass();
};
using QxFWTcpLogRef = std::shared_ptr<QxFWTcpLog>;
