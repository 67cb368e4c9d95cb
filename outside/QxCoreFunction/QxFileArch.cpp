#include "outside/QxCoreFunction/QxFileArch.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kFatMagic = 0xcafebabe;     // universal header, 32-bit slice offsets
constexpr std::uint32_t kFatMagic64 = 0xcafebabf;   // universal header, 64-bit slice offsets
constexpr std::uint32_t kMaxSlices = 32;            // more means another format (Java class files share the magic)
constexpr std::int32_t kCpuTypeX86 = 7;
constexpr std::int32_t kCpuArchAbi64 = 0x01000000;
constexpr std::int32_t kCpuTypeX86_64 = kCpuTypeX86 | kCpuArchAbi64;

struct Slice {
    std::int32_t cpuType;
    std::uint64_t offset;
    std::uint64_t size;
};

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t bigEndian64(const unsigned char* p) {
    return std::uint64_t(bigEndian32(p)) << 32 | bigEndian32(p + 4);
}

bool readAt(int fd, void* buf, size_t n, std::uint64_t offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, off_t(offset + got));
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

bool isMachOImage(int fd, std::uint64_t offset) {
    unsigned char m[4];
    if (!readAt(fd, m, sizeof m, offset)) return false;
    const std::uint32_t be = bigEndian32(m);
    // Either byte order, 32- or 64-bit image.
    return be == 0xfeedface || be == 0xfeedfacf || be == 0xcefaedfe || be == 0xcffaedfe;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::uint64_t testFileArch(const char* path) {
    if (!path || !*path) return 0;
    Fd file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return 0;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const std::uint64_t fileSize = std::uint64_t(st.st_size);

    unsigned char header[8];
    if (fileSize < sizeof header || !readAt(file.fd, header, sizeof header, 0)) return 0;
    const std::uint32_t magic = bigEndian32(header);
    if (magic != kFatMagic && magic != kFatMagic64) return 0;
    const bool wide = magic == kFatMagic64;
    const std::uint32_t count = bigEndian32(header + 4);
    if (count < 2 || count > kMaxSlices) return 0;

    const size_t entrySize = wide ? 32 : 20;
    const std::uint64_t headerEnd = sizeof header + std::uint64_t(count) * entrySize;
    if (headerEnd > fileSize) return 0;
    std::vector<unsigned char> table(size_t(count) * entrySize);
    if (!readAt(file.fd, table.data(), table.size(), sizeof header)) return 0;

    std::vector<Slice> slices;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = table.data() + size_t(i) * entrySize;
        Slice s{std::int32_t(bigEndian32(e)), 0, 0};
        s.offset = wide ? bigEndian64(e + 8) : bigEndian32(e + 8);
        s.size = wide ? bigEndian64(e + 16) : bigEndian32(e + 12);
        // A slice must lie after the header and inside the file.
        if (s.size == 0 || s.offset < headerEnd || s.offset > fileSize || s.size > fileSize - s.offset) return 0;
        slices.push_back(s);
    }

    const Slice* keep = nullptr;
    for (std::int32_t wanted : {kCpuTypeX86_64, kCpuTypeX86}) {
        for (const Slice& s : slices)
            if (s.cpuType == wanted) {
                keep = &s;
                break;
            }
        if (keep) break;
    }
    if (!keep || !isMachOImage(file.fd, keep->offset)) return 0;
    return fileSize - keep->size;
}
