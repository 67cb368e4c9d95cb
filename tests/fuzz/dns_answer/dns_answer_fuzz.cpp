// DNS answers as the network monitor's socket filter receives them from port
// 53: the whole input is one datagram for the cache, and every position of it
// is read as a name. Nothing may be read outside the datagram, and a name's
// answer must describe bytes inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QxNetMonDrv/firewall/qx_dns_cache.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = init_dns_manager() == 0;
    check(ready);
    if (size > 4096) return 0;
    // An exact copy, so that a read past the end is caught by the sanitizer.
    const std::vector<std::uint8_t> datagram(data, data + size);
    resloveUDPPacketIp4(datagram.data(), datagram.size());

    char name[QX_DNS_NAME_SIZE];
    for (std::size_t at = 0; at < datagram.size(); ++at) {
        std::memset(name, 'x', sizeof name);
        const int occupied = readDnsName(datagram.data() + at, datagram.data(), datagram.size(), name);
        if (occupied < 0) continue;
        check(occupied >= 1 && std::size_t(occupied) <= datagram.size() - at);
        check(std::memchr(name, 0, sizeof name) != nullptr);
    }

    dns_record records[QX_DNS_RECORDS_PER_REQUEST];
    const int n = read_dns_records(0, records, QX_DNS_RECORDS_PER_REQUEST);
    check(n >= 0 && n <= QX_DNS_RECORDS_PER_REQUEST);
    for (int i = 0; i < n; ++i) {
        check(qx_dns_name_length(&records[i]) < QX_DNS_NAME_SIZE);
        check(check_ip4_match_domain(records[i].ip[0], records[i].name) == (records[i].ip[0] != 0 ? 1 : 0));
    }
    return 0;
}
