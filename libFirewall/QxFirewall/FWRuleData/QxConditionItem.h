#pragma once
// QxConditionItem: one condition of a firewall rule: which remote addresses,
// ports and protocols are allowed or denied, whether it is in force, and the
// rule number the kernel knows it by.
//
//   auto c = std::make_shared<QxConditionItem>();
//   c->setServerType(3);                 // the kind first:
//   c->setAddress("192.168.1.7/24");     // setting the address derives the range
//   c->setPort(443); c->setProtocl(6); c->setConnectType(1);
//
// Archived ("QxConditionItem") as fifteen unnamed values in a fixed order; the
// address and the own path are stored enciphered (qxEncryptString) and the
// family and ranges are derived again from the address when read. This form
// is stored in the rule database and crosses between the programs.

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/values/archive.h"
#include "qxfirewall_export.h"

class QXFIREWALL_EXPORT QxConditionItem : public vb::Archivable {
public:
    static constexpr const char* kArchiveClassName = "QxConditionItem";

    // Address kinds (serverType).
    enum : int32_t { kServerAny = 0, kServerDomain = 1, kServerHost = 2, kServerIp = 3, kServerLocal = 4 };
    // connectType.
    enum : int32_t { kConnectAllow = 0, kConnectDeny = 1, kConnectHide = 2 };
    // compareCondition answers.
    enum : int { kSameCondition = 0, kSameTarget = 1, kDifferent = 2 };

    // Every number 0, every flag false, no texts.
    QxConditionItem();
    QxConditionItem(const QxConditionItem&) = delete;
    QxConditionItem& operator=(const QxConditionItem&) = delete;

    int32_t serverType() const { return serverType_; }
    void setServerType(int32_t v) { serverType_ = v; }  // derives nothing: set it before the address
    QString address() const { return address_; }
    void setAddress(const QString& address);  // stores the text, then initIpAddress()
    int32_t port() const { return port_; }
    void setPort(int32_t v) { port_ = v; }
    int32_t endPort() const { return endPort_; }
    void setEndPort(int32_t v) { endPort_ = v; }
    int32_t protocl() const { return protocl_; }
    void setProtocl(int32_t v) { protocl_ = v; }
    bool important() const { return important_; }
    void setImportant(bool v) { important_ = v; }
    bool isOn() const { return isOn_; }
    void setIsOn(bool v) { isOn_ = v; }
    int32_t connectType() const { return connectType_; }
    void setConnectType(int32_t v) { connectType_ = v; }
    int32_t directions() const { return directions_; }
    void setDirections(int32_t v) { directions_ = v; }
    int32_t domain() const { return domain_; }
    void setDomain(int32_t v) { domain_ = v; }
    int32_t index() const { return index_; }
    void setIndex(int32_t v) { index_ = v; }
    int32_t pidLayer() const { return pidLayer_; }
    void setPidLayer(int32_t v) { pidLayer_ = v; }
    bool untilQuit() const { return untilQuit_; }
    void setUntilQuit(bool v) { untilQuit_ = v; }
    QString selfPath() const;
    void setSelfPath(const QString& path);
    uint32_t startIp() const { return startIp_; }  // network byte order
    void setStartIp(uint32_t v) { startIp_ = v; }
    uint32_t endIp() const { return endIp_; }
    void setEndIp(uint32_t v) { endIp_ = v; }
    const uint8_t* startIpv6() const { return startIPv6_; }  // 16 bytes
    const uint8_t* endIpv6() const { return endIPv6_; }
    int32_t pid() const { return pid_; }
    void setPid(int32_t v) { pid_ = v; }
    int32_t domains() const { return domains_; }  // 2, 30, or 0 for any family
    void setDomains(int32_t v) { domains_ = v; }

    // Family and range from the address: domains 0, and for kind 3 with an
    // address the family of the text and its range.
    void initIpAddress();
    // Kind 3 with a "/": the part before the first "/"; else the address.
    QString realAddress() const;

    // 0 the same condition, 1 the same target in another state (important,
    // isOn, connectType or pid differ), 2 a different condition (missing, or
    // kind, address, port, protocol, directions, own path or until-quit differ).
    int compareCondition(const QxConditionItem* other) const;
    int compareCondition(const std::shared_ptr<QxConditionItem>& other) const { return compareCondition(other.get()); }

    // A new condition with the same index, kind, address (and so range), port,
    // protocol, flags, connect type, directions, end port, domain, own path and
    // until-quit; its pid and pidLayer are 0.
    std::shared_ptr<QxConditionItem> copy() const;

    // The sentence shown for the condition, in the user's language.
    QString description() const;

    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxConditionItem> initWithCoder(vb::ArchiveDecoder& coder);
    static void registerArchiveClass();

private:
    int32_t serverType_ = 0;
    QString address_;
    int32_t port_ = 0;
    int32_t endPort_ = 0;
    int32_t protocl_ = 0;
    bool important_ = false;
    bool isOn_ = false;
    int32_t connectType_ = 0;
    int32_t directions_ = 0;
    int32_t domain_ = 0;
    int32_t index_ = 0;
    int32_t pidLayer_ = 0;
    bool untilQuit_ = false;
    mutable std::mutex selfPathMutex_;
    QString selfPath_;
    uint32_t startIp_ = 0;
    uint32_t endIp_ = 0;
    uint8_t startIPv6_[16] = {};
    uint8_t endIPv6_[16] = {};
    int32_t pid_ = 0;
    int32_t domains_ = 0;
};
using QxConditionItemRef = std::shared_ptr<QxConditionItem>;
