// Records of the firewall that come from another process: connection logs
// read from the firewall device, rules sent to it, DNS records, the 256-byte
// endpoint records of a connection group, and rule archives (stored rows and
// the main application's edits). The first byte chooses the reader, the rest
// is the record.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drvcommon/qx_fw_records.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "platform/values/archive.h"

namespace {

// The limit counts the chooser byte too, so a record has at most 1048575 bytes.
constexpr std::size_t kMaxInput = 1 << 20;

// Traps in every build, where an assert would vanish under NDEBUG.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

void connectionLogs(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < qx_tcp_log_count(size); ++i) {
        qx_tcp_log log;
        // Copied out because the record begins one byte into the input and may not be aligned for
        // the struct.
        std::memcpy(&log, data + i * QX_TCP_LOG_SIZE, QX_TCP_LOG_SIZE);
        qx_endpoint remote{};
        const int known = qx_sockaddr_read(&log.remote, &remote);
        // This holds one way only: a log that passes must have a readable remote field, while a
        // refused log may have one as well.
        if (qx_tcp_log_check(&log) == 0) check(known >= 0);
        if (known == 1) {
            // A read address writes back into a field that reads the same.
            qx_sockaddr again{};
            check(qx_sockaddr_write(&again, &remote) == 0);
            qx_endpoint back{};
            check(qx_sockaddr_read(&again, &back) == 1);
            // Both endpoints start from {}, so members that the reader leaves unset do not upset
            // this byte comparison.
            check(std::memcmp(&back, &remote, sizeof back) == 0);
        }
        check(qx_tcp_log_ppid_count(&log) <= QX_TCP_LOG_PPIDS);
    }
}

// A short input is padded with zeros and a long one cut to the struct, but qx_rule_check is told
// only the count of bytes taken from the input.
void rule(const std::uint8_t* data, std::size_t size) {
    qx_rule_user r;
    std::memset(&r, 0, sizeof r);
    const std::size_t received = size < sizeof r ? size : sizeof r;
    std::memcpy(&r, data, received);
    if (qx_rule_check(&r, received) != 0) return;
    const char* base = reinterpret_cast<const char*>(&r);
    for (std::uint32_t offset : {r.rule.parent_path, r.rule.self_path, r.rule.addr_domain}) {
        const char* text = qx_rule_text(&r, offset);
        if (!text) continue;
        check(text >= base + QX_RULE_FIXED_SIZE);
        // The strict bound keeps the terminator inside the rule as well: a text of 5 characters
        // may start at length - 6 at the latest.
        check(std::size_t(text - base) + std::strlen(text) < r.rule.length);
    }
}

void dnsRecords(const std::uint8_t* data, std::size_t size) {
    // A partial record at the end is skipped; adding to `at` rather than subtracting from `size`
    // avoids wrapping when the input is shorter than one record.
    for (std::size_t at = 0; at + QX_DNS_RECORD_SIZE <= size; at += QX_DNS_RECORD_SIZE) {
        dns_record record;
        std::memcpy(&record, data + at, QX_DNS_RECORD_SIZE);
        check(qx_dns_name_length(&record) <= QX_DNS_NAME_SIZE);
    }
}

void endpointRecord(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto log = QxFWTcpLog::initWithNetData(bytes);
    // Holds both ways: exactly kSize bytes must be accepted, and any other length, zero included,
    // refused.
    check(bool(log) == (size == QxFWNetData::kSize));
    if (!log) return;
    log->description();
    const QxFWNetData again = log->convertToNetData();
    check(again.index == log->index && again.bytesIn == log->bytes_in && again.port == log->remotePort);
    check(again.text[QxFWNetData::kTextSize - 1] == 0);
}

void ruleArchive(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto r = vb::unarchiveObject<QxFilterItem>(bytes, QxFilterItem::archiveClasses());
    if (!r) return;
    // The results here and in the loop are dropped; the calls only run the accessors over whatever
    // values the archive held.
    r->key();
    for (const auto& c : r->filterCondition()) {
        c->description();
        c->realAddress();
    }
    // What was read is written and read again to the same rule.
    const auto again = vb::unarchiveObject<QxFilterItem>(vb::archivedData(r), QxFilterItem::archiveClasses());
    check(again && again->key() == r->key());
    const auto before = r->filterCondition();
    const auto after = again->filterCondition();
    // Must come before the loop, which indexes `after` by the size of `before`.
    check(before.size() == after.size());
    for (qsizetype i = 0; i < before.size(); ++i) check(before[i]->compareCondition(after[i]) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libFuzzer calls this once, before the first input, so registration is not repeated for each
    // one.
    QxFilterItem::registerArchiveClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no chooser byte, and size - 1 would wrap.
    if (size < 1 || size > kMaxInput) return 0;
    const std::uint8_t* record = data + 1;
    const std::size_t length = size - 1;
    // A first byte of 7 gives 2, the DNS records. Changing the divisor or the case order sends
    // saved inputs to other readers.
    switch (data[0] % 5) {
    case 0: connectionLogs(record, length); break;
    case 1: rule(record, length); break;
    case 2: dnsRecords(record, length); break;
    case 3: endpointRecord(record, length); break;
    default: ruleArchive(record, length); break;
    }
    return 0;
}
