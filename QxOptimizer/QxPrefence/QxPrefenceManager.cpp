/*
 * Reads and changes settings of the Dock, Finder, Safari and screen capture, and the login
 * window's preferences and background picture. Option changes become "defaults" command texts that
 * runCommand() splits and runs; then the program concerned is ended. The background is a plain
 * picture file before 10.7.4 and part of a packed artwork file from then on. Changing it unpacks
 * the artwork to a work folder, swaps two pictures, rebuilds, checks and installs the result.
 * curSysVersion_ decides the picture's source, the artwork's layout and the entry, and
 * artworkMutex() keeps artwork reads and changes apart.
 */
#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"

#include "QxOptimizer/SArtFile/SArtFile.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/version.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/workspace.h"

namespace {

constexpr const char* kLog = "optimizer";
// Both the tool's name put before each command and the first field runCommand() insists on, so no
// other tool is run through it.
const QString kDefaults = QStringLiteral("defaults");
const QString kAppKitBackground = QStringLiteral(
    "/System/Library/Frameworks/AppKit.framework/Versions/C/Resources/"
    "NSTexturedFullScreenBackgroundColor.png");
// How long a program may take to quit by itself before endProgramOfType() forces it.
constexpr auto kQuitGrace = std::chrono::seconds(2);

// One change of the artwork at a time, and no reading while one runs: both
// use the same work folder and files.
std::mutex& artworkMutex() {
    static std::mutex m;
    return m;
}

// Guards the function returned by screenProvider(), which is set and called through different
// methods.
std::mutex screenMutex;
std::function<QSize()>& screenProvider() {
    static std::function<QSize()> provider;
    return provider;
}

// "10.7.4" gives {10, 7, 4}. A part that is no number counts as 0, and an empty text gives {0}, so
// the list has at least one group.
QList<int> versionGroups(const QString& version) {
    QList<int> groups;
    for (const QString& part : version.trimmed().split(QLatin1Char('.'))) groups << part.toInt();
    return groups;
}

// Looks at the first two groups only, so "10.6" and "10.6.8" both match, while a bare "10" does
// not.
bool isSnowLeopard(const QString& version) {
    const QList<int> g = versionGroups(version);
    return g.size() >= 2 && g[0] == 10 && g[1] == 6;
}

// The artwork laid out for a version text; the running system's when it does not parse.
std::unique_ptr<SArtFile> readArtwork(const QString& hostPath, const QString& version) {
    vb::SystemVersion v;
    if (!vb::parseSystemVersion(version, &v)) return SArtFile::fromFile(hostPath);
    return SArtFile::fromFile(hostPath, std::uint64_t(v.majorVersion), std::uint64_t(v.minorVersion),
                              std::uint64_t(v.bugFixVersion));
}

// The artwork file is a few megabytes; nothing larger is copied onto it.
constexpr qint64 kMaxArtworkBytes = qint64(256) << 20;

// The artwork at `hostPath` holds `entries` entries and, at `entry`, the two
// pictures at the given sizes.
bool artworkHolds(const QString& hostPath, const QString& version, qsizetype entries, int entry, QSize first,
                  QSize second) {
    // Reads the file afresh from disk, so the answer is about what was really written. Only the
    // entry count and the two sizes are compared, not the pixels.
    const std::unique_ptr<SArtFile> art = readArtwork(hostPath, version);
    // The entry number is checked against the count before at() below, which must not be given an
    // index outside the list.
    if (!art || !art->header() || art->header()->entries.size() != entries || entry >= entries) return false;
    const QList<SFFileHeader>& files = art->header()->entries.at(entry).files;
    return files.size() >= 2 && QSize(files[0].width, files[0].height) == first &&
           QSize(files[1].width, files[1].height) == second;
}

// Replaces the file at the Mac path `destination` with the bytes of the file
// at the Mac path `source`, both reached through their pinned folders (never
// through a link, nothing outside the root): through a temporary file beside
// it and a rename where this process may write there, else through the core
// library's privileged copy.
bool replaceFile(const QString& source, const QString& destination) {
    // The whole source is read into memory before the destination is touched, so an unreadable or
    // oversized source leaves the destination as it was.
    QString error;
    const std::optional<QByteArray> bytes =
        vb::removal::readFile(vb::removal::hostBytes(source), kMaxArtworkBytes, &error);
    if (!bytes) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot read %s: %s", qPrintable(source), qPrintable(error));
        return false;
    }
    const vb::removal::Outcome written = vb::removal::replaceFile(vb::removal::hostBytes(destination), *bytes, 0644);
    if (written.done()) return true;
    vb::logAt(vb::LogLevel::Info, kLog, "%s not replaced here (%s); through the privileged copy",
              qPrintable(destination), qPrintable(written.error));
    // The privileged copy gets the two paths, not the bytes already read, so the source file must
    // stay in place until this returns.
    return QxCoreFunction::shareCoreFuction()->copyFileItem(source, destination);
}

// Deletes what is at the host path through the removal pinned to the root.
void removeEntry(const QString& hostPath) { vb::removal::remove(vb::encodeHostName(hostPath)); }

// Writes `bytes` to a new private file (mode 0600) in the product folder;
// its Mac path, or empty.
QString privateTemporaryFile(const QByteArray& bytes) {
    // mkstemp() fills in the six X characters within this buffer, so the final name has to be
    // taken from it again afterwards.
    QByteArray name = vb::encodeHostName(vb::root::productFolder() + QStringLiteral("/tmp_XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    bool ok = true;
    // write() may take fewer bytes than asked, so each round goes on from `done`: for 10000 bytes
    // of which 4096 were taken, the next call offers the remaining 5904. An empty array skips the
    // loop and leaves an empty file.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0;
        done += ok ? n : 0;
    }
    ::close(fd);
    const QString host = vb::decodeHostName(name);
    // A partly written file is removed here, because the caller gets an empty path and could not
    // clean it up.
    if (!ok) {
        removeEntry(host);
        return {};
    }
    return vb::root::macPath(host);
}

// Makes sure that a real folder stands at the product path. A link, even one to a folder, or a
// plain file there is removed first. Only the last level is created, so the parent must exist.
bool ensureProductFolder() {
    const QString folder = vb::root::productFolder();
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink()) return true;
    // exists() follows links and is false for one that points nowhere; isSymLink() catches that
    // case, which would otherwise make mkdir() fail.
    if (info.exists() || info.isSymLink()) removeEntry(folder);
    return QDir().mkdir(folder);
}

}  // namespace

QxPrefenceManager* QxPrefenceManager::shareManger() {
    // Created at the first call and never deleted, so the pointer stays valid until the process
    // ends, also while other statics are destroyed.
    static QxPrefenceManager* manager = new QxPrefenceManager;
    return manager;
}

QxPrefenceManager::QxPrefenceManager()
    : firstDefault_(QStringLiteral(":/com.velbrin.tarvon.optimizer/267-1.png")),
      secondDefault_(QStringLiteral(":/com.velbrin.tarvon.optimizer/267-2.png")) {
    // The version of the system under the root is preferred. The running system's version replaces
    // it when that text does not parse, as the version comparisons would read unusable groups as
    // 0.
    curSysVersion_ = vb::productVersionOfRoot();
    vb::SystemVersion parsed;
    if (!vb::parseSystemVersion(curSysVersion_, &parsed)) curSysVersion_ = vb::systemVersion().text();
}

// An empty answer means that the type is not handled through "defaults"; the callers then do
// nothing. The login window is such a type: its settings are written by savePrefence().
QString QxPrefenceManager::domainForType(int type) {
    switch (type) {
    case QxOptionDock: return QStringLiteral("com.apple.dock");
    case QxOptionFinder: return QStringLiteral("com.apple.finder");
    case QxOptionSafari: return QStringLiteral("com.apple.Safari");
    case QxOptionScreenCapture: return QStringLiteral("com.apple.screencapture");
    default: return {};
    }
}

QString QxPrefenceManager::loginWindowPreferencesFile() {
    return QStringLiteral("/Library/Preferences/com.apple.loginwindow.plist");
}

// The login window's list lies in the machine-wide folder, the others in the user's preferences
// folder. An unknown type gives an empty path, not a path with an empty name.
QString QxPrefenceManager::preferencesFileForType(int type) {
    if (type == QxOptionLoginWindow) return loginWindowPreferencesFile();
    const QString domain = domainForType(type);
    return domain.isEmpty() ? QString() : vb::root::macPreferencesFolder() + u'/' + domain + QStringLiteral(".plist");
}

QString QxPrefenceManager::programForType(int type) {
    switch (type) {
    case QxOptionDock: return QStringLiteral("com.apple.dock");
    case QxOptionFinder: return QStringLiteral("com.apple.finder");
    case QxOptionSafari: return QStringLiteral("com.apple.Safari");
    // Differs from the preferences domain: screen capture settings are applied by ending
    // SystemUIServer, not a program named after the domain.
    case QxOptionScreenCapture: return QStringLiteral("com.apple.systemuiserver");
    default: return {};
    }
}

// The keys restoreOptionDefaults() deletes. A key that is written for a type but not listed here
// survives a restore.
QStringList QxPrefenceManager::managedKeysForType(int type) {
    switch (type) {
    case QxOptionDock:
        return {QStringLiteral("minimize-128"),   QStringLiteral("launchanim"),         QStringLiteral("no-bouncing"),
                QStringLiteral("static-only"),    QStringLiteral("showhidden"),         QStringLiteral("autohide"),
                QStringLiteral("size-immutable"), QStringLiteral("contents-immutable"), QStringLiteral("single-app"),
                QStringLiteral("no-glass"),       QStringLiteral("mineffect"),          QStringLiteral("orientation"),
                QStringLiteral("pinning")};
    case QxOptionFinder:
        return {QStringLiteral("AppleShowAllFiles"),  QStringLiteral("_FXShowPosixPathInTitle"),
                QStringLiteral("ProhibitEmptyTrash"), QStringLiteral("QuitMenuItem"),
                QStringLiteral("ShowPathbar"),        QStringLiteral("PathBarRootAtHome")};
    case QxOptionSafari:
        return {QStringLiteral("RecentHistoryMenuItemsLimit"), QStringLiteral("WebKitHistoryAgeInDaysLimit")};
    case QxOptionScreenCapture: return {QStringLiteral("type"), QStringLiteral("location")};
    default: return {};
    }
}

// Returns an empty map for an unknown type. The file itself is read, at its place under the root,
// without running the "defaults" tool.
QVariantMap QxPrefenceManager::loadSiteWithOptionType(int type) const {
    const QString file = preferencesFileForType(type);
    if (file.isEmpty()) return {};
    return vb::readPlistDict(vb::root::hostPath(file));
}

// `setting` is the rest of a write command: key, flag and value, such as "autohide -bool true".
// The program is ended even when the command fails.
void QxPrefenceManager::modifyProcessWithOptionType(int type, const QString& setting) {
    const QString domain = domainForType(type);
    if (domain.isEmpty()) return;
    runCommand(kDefaults + QStringLiteral(" write ") + domain + u' ' + setting);
    endProgramOfType(type);
}

void QxPrefenceManager::modifyProcessWithOptionType(int type, const QStringList& settings) {
    const QString domain = domainForType(type);
    if (domain.isEmpty()) return;
    // All settings are written before the program is ended, so it is ended once and not once per
    // setting.
    for (const QString& setting : settings) runCommand(kDefaults + QStringLiteral(" write ") + domain + u' ' + setting);
    endProgramOfType(type);
}

void QxPrefenceManager::restoreOptionDefaults(int type) {
    const QString domain = domainForType(type);
    if (domain.isEmpty()) return;
    // Deleting the keys, rather than writing values, lets each program fall back to its own
    // built-in defaults.
    for (const QString& key : managedKeysForType(type))
        runCommand(kDefaults + QStringLiteral(" delete ") + domain + u' ' + key);
    endProgramOfType(type);
}

// Takes whole command texts, as one string or a list of them, each beginning with "defaults". Any
// other kind of value runs nothing and leaves the program running.
void QxPrefenceManager::killProcessWithOptionType(int type, const QVariant& commands) {
    if (vb::read::isString(commands)) {
        runCommand(commands.toString());
    } else if (commands.typeId() == QMetaType::QStringList || vb::read::isArray(commands)) {
        for (const QVariant& command : commands.toList()) runCommand(command.toString());
    } else {
        return;
    }
    endProgramOfType(type);
}

// Turns "defaults write com.apple.screencapture location -string /tmp/My Shots" into six
// arguments, the last being "/tmp/My Shots": blanks within the value neither split it nor need
// quoting. False is returned for another tool, another verb, a missing part or a command that
// could not be run.
bool QxPrefenceManager::runCommand(const QString& command) {
    // "defaults", the verb and the domain, each ended by one blank; then, for
    // a write, the key and the flag, and the value as the whole rest.
    QStringList argv;
    QString rest = command;
    // Cuts the next field off the front of `rest`. Two blanks in a row give an empty field, and so
    // does a text that is used up.
    auto take = [&rest]() {
        const qsizetype blank = rest.indexOf(u' ');
        const QString field = blank < 0 ? rest : rest.left(blank);
        rest = blank < 0 ? QString() : rest.mid(blank + 1);
        return field;
    };
    // The chained calls depend on << evaluating its operands from left to right, which C++17
    // guarantees; otherwise the fields could be swapped.
    argv << take() << take();
    if (argv[0] != kDefaults) return false;
    if (argv[1] == QLatin1String("write")) {
        argv << take() << take();
        const qsizetype blank = rest.indexOf(u' ');
        // Without a blank there is a flag but no value. A blank with nothing after it passes and
        // gives an empty value.
        if (blank < 0) return false;
        argv << rest.left(blank) << rest.mid(blank + 1);
    } else if (argv[1] == QLatin1String("delete")) {
        argv << take();
        if (!rest.isEmpty()) argv << rest;
    } else {
        return false;
    }
    // Refuses an empty domain or key. "defaults delete com.apple.dock" stops here, since without a
    // key the tool would delete the whole domain.
    if (argv[2].isEmpty() || (argv.size() > 3 && argv[3].isEmpty())) return false;
    const auto outcome = vb::task::run(argv);
    if (!outcome)
        vb::logAt(vb::LogLevel::Warning, kLog, "%s %s did not run: %s", qPrintable(argv[1]), qPrintable(argv[2]),
                  qPrintable(outcome.error().text()));
    return bool(outcome);
}

void QxPrefenceManager::endProgramOfType(int type) {
    const QString identifier = programForType(type);
    if (identifier.isEmpty()) return;
    const QString ownRoot = vb::root::systemRoot();
    for (const vb::RunningApplication& app : vb::workspace::runningApplicationsWithBundleIdentifier(identifier)) {
        // A program running under a different root may have the same bundle identifier, but its
        // settings were not the ones changed.
        if (vb::workspace::systemRootOf(app.pid) != ownRoot) continue;  // another system's program
        vb::workspace::terminate(app.pid);
        const pid_t pid = app.pid;
        // Pid and identifier are captured by value because the loop's `app` is gone when this
        // runs. The number may belong to a new process by then, so force is used only if the
        // identifier still matches.
        vb::dispatch::asyncMainAfter(kQuitGrace, [pid, identifier] {
            const auto still = vb::workspace::runningApplication(pid);
            if (still && still->bundleIdentifier.compare(identifier, Qt::CaseInsensitive) == 0)
                vb::workspace::forceTerminate(pid);
        });
    }
}

bool QxPrefenceManager::savePrefence(const QVariantMap& dictionary, const QString& path) {
    // The path is resolved before it is compared, so the check is about the place that would
    // really be written. Only the login window's own list is accepted.
    const auto target = vb::root::canonicalPath(path);
    if (!target || target->macPath != loginWindowPreferencesFile()) {
        vb::logAt(vb::LogLevel::Warning, kLog, "refusing to write preferences to %s", qPrintable(path));
        return false;
    }
    // The dictionary was read from the file, which any program may have
    // written: it is written back within a bound of the file's size, so that
    // shared objects of a crafted list are refused, not unfolded.
    struct stat st {};
    // A missing file counts as size 0 when the write bound is worked out.
    const qint64 size = ::stat(vb::encodeHostName(target->hostPath).constData(), &st) == 0 ? qint64(st.st_size) : 0;
    QString error;
    const QByteArray bytes = vb::writePlist(dictionary, vb::PlistFormat::Xml, vb::plistWriteBound(size), &error);
    if (bytes.isEmpty()) {
        vb::logAt(vb::LogLevel::Warning, kLog, "login window preferences not written: %s", qPrintable(error));
        return false;
    }
    // Only a plain file, or a place where nothing exists yet, may be replaced; a folder or a link
    // is refused before either way of writing is tried.
    if (target->isSymLink || (target->exists && !QFileInfo(target->hostPath).isFile())) return false;
    if (vb::removal::replaceFile(vb::removal::hostBytes(target->macPath), bytes, 0644).done()) return true;
    // Not ours to write: through the privileged copy, from a private file.
    if (!ensureProductFolder()) return false;
    const QString temporary = privateTemporaryFile(bytes);
    if (temporary.isEmpty()) return false;
    const bool copied = QxCoreFunction::shareCoreFuction()->copyFileItem(temporary, target->macPath);
    // Removed whether or not the copy worked; the answer was saved before, since the copy needs
    // the file.
    removeEntry(vb::root::hostPath(temporary));
    return copied;
}

bool QxPrefenceManager::coypFilePath(const QString& source, const QString& destination) {
    const QString host = vb::root::hostPath(destination);
    // QFile::copy() does not overwrite, so it is tried only where nothing stands, not even a
    // dangling link. If it fails, or something is there, replaceFile() takes over.
    if (!QFileInfo::exists(host) && !QFileInfo(host).isSymLink() && QFile::copy(vb::root::hostPath(source), host))
        return true;
    return replaceFile(source, destination);
}

// A picture decoded on a worker, with the state of its file when the
// decoding started.
struct QxPrefenceManager::PictureReading {
    QString hostPath;
    std::array<qint64, 5> state{};  // see fileState()
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;  // by the worker
    bool claimed = false;  // by the caller, before the worker started: the worker does nothing
    bool finished = false;
    QImage image;
};

namespace {
// Device, inode, size and modification time of a file: another file renamed over
// it or a rewrite shows in one of them. All zero when it cannot be read.
std::array<qint64, 5> fileState(const QString& hostPath) {
    // stat() follows links, so a linked picture is judged by the file it leads to.
    struct stat st {};
    if (::stat(vb::encodeHostName(hostPath).constData(), &st) != 0) return {};
    return {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
            qint64(st.st_mtim.tv_nsec)};
}
}  // namespace

// The host path of the picture that can be loaded without unpacking artwork: on 10.6 the one set
// in the login window's preferences, on other versions before 10.7.4 AppKit's background. Empty if
// 10.6 has none set, and from 10.7.4 on.
QString QxPrefenceManager::immediateLoginPicture() const {
    if (isSnowLeopard(curSysVersion_)) {
        const QString picture =
            loadSiteWithOptionType(QxOptionLoginWindow).value(QStringLiteral("DesktopPicture")).toString();
        return picture.isEmpty() ? QString() : vb::root::hostPath(picture);
    }
    if (compareVersions(curSysVersion_, QStringLiteral("10.7.4")) < 0) return vb::root::hostPath(kAppKitBackground);
    return {};
}

// Starts decoding early, for the next getLoginBackImage() to pick up. Both methods use
// pictureReading_ without a lock, so they have to be called on the same thread.
void QxPrefenceManager::prefetchLoginBackImage() {
    const QString hostPath = immediateLoginPicture();
    if (hostPath.isEmpty()) return;
    auto reading = std::make_shared<PictureReading>();
    reading->hostPath = hostPath;
    // Taken before decoding starts: if the file changes meanwhile, the states differ later and the
    // decoded picture is not used.
    reading->state = fileState(hostPath);
    if (reading->state == std::array<qint64, 5>{}) return;
    pictureReading_ = reading;
    vb::dispatch::asyncGlobal([reading] {
        {
            std::lock_guard lock(reading->mutex);
            // The caller has already taken the decoding over, so doing it here too would be wasted
            // work.
            if (reading->claimed) return;
            reading->started = true;
        }
        QImage image;
        // Runs without the lock, so a caller can see `started` at once. A failed load leaves a
        // null image, and `finished` is still set below, so a waiting caller is woken.
        image.load(reading->hostPath);  // as getLoginBackImage() reads it
        std::lock_guard lock(reading->mutex);
        reading->image = std::move(image);
        reading->finished = true;
        reading->done.notify_all();
    });
}

// Before 10.7.4 `completion` runs on the calling thread before this returns; from then on it runs
// later on the main thread. It gets a null image when no picture could be read.
void QxPrefenceManager::getLoginBackImage(std::function<void(const QImage&)> completion) {
    const QString version = curSysVersion_;
    if (compareVersions(version, QStringLiteral("10.7.4")) < 0) {
        const QString hostPath = immediateLoginPicture();
        // Takes the reading out of the member, so one prefetch serves one call at most and a later
        // call looks at the file again.
        const std::shared_ptr<PictureReading> reading = std::exchange(pictureReading_, nullptr);
        QImage image;
        bool decoded = false;
        // A reading counts only for the same path and an unchanged file; otherwise the picture is
        // decoded again below.
        if (reading && reading->hostPath == hostPath && reading->state == fileState(hostPath)) {
            std::unique_lock lock(reading->mutex);
            if (reading->started) {
                vb::dispatch::waitLogged(
                    reading->done, lock, [&] { return reading->finished; }, "the login picture's reading");
                image = reading->image;
                decoded = true;
            } else {
                reading->claimed = true;  // the workers are busy: decoded here rather than waited for
            }
        }
        if (!decoded && !hostPath.isEmpty()) image.load(hostPath);
        completion(image);
        return;
    }
    const QString artwork = vb::root::hostPath(SArtFile::sArtFilePath());
    const QString name = loginPictureNames(version).constFirst();
    // The values used here are copied into the closure and no member is touched, so the work does
    // not depend on the manager.
    vb::dispatch::asyncGlobal([=] {
        QImage image;
        {
            // Held through unpacking and loading and released before the result is posted, so
            // `completion` never runs under this lock.
            std::lock_guard lock(artworkMutex());
            const std::unique_ptr<SArtFile> art = readArtwork(artwork, version);
            // The folder is deleted at the end of this block, so the picture has to be loaded
            // inside it.
            QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tmp_XXXXXX"));
            QString error;
            if (art && art->header() && folder.isValid() && art->decodeToFolder(folder.path(), &error))
                image.load(folder.path() + u'/' + name);
            else if (!error.isEmpty())
                vb::logAt(vb::LogLevel::Warning, kLog, "login background not read: %s", qPrintable(error));
        }
        vb::dispatch::asyncMain([completion, image] { completion(image); });
    });
}

// Puts the picture at `path`, or the default pair on a reset, into the system artwork. True means
// that the installed file was read back with the expected entry count and picture sizes. On a
// reset `path` is ignored.
bool QxPrefenceManager::changeLoginBackImage(const QString& path, bool isReset) {
    // Declared first and so released last, after the work folder's removal below; another change
    // cannot start in a half-cleared folder.
    std::lock_guard lock(artworkMutex());
    const QString version = curSysVersion_;
    const QString artworkMac = SArtFile::sArtFilePath();
    const QString artwork = vb::root::hostPath(artworkMac);
    auto fail = [](const char* why) {
        vb::logAt(vb::LogLevel::Warning, kLog, "login background not changed: %s", why);
        return false;
    };
    if (!QFileInfo::exists(artwork)) return fail("no system artwork file");
    if (!ensureProductFolder()) return fail("no product folder");
    const QString product = vb::root::productFolder();

    // The two pictures: the defaults, or the chosen one fitted to the screen.
    QString first = firstDefault_;
    QString second = secondDefault_;
    // The file disappears with this object, so it is declared outside the block below and lives
    // until both copies are made.
    QTemporaryFile reduced(QDir::tempPath() + QStringLiteral("/tmp_XXXXXX"));
    if (!isReset) {
        const QString picture = vb::root::hostPath(path);
        const QFileInfo info(picture);
        if (!info.exists() || info.isDir()) return fail("the picture is no file");
        first = second = picture;
        const QImage fitted = reduceImageSize(QImage(picture));
        // Null when the picture fits the screen already, cannot be decoded or no screen size is
        // known; then the chosen file itself is used.
        if (!fitted.isNull()) {
            // Lossless; the artwork's encoder reads the file by its content.
            if (!reduced.open() || !fitted.save(&reduced, "PNG") || !reduced.flush())
                return fail("the fitted picture cannot be written");
            first = second = reduced.fileName();
        }
    }
    // Measured on the very files that are copied in below, because artworkHolds() compares the
    // rebuilt artwork with these sizes.
    const QSize firstSize = QImageReader(first).size();
    const QSize secondSize = QImageReader(second).size();

    const std::unique_ptr<SArtFile> original = readArtwork(artwork, version);
    if (!original || !original->header()) return fail("the system artwork file cannot be read");
    const qsizetype entries = original->header()->entries.size();
    const QStringList names = loginPictureNames(version);
    // The number before the dash is the entry's index: "272-1.png" gives 272, and the pictures 1
    // and 2 are files[0] and files[1] of that entry.
    const int entry = names[0].section(u'-', 0, 0).toInt();

    const QString work = product + QStringLiteral("/SArtTemp");
    removeEntry(work);  // a leftover of an earlier change
    // Clears the work folder on each return from here on, including the failures.
    struct RemoveWork {
        QString folder;
        ~RemoveWork() { removeEntry(folder); }
    } removeWork{work};
    QString error;
    if (!original->decodeToFolder(work, &error)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "%s", qPrintable(error));
        return fail("the artwork cannot be decoded");
    }
    const QString target1 = work + u'/' + names[0];
    // QFile::copy() fails if the target exists, so the unpacked picture has to go first. The
    // second picture is handled the same way.
    removeEntry(target1);
    if (!QFile::copy(first, target1)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "replace new back image1 err");
        return false;
    }
    const QString target2 = work + u'/' + names[1];
    removeEntry(target2);
    if (!QFile::copy(second, target2)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "replace new back image2 err");
        return false;
    }
    const std::unique_ptr<SArtFile> built = SArtFile::fromFolder(work);
    if (!built || !built->header()) return fail("no artwork from the work folder");
    const QString newFile = product + QStringLiteral("/SArtFile.new.bin");
    if (!built->saveToFile(newFile, &error)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "%s", qPrintable(error));
        return fail("the new artwork cannot be written");
    }
    removeEntry(work);
    // Checked before the system's file is touched: a badly built artwork ends here with nothing
    // replaced.
    if (!artworkHolds(newFile, version, entries, entry, firstSize, secondSize))
        return fail("the new artwork does not read back");

    // The system's own file, kept once, before the first replacement.
    const QString backup = product + QStringLiteral("/SArtFile.orig.bin");
    QFile current(artwork);
    if (!current.open(QIODevice::ReadOnly)) return fail("the system artwork file cannot be read");
    // These bytes serve twice: as the lasting backup if there is none yet, and for putting the
    // file back if the replacement fails its check.
    const QByteArray before = current.readAll();
    current.close();
    if (!QFileInfo::exists(backup) && !QFileInfo(backup).isSymLink()) {
        // QSaveFile puts the file under its name only on commit, so a failed write cannot leave a
        // cut-off backup that later calls would take for a complete one.
        QSaveFile keep(backup);
        if (!keep.open(QIODevice::WriteOnly) || keep.write(before) != before.size() || !keep.commit())
            return fail("the system artwork file cannot be kept");
    }

    if (!replaceFile(vb::root::macPath(newFile), artworkMac)) return fail("the system artwork file was not replaced");
    if (artworkHolds(artwork, version, entries, entry, firstSize, secondSize)) return true;
    // Put the file back as it was.
    const QString earlier = privateTemporaryFile(before);
    if (earlier.isEmpty() || !replaceFile(earlier, artworkMac))
        vb::logAt(vb::LogLevel::Error, kLog, "the system artwork file could not be put back; its original is %s",
                  qPrintable(backup));
    if (!earlier.isEmpty()) removeEntry(vb::root::hostPath(earlier));
    return fail("the replaced system artwork file does not read back");
}

// Gives a null image when nothing needs shrinking. The scale is the smaller of the two ratios:
// 1920x1200 on a 1440x900 screen gives 0.75 for both, so it is scaled. One side larger than the
// screen is enough, and the result has exactly the screen's size, whatever the picture's
// proportions.
QImage QxPrefenceManager::reduceImageSize(const QImage& image) const {
    const QSize screen = screenSize();
    if (screen.isEmpty() || image.isNull()) return {};
    const float scale =
        std::min(float(screen.width()) / float(image.width()), float(screen.height()) / float(image.height()));
    if (scale >= 1.0f) return {};
    return image.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// An empty function brings back the primary screen's size.
void QxPrefenceManager::setScreenSizeProvider(std::function<QSize()> provider) {
    std::lock_guard lock(screenMutex);
    screenProvider() = std::move(provider);
}

QSize QxPrefenceManager::screenSize() {
    {
        std::lock_guard lock(screenMutex);
        // The provider is called with the lock held, so it must not call setScreenSizeProvider()
        // or screenSize() itself: the mutex is not recursive.
        if (screenProvider()) return screenProvider()();
    }
    // Without a GUI application there are no screens to ask; the empty size makes
    // reduceImageSize() leave pictures alone.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    // Screens belong to the main thread, while this may be called from another. The lock above is
    // already released, so the main thread can take it meanwhile.
    return vb::dispatch::syncMain([] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->size() : QSize();
    });
}

void QxPrefenceManager::setDefaultPictures(const QString& first, const QString& second) {
    firstDefault_ = first;
    secondDefault_ = second;
}

// Compares group by group as numbers, so "10.10" comes after "10.8", which a text comparison would
// reverse. Missing groups count as 0: "10.8" equals "10.8.0". The answer is -1, 0 or 1.
int QxPrefenceManager::compareVersions(const QString& a, const QString& b) {
    const QList<int> x = versionGroups(a);
    const QList<int> y = versionGroups(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int p = i < x.size() ? x[i] : 0;
        const int q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

// The names the two login pictures have in the unpacked folder. changeLoginBackImage() also reads
// the entry index from the first one, so the form "number-position.png" has to be kept.
QStringList QxPrefenceManager::loginPictureNames(const QString& version) {
    if (compareVersions(version, QStringLiteral("10.8")) < 0)
        return {QStringLiteral("267-1.png"), QStringLiteral("267-2.png")};
    return {QStringLiteral("272-1.png"), QStringLiteral("272-2.png")};
}
