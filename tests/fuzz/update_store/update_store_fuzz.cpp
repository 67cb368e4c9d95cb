// The software centre's settings file as the update manager reads it: whatever
// the file holds, an offer restored as a stopped download names an existing
// file inside the download folder with a progress between 0 and 1, each
// identifier is listed once, and cleaning an entry (an install, a removal)
// never deletes a file outside the download folder; never a crash.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"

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
// Each input is stored as a settings file under a scratch root, a store, a download manager and an
// update manager are built over it, and a fixed set of offers is merged in. The resulting list is
// checked first, then every entry is cleaned through notifications and the files outside the
// download folder are looked for. LLVMFuzzerInitialize has to run first, because it maps the root,
// sets settingsFile and writes the outside files. Those are written once per process, so a
// deletion by one input is not covered up by the next.
std::unique_ptr<QTemporaryDir> root;
QString settingsFile;
// Kept as unmapped paths, because the scratch root does not exist yet when these constants are
// initialised; each use maps them with hostPath.
const QStringList kOutside = {QStringLiteral("/Users/fuzz/Documents/Other.zip.part"),
                              QStringLiteral("/Users/fuzz/Library/Preferences/keep.plist")};

// An inventory without scans: the merge is driven directly.
struct NoInventory : QxLocalManager {
    NoInventory() : QxLocalManager(NoScans{}) {}
};

// A short or failed write aborts, so that a broken setup is not taken for a passing input.
void write(const QString& hostPath, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(hostPath).path());
    QFile file(hostPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
}

// The latest version, 2.0, lies above the installed 1.0, and the link ends in the identifier, such
// as "com.example.mail.zip".
QxInstallSoftRef offer(const QString& identifier) {
    auto soft = std::make_shared<QxInstallSoft>();
    soft->setBundleID(identifier);
    soft->setVersion(QStringLiteral("1.0"));
    soft->setLatestVersion(QStringLiteral("2.0"));
    soft->setDownLink(QStringLiteral("https://dl.example.com/") + identifier + QStringLiteral(".zip"));
    return soft;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vb::setLogLevel(vb::LogLevel::Error);
    // Set before the application object is built, since Qt picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    root = std::make_unique<QTemporaryDir>();
    qputenv("VELBRIN_ROOT", QFile::encodeName(root->path()));
    qputenv("VELBRIN_USER", "fuzz");
    // Has to follow the two variables and come before the first hostPath call, or the paths below
    // would not map into the scratch folder.
    vb::root::reload();
    for (const QString& path : kOutside) write(vb::root::hostPath(path), "outside");
    QFile::link(vb::root::hostPath(kOutside[0]), vb::root::hostPath(QStringLiteral("/Users/fuzz/Downloads/Link.part")));
    settingsFile = vb::root::hostPath(QStringLiteral("/Users/fuzz/Library/Preferences/fuzz.plist"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    // The partial files the seeds name, made again for every input.
    write(vb::root::hostPath(QStringLiteral("/Users/fuzz/Downloads/Mail.zip.part")), "part");
    write(vb::root::hostPath(QStringLiteral("/Users/fuzz/Downloads/Clock.zip.part")), "part");
    // The raw input becomes the whole settings file, and it is in place before the store is built
    // on that path.
    write(settingsFile, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    QxConfigManager store(settingsFile);
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"), {});
    QxDownFileManger files(&store, &defaults, QxWebDataCache(root->filePath(QStringLiteral("icons"))));
    NoInventory inventory;
    // The query handler does nothing, so offers arrive only through the refreshUpdateArray call
    // below. The manager holds pointers to the three objects above it and, being declared last, is
    // destroyed first.
    QxUpdateManager updates(&inventory, &store, &files, [](const QList<QxSoftRef>&, QxWebQuery::UpdateHandler) {});

    const QStringList identifiers = {QStringLiteral("com.example.mail"), QStringLiteral("com.example.clock"),
                                     QStringLiteral("com.example.notes")};
    QxInstallSoftList answer;
    // Each offer is given twice, six for three identifiers, to show that the merge lists an
    // identifier once.
    for (const QString& identifier : identifiers) answer << offer(identifier) << offer(identifier);
    updates.refreshUpdateArray(answer);

    QSet<QString> listed;
    for (const QxInstallSoftRef& soft : updates.softList()) {
        if (listed.contains(soft->bundleID())) std::abort();
        listed.insert(soft->bundleID());
        if (!soft->downStop()) continue;
        if (!files.liesInDownPath(soft->tempFilePath())) std::abort();
        if (!QFileInfo(vb::root::hostPath(soft->tempFilePath())).isFile()) std::abort();
        if (soft->downloadProgress() < 0 || soft->downloadProgress() > 1) std::abort();
    }
    if (listed.size() != identifiers.size()) std::abort();
    // Updates and ignored offers must split the list between them, with none missing from both or
    // counted twice.
    if (updates.updateArray().size() + updates.ignoredArray().size() != updates.softList().size()) std::abort();

    // Every stored entry cleaned: an installed update and removed applications.
    const QxInstallSoftRef installed = updates.softList().first();
    // The list cannot be empty here, as three identifiers were just counted. The flag is set
    // before the notification so that observers see a finished install.
    installed->setInstallFinish(true);
    installed->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
    // The keys are a list of their own, so entries may vanish during the loop. They can include
    // identifiers that came from the input and not from the offers.
    for (const QString& identifier : updates.storeInstallInfo().keys()) {
        QxSoft removed;
        removed.setBundleID(identifier);
        removed.postNotification(QString::fromLatin1(QxUninstallSoftFinishNotification));
    }
    for (const QString& path : kOutside)
        if (!QFileInfo::exists(vb::root::hostPath(path))) std::abort();
    // One install and the removals together must leave no stored entry, whatever the input had put
    // there.
    if (!updates.storeInstallInfo().isEmpty()) std::abort();
    store.savaConfigInfo();
    return 0;
}
