/*
 * Reads Mach-O headers with positioned reads and builds small Mach-O files in memory. All reading
 * goes through File::read(), which refuses a range outside the size taken at opening;
 * readImageHeader() settles byte order and width, and walkLoadCommands() relies on it to step
 * through the command table. For writing, imageBytes() lays out one image and universalBytes()
 * places images or other bytes behind a big-endian slice table. Offsets inside an image count from
 * the image's start, so a position in a universal file needs the slice's offset added.
 */
#include "platform/files/macho.h"
#include "platform/files/host_names.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vb::macho {
namespace {

constexpr std::uint64_t kUniversalHeaderSize = 8;
constexpr std::uint64_t kUniversalEntrySize = 20, kUniversalEntrySize64 = 32;
constexpr std::uint32_t kUniversalAlignment = 12;  // slices start at 2^12-byte boundaries
constexpr std::uint32_t kImageFlags = 0x00200085;  // no undefined symbols, dyld-linked, two-level, PIE
constexpr std::uint32_t kEmbeddedSignatureMagic = 0xfade0cc0;
constexpr std::uint32_t kUuidCommandSize = 24, kSignatureCommandSize = 16;

std::uint32_t load32(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

std::uint64_t load64(const unsigned char* p) {  // universal headers only: big-endian
    return std::uint64_t(load32(p, true)) << 32 | load32(p + 4, true);
}

// The image magic read in little-endian order: whether the image is big-endian
// and 64-bit; nullopt for anything else.
struct ImageForm {
    bool bigEndian;
    bool wide;
};
// The magic is loaded in one fixed order, so the value itself tells the file's order: a big-endian
// 32-bit image starts with FE ED FA CE, which loads as 0xcefaedfe.
std::optional<ImageForm> imageForm(const unsigned char* magic) {
    switch (load32(magic, false)) {
    case 0xfeedface: return ImageForm{false, false};
    case 0xfeedfacf: return ImageForm{false, true};
    case 0xcefaedfe: return ImageForm{true, false};
    case 0xcffaedfe: return ImageForm{true, true};
    default: return std::nullopt;
    }
}

// The 64-bit flag is cleared first, so that both widths of PowerPC match.
bool isBigEndianCpu(std::int32_t cpuType) { return (cpuType & ~kCpuArchAbi64) == kCpuTypePowerPC; }

}  // namespace

// --- File ----------------------------------------------------------------------

File::File(const QString& hostPath) : File(vb::encodeHostName(hostPath).constData()) {}

File::File(const char* nativePath)
    : File(UniqueFd(nativePath && *nativePath ? ::open(nativePath, O_RDONLY | O_CLOEXEC) : -1)) {}

File::File(UniqueFd fd) : fd_(std::move(fd)) {
    if (!fd_) return;
    struct stat st;
    // The check is made on the open descriptor, not on the path, so the file checked is the one
    // that is read later.
    if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd_.reset();
        return;
    }
    size_ = std::uint64_t(st.st_size);
}

bool File::holds(std::uint64_t offset, std::uint64_t length) const {
    // Compared by subtraction because offset + length could wrap: an offset of 2^64 - 8 with
    // length 16 would add up to 8. The first test keeps the subtraction from going below zero.
    return offset <= size_ && length <= size_ - offset;
}

bool File::read(std::uint64_t offset, void* into, std::uint64_t length) const {
    if (!isOpen() || !holds(offset, length)) return false;
    std::uint64_t got = 0;
    // pread() may deliver fewer bytes than asked, so the rest is asked for again. A result of 0
    // means that the file has shrunk since it was opened, and the read fails.
    while (got < length) {
        const ssize_t n = ::pread(fd_.get(), static_cast<char*>(into) + got, length - got, off_t(offset + got));
        if (n <= 0) return false;
        got += std::uint64_t(n);
    }
    return true;
}

// --- reading -------------------------------------------------------------------

Kind kindOf(const File& file) {
    unsigned char magic[4];
    if (!file.read(0, magic, sizeof magic)) return Kind::Neither;
    const std::uint32_t big = load32(magic, true);
    if (big == kUniversalMagic || big == kUniversalMagic64) return Kind::Universal;
    return imageForm(magic) ? Kind::Image : Kind::Neither;
}

std::optional<Universal> readUniversal(const File& file, std::uint32_t maxSlices) {
    unsigned char header[kUniversalHeaderSize];
    if (!file.read(0, header, sizeof header)) return std::nullopt;
    const std::uint32_t magic = load32(header, true);
    if (magic != kUniversalMagic && magic != kUniversalMagic64) return std::nullopt;
    Universal out;
    out.wide = magic == kUniversalMagic64;
    out.count = load32(header + 4, true);
    // Refused before the table is allocated, so the caller's limit also bounds the memory. It
    // helps to tell Java class files apart too: they hold their version here, so version 52 reads
    // as 52 slices and a limit of 32 turns it away.
    if (out.count > maxSlices) return std::nullopt;
    const std::uint64_t entrySize = out.wide ? kUniversalEntrySize64 : kUniversalEntrySize;
    out.headerEnd = kUniversalHeaderSize + std::uint64_t(out.count) * entrySize;

    // The entries the file holds, read at once.
    const std::uint64_t room = (file.size() - kUniversalHeaderSize) / entrySize;
    // A 60-byte file that announces 5 narrow entries has room for (60 - 8) / 20 = 2; those two are
    // read and complete() is false.
    const std::uint32_t present = std::uint32_t(std::min<std::uint64_t>(out.count, room));
    std::vector<unsigned char> table(present * entrySize);
    // When the table cannot be read the header is still returned, with no slices.
    if (!file.read(kUniversalHeaderSize, table.data(), table.size())) return out;
    out.slices.reserve(present);
    for (std::uint32_t i = 0; i < present; ++i) {
        const unsigned char* e = table.data() + i * entrySize;
        Slice s;
        s.cpuType = std::int32_t(load32(e, true));
        s.cpuSubtype = std::int32_t(load32(e + 4, true));
        s.offset = out.wide ? load64(e + 8) : load32(e + 8, true);
        s.size = out.wide ? load64(e + 16) : load32(e + 12, true);
        // A slice that reaches outside the file is kept and marked, not dropped, so a caller has
        // to look at insideFile before it uses the offset.
        s.insideFile = file.holds(s.offset, s.size);
        out.slices.append(s);
    }
    return out;
}

bool hasImageMagic(const File& file, std::uint64_t offset, std::uint64_t length) {
    unsigned char magic[4];
    return length >= sizeof magic && file.read(offset, magic, sizeof magic) && imageForm(magic).has_value();
}

std::optional<ImageHeader> readImageHeader(const File& file, std::uint64_t offset, std::uint64_t length) {
    // The 64-bit header's last word is reserved: 28 bytes tell everything.
    unsigned char h[28];
    if (length < sizeof h || !file.read(offset, h, sizeof h)) return std::nullopt;
    const std::optional<ImageForm> form = imageForm(h);
    if (!form) return std::nullopt;
    ImageHeader header;
    header.bigEndian = form->bigEndian;
    header.wide = form->wide;
    // A range of 30 bytes passes the test above but is too short for a 64-bit header.
    // walkLoadCommands() needs this check as well, since it subtracts the header's size from the
    // range's length.
    if (length < header.size()) return std::nullopt;
    header.cpuType = std::int32_t(load32(h + 4, header.bigEndian));
    header.fileType = load32(h + 12, header.bigEndian);
    header.commandCount = load32(h + 16, header.bigEndian);
    header.commandsSize = load32(h + 20, header.bigEndian);
    return header;
}

Walk walkLoadCommands(const File& file, std::uint64_t offset, std::uint64_t length,
                      const std::function<bool(const LoadCommand&)>& visit) {
    const std::optional<ImageHeader> header = readImageHeader(file, offset, length);
    if (!header) return Walk::NotAnImage;
    const std::uint32_t tableSize = header->commandsSize;
    // Both limits are tested before the buffer is allocated, as the size comes straight from the
    // file.
    if (tableSize > length - header->size() || tableSize > kMaxCommandsSize) return Walk::Malformed;
    QByteArray commands(qsizetype(tableSize), Qt::Uninitialized);
    if (!file.read(offset + header->size(), commands.data(), tableSize)) return Walk::Malformed;
    const auto* table = reinterpret_cast<const unsigned char*>(commands.constData());
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < header->commandCount; ++i) {
        // `at` never passes tableSize, because each command was checked to fit before it was
        // added, so the subtraction cannot wrap. A huge commandCount does no harm to the running
        // time either: each command takes at least 8 bytes, so the table runs out first.
        if (tableSize - at < 8) return Walk::Malformed;
        LoadCommand command;
        command.command = load32(table + at, header->bigEndian);
        command.size = load32(table + at + 4, header->bigEndian);
        command.offset = header->size() + at;
        // A command that does not fit its table is no command: it is never
        // visited, so its type is never taken as found.
        if (command.size < 8 || command.size > tableSize - at) return Walk::Malformed;
        // Stopping at the last command still answers Stopped, not Done.
        if (!visit(command)) return Walk::Stopped;
        at += command.size;
    }
    return Walk::Done;
}

// --- writing -------------------------------------------------------------------

void put32(QByteArray& bytes, qsizetype at, std::uint32_t value, bool bigEndian) {
    // Overwrites four bytes that must already exist. 0x01020304 is stored as 01 02 03 04 in
    // big-endian order and as 04 03 02 01 otherwise.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(bigEndian ? (value >> (24 - 8 * i)) & 0xff : (value >> (8 * i)) & 0xff);
}

std::int32_t cpuSubtypeAll(std::int32_t cpuType) { return (cpuType & ~kCpuArchAbi64) == kCpuTypeX86 ? 3 : 0; }

QByteArray imageBytes(const ImageOptions& image) {
    const bool wide = (image.cpuType & kCpuArchAbi64) != 0;
    const bool big = isBigEndianCpu(image.cpuType);
    const std::size_t header = wide ? 32 : 28;
    const std::uint32_t commandsSize = kUuidCommandSize + (image.codeSignature ? kSignatureCommandSize : 0);
    // The blob header written below takes 12 bytes, so a smaller signatureSize is raised to that.
    const std::size_t signature = image.codeSignature ? std::max<std::uint32_t>(image.signatureSize, 12) : 0;
    // A signed 64-bit image needs 32 + 40 + 256 = 328 bytes with the default signature size. At
    // the default 4096 the signature starts at 3840; a size of 100 is raised to 328 and the
    // signature follows the commands at 72.
    const std::size_t size = std::max(image.size, header + commandsSize + signature);

    // Whatever is not stored below keeps the fill byte, among it the reserved last word of a
    // 64-bit header and, without noise, the UUID.
    QByteArray b(qsizetype(size), image.fill);
    // This range includes the signature, so it has to be filled before the blob header is stored,
    // or the noise would overwrite it.
    if (image.noise) image.noise(b.data() + header + commandsSize, size - header - commandsSize);
    put32(b, 0, wide ? 0xfeedfacf : 0xfeedface, big);
    put32(b, 4, std::uint32_t(image.cpuType), big);
    put32(b, 8, std::uint32_t(cpuSubtypeAll(image.cpuType)), big);
    put32(b, 12, image.fileType, big);
    put32(b, 16, image.codeSignature ? 2 : 1, big);
    put32(b, 20, commandsSize, big);
    put32(b, 24, kImageFlags, big);
    qsizetype at = qsizetype(header);
    put32(b, at, kLoadCommandUuid, big);
    put32(b, at + 4, kUuidCommandSize, big);
    if (image.noise) image.noise(b.data() + at + 8, 16);
    at += kUuidCommandSize;
    if (image.codeSignature) {
        // The signature ends the image. The offset counts from the image's start and so stays
        // right when the image becomes a slice.
        const std::uint32_t blob = std::uint32_t(size - signature);
        put32(b, at, kLoadCommandCodeSignature, big);
        put32(b, at + 4, kSignatureCommandSize, big);
        put32(b, at + 8, blob, big);
        put32(b, at + 12, std::uint32_t(signature), big);
        // The embedded signature is big-endian whatever the image's order.
        put32(b, blob, kEmbeddedSignatureMagic, true);
        // The length covers the whole signature, while the entry count after it is 0.
        put32(b, blob + 4, std::uint32_t(signature), true);
        put32(b, blob + 8, 0, true);
    }
    return b;
}

QByteArray universalBytes(const QList<SliceBytes>& slices, bool wide) {
    constexpr qsizetype kAlign = qsizetype(1) << kUniversalAlignment;
    // Rounds up to the next boundary: 48 becomes 4096, and 4096 stays as it is.
    auto aligned = [](qsizetype n) { return (n + kAlign - 1) / kAlign * kAlign; };
    const qsizetype entrySize = qsizetype(wide ? kUniversalEntrySize64 : kUniversalEntrySize);
    // The whole table is reserved and padded first, so the first slice starts on a boundary and
    // the entries can be filled in as the offsets become known.
    QByteArray out(aligned(qsizetype(kUniversalHeaderSize) + slices.size() * entrySize), '\0');
    put32(out, 0, wide ? kUniversalMagic64 : kUniversalMagic, true);
    put32(out, 4, std::uint32_t(slices.size()), true);
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const SliceBytes& slice = slices.at(i);
        // Padding goes before a slice, not after it, so the last one ends the file. A first slice
        // of 5000 bytes ends at 9096 and the second starts at 12288.
        if (i > 0) out.resize(aligned(out.size()), '\0');
        const std::uint64_t offset = std::uint64_t(out.size());
        const std::uint64_t size = std::uint64_t(slice.bytes.size());
        const qsizetype e = qsizetype(kUniversalHeaderSize) + i * entrySize;
        put32(out, e, std::uint32_t(slice.cpuType), true);
        put32(out, e + 4, std::uint32_t(cpuSubtypeAll(slice.cpuType)), true);
        if (wide) {
            // The high word goes first, which makes the two stores one big-endian 64-bit value.
            // The entry's last four bytes, from e + 24 + 4, stay zero.
            put32(out, e + 8, std::uint32_t(offset >> 32), true);
            put32(out, e + 12, std::uint32_t(offset), true);
            put32(out, e + 16, std::uint32_t(size >> 32), true);
            put32(out, e + 20, std::uint32_t(size), true);
            put32(out, e + 24, kUniversalAlignment, true);
        } else {
            put32(out, e + 8, std::uint32_t(offset), true);
            put32(out, e + 12, std::uint32_t(size), true);
            put32(out, e + 16, kUniversalAlignment, true);
        }
        out += slice.bytes;
    }
    return out;
}

QByteArray universalBytes(const QList<ImageOptions>& images, bool wide) {
    QList<SliceBytes> slices;
    slices.reserve(images.size());
    // The table entry and the image header take the CPU type from the same option, so they agree.
    for (const ImageOptions& image : images) slices.append({image.cpuType, imageBytes(image)});
    return universalBytes(slices, wide);
}

}  // namespace vb::macho
