// Archives as the unpacking stand-ins read them (zip, tar and its compressed
// forms, xar, cpio, ISO 9660). The input is unpacked into a folder inside a
// scratch folder; whatever it holds, nothing may land beside that folder, and
// every link left in it must lead inside it (or nowhere, without "..").
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "../unpack_scratch.h"
#include "platform/task/extract.h"

namespace {

[[noreturn]] void fault(const char* what, const QString& path) {
    fprintf(stderr, "%s: %s\n", what, qPrintable(path));
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto scratchDir = vb::fuzz::unpackScratch(size);
    if (!scratchDir) return 0;
    const QTemporaryDir& scratch = *scratchDir;
    const QString dest = scratch.path() + "/dest";
    const QString error =
        vb::task::extractArchiveData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), dest);
    const QStringList beside =
        QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!error.isEmpty() && !beside.isEmpty()) fault("a refused archive left", beside.join(' '));
    if (beside.size() > 1 || (beside.size() == 1 && beside.first() != "dest"))
        fault("written beside", beside.join(' '));
    if (error.isEmpty()) {
        const QString real = QFileInfo(dest).canonicalFilePath();
        QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (!info.isSymLink()) continue;
            const QString target = info.canonicalFilePath();
            if (target.isEmpty()) {
                QByteArray text(4096, '\0');
                const ssize_t n = readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
                if (n < 0 || text.left(n).contains("..")) fault("a dangling link climbs", path);
                continue;
            }
            if (target != real && !target.startsWith(real + '/')) fault("a link leads out", path);
        }
    }
    return 0;
}
