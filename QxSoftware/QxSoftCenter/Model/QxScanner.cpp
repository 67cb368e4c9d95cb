/*
 * Walks the folders of one software kind on a background worker and reports the bundles found to
 * the main thread. scanWithHandler claims the scanner through isStop_ and runs enumAppWithPath
 * over each of scanPaths(); the subclasses supply the folders and, where needed, a stricter
 * fileVaild. An accepted record passes through addResults, which notes its identifier, puts it at
 * the front of results_ and queues a hand-off unless one waits already. results_ and identifiers_
 * have a lock each, and the two are not held together. A shared_ptr must own the scanner, since
 * the queued work keeps it alive that way.
 */
#include "QxSoftware/QxSoftCenter/Model/QxScanner.h"

#include "platform/bundles/bundle.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/content_types.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"

#include <QFile>
#include <QFileInfo>

#include <deque>
#include <exception>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Entry {
    QString name;  // relative to the scanned folder
    unsigned char type = DT_UNKNOWN;
};

// The entries of a host folder, each prefixed with `prefix`.
void appendEntries(const QString& hostFolder, const QString& prefix, std::deque<Entry>& work) {
    DIR* dir = ::opendir(vb::encodeHostName(hostFolder).constData());
    // A folder that is missing or cannot be read adds nothing, and the walk goes on.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        // Some file systems leave the type unknown. The link itself is examined, not its target,
        // so a linked folder is not taken for a real one; if that fails the type stays unknown and
        // the walk skips the entry.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        work.push_back({prefix + vb::decodeHostName(QByteArray(name)), type});
    }
    ::closedir(dir);
}

bool extensionContains(const QString& macPath, std::initializer_list<const char*> parts) {
    const QString extension = QFileInfo(macPath).suffix();
    for (const char* part : parts)
        if (extension.contains(QLatin1String(part), Qt::CaseInsensitive)) return true;
    return false;
}

bool isPackageName(const QString& name) {
    const QByteArray bytes = vb::encodeHostName(name);
    return vb::uti::isBundleOrPackage(
        vb::uti::typeOf(std::string_view(bytes.constData(), std::size_t(bytes.size())), true));
}

// The system's folder comes first, so when both hold the same identifier its copy is the one kept.
QStringList systemThenUser(const QString& folder) {
    return {vb::macpaths::library() + folder, vb::macpaths::userLibrary() + folder};
}

}  // namespace

QxScanner::QxScanner() = default;
QxScanner::~QxScanner() = default;

bool QxScanner::fileVaild(const QString& macPath) const {
    struct stat st {};
    return ::stat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0;
}

QList<QxUninstallSoftRef> QxScanner::results() const {
    std::lock_guard lock(lock_);
    return results_;
}

// Identifiers set here make the next walk pass those bundles over. Not to be called during a walk:
// addResults could swap in a list built from the older results.
void QxScanner::setResults(const QList<QxUninstallSoftRef>& results) {
    {
        std::lock_guard lock(identifiersLock_);
        identifiers_.clear();
        for (const auto& soft : results) identifiers_.insert(soft->bundleID());
    }
    std::lock_guard lock(lock_);
    results_ = results;
}

bool QxScanner::knows(const QString& identifier) const {
    std::lock_guard lock(identifiersLock_);
    return identifiers_.contains(identifier);
}

void QxScanner::stopScan() { isStop_ = true; }

void QxScanner::scanWithHandler(Handler handler) {
    bool idle = true;
    // The exchange lets one caller turn idle into running. A call during a walk gets its results
    // on the calling thread, before this returns.
    if (!isStop_.compare_exchange_strong(idle, false)) {
        handler(results(), true);
        return;
    }
    auto self = shared_from_this();
    vb::dispatch::asyncGlobal(
        [self, handler = std::move(handler)] {
            // Each find goes into the results; a hand-off to the main thread is
            // queued unless one is queued already, and takes the results as they
            // are when it runs.
            const Handler onFind = [self, handler](const QList<QxUninstallSoftRef>& found, bool) {
                self->addResults(found, handler);
            };
            // Every folder ends with an empty find marked finished; addResults drops it, so the
            // end is reported once, below.
            for (const QString& folder : self->scanPaths()) self->enumAppWithPath(folder, onFind);
            // Set before the last hand-off, so a handler that starts another walk from there finds
            // the scanner idle.
            self->isStop_ = true;
            vb::dispatch::asyncMain([self, handler] { handler(self->results(), true); });
        },
        vb::dispatch::Priority::Low);
}

void QxScanner::addResults(const QList<QxUninstallSoftRef>& found, const Handler& handler) {
    if (found.isEmpty()) return;
    {
        std::lock_guard lock(identifiersLock_);
        for (const auto& soft : found) identifiers_.insert(soft->bundleID());
    }
    // This worker is the results' only writer while it scans: the new list is
    // made outside the lock and swapped in.
    QList<QxUninstallSoftRef> merged = found + results();
    {
        std::lock_guard lock(lock_);
        // C found after [B, A] gives [C, B, A], the order in which QxLocalManager::nameSorted
        // recognises added finds. The old list lands in merged and is released after the lock.
        std::swap(results_, merged);
    }
    if (handOffQueued_.exchange(true)) return;
    auto self = shared_from_this();
    vb::dispatch::asyncMain([self, handler] {
        // Cleared before the results are read: a find that comes after the read then queues its
        // own hand-off. The other way round it could go unreported until a later find or the end
        // of the walk.
        self->handOffQueued_ = false;
        handler(self->results(), false);
    });
}

void QxScanner::enumAppWithPath(const QString& macPath, const Handler& handler) {
    const QString hostBase = vb::root::hostPath(macPath);
    std::deque<Entry> work;
    appendEntries(hostBase, {}, work);
    while (!work.empty() && !isStop_) {
        const Entry entry = std::move(work.front());
        work.pop_front();
        const QString& name = entry.name;
        if (name.size() > 512) continue;
        if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1String("__MACOSX"))) continue;
        if (entry.type != DT_DIR) continue;  // links, files and anything gone
        const QString entryMac = macPath + QLatin1Char('/') + name;
        if (isPackageName(name.section(QLatin1Char('/'), -1))) {
            // A package of another kind is dropped here and not opened, so nothing inside it is
            // searched.
            if (!fileVaild(entryMac)) continue;
            const vb::Bundle bundle = vb::Bundle::fromMacPath(entryMac);
            if (!bundle.isValid()) continue;
            QxUninstallSoftRef soft;
            try {
                soft = QxUninstallSoft::softWithBundle(bundle);
            } catch (const std::exception&) {
                continue;
            }
            if (!soft) continue;
            const QString& identifier = soft->bundleID();
            if (knows(identifier) || identifier.contains(QLatin1String("com.apple")) ||
                identifier.contains(QLatin1String("com.velbrin")))
                continue;
            // Given one at a time, so the identifier is known before the next entry is tested.
            handler({soft}, false);
        } else if (name.count(QLatin1Char('/')) < 2) {
            // The slashes in name give the depth: "A" has 0 and "A/B" has 1, so both are opened,
            // while "A/B/C" has 2 and is not. A bundle "A/B/X.app" is still found.
            appendEntries(hostBase + QLatin1Char('/') + name, name + QLatin1Char('/'), work);
        }
    }
    handler({}, true);
}

QStringList QxApplicationScanner::scanPaths() const { return {vb::macpaths::applications()}; }
bool QxApplicationScanner::fileVaild(const QString& macPath) const {
    return QxScanner::fileVaild(macPath) && extensionContains(macPath, {"app"});
}

QStringList QxPluginScanner::scanPaths() const { return systemThenUser(QStringLiteral("/Internet Plug-Ins")); }
bool QxPluginScanner::fileVaild(const QString& macPath) const {
    return QxScanner::fileVaild(macPath) && extensionContains(macPath, {"plugin", "bundle", "webplugin"});
}

QStringList QxWidgetScanner::scanPaths() const { return systemThenUser(QStringLiteral("/Widgets")); }
bool QxWidgetScanner::fileVaild(const QString& macPath) const {
    return QxScanner::fileVaild(macPath) && extensionContains(macPath, {"wdgt"});
}

QStringList QxScreensaverScanner::scanPaths() const { return systemThenUser(QStringLiteral("/Screen Savers")); }

QStringList QxPreferencePaneScanner::scanPaths() const { return systemThenUser(QStringLiteral("/PreferencePanes")); }
bool QxPreferencePaneScanner::fileVaild(const QString& macPath) const {
    return QxScanner::fileVaild(macPath) && extensionContains(macPath, {"prefPane"});
}

// Each call gives a new scanner. QxLocalManager::startScan uses the result without a null test, so
// it has to be given one of the listed kinds.
std::shared_ptr<QxScanner> qxScannerForKind(int kind) {
    switch (kind) {
    case QxSoftKindApplication: return std::make_shared<QxApplicationScanner>();
    case QxSoftKindPlugin: return std::make_shared<QxPluginScanner>();
    case QxSoftKindWidget: return std::make_shared<QxWidgetScanner>();
    case QxSoftKindScreenSaver: return std::make_shared<QxScreensaverScanner>();
    case QxSoftKindPreferencePane: return std::make_shared<QxPreferencePaneScanner>();
    default: return nullptr;
    }
}
