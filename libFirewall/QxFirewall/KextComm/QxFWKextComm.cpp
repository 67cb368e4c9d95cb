/*
 * Talks to the firewall's device: it sends rules and switches, reads connection logs and pending
 * questions, and turns the device's records into QxFWTcpLog objects. initHandle() has to succeed
 * first, since without a handle requests and reads fail. Logs and questions both fetch new DNS
 * records before they are converted, so that convertToNSTcp() can look up the host name of an
 * address. handleLock_ guards the file pointer, and dnsLock_ guards the name table, its order list
 * and dnsIndex_; no method here takes one lock while holding the other.
 */
#include "libFirewall/QxFirewall/KextComm/QxFWKextComm.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/kernel/devserver.h"
#include "platform/log/log.h"

namespace {

QString ipv4Text(uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

QString ipv6Text(const uint8_t* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, address, text, sizeof text)) return {};
    return QString::fromLatin1(text);
}

// The remote address of a record: (text, port in host order); a null text
// when the field holds none.
std::pair<QString, int32_t> remoteOf(const qx_tcp_log& record) {
    qx_endpoint endpoint{};
    if (qx_sockaddr_read(&record.remote, &endpoint) != 1) return {};
    if (record.domain == QX_AF_INET && endpoint.family == QX_AF_INET) {
        uint32_t address = 0;
        std::memcpy(&address, endpoint.address, 4);
        return {ipv4Text(address), endpoint.port};
    }
    if (endpoint.family == QX_AF_INET6) return {ipv6Text(endpoint.address), endpoint.port};
    uint32_t address = 0;
    std::memcpy(&address, endpoint.address, 4);
    return {ipv4Text(address), endpoint.port};
}

// The own process's start-of-stack address, as its process information tells it.
uint64_t ownUserStack() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // Fields after the command name (which may hold blanks) start at its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // startstack is field 28 of the whole line, the 26th after the name.
    for (int i = 0; i < 26 && fields >> field; ++i) {}
    // A line with too few fields leaves the stream in a failed state and gives 0, which
    // initHandle() takes as an error.
    return fields ? std::strtoull(field.c_str(), nullptr, 10) : 0;
}

}  // namespace

QxFWKextComm::QxFWKextComm() = default;

QxFWKextComm::~QxFWKextComm() = default;

QString QxFWKextComm::devicePath() const {
    return devicePath_.isEmpty() ? vb::root::hostPath(QStringLiteral(QXFW_DEVICE_PATH)) : devicePath_;
}

bool QxFWKextComm::isOpen() const {
    std::lock_guard lock(handleLock_);
    return fw_handle && fw_handle->isOpen();
}

std::shared_ptr<vb::kern::DeviceFile> QxFWKextComm::handle() const {
    std::lock_guard lock(handleLock_);
    return fw_handle;
}

// Works on its own reference to the file, taken under the lock and used after it is released. A
// request that waits for long therefore does not block other callers, and the file object outlives
// a releaseHandle() in between.
bool QxFWKextComm::ioctl(uint32_t code, void* argument) {
    const auto file = handle();
    return file && file->ioctl(code, argument) == 0;
}

bool QxFWKextComm::initHandle() {
    if (isOpen()) return true;
    const uint64_t stack = ownUserStack();
    if (stack == 0) {
        vb::log("[err] get self proc fail");
        return false;
    }
    const std::string path = devicePath().toStdString();
    auto file = std::make_shared<vb::kern::DeviceFile>();
    bool opened = false;
    // Tries up to three times and waits retryDelay_ after each failure, the last one included.
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        opened = file->open(path) == 0;
        if (!opened) std::this_thread::sleep_for(retryDelay_);
    }
    if (!opened) {
        vb::log("[err] open device handler fail");
        return false;
    }
    // The device is told which process it serves before the handle is published. Other methods
    // thus never see a file whose registration was refused; such a file is closed here.
    proc_info info{};
    info.user_stack = stack;
    info.textvp = uint64_t(::getpid());
    if (file->ioctl(QXFW_DEV_SET_PROC_INFO, &info) != 0) {
        file->close();
        vb::log("[err] set proc info to kext fail");
        return false;
    }
    std::lock_guard lock(handleLock_);
    fw_handle = std::move(file);
    return true;
}

void QxFWKextComm::releaseHandle() {
    std::shared_ptr<vb::kern::DeviceFile> file;
    {
        std::lock_guard lock(handleLock_);
        if (!fw_handle) return;
        // The firewall is switched off while the handle is still open. Moving the pointer out
        // under the lock makes later requests fail at once, and a second call finds nothing to
        // release.
        int off = 0;
        fw_handle->ioctl(QXFW_DEV_SET_ACTIVE, &off);
        file = std::move(fw_handle);
    }
    // Closing ends a question wait still running on the question thread,
    // which holds the file until its call has returned.
    file->close();
}

bool QxFWKextComm::setActive(unsigned int on) {
    int value = int(on);
    if (!ioctl(QXFW_DEV_SET_ACTIVE, &value)) {
        vb::log("QXFW_DEV_SET_ACTIVE fail !");
        return false;
    }
    return true;
}

bool QxFWKextComm::setSilent(unsigned int on) {
    int value = int(on);
    return ioctl(QXFW_DEV_SET_SILENT, &value);
}

void QxFWKextComm::setDnsName(const QString& address, const QString& name) {
    std::lock_guard lock(dnsLock_);
    nameAddressLocked(address, name);
}

// The caller must hold dnsLock_. Each naming gets a new sequence number, kept both in the table
// and at the end of the order list, so exactly one entry of that list is current for each address
// in the table.
void QxFWKextComm::nameAddressLocked(const QString& address, const QString& name) {
    const uint64_t sequence = ++dnsSequence_;
    dnsDic_.insert(address, {name, sequence});
    dnsOrder_.emplace_back(sequence, address);
    while (dnsDic_.size() > kDnsNamesLimit && !dnsOrder_.empty()) {
        // Drops the oldest names until the table is within its limit. If an address was named at 5
        // and again at 9, its entry 5 no longer matches the table and is discarded without
        // removing the address; only entry 9 can evict it.
        const auto [oldest, key] = dnsOrder_.front();
        dnsOrder_.pop_front();
        const auto found = dnsDic_.constFind(key);
        if (found != dnsDic_.constEnd() && found->second == oldest) dnsDic_.remove(key);
    }
    // Renamings leave stale places behind: keep the order list near the table's size.
    if (dnsOrder_.size() > size_t(2 * kDnsNamesLimit)) {
        // Keeps just the entries whose number is still the one in the table, which leaves one for
        // each address and so at most kDnsNamesLimit.
        std::erase_if(dnsOrder_, [&](const std::pair<uint64_t, QString>& entry) {
            const auto found = dnsDic_.constFind(entry.second);
            return found == dnsDic_.constEnd() || found->second != entry.first;
        });
    }
}

void QxFWKextComm::refreshDnsCache() {
    // Repeats as long as batches come back full. It ends when the request fails or when a batch
    // has an unused slot.
    for (;;) {
        std::vector<dns_record> batch(QX_DNS_RECORDS_PER_REQUEST);
        std::memset(static_cast<void*>(batch.data()), 0, batch.size() * sizeof(dns_record));
        const uint64_t wanted = dnsIndex();
        // The request buffer is also the reply buffer: its first eight bytes carry the index of
        // the first record wanted.
        std::memcpy(batch.data(), &wanted, sizeof wanted);
        if (!ioctl(QXFW_DEV_GET_DNS, batch.data())) return;  // nothing new
        if (!takeDnsRecords(batch.data(), batch.size())) return;
    }
}

bool QxFWKextComm::takeDnsRecords(const dns_record* records, size_t count) {
    std::lock_guard lock(dnsLock_);
    for (size_t i = 0; i < count; ++i) {
        const dns_record& slot = records[i];
        // An empty name marks the end of the filled slots. Returning false tells refreshDnsCache()
        // that there is no further batch to ask for.
        if (slot.name[0] == 0) return false;
        const QString name = QString::fromUtf8(slot.name, qsizetype(strnlen(slot.name, sizeof slot.name)));
        // One name may have several addresses; a zero address ends the list early. Each is stored
        // under its own key.
        for (uint32_t address : slot.ip) {
            if (address == 0) break;
            nameAddressLocked(ipv4Text(address), name);
        }
        // Moves past this record, so the next request does not ask for it again.
        dnsIndex_ = slot.index + 1;
    }
    return true;
}

std::optional<QList<QxFWTcpLogRef>> QxFWKextComm::refreshTcpLogs() {
    const auto file = handle();
    std::vector<qx_tcp_log> records(kLogsPerRead);
    size_t transferred = 0;
    // A missing handle is reported as EBADF, so it takes the same path as a failed read. The
    // caller gets nullopt then, and an empty list when the read worked but gave no logs to show.
    const int error = file ? file->read(records.data(), records.size() * sizeof(qx_tcp_log), &transferred) : EBADF;
    if (error != 0) {
        vb::log("read from fw handle fail: %lu", static_cast<unsigned long>(error));
        return std::nullopt;
    }
    refreshDnsCache();
    return convertLogs(records.data(), qx_tcp_log_count(transferred));
}

QList<QxFWTcpLogRef> QxFWKextComm::convertLogs(const qx_tcp_log* records, size_t count) const {
    QList<QxFWTcpLogRef> logs;
    logs.reserve(qsizetype(count));
    static const uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < count; ++i) {
        const qx_tcp_log& record = records[i];
        if (record.pid == 0) continue;
        qx_endpoint remote{};
        if (qx_sockaddr_read(&record.remote, &remote) == 1) {
            if (record.domain == QX_AF_INET && remote.family == QX_AF_INET) {
                uint32_t address = 0;
                std::memcpy(&address, remote.address, 4);
                if (address == htonl(INADDR_LOOPBACK)) continue;
            } else if (record.domain != QX_AF_INET && remote.family == QX_AF_INET6 &&
                       std::memcmp(remote.address, loopback6, 16) == 0) {
                continue;
            }
        }
        auto log = std::make_shared<QxFWTcpLog>();
        convertToNSTcp(*log, record);
        logs.append(log);
    }
    return logs;
}

QString QxFWKextComm::executablePathOf(int32_t pid) {
    exe_path query{};
    query.pid = pid;
    if (pid <= 0 || !ioctl(QXFW_DEV_GET_EXE_PATH, &query)) return {};
    // Forces a terminator into the last byte, so the path ends inside the buffer whatever the
    // device wrote.
    query.path[sizeof query.path - 1] = 0;
    return vb::decodeHostName(QByteArray(query.path, qsizetype(strnlen(query.path, sizeof query.path))));
}

QxFWTcpLogRef QxFWKextComm::getTcpRequest() {
    qx_tcp_log record{};
    // A null result means that there is no question to ask, because the request failed or no
    // device is open.
    if (!ioctl(QXFW_DEV_GET_REQUEST, &record)) return nullptr;
    refreshDnsCache();
    auto log = std::make_shared<QxFWTcpLog>();
    convertToNSTcp(*log, record);
    vb::logText(QStringLiteral("Ask user to permit: %1").arg(log->description()));
    return log;
}

bool QxFWKextComm::setTcpRequest(const QxFWTcpLogRef& log, bool allow) {
    if (!log) return false;
    // The index and socket taken from the question tell the device which one is answered; apart
    // from these and the verdict in flags, the record stays zero.
    qx_tcp_log answer{};
    answer.index = log->index;
    answer.socket = log->socket;
    answer.flags = allow ? QXFW_ASK_ALLOW : QXFW_ASK_DENY;
    if (!ioctl(QXFW_DEV_SET_ANSWER, &answer)) {
        vb::log("[ERR] Set answer back fail");
        return false;
    }
    return true;
}

QString QxFWKextComm::hostFor(const QString& address) const {
    std::lock_guard lock(dnsLock_);
    const auto found = dnsDic_.constFind(address);
    // Null means that the address has no known name. convertContionItemToRule() tests for exactly
    // that before it falls back to the address.
    return found == dnsDic_.constEnd() ? QString() : found->first;
}

void QxFWKextComm::convertToNSTcp(QxFWTcpLog& log, const qx_tcp_log& record) const {
    log.index = record.index;
    log.socket = record.socket;
    log.active = record.active != 0;
    log.connected = record.connected != 0;
    log.state = int32_t(record.state);
    log.domain = record.domain;
    log.type = record.type;
    log.protocol = record.protocol;
    log.pid = record.pid;
    log.uid = record.uid;
    log.ppidArray.clear();
    // The closing zero is copied too and then ends the list; if the array is full, all its entries
    // are taken.
    for (int32_t ppid : record.ppids) {
        log.ppidArray.append(ppid);
        if (ppid == 0) break;
    }
    log.bytes_in = record.bytes_in;
    log.bytes_out = record.bytes_out;
    // A time of zero means not set and becomes a null date rather than the start of 1970.
    log.startDate = record.connect_time ? QDateTime::fromSecsSinceEpoch(record.connect_time) : QDateTime();
    log.stopDate = record.close_time ? QDateTime::fromSecsSinceEpoch(record.close_time) : QDateTime();
    const auto [address, port] = remoteOf(record);
    log.remotePort = port;
    log.remoteIp = address;
    log.remoteHost = address.isEmpty() ? QString() : hostFor(address);
}

QString QxFWKextComm::getDomainFromLog(const qx_tcp_log& record) const {
    const QString address = remoteOf(record).first;
    return address.isEmpty() ? QString() : hostFor(address);
}

void QxFWKextComm::init_qx_rule(qx_rule_user* rule) {
    qx_rule_init(rule);
    rule->rule.allow = 1;
}

// Fills a record that init_qx_rule() has prepared. It first chooses which process the rule
// matches, then the address and ports, then the verdict. The result is false when a needed text
// could not be added, and the record must not be sent then.
bool QxFWKextComm::convertContionItemToRule(qx_rule_user* out, const QxConditionItem& condition, int32_t spec,
                                            const QString& path) const {
    qx_rule& rule = out->rule;
    const QString realAddress = condition.realAddress();
    // A condition that holds an address is sent with the host name known for it, if there is one;
    // otherwise the address text itself serves as the host.
    QString host = hostFor(realAddress);
    if (host.isNull()) host = realAddress;
    const QString selfPath = condition.selfPath();
    // The condition is about a child only when it names an executable other than the rule's own.
    const bool child = !selfPath.isEmpty() && selfPath != path;

    auto addPath = [&](const QString& text) -> uint32_t {
        const QByteArray bytes = vb::encodeHostName(text);
        return qx_rule_add_text(out, bytes.constData(), QX_RULE_PATH_MAX);
    };
    auto ownPath = [&](const QString& text) {
        rule.self_type = QX_RULE_SELF_PATH;
        rule.self_path = addPath(text);
        return rule.self_path != 0;
    };

    bool fits = true;
    // The order of these cases matters: a condition that lasts until quit is tied to a pid even in
    // the all-applications rule. As an example without a pid, a rule for Mail whose condition
    // names /usr/bin/curl gets Mail as parent path and curl as own path.
    if (condition.untilQuit() && child) {
        rule.parent_type = QX_RULE_PARENT_PID;
        rule.parent_pid = condition.pid();
        rule.parent_layer = condition.pidLayer();
        fits = ownPath(selfPath);
    } else if (condition.untilQuit()) {
        rule.self_type = QX_RULE_SELF_PID;
        rule.pid = condition.pid();
    } else if (spec == QxFilterItem::kSpecAllApplications) {
        rule.self_type = QX_RULE_SELF_ANY;
    } else if (child) {
        rule.parent_type = QX_RULE_PARENT_PATH;
        rule.parent_path = addPath(path);
        rule.parent_layer = condition.pidLayer();
        fits = rule.parent_path != 0 && ownPath(selfPath);
    } else {
        fits = ownPath(path);
    }

    rule.domain = uint32_t(condition.domains());
    rule.protocol = uint32_t(condition.protocl());
    rule.port = uint16_t(condition.port());
    rule.end_port = uint16_t(condition.endPort());

    switch (condition.serverType()) {
    case QxConditionItem::kServerIp:
        rule.addr_type = QX_RULE_ADDR_RANGE;
        // The domain is set again to agree with the address fields that are filled: anything other
        // than IPv4 is sent as an IPv6 range.
        if (condition.domains() == QX_AF_INET) {
            rule.domain = QX_AF_INET;
            rule.ip_start = condition.startIp();
            rule.ip_end = condition.endIp();
        } else {
            rule.domain = QX_AF_INET6;
            std::memcpy(rule.ip6_start, condition.startIpv6(), 16);
            std::memcpy(rule.ip6_end, condition.endIpv6(), 16);
        }
        break;
    case QxConditionItem::kServerDomain:
    case QxConditionItem::kServerHost:
        if (!host.isNull()) {
            rule.addr_type = QX_RULE_ADDR_HOST;
            const QByteArray bytes = host.toUtf8();
            rule.addr_domain = qx_rule_add_text(out, bytes.constData(), QX_RULE_HOST_MAX);
            // Keeps an earlier failure of the path, so a host name that fits cannot hide it.
            fits = fits && rule.addr_domain != 0;
        }
        break;
    case QxConditionItem::kServerLocal: rule.addr_type = QX_RULE_ADDR_LOCAL; break;
    default: rule.addr_type = QX_RULE_ADDR_ANY; break;
    }
    // Replaces the default of init_qx_rule(); every connect type other than kConnectAllow blocks.
    rule.allow = condition.connectType() == QxConditionItem::kConnectAllow ? 1 : 0;
    return fits;
}

bool QxFWKextComm::updateRule(const QxConditionItemRef& condition, const QxFilterItemRef& rule, int type) {
    // Removing all rules needs neither a condition nor a rule, so it is handled before those are
    // checked.
    if (type == kRuleRemoveAll) return removeAllRule();
    if (!condition || type < kRuleUpdate || type > kRuleRemove) return false;
    uint32_t index = uint32_t(condition->index());
    // An update is a removal followed by an insertion under the same index. A plain removal
    // returns inside this block and needs no rule, while adding skips the block.
    if (type == kRuleUpdate || type == kRuleRemove) {
        if (type == kRuleRemove) vb::log("remove rule: %d", condition->index());
        // An update removes a rule the device may not hold (one switched off,
        // or new to it): only a removal's refusal counts.
        const bool removed = ioctl(QXFW_DEV_REMOVE_RULE, &index);
        if (type == kRuleRemove) return removed;
    }
    if (!rule) return false;
    auto record = std::make_unique<qx_rule_user>();
    init_qx_rule(record.get());
    if (!convertContionItemToRule(record.get(), *condition, rule->spec(), rule->realPath())) {
        // A path or host name longer than its field would match something
        // else: such a condition is not sent.
        vb::log("[err] rule %d does not fit the device's record", condition->index());
        return false;
    }
    record->rule.index = index;
    vb::log(type == kRuleUpdate ? "update rule: %d" : "add rule: %d", condition->index());
    if (ioctl(QXFW_DEV_INSERT_RULE, record.get())) return true;
    vb::log("[err] the device refused rule %d", condition->index());
    return false;
}

bool QxFWKextComm::removeAllRule() { return ioctl(QXFW_DEV_REMOVE_ALL_RULES, nullptr); }

uint64_t QxFWKextComm::dnsIndex() const {
    std::lock_guard lock(dnsLock_);
    return dnsIndex_;
}

QHash<QString, QString> QxFWKextComm::dnsDictionary() const {
    std::lock_guard lock(dnsLock_);
    // Builds a separate copy under the lock, without the sequence numbers, so the caller can read
    // it while new names arrive.
    QHash<QString, QString> names;
    for (auto it = dnsDic_.cbegin(); it != dnsDic_.cend(); ++it) names.insert(it.key(), it->first);
    return names;
}
