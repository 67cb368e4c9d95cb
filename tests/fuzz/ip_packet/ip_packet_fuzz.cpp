// IP packets as the firewall's packet source takes them from the netfilter
// queue. An input is one packet, unless it starts with 0xff: nothing
// may be read outside it (the input is copied to a buffer of its exact size),
// and a packet that is read must describe bytes inside it: its payload ends
// where the packet ends, after a whole IP and TCP or UDP header, and its
// addresses are of the IP version it names. An input that starts with 0xff
// (no IP version) describes an IPv6 packet with a chain of extension headers, which is built
// here, beside what the reader must answer for it: readable or not, where
// its payload starts, its ports and the destination its routing header ends
// at.
#include <netinet/in.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/nfqueue.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkRaw(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> packet(data, data + size);
    vb::kern::PacketHeaders read;
    if (!vb::kern::readPacket(packet.data(), packet.size(), &read)) return;
    const int version = packet[0] >> 4;
    check(version == 4 || version == 6);
    check(read.protocol == IPPROTO_TCP || read.protocol == IPPROTO_UDP);
    const std::size_t headers = (version == 4 ? 20 : 40) + (read.protocol == IPPROTO_TCP ? 20 : 8);
    check(read.payloadOffset >= headers);
    check(read.payloadOffset + read.payloadLength == size);
    const int family = version == 4 ? vb::kern::kAfInet : vb::kern::kAfInet6;
    check(read.source.family() == family && read.destination.family() == family);
    if (version == 4) {
        // The ports open the header after the IP header.
        const std::size_t ip = std::size_t(packet[0] & 0x0f) * 4;
        check(read.source.port() == (packet[ip] << 8 | packet[ip + 1]));
        check(read.destination.port() == (packet[ip + 2] << 8 | packet[ip + 3]));
    }
}

// Reads the description byte by byte; zeros once it has run out.
struct Description {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

void checkBuilt(Description in) {
    std::vector<std::uint8_t> packet(40, 0);
    packet[0] = 0x60;
    packet[8] = 0xfd;  // from fd00::1 to fd00::2
    packet[23] = 1;
    packet[24] = 0xfd;
    packet[39] = 2;
    std::uint8_t destinationEnd = 2;
    bool readable = true;
    std::size_t nextAt = 6;  // where the next header's number goes
    const int count = in.next() % 12;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t kind = in.next() % 8;
        const std::uint8_t units = in.next() % 4;  // the length byte
        const std::size_t start = packet.size();
        std::uint8_t type = 0;
        std::size_t size = (units + 1) * 8u;
        switch (kind) {
        case 0: type = 0; break;
        case 1: type = 60; break;
        case 2:
            type = 51;
            size = (units + 2) * 4u;
            break;
        case 3:
            type = 44;
            size = 8;
            break;
        case 4:
        case 5: type = 43; break;
        case 6: type = 59; break;   // nothing follows
        default: type = 50; break;  // encrypted
        }
        packet[nextAt] = type;
        packet.resize(start + size, 0);
        packet[start + 1] = type == 44 ? 0 : units;
        nextAt = start;
        if (type == 59 || type == 50) readable = false;
        if (type == 44) {
            const std::uint16_t offset = in.next() % 2;  // the first fragment or a later one
            packet[start + 3] = std::uint8_t(offset << 3 | 1);
            if (offset != 0) readable = false;
        }
        if (type == 43) {
            // A routing header of type 0, 2, 3 or 4 with 0 or 1 stops left;
            // its addresses fd00::40, fd00::41, ...
            constexpr std::uint8_t kTypes[] = {0, 2, 3, 4};
            const std::uint8_t routeType = kTypes[in.next() % 4];
            const std::uint8_t left = in.next() % 2;
            packet[start + 2] = routeType;
            packet[start + 3] = left;
            const std::size_t addresses = (size - 8) / 16;
            for (std::size_t a = 0; a < addresses; ++a) {
                packet[start + 8 + 16 * a] = 0xfd;
                packet[start + 8 + 16 * a + 15] = std::uint8_t(0x40 + a);
            }
            if (left != 0) {
                if (addresses == 0 || routeType == 3)
                    readable = false;
                else
                    destinationEnd = std::uint8_t(routeType == 4 ? 0x40 : 0x40 + addresses - 1);
            }
        }
    }
    if (count > vb::kern::kMaxExtensionHeaders) readable = false;
    const bool tcp = in.next() % 2 == 0;
    packet[nextAt] = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    const std::size_t transport = packet.size();
    const std::size_t header = tcp ? 20 + (in.next() % 3) * 4u : 8;
    packet.resize(transport + header, 0);
    const std::uint8_t ports[] = {0x9c, 0x40, 0x01, 0xbb};  // 40000 -> 443
    std::memcpy(packet.data() + transport, ports, sizeof ports);
    if (tcp) packet[transport + 12] = std::uint8_t(header / 4 << 4);
    const std::size_t payload = in.next() % 16;
    packet.resize(packet.size() + payload, 0x70);
    // Cut short of its headers, it is never readable.
    const std::size_t cut = in.next() % 2 ? packet.size() - (in.next() % (payload + header + 1)) : packet.size();
    if (cut < transport + header) readable = false;
    packet.resize(cut);

    vb::kern::PacketHeaders read;
    check(vb::kern::readPacket(packet.data(), packet.size(), &read) == readable);
    if (!readable) return;
    check(read.protocol == (tcp ? IPPROTO_TCP : IPPROTO_UDP));
    check(read.payloadOffset == transport + header);
    check(read.payloadLength == cut - transport - header);
    check(read.source.port() == 40000 && read.destination.port() == 443);
    check(read.destination.address()[0] == 0xfd && read.destination.address()[15] == destinationEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65535) return 0;
    if (size > 0 && data[0] == 0xff)
        checkBuilt(Description{data + 1, size - 1});
    else
        checkRaw(data, size);
    return 0;
}
