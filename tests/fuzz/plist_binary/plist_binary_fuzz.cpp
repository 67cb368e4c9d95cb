// Fuzzes the reading of binary property lists: "bplist00" is put in front of
// an input that lacks it, so every input reaches the binary reader. What reads
// is written back in both forms and must read again as the same value.
#include <cstdint>
#include <cstring>
#include <string>

#include "../plist_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0) {
        vb::fuzz::checkRoundTrip(data, size);
        return 0;
    }
    std::string bytes("bplist00");
    bytes.append(reinterpret_cast<const char*>(data), size);
    vb::fuzz::checkRoundTrip(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}
