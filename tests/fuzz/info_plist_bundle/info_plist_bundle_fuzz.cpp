// A bundle whose Contents/Info.plist is the input, opened as vb::Bundle and
// asked what the suite asks of applications: identifier, names, versions,
// executable, icon and other resources, localisations. The bundle folder is
// made once per process in a temporary folder that also stands as the system
// root (so the user's languages are read from there, not from this machine);
// only Info.plist is rewritten for each input. Every path the bundle answers
// must lie inside it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bundles/bundle.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

struct Scratch {
    QTemporaryDir dir;
    QString bundle = dir.filePath(QStringLiteral("Fuzz.app"));
    QString info = bundle + QStringLiteral("/Contents/Info.plist");

    Scratch() {
        const QDir top(dir.path());
        for (const char* folder : {"Fuzz.app/Contents/MacOS", "Fuzz.app/Contents/Resources/en.lproj",
                                   "Fuzz.app/Contents/Resources/fr.lproj", "Fuzz.app/Contents/Resources/Images"})
            top.mkpath(QString::fromLatin1(folder));
        for (const char* file :
             {"Fuzz.app/Contents/MacOS/Fuzz", "Fuzz.app/Contents/Resources/Fuzz.icns",
              "Fuzz.app/Contents/Resources/Images/logo.png", "Fuzz.app/Contents/secret.txt", "outside.txt"}) {
            QFile f(top.filePath(QString::fromLatin1(file)));
            if (f.open(QIODevice::WriteOnly)) f.write("x");
        }
        QFile strings(top.filePath(QStringLiteral("Fuzz.app/Contents/Resources/fr.lproj/InfoPlist.strings")));
        if (strings.open(QIODevice::WriteOnly)) strings.write("\"CFBundleName\" = \"Flou\";\n");
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// A path the bundle answered lies inside it.
void checkInside(const QString& answer) {
    if (answer.isEmpty()) return;
    if (!QDir::cleanPath(answer).startsWith(scratch().bundle + u'/')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The temporary folder is the system root for the whole run.
    setenv("VELBRIN_ROOT", QFile::encodeName(scratch().dir.path()).constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    Scratch& s = scratch();
    {
        QFile info(s.info);
        if (!info.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        info.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const vb::Bundle bundle = vb::Bundle::fromHostPath(s.bundle);
    bundle.bundleIdentifier();
    bundle.shortVersion();
    bundle.version();
    bundle.name();
    bundle.localizedName();
    bundle.developmentLocalization();
    bundle.preferredLocalization();
    checkInside(bundle.executablePath());
    // The icon and any other resource named by the list.
    for (const char* key : {"CFBundleIconFile", "CFBundleExecutable", "CFBundleName", "NSMainNibFile"}) {
        const QString name = bundle.objectForInfoDictionaryKey(QString::fromLatin1(key)).toString();
        checkInside(bundle.pathForResource(name, QString()));
        checkInside(bundle.pathForResource(name, QStringLiteral("icns")));
        checkInside(bundle.pathForResource(QStringLiteral("logo"), QStringLiteral("png"), name));
        for (const QString& path : bundle.pathsForResourcesOfType(QString(), name)) checkInside(path);
    }
    for (const QString& path : bundle.lprojPaths()) checkInside(path);
    bundle.localizedString(QStringLiteral("CFBundleName"), {}, QStringLiteral("InfoPlist"));
    return 0;
}
