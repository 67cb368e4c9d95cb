#include "QxCleaner/QxCodeSignature.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>

#include "platform/bundles/bundle.h"
#include "platform/files/rootpath.h"

namespace {

constexpr std::uint32_t kLoadCommandCodeSignature = 0x1d;
constexpr std::uint32_t kMaxFatArchs = 64;             // universal files carry a handful
constexpr std::uint32_t kMaxCommandsSize = 16u << 20;  // load command tables are small

std::uint32_t load32(const uchar* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

std::uint64_t load64(const uchar* p) {  // universal headers are big-endian
    return std::uint64_t(load32(p, true)) << 32 | load32(p + 4, true);
}

// Reads exactly `length` bytes at `offset`, within the file's size.
bool readAt(QFile& file, std::uint64_t offset, void* into, std::uint64_t length) {
    const std::uint64_t size = std::uint64_t(file.size());
    if (offset > size || length > size - offset) return false;
    if (!file.seek(qint64(offset))) return false;
    return file.read(static_cast<char*>(into), qint64(length)) == qint64(length);
}

// The image of `length` bytes at `offset` is a Mach-O image with the command.
bool imageHasSignature(QFile& file, std::uint64_t offset, std::uint64_t length) {
    uchar header[32];
    if (length < 28 || !readAt(file, offset, header, 28)) return false;
    bool bigEndian = false, wide = false;
    switch (load32(header, false)) {
    case 0xfeedface: break;
    case 0xfeedfacf: wide = true; break;
    case 0xcefaedfe: bigEndian = true; break;
    case 0xcffaedfe: bigEndian = wide = true; break;
    default: return false;
    }
    const std::uint64_t headerSize = wide ? 32 : 28;
    const std::uint32_t ncmds = load32(header + 16, bigEndian);
    const std::uint32_t sizeofcmds = load32(header + 20, bigEndian);
    if (length < headerSize || sizeofcmds > length - headerSize || sizeofcmds > kMaxCommandsSize) return false;
    QByteArray commands(qsizetype(sizeofcmds), Qt::Uninitialized);
    if (!readAt(file, offset + headerSize, commands.data(), sizeofcmds)) return false;
    const auto* table = reinterpret_cast<const uchar*>(commands.constData());
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < ncmds; ++i) {
        if (sizeofcmds - at < 8) return false;
        const std::uint32_t cmd = load32(table + at, bigEndian);
        const std::uint32_t cmdsize = load32(table + at + 4, bigEndian);
        if (cmd == kLoadCommandCodeSignature) return true;
        if (cmdsize < 8 || cmdsize > sizeofcmds - at) return false;
        at += cmdsize;
    }
    return false;
}

}  // namespace

bool qxMachOHasCodeSignature(const QString& hostPath) {
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const std::uint64_t size = std::uint64_t(file.size());
    uchar head[8];
    if (!readAt(file, 0, head, 8)) return false;
    const std::uint32_t magic = load32(head, true);
    if (magic != 0xcafebabe && magic != 0xcafebabf) return imageHasSignature(file, 0, size);

    const bool wide = magic == 0xcafebabf;
    const std::uint32_t count = load32(head + 4, true);
    const std::uint64_t entrySize = wide ? 32 : 20;
    if (count == 0 || count > kMaxFatArchs) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        uchar entry[32];
        if (!readAt(file, 8 + i * entrySize, entry, entrySize)) return false;
        const std::uint64_t offset = wide ? load64(entry + 8) : load32(entry + 8, true);
        const std::uint64_t length = wide ? load64(entry + 16) : load32(entry + 12, true);
        if (offset > size || length > size - offset) continue;  // a slice outside the file counts for nothing
        if (imageHasSignature(file, offset, length)) return true;
    }
    return false;
}

bool qxBundleIsSigned(const QString& bundleMacPath) {
    const vb::Bundle bundle = vb::Bundle::fromMacPath(bundleMacPath);
    if (!bundle.isValid()) return false;
    const QFileInfo resources(vb::root::hostPath(bundleMacPath + QStringLiteral("/Contents/_CodeSignature/CodeResources")));
    if (!resources.isFile()) return false;
    const QString executable = bundle.executablePath();
    return !executable.isEmpty() && qxMachOHasCodeSignature(vb::root::hostPath(executable));
}
