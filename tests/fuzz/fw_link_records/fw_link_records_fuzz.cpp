// What the monitor's firewall link takes from the device: connection logs
// turned into log objects, and DNS records taken into the host-name table.
// The first byte chooses the reader, the rest is the device's answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drvcommon/qx_fw_records.h"
#include "libFirewall/QxFirewall/KextComm/QxFWKextComm.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    QxFWKextComm link;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    if (data[0] % 2 == 0) {
        std::vector<qx_tcp_log> records(qx_tcp_log_count(length));
        if (!records.empty()) std::memcpy(records.data(), body, records.size() * sizeof(qx_tcp_log));
        for (const auto& log : link.convertLogs(records.data(), records.size())) (void)log->description();
    } else {
        std::vector<dns_record> records(QX_DNS_RECORDS_PER_REQUEST);
        std::memset(static_cast<void*>(records.data()), 0, records.size() * sizeof(dns_record));
        std::memcpy(records.data(), body, std::min(length, records.size() * sizeof(dns_record)));
        link.takeDnsRecords(records.data(), records.size());
        (void)link.dnsDictionary().size();
    }
    return 0;
}
