#include "outside/QxCoreFunction/QxFileArch.h"

#include "platform/files/macho.h"

namespace {

// More slices means another format: Java class files share the magic, and
// their version reads as a count of 45 and more.
constexpr std::uint32_t kMaxSlices = 32;

}  // namespace

std::uint64_t testFileArch(const char* path) {
    using namespace vb::macho;
    const File file(path);
    if (!file.isOpen()) return 0;
    const std::optional<Universal> universal = readUniversal(file, kMaxSlices);
    if (!universal || universal->count < 2 || !universal->complete()) return 0;
    // Every slice must be non-empty and lie after the header and inside the file.
    for (const Slice& s : universal->slices)
        if (s.size == 0 || s.offset < universal->headerEnd || !s.insideFile) return 0;

    const Slice* keep = nullptr;
    for (std::int32_t wanted : {kCpuTypeX86_64, kCpuTypeX86}) {
        for (const Slice& s : universal->slices)
            if (s.cpuType == wanted) {
                keep = &s;
                break;
            }
        if (keep) break;
    }
    // The kept slice must start with an image magic inside its own bytes (a
    // slice shorter than the magic holds none); only its first bytes are read.
    if (!keep || !hasImageMagic(file, keep->offset, keep->size)) return 0;
    return file.size() - keep->size;
}
