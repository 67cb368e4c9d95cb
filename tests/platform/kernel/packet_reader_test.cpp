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

// An IPv6 extension header: its type (what names it), next header and body
// after the two bytes of next header and length; the length byte is made
// from the body (in 8-byte units, 4-byte ones for the authentication header).
struct Extension {
    uint8_t type;
    std::vector<uint8_t> body;
};
std::vector<uint8_t> ipv6(const std::vector<Extension>& chain, uint8_t protocol, std::vector<uint8_t> transport) {
    std::vector<uint8_t> packet = ipv6(chain.empty() ? protocol : chain.front().type, {});
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Extension& e = chain[i];
        const std::size_t size = 2 + e.body.size();
        packet.push_back(i + 1 < chain.size() ? chain[i + 1].type : protocol);
        packet.push_back(e.type == 51 ? uint8_t(size / 4 - 2) : e.type == 44 ? 0 : uint8_t(size / 8 - 1));
        packet.insert(packet.end(), e.body.begin(), e.body.end());
    }
    packet.insert(packet.end(), transport.begin(), transport.end());
    return packet;
}
// Padding of `bytes` (a hop-by-hop or destination options body).
Extension options(uint8_t type, std::size_t bytes) { return {type, std::vector<uint8_t>(bytes, 1)}; }
// A fragment header at `offset` (8-byte units), more fragments following.
Extension fragment(uint16_t offset) { return {44, {uint8_t(offset >> 5), uint8_t(offset << 3 | 1), 0, 0, 0, 7}}; }
// A routing header of `type` with `left` segments still to visit, holding
// addresses ending in 0x10, 0x11, ...
Extension routing(uint8_t type, uint8_t left, std::size_t addresses) {
    std::vector<uint8_t> body = {type, left, uint8_t(addresses - 1), 0, 0, 0};
    for (std::size_t i = 0; i < addresses; ++i) {
        std::vector<uint8_t> address(16, 0);
        address[0] = 0xfd;
        address[15] = uint8_t(0x10 + i);
        body.insert(body.end(), address.begin(), address.end());
    }
    return {43, body};
}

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

TEST(PacketReader, IPv6ExtensionHeadersAreWalkedToTheTransportHeader) {
    struct Case {
        const char* name;
        std::vector<Extension> chain;
        uint8_t protocol;
        uint8_t destinationEnd;  // the last byte of the destination read
    };
    const Case cases[] = {
        {"hop-by-hop", {options(0, 6)}, IPPROTO_TCP, 1},
        {"destination options of 16 bytes, then a fragment", {options(60, 14), fragment(0)}, IPPROTO_UDP, 1},
        {"authentication", {{51, std::vector<uint8_t>(22, 0)}}, IPPROTO_UDP, 1},
        {"segment route with nothing left: the fixed header's destination", {routing(4, 0, 2)}, IPPROTO_TCP, 1},
        {"segment route with a stop left: its first entry", {routing(4, 1, 2)}, IPPROTO_TCP, 0x10},
        {"old source route: its last address", {options(0, 6), routing(0, 2, 3)}, IPPROTO_UDP, 0x12},
        {"home address", {routing(2, 1, 1)}, IPPROTO_TCP, 0x10},
        {"eight headers",
         {options(0, 6), options(60, 6), options(60, 6), options(60, 6), options(60, 6), options(60, 6), options(60, 6),
          fragment(0)},
         IPPROTO_TCP,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> transport = c.protocol == IPPROTO_TCP ? tcp(4) : udp();
        std::vector<uint8_t> packet = ipv6(c.chain, c.protocol, transport);
        const std::size_t payload = packet.size();
        packet.insert(packet.end(), {'d', 'a', 't', 'a'});
        kern::PacketHeaders read;
        for (std::size_t length = 0; length < payload; ++length)
            EXPECT_FALSE(readCut(packet, length, &read)) << "cut at " << length;
        ASSERT_TRUE(readCut(packet, packet.size(), &read));
        EXPECT_EQ(read.protocol, c.protocol);
        EXPECT_EQ(read.source.port(), 40000);
        EXPECT_EQ(read.destination.port(), c.protocol == IPPROTO_TCP ? 443 : 53);
        EXPECT_EQ(read.destination.address()[15], c.destinationEnd);
        EXPECT_EQ(read.payloadOffset, payload);
        EXPECT_EQ(read.payloadLength, 4u);
    }
}

TEST(PacketReader, PacketsWhoseTransportHeaderCannotBeFoundAreRefused) {
    const std::vector<Extension> nine(9, options(60, 6));
    std::vector<uint8_t> laterFragment4 = ipv4(IPPROTO_UDP, udp());
    laterFragment4[7] = 1;
    const std::vector<uint8_t> refused[] = {
        ipv6({fragment(1)}, IPPROTO_UDP, udp()),                    // a later fragment
        ipv6(nine, IPPROTO_TCP, tcp()),                             // more headers than walked
        ipv6({routing(3, 1, 1)}, IPPROTO_TCP, tcp()),               // stops that cannot be read
        ipv6({routing(4, 1, 0)}, IPPROTO_TCP, tcp()),               // a route without stops
        ipv6({options(0, 6)}, 59, udp()),                           // no next header
        ipv6({options(0, 6)}, 50, udp()),                           // encrypted
        ipv6({{0, {}}}, IPPROTO_TCP, std::vector<uint8_t>(64, 0)),  // a header longer than the packet
        laterFragment4,
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        kern::PacketHeaders read;
        EXPECT_FALSE(readCut(refused[i], refused[i].size(), &read)) << "case " << i;
    }
    // A chain of headers of length 0 pointing at themselves ends at the bound.
    std::vector<uint8_t> loop = ipv6(0, std::vector<uint8_t>(8 * 64, 0));
    kern::PacketHeaders read;
    EXPECT_FALSE(readCut(loop, loop.size(), &read));
}

}  // namespace
}  // namespace vb::test
