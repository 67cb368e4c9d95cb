#pragma once
// The framing both device fuzz targets read: a run of requests, each a header
// of four 32-bit words (op, id, code, length) and then `length` bytes of
// payload (cut short by the end of the input), as a device socket carries them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

struct DeviceRequest {
    uint32_t op = 0;
    uint32_t code = 0;
    std::vector<std::uint8_t> payload;
};

template <typename Handle>
void forEachDeviceRequest(const std::uint8_t* data, std::size_t size, Handle handle) {
    std::size_t at = 0;
    uint32_t header[4];
    while (size - at >= sizeof header) {
        std::memcpy(header, data + at, sizeof header);
        at += sizeof header;
        const std::size_t length = std::min<std::size_t>(header[3], size - at);
        DeviceRequest request{header[0], header[2], std::vector<std::uint8_t>(data + at, data + at + length)};
        at += length;
        handle(request);
    }
}

}  // namespace fuzz
