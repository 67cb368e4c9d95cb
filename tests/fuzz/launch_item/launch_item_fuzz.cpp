// Launch items, environment files and application Info.plists as the family
// checks read them. The input is written, once per run, as a launch agent of a
// known family, a launch daemon, the user's environment file and a browser's
// Info.plist in a scratch system root that also holds folders, links and
// links out of the root; both checks then scan it (they never remove here).
// Whatever the input names, a path the checks would remove must lie, as it
// really is on the disk, inside the root's allowed folder and be no link.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QxSecurity/QxTorjan/AgentTrojan/QxAgentTrojan.h"
#include "QxSecurity/QxTorjan/AntiTrojan/QxLaunchItem.h"
#include "QxSecurity/QxTorjan/FlashBack/QxFlashBack.h"
#include "platform/files/canonical_path.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

const char* const kInputs[] = {
    "Users/fuzz/Library/LaunchAgents/com.apple.legion.plist",
    "Library/LaunchDaemons/fuzz.plist",
    "Users/fuzz/.MacOSX/environment.plist",
    "Applications/Safari.app/Contents/Info.plist",
};

struct Scratch {
    QTemporaryDir dir;
    QTemporaryDir outside;

    Scratch() {
        const QDir top(dir.path());
        for (const char* folder :
             {"Users/fuzz/Library/LaunchAgents", "Users/fuzz/Library/mdsa1331", "Users/fuzz/.MacOSX",
              "Library/LaunchDaemons", "Applications/Safari.app/Contents/MacOS", "etc", "Users/fuzz/Documents"})
            top.mkpath(QString::fromLatin1(folder));
        for (const char* file : {"Users/fuzz/Library/mdsa1331/miner", "Users/fuzz/.hidden", "etc/passwd",
                                 "Users/fuzz/Documents/notes", "Applications/Safari.app/Contents/MacOS/Safari"}) {
            QFile f(top.filePath(QString::fromLatin1(file)));
            if (f.open(QIODevice::WriteOnly)) f.write("x");
        }
        QFile::link(QStringLiteral("../Documents"), top.filePath(QStringLiteral("Users/fuzz/Library/mdsa1331dir")));
        QFile::link(outside.path(), top.filePath(QStringLiteral("Users/fuzz/Library/mdsa1331out")));
        QFile::link(QStringLiteral("Documents/notes"), top.filePath(QStringLiteral("Users/fuzz/.link")));
        qputenv("VELBRIN_ROOT", dir.path().toUtf8());
        qputenv("VELBRIN_USER", "fuzz");
        vb::root::reload();
    }
};

// True when the removable path really lies inside `folder` and is no link.
bool allowed(const QString& path, const QString& folder) {
    const auto real = vb::root::canonicalPath(path);
    return real && real->macPath == path && !real->isSymLink && vb::root::liesInside(path, folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    static Scratch scratch;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const vb::PlistResult parsed = vb::readPlist(bytes);
    (void)qxLaunchItemProgram(parsed.value);
    (void)qxInsertedLibraries(parsed.value, true);
    (void)qxInsertedLibraries(parsed.value, false);

    for (const char* input : kInputs) {
        QFile f(QDir(scratch.dir.path()).filePath(QString::fromLatin1(input)));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    }
    QxAgentTrojan agent;
    (void)agent.scan({});
    for (const QString& path : agent.binFiles())
        if (!agent.refusedFiles().contains(path) && !allowed(path, QStringLiteral("/Users/fuzz/Library")))
            __builtin_trap();
    QxFlashBack flashBack;
    (void)flashBack.scan({});
    for (const QString& path : flashBack.binFiles())
        if (!flashBack.refusedFiles().contains(path) && path != QLatin1String("/etc/launchd.conf") &&
            !allowed(path, QStringLiteral("/Users/fuzz")))
            __builtin_trap();
    return 0;
}
