// The Mach-O reader through its two users: the thinning estimate
// (testFileArch) and the code-signature check, on the input written as a file.
// One temporary folder per process holds the file, rewritten for each input.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "QxCleaner/QxCodeSignature.h"
#include "outside/QxCoreFunction/QxFileArch.h"
#include "platform/system/unique_fd.h"

namespace {

// Slices and load-command tables lie in the first few kilobytes of real files;
// larger inputs only slow the search down.
constexpr std::size_t kMaxInput = 1 << 20;

struct Scratch {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("executable"));
    QByteArray native = QFile::encodeName(path);
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

bool writeAll(const char* path, const std::uint8_t* data, std::size_t size) {
    const vb::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd.get(), data + done, size - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    Scratch& s = scratch();
    if (!s.dir.isValid() || !writeAll(s.native.constData(), data, size)) return 0;
    const std::uint64_t freed = testFileArch(s.native.constData());
    if (freed > size) __builtin_trap();  // thinning never frees more than the file
    qxMachOHasCodeSignature(s.path);
    return 0;
}
