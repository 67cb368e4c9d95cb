// IP packets as the firewall's packet source takes them from the netfilter
// queue: the whole input is one packet. Nothing may be read outside it (the
// input is copied to a buffer of its exact size), and a packet that is read
// must describe bytes inside it: its payload ends where the packet ends,
// after a whole IP and TCP or UDP header, and its addresses are of the IP
// version it names, with the ports that follow the IP header.
#include <netinet/in.h>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/nfqueue.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65535) return 0;
    const std::vector<std::uint8_t> packet(data, data + size);
    vb::kern::PacketHeaders read;
    if (!vb::kern::readPacket(packet.data(), packet.size(), &read)) return 0;
    const int version = packet[0] >> 4;
    check(version == 4 || version == 6);
    check(read.protocol == IPPROTO_TCP || read.protocol == IPPROTO_UDP);
    const std::size_t headers = (version == 4 ? 20 : 40) + (read.protocol == IPPROTO_TCP ? 20 : 8);
    check(read.payloadOffset >= headers);
    check(read.payloadOffset + read.payloadLength == size);
    const int family = version == 4 ? vb::kern::kAfInet : vb::kern::kAfInet6;
    check(read.source.family() == family && read.destination.family() == family);
    // The ports open the header after the IP header.
    const std::size_t ip = version == 4 ? std::size_t(packet[0] & 0x0f) * 4 : 40;
    check(read.source.port() == (packet[ip] << 8 | packet[ip + 1]));
    check(read.destination.port() == (packet[ip + 2] << 8 | packet[ip + 3]));
    return 0;
}
