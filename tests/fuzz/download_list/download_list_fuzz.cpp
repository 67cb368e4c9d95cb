// The software centre's settings file as the downloaded-files list reads it
// at start: whatever the file holds, only entries whose file exists inside
// the download folder (not through a link) are listed, each identifier once,
// and what is kept of the stored entries is exactly what is listed; never a
// crash.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"

#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> root;
QString settingsFile;

void write(const QString& hostPath, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(hostPath).path());
    QFile file(hostPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vb::setLogLevel(vb::LogLevel::Error);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    root = std::make_unique<QTemporaryDir>();
    qputenv("VELBRIN_ROOT", QFile::encodeName(root->path()));
    qputenv("VELBRIN_USER", "fuzz");
    vb::root::reload();
    // The files the seeds name: two downloads, one file beside the folder and a link to it.
    write(vb::root::hostPath(QStringLiteral("/Users/fuzz/Downloads/Mail.zip")), "zip");
    write(vb::root::hostPath(QStringLiteral("/Users/fuzz/Downloads/Clock.dmg")), "dmg");
    write(vb::root::hostPath(QStringLiteral("/Users/fuzz/Documents/Other.zip")), "other");
    QFile::link(vb::root::hostPath(QStringLiteral("/Users/fuzz/Documents/Other.zip")),
                vb::root::hostPath(QStringLiteral("/Users/fuzz/Downloads/Link.zip")));
    settingsFile = vb::root::hostPath(QStringLiteral("/Users/fuzz/Library/Preferences/fuzz.plist"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    write(settingsFile, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    QxConfigManager store(settingsFile);
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"), {});
    QxDownFileManger list(&store, &defaults, QxWebDataCache(root->filePath(QStringLiteral("icons"))));

    QSet<QString> listed;
    for (const QxInstallSoftRef& soft : list.downItemArray()) {
        if (!list.liesInDownPath(soft->downFilePath())) std::abort();
        if (!QFileInfo::exists(vb::root::hostPath(soft->downFilePath()))) std::abort();
        if (soft->bundleID().isEmpty() || soft->appName().isEmpty() || soft->version().isEmpty()) std::abort();
        if (soft->downState() != QxInstallSoft::DownState::Idle) std::abort();
        listed.insert(soft->bundleID());
    }
    const QStringList kept = list.storeInfo().keys();
    if (QSet<QString>(kept.begin(), kept.end()) != listed || listed.size() != list.downItemArray().size()) std::abort();
    return 0;
}
