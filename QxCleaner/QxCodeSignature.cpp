#include "QxCleaner/QxCodeSignature.h"

#include <QFileInfo>

#include <cstdint>

#include "platform/bundles/bundle.h"
#include "platform/files/macho.h"
#include "platform/files/rootpath.h"

namespace {

constexpr std::uint32_t kMaxSlices = 64;  // universal files carry a handful

// The image of `length` bytes at `offset` is a Mach-O image with the command.
bool imageHasSignature(const vb::macho::File& file, std::uint64_t offset, std::uint64_t length) {
    bool found = false;
    vb::macho::walkLoadCommands(file, offset, length, [&found](const vb::macho::LoadCommand& command) {
        found = command.command == vb::macho::kLoadCommandCodeSignature;
        return !found;
    });
    return found;
}

}  // namespace

bool qxMachOHasCodeSignature(const QString& hostPath) {
    const vb::macho::File file(hostPath);
    switch (vb::macho::kindOf(file)) {
    case vb::macho::Kind::Neither: return false;
    case vb::macho::Kind::Image: return imageHasSignature(file, 0, file.size());
    case vb::macho::Kind::Universal: break;
    }
    const std::optional<vb::macho::Universal> universal = vb::macho::readUniversal(file, kMaxSlices);
    if (!universal) return false;
    // Slices whose table entries lie past the end of the file are never reached.
    for (const vb::macho::Slice& slice : universal->slices) {
        if (!slice.insideFile) continue;  // a slice outside the file counts for nothing
        if (imageHasSignature(file, slice.offset, slice.size)) return true;
    }
    return false;
}

bool qxBundleIsSigned(const QString& bundleMacPath) {
    const vb::Bundle bundle = vb::Bundle::fromMacPath(bundleMacPath);
    if (!bundle.isValid()) return false;
    const QFileInfo resources(
        vb::root::hostPath(bundleMacPath + QStringLiteral("/Contents/_CodeSignature/CodeResources")));
    if (!resources.isFile()) return false;
    const QString executable = bundle.executablePath();
    return !executable.isEmpty() && qxMachOHasCodeSignature(vb::root::hostPath(executable));
}
