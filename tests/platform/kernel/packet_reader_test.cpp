// The packet source's reader of held IP packets: every packet cut short of a
// whole IP and TCP or UDP header is refused without a read past its end (each
// length is read from a buffer of exactly that size, so AddressSanitizer sees
// any such read), a whole one gives its addresses, ports and payload.

#include "platform/kernel/nfqueue.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vb::test {
namespace {

std::vector<uint8_t> ipv4(uint8_t protocol, std::vector<uint8_t> transport, std::vector<uint8_t> options = {}) {
    const std::size_t header = 20 + options.size();
    std::vector<uint8_t> packet = {
        uint8_t(0x40 | header / 4), 0, 0, 0, 0, 1, 0x40, 0, 64, protocol, 0, 0, 127, 0, 0, 3, 127, 0, 0, 2};
    packet.insert(packet.end(), options.begin(), options.end());
    packet.insert(packet.end(), transport.begin(), transport.end());
    return packet;
}

std::vector<uint8_t> ipv6(uint8_t protocol, std::vector<uint8_t> transport) {
    std::vector<uint8_t> packet(40, 0);
    packet[0] = 0x60;
    packet[6] = protocol;
    packet[23] = 1;  // ::1 to ::1
    packet[39] = 1;
    packet.insert(packet.end(), transport.begin(), transport.end());
    return packet;
}

// From port 40000 to 443 (TCP) or 53 (UDP).
std::vector<uint8_t> tcp(std::size_t optionBytes = 0) {
    std::vector<uint8_t> header = {0x9c, 0x40, 0x01, 0xbb, 0, 0, 0, 1, 0, 0, 0, 0, uint8_t((20 + optionBytes) / 4 << 4),
                                   0x02, 0xff, 0xff, 0,    0, 0, 0};
    header.resize(20 + optionBytes, 1);  // NOP options
    return header;
}
std::vector<uint8_t> udp() { return {0x9c, 0x40, 0x00, 0x35, 0, 8, 0, 0}; }

// readPacket over exactly the first `length` bytes of `packet`.
bool readCut(const std::vector<uint8_t>& packet, std::size_t length, kern::PacketHeaders* read) {
    const auto exact = std::make_unique<uint8_t[]>(length == 0 ? 1 : length);
    std::copy(packet.begin(), packet.begin() + long(length), exact.get());
    return kern::readPacket(length == 0 ? nullptr : exact.get(), length, read);
}

TEST(PacketReader, APacketCutShortOfItsHeadersIsRefusedAndAWholeOneRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        int protocol;
        uint16_t destinationPort;
    };
    const Case cases[] = {
        {"IPv4 TCP", ipv4(IPPROTO_TCP, tcp()), IPPROTO_TCP, 443},
        {"IPv4 TCP with options", ipv4(IPPROTO_TCP, tcp(20)), IPPROTO_TCP, 443},
        {"IPv4 with options, UDP", ipv4(IPPROTO_UDP, udp(), {0x94, 4, 0, 0}), IPPROTO_UDP, 53},
        {"IPv6 TCP", ipv6(IPPROTO_TCP, tcp(12)), IPPROTO_TCP, 443},
        {"IPv6 UDP", ipv6(IPPROTO_UDP, udp()), IPPROTO_UDP, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kern::PacketHeaders read;
        for (std::size_t length = 0; length < c.packet.size(); ++length)
            EXPECT_FALSE(readCut(c.packet, length, &read)) << "cut at " << length;
        ASSERT_TRUE(readCut(c.packet, c.packet.size(), &read));
        EXPECT_EQ(read.protocol, c.protocol);
        EXPECT_EQ(read.source.port(), 40000);
        EXPECT_EQ(read.destination.port(), c.destinationPort);
        EXPECT_EQ(read.payloadOffset, c.packet.size());
        EXPECT_EQ(read.payloadLength, 0u);
        std::vector<uint8_t> withData = c.packet;
        withData.insert(withData.end(), {'d', 'a', 't', 'a'});
        ASSERT_TRUE(readCut(withData, withData.size(), &read));
        EXPECT_EQ(read.payloadLength, 4u);
    }
}

TEST(PacketReader, HeadersThatNameImpossibleLengthsAreRefused) {
    kern::PacketHeaders read;
    std::vector<uint8_t> shortIp = ipv4(IPPROTO_TCP, tcp());
    shortIp[0] = 0x44;  // an IP header of 16 bytes
    EXPECT_FALSE(readCut(shortIp, shortIp.size(), &read));
    std::vector<uint8_t> shortTcp = ipv4(IPPROTO_TCP, tcp());
    shortTcp[20 + 12] = 4 << 4;  // a TCP header of 16 bytes
    EXPECT_FALSE(readCut(shortTcp, shortTcp.size(), &read));
    std::vector<uint8_t> longTcp = ipv4(IPPROTO_TCP, tcp());
    longTcp[20 + 12] = 15 << 4;  // 60 bytes named, 20 there
    EXPECT_FALSE(readCut(longTcp, longTcp.size(), &read));
    std::vector<uint8_t> icmp = ipv4(IPPROTO_ICMP, udp());
    EXPECT_FALSE(readCut(icmp, icmp.size(), &read));
    std::vector<uint8_t> version5 = ipv4(IPPROTO_UDP, udp());
    version5[0] = 0x55;
    EXPECT_FALSE(readCut(version5, version5.size(), &read));
}

}  // namespace
}  // namespace vb::test
