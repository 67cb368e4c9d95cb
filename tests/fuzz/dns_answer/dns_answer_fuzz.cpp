// DNS answers as the network monitor's socket filter receives them from port
// 53: the whole input is one datagram for the cache, and every position of it
// is read as a name. Nothing may be read outside the datagram, and a name's
// answer must describe bytes inside it. A stored answer holds its question's
// labels exactly, and every address it holds finds its name again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QxNetMonDrv/firewall/qx_dns_cache.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The question's labels as dotted text, bytes as they stand, and their
// number; false when the question uses a compression pointer or is cut.
bool questionLabels(const std::vector<std::uint8_t>& datagram, std::string& text, int& count) {
    count = 0;
    for (std::size_t at = 12; at < datagram.size();) {
        const std::uint8_t n = datagram[at];
        if (n == 0) return true;
        if (n >= 0x40 || at + 1 + n > datagram.size()) return false;
        if (count++ > 0) text += '.';
        text.append(reinterpret_cast<const char*>(datagram.data()) + at + 1, n);
        at += 1 + std::size_t(n);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each input on an empty cache: what is held afterwards is its answer.
    destroy_dns_manager();
    check(init_dns_manager() == 0);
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
        char names[2][QX_DNS_NAME_SIZE];
        for (std::uint32_t ip : records[i].ip) {
            if (ip == 0) continue;
            const int found = dns_names_for_address(QX_AF_INET, reinterpret_cast<const std::uint8_t*>(&ip), names, 2);
            bool named = false;
            for (int k = 0; k < found; ++k) named = named || std::strcmp(names[k], records[i].name) == 0;
            check(named);
        }
    }
    std::string question;
    int labels = 0;
    if (n > 0 && questionLabels(datagram, question, labels)) {
        check(n == 1);
        const dns_record& last = records[0];
        check(question == std::string(last.name));
        int dots = 0;
        for (const char* c = last.name; *c; ++c) dots += *c == '.';
        check(labels == 0 || dots == labels - 1);
    }
    return 0;
}
