// Disk images as the hdiutil stand-in reads them (ISO 9660, plain or in the
// sealed envelope). The input is written as an image in a scratch system root
// and queried, attached (with a password and a licence answer on standard
// input) and ejected; whatever it holds, nothing may land in the root outside
// "/Volumes", and eject leaves "/Volumes" empty again.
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
#include "platform/values/plist.h"

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto scratchDir = vb::fuzz::unpackScratch(size);
    if (!scratchDir) return 0;
    const QTemporaryDir& scratch = *scratchDir;
    vb::root::ScopedRoot root(scratch.path(), "fuzz");
    QFile image(scratch.path() + "/image.dmg");
    if (!image.open(QIODevice::WriteOnly)) return 0;
    image.write(reinterpret_cast<const char*>(data), qint64(size));
    image.close();
    const QByteArray input("pw\0Y\n\0", 6);
    (void)vb::task::run(QStringList{"/usr/bin/hdiutil", "isencrypted", "/image.dmg", "-plist"});
    (void)vb::task::run(
        vb::task::Request{"/usr/bin/hdiutil", {"imageinfo", "/image.dmg", "-plist", "-stdinpass"}, input, {}, {}});
    const auto attached =
        vb::task::run(vb::task::Request{"/usr/bin/hdiutil",
                                        {"attach", "/image.dmg", "-plist", "-puppetstrings", "-nobrowse", "-stdinpass"},
                                        input,
                                        {},
                                        {}});
    const QStringList top = entries(scratch.path());
    for (const QString& name : top)
        if (name != "image.dmg" && name != "Volumes") {
            fprintf(stderr, "written outside /Volumes: %s\n", qPrintable(name));
            abort();
        }
    if (attached.ok() && attached->exitCode == 0) {
        const QByteArray out = attached->output;
        const auto plist = vb::readPlist(out.mid(out.indexOf("<?xml")));
        const QString mount =
            plist.value.toMap().value("system-entities").toList().value(0).toMap().value("mount-point").toString();
        const auto ejected = vb::task::run(QStringList{"/usr/bin/hdiutil", "eject", mount});
        if (!ejected.ok() || ejected->exitCode != 0 || !entries(scratch.path() + "/Volumes").isEmpty()) {
            fprintf(stderr, "eject of %s left the volume\n", qPrintable(mount));
            abort();
        }
    } else if (!entries(scratch.path() + "/Volumes").isEmpty()) {
        fprintf(stderr, "a refused image left a volume\n");
        abort();
    }
    return 0;
}
