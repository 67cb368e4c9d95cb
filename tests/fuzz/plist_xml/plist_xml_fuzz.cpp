// Fuzzes the reading of XML property lists (whatever does not begin with
// "bplist"). What reads is written back in both forms and must read again as
// the same value.
#include <cstdint>
#include <cstring>

#include "../plist_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) return 0;  // the binary target covers these
    vb::fuzz::checkRoundTrip(data, size);
    return 0;
}
