// Flat packages as the installer stand-in reads them (a xar archive with
// "PackageInfo" and a gzip'd cpio "Payload"). The input is written as a
// package in a scratch system root and installed; whatever it holds, nothing
// may land outside "/Applications", "/Library" and the user's home.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../unpack_scratch.h"
#include "platform/files/rootpath.h"
#include "platform/task/extract.h"
#include "platform/task/task.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto scratchDir = vb::fuzz::unpackScratch(size);
    if (!scratchDir) return 0;
    const QTemporaryDir& scratch = *scratchDir;
    vb::root::ScopedRoot root(scratch.path(), "fuzz");
    QFile package(scratch.path() + "/p.pkg");
    if (!package.open(QIODevice::WriteOnly)) return 0;
    package.write(reinterpret_cast<const char*>(data), qint64(size));
    package.close();
    (void)vb::task::run(QStringList{"/usr/sbin/installer", "-pkg", "/p.pkg", "-target", "LocalSystem"});
    for (const QString& name :
         QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name != "p.pkg" && name != "Applications" && name != "Library" && name != "Users") {
            fprintf(stderr, "written outside the allowed folders: %s\n", qPrintable(name));
            abort();
        }
    for (const QString& name :
         QDir(scratch.path() + "/Users").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != "fuzz") {
            fprintf(stderr, "written in another home: %s\n", qPrintable(name));
            abort();
        }
    return 0;
}
