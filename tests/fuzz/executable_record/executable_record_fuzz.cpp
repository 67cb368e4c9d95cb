// Records of executables as the sender records' kernel programs leave them:
// the input is one record (names of files, which any user chooses, from the
// file up). Nothing may be read outside it, and a path read from it is
// absolute, of names that are not empty and hold no '/', as many as the
// record counts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/senders.h"
#include "platform/kernel/senders_records.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> record(data, data + size);
    const std::string path = vb::kern::recordedPath(record.data(), record.size());
    if (size != sizeof(vb_exe_path)) {
        check(path.empty());
        return 0;
    }
    if (path.empty()) return 0;
    check(path.front() == '/' && path.back() != '/');
    check(path.find("//") == std::string::npos);
    check(path.find('\0') == std::string::npos);
    unsigned depth = 0;
    std::copy(data, data + sizeof depth, reinterpret_cast<std::uint8_t*>(&depth));
    check(std::size_t(std::count(path.begin(), path.end(), '/')) == depth);
    return 0;
}
