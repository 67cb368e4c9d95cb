#include "outside/QxCoreFunction/QxFileArch.h"

#include <QFile>

#include <limits>
#include <optional>

#include "platform/files/host_names.h"
#include "platform/files/macho.h"
#include "platform/files/pinned_removal.h"

namespace {

// More slices means another format: Java class files share the magic, and
// their version reads as a count of 45 and more.
constexpr std::uint32_t kMaxSlices = 32;

// The slice that thinning keeps, or nullopt when there is nothing to thin.
std::optional<vb::macho::Slice> keptSlice(const vb::macho::File& file) {
    using namespace vb::macho;
    if (!file.isOpen()) return std::nullopt;
    const std::optional<Universal> universal = readUniversal(file, kMaxSlices);
    if (!universal || universal->count < 2 || !universal->complete()) return std::nullopt;
    // Every slice must be non-empty and lie after the header and inside the file.
    for (const Slice& s : universal->slices)
        if (s.size == 0 || s.offset < universal->headerEnd || !s.insideFile) return std::nullopt;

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
    if (!keep || !hasImageMagic(file, keep->offset, keep->size)) return std::nullopt;
    return *keep;
}

}  // namespace

std::uint64_t testFileArch(const char* path) {
    const vb::macho::File file(path);
    const auto keep = keptSlice(file);
    return keep ? file.size() - keep->size : 0;
}

QxThinResult qxThinExecutable(const QString& hostPath, QString* error) {
    // Read and written back through the file's pinned folder
    // (platform/files/pinned_removal.h): a folder on the path swapped for a
    // link is never followed out of the root, and the file written is the one
    // read (its identity), keeping its owner, times and permissions.
    const QByteArray host = vb::encodeHostName(hostPath);
    QString openError;
    vb::removal::Identity found;
    vb::UniqueFd fd = vb::removal::openFile(host, &openError, &found);
    if (!fd) {
        if (!vb::removal::identityOf(host)) return QxThinResult::NothingToThin;  // gone
        *error = openError;
        return QxThinResult::Failed;
    }
    std::optional<vb::macho::Slice> keep;
    QByteArray bytes;
    {
        const vb::macho::File file(std::move(fd));
        keep = keptSlice(file);
        if (!keep) return QxThinResult::NothingToThin;
        if (keep->size > std::uint64_t(std::numeric_limits<qsizetype>::max())) {
            *error = QStringLiteral("slice too large");
            return QxThinResult::Failed;
        }
        bytes.resize(qsizetype(keep->size));
        if (!file.read(keep->offset, bytes.data(), keep->size)) {
            *error = QStringLiteral("cannot read the slice");
            return QxThinResult::Failed;
        }
    }
    const vb::removal::Outcome written = vb::removal::replaceFile(host, bytes, 0, found);
    if (!written.done()) {
        *error = written.error;
        return QxThinResult::Failed;
    }
    return QxThinResult::Thinned;
}
