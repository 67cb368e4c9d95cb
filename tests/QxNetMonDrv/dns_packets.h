#pragma once
// DNS answers written byte by byte, for the tests and the fuzz corpus.

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vb::test {

class DnsPacket {
public:
    // A standard answer (QR, RD, RA) to one question of type A for `name`.
    explicit DnsPacket(const std::string& name, uint8_t flags1 = 0x81, uint8_t flags2 = 0x80) {
        m_bytes = {0xbe, 0xef, flags1, flags2, 0, 1, 0, 0, 0, 0, 0, 0};
        appendName(name);
        m_bytes.insert(m_bytes.end(), {0, 1, 0, 1});
    }
    DnsPacket& a(const char* address) { return record(1, address, 4, AF_INET); }
    DnsPacket& aaaa(const char* address) { return record(28, address, 16, AF_INET6); }
    // An alias record owned by the question's name, pointing at `target`.
    DnsPacket& cname(const std::string& target) {
        std::vector<uint8_t> data = encode(target);
        header(5, uint16_t(data.size()));
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return answered();
    }
    DnsPacket& questions(uint16_t n) { return set16(4, n); }
    DnsPacket& answers(uint16_t n) { return set16(6, n); }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

    static std::vector<uint8_t> encode(const std::string& name) {
        std::vector<uint8_t> out;
        std::size_t at = 0;
        while (at < name.size()) {
            std::size_t dot = name.find('.', at);
            if (dot == std::string::npos) dot = name.size();
            out.push_back(uint8_t(dot - at));
            out.insert(out.end(), name.begin() + long(at), name.begin() + long(dot));
            at = dot + 1;
        }
        out.push_back(0);
        return out;
    }

private:
    void appendName(const std::string& name) {
        const std::vector<uint8_t> n = encode(name);
        m_bytes.insert(m_bytes.end(), n.begin(), n.end());
    }
    void header(uint16_t type, uint16_t size) {
        // The owner is the question's name, by a pointer to offset 12.
        m_bytes.insert(m_bytes.end(), {0xc0, 12, uint8_t(type >> 8), uint8_t(type), 0, 1, 0, 0, 0x0e, 0x10,
                                       uint8_t(size >> 8), uint8_t(size)});
    }
    DnsPacket& record(uint16_t type, const char* address, int size, int family) {
        uint8_t data[16];
        inet_pton(family, address, data);
        header(type, uint16_t(size));
        m_bytes.insert(m_bytes.end(), data, data + size);
        return answered();
    }
    DnsPacket& answered() { return set16(6, uint16_t(m_bytes[6] << 8 | m_bytes[7]) + 1); }
    DnsPacket& set16(std::size_t at, uint16_t value) {
        m_bytes[at] = uint8_t(value >> 8);
        m_bytes[at + 1] = uint8_t(value);
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};

}  // namespace vb::test
