#pragma once
// Mach-O files: the thin image of one architecture and the universal ("fat")
// file that holds one image per architecture.
//
// The reader answers what the suite asks of an executable: which kind of file
// it is, which slices a universal file has, whether a range holds an image and
// which load commands an image carries. It takes nothing from the file on
// trust: every count, offset and size it reads is checked against the file
// before it is used, so a truncated or hostile file is answered, never followed
// out of bounds. Limits that differ between callers (how many slices are
// plausible) are the caller's.
//
// The writer makes small well-formed files of either kind: a header, a UUID
// command, a code-signature command and its signature when asked, and filler.
//
//   vb::macho::File file(hostPath);
//   if (vb::macho::kindOf(file) == vb::macho::Kind::Universal)
//       if (auto universal = vb::macho::readUniversal(file, 32)) ...

#include "platform_files_export.h"

#include "platform/system/unique_fd.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vb::macho {

// CPU types of the headers.
inline constexpr std::int32_t kCpuArchAbi64 = 0x01000000;
inline constexpr std::int32_t kCpuTypeX86 = 7;
inline constexpr std::int32_t kCpuTypeX86_64 = kCpuTypeX86 | kCpuArchAbi64;
inline constexpr std::int32_t kCpuTypeArm64 = 12 | kCpuArchAbi64;
inline constexpr std::int32_t kCpuTypePowerPC = 18;

// File types of an image.
inline constexpr std::uint32_t kFileExecute = 2;
inline constexpr std::uint32_t kFileDylib = 6;
inline constexpr std::uint32_t kFileBundle = 8;

// Load commands.
inline constexpr std::uint32_t kLoadCommandUuid = 0x1b;
inline constexpr std::uint32_t kLoadCommandCodeSignature = 0x1d;

// Universal headers are big-endian; 0xcafebabf has 64-bit offsets and sizes.
inline constexpr std::uint32_t kUniversalMagic = 0xcafebabe;
inline constexpr std::uint32_t kUniversalMagic64 = 0xcafebabf;

// A regular host file, open for reading.
class PLATFORM_FILES_EXPORT File {
public:
    // Opens the file at a host path; anything but a regular file stays closed.
    explicit File(const QString& hostPath);
    // The same for a file-system path given as bytes (null or "" opens nothing).
    explicit File(const char* nativePath);
    // The file open on `fd` (one the caller opened, as vb::removal::openFile
    // does); anything but a regular file stays closed.
    explicit File(UniqueFd fd);

    bool isOpen() const { return fd_.valid(); }
    // The size when opened; 0 when not open.
    std::uint64_t size() const { return size_; }
    // True when [offset, offset + length) lies inside the file.
    bool holds(std::uint64_t offset, std::uint64_t length) const;
    // Reads exactly `length` bytes at `offset`; false when they do not lie
    // inside the file or cannot be read.
    bool read(std::uint64_t offset, void* into, std::uint64_t length) const;

private:
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

// What a file is, by its first four bytes.
enum class Kind {
    Neither,    // too short, or another magic
    Image,      // a thin image: either byte order, 32- or 64-bit
    Universal,  // a universal header (0xcafebabe or 0xcafebabf); Java class files share the first
};
PLATFORM_FILES_EXPORT Kind kindOf(const File& file);

// One entry of a universal header's slice table.
struct PLATFORM_FILES_EXPORT Slice {
    std::int32_t cpuType = 0;
    std::int32_t cpuSubtype = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool insideFile = false;  // offset and size lie inside the file
};

struct PLATFORM_FILES_EXPORT Universal {
    bool wide = false;            // 64-bit offsets and sizes
    std::uint32_t count = 0;      // the slices the header announces
    std::uint64_t headerEnd = 0;  // where the slice table ends: 8 + count entries
    // The entries that lie inside the file, in table order: all `count` of them
    // unless the file ends inside the table.
    QList<Slice> slices = {};

    bool complete() const { return std::uint64_t(slices.size()) == count; }
};

// The universal header of the file; nullopt when the file has none (no
// universal magic, or shorter than the 8-byte header) or when it announces more
// than `maxSlices` slices, in which case no entry is read.
PLATFORM_FILES_EXPORT std::optional<Universal> readUniversal(const File& file, std::uint32_t maxSlices);

// True when an image magic (either byte order, 32- or 64-bit) lies at `offset`,
// its four bytes inside both [offset, offset + length) and the file.
PLATFORM_FILES_EXPORT bool hasImageMagic(const File& file, std::uint64_t offset, std::uint64_t length);

// The header of the image in [offset, offset + length).
struct PLATFORM_FILES_EXPORT ImageHeader {
    bool bigEndian = false;
    bool wide = false;  // 64-bit: a 32-byte header, else 28
    std::int32_t cpuType = 0;
    std::uint32_t fileType = 0;
    std::uint32_t commandCount = 0;
    std::uint32_t commandsSize = 0;

    std::uint64_t size() const { return wide ? 32 : 28; }
};
// nullopt when the range holds no image magic or is shorter than the header.
PLATFORM_FILES_EXPORT std::optional<ImageHeader> readImageHeader(const File& file, std::uint64_t offset,
                                                                 std::uint64_t length);

struct PLATFORM_FILES_EXPORT LoadCommand {
    std::uint32_t command = 0;
    std::uint32_t size = 0;    // at least 8, and inside the table
    std::uint64_t offset = 0;  // from the start of the image
};

enum class Walk {
    NotAnImage,  // no image header in the range
    Malformed,   // the table or a command does not fit; the walk ended there
    Stopped,     // the visitor asked to stop
    Done,        // every announced command was visited
};

// The most a load-command table may take: tables are small, and a larger one
// would only be read into memory.
inline constexpr std::uint32_t kMaxCommandsSize = 16u << 20;

// Visits the load commands of the image in [offset, offset + length), in
// order, until `visit` answers false. The command table must lie inside the
// range and take at most kMaxCommandsSize; each announced command is visited
// once it lies whole inside the table: a size under 8 or past the end of the
// table ends the walk before that command is visited.
PLATFORM_FILES_EXPORT Walk walkLoadCommands(const File& file, std::uint64_t offset, std::uint64_t length,
                                            const std::function<bool(const LoadCommand&)>& visit);

// --- writing -------------------------------------------------------------------

// One thin image as imageBytes() writes it. The header's width follows the
// CPU type's 64-bit flag and its byte order the CPU (PowerPC is big-endian).
struct PLATFORM_FILES_EXPORT ImageOptions {
    std::int32_t cpuType = kCpuTypeX86_64;
    // A code-signature command naming `signatureSize` bytes at the image's end,
    // which start with an (empty) embedded-signature blob header.
    bool codeSignature = false;
    // The whole image; raised to what the header, commands and signature need.
    std::size_t size = 4096;
    std::uint32_t fileType = kFileExecute;
    std::uint32_t signatureSize = 256;
    // Every byte that the writer does not set.
    char fill = 0;
    // When set, the source of the free bytes: called first for the bytes after
    // the load commands, then for the 16 bytes of the UUID.
    std::function<void(char* into, std::size_t length)> noise = {};
};
PLATFORM_FILES_EXPORT QByteArray imageBytes(const ImageOptions& image);

// The subtype that stands for every model of a CPU type (3 on x86, else 0).
PLATFORM_FILES_EXPORT std::int32_t cpuSubtypeAll(std::int32_t cpuType);

// One slice of a universal file: an image, or any bytes standing in for one.
struct PLATFORM_FILES_EXPORT SliceBytes {
    std::int32_t cpuType = kCpuTypeX86_64;
    QByteArray bytes = {};
};

// A universal file of the slices: the header, then each slice at the next
// 4096-byte boundary, the last one ending the file. `wide` writes the 64-bit
// form of the header.
PLATFORM_FILES_EXPORT QByteArray universalBytes(const QList<SliceBytes>& slices, bool wide = false);
// The same with an image written for each entry.
PLATFORM_FILES_EXPORT QByteArray universalBytes(const QList<ImageOptions>& images, bool wide = false);

// Stores `value` at `at` in the given byte order.
PLATFORM_FILES_EXPORT void put32(QByteArray& bytes, qsizetype at, std::uint32_t value, bool bigEndian);

}  // namespace vb::macho
