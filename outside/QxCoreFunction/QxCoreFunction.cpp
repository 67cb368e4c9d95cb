#include "outside/QxCoreFunction/QxCoreFunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "outside/QxCoreFunction/QxFileArch.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/unique_fd.h"
#include "platform/values/plist.h"

namespace {

constexpr const char* kLog = "core";
// Deeper trees than this are not removed (each level holds a descriptor).
constexpr int kMaxDepth = 512;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Deletes the entry `name` of the open folder `dirFd`: a folder with
// everything in it, anything else (a link included) as itself. Links are
// never followed.
bool removeAt(int dirFd, const QByteArray& name, int depth, QString* error) {
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = errnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirFd, name.constData(), 0) == 0) return true;
        *error = errnoText(errno);
        return false;
    }
    if (depth >= kMaxDepth) {
        *error = QStringLiteral("folder tree too deep");
        return false;
    }
    vb::UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        *error = errnoText(errno);
        return false;
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) {
        *error = errnoText(errno);
        return false;
    }
    fd.release();  // the folder stream owns it now
    QList<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.append(QByteArray(n));
    }
    bool ok = true;
    for (const QByteArray& child : std::as_const(names)) ok = removeAt(::dirfd(dir), child, depth + 1, error) && ok;
    ::closedir(dir);
    if (!ok) return false;
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0) return true;
    *error = errnoText(errno);
    return false;
}

// renameat2 with RENAME_NOREPLACE: never replaces what is at `to`.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
}

// Moves between file systems: a regular file is copied and the source then
// deleted; anything else is not moved.
bool copyThenUnlink(const QString& fromHost, const QString& toHost) {
    if (!QFileInfo(fromHost).isFile() || QFileInfo(fromHost).isSymLink()) return false;
    if (!QFile::copy(fromHost, toHost)) return false;
    if (QFile::remove(fromHost)) return true;
    QFile::remove(toHost);
    return false;
}

using State = QxCleanPathResult::State;

QxCleanPathResult failed(const QString& path, const QString& why) {
    vb::logAt(vb::LogLevel::Warning, kLog, "cannot remove %s: %s", qPrintable(path), qPrintable(why));
    return QxCleanPathResult{path, State::Failed, why};
}

QxCleanPathResult deletePath(const QString& path) {
    const auto real = vb::root::canonicalPath(path);
    if (!real) return failed(path, QStringLiteral("not inside the system root"));
    if (real->macPath == QLatin1String("/")) return failed(path, QStringLiteral("the system root itself"));
    if (!real->exists) return QxCleanPathResult{path, State::Missing, {}};
    const qsizetype slash = real->hostPath.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash == 0 ? QStringLiteral("/") : real->hostPath.left(slash);
    const vb::UniqueFd parentFd(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return failed(path, errnoText(errno));
    QString error;
    if (!removeAt(parentFd.get(), QFile::encodeName(real->hostPath.mid(slash + 1)), 0, &error))
        return failed(path, error);
    return QxCleanPathResult{path, State::Removed, {}};
}

// A name in the Trash that nothing has yet: "name", "name 2.ext", "name 3.ext"...
QString freeTrashPath(const QString& trash, const QString& name) {
    QString candidate = trash + QLatin1Char('/') + name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;
         QFileInfo::exists(vb::root::hostPath(candidate)) || QFileInfo(vb::root::hostPath(candidate)).isSymLink(); ++n)
        candidate = trash + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(n) + extension;
    return candidate;
}

QxCleanPathResult trashPath(QxCoreFunction* core, const QString& path) {
    const auto real = vb::root::canonicalPath(path);
    if (!real) return failed(path, QStringLiteral("not inside the system root"));
    if (real->macPath == QLatin1String("/")) return failed(path, QStringLiteral("the system root itself"));
    if (!real->exists) return QxCleanPathResult{path, State::Missing, {}};
    const QString trash = vb::macpaths::userTrash();
    if (vb::root::liesInside(vb::macpaths::userTrash(), real->macPath))
        return failed(path, QStringLiteral("holds the Trash"));
    const QString hostTrash = vb::root::hostPath(trash);
    if (!QFileInfo(hostTrash).isDir() && !QDir().mkpath(hostTrash))
        return failed(path, QStringLiteral("no Trash folder"));
    const QString name = real->macPath.mid(real->macPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (!core->moveFileItem(real->macPath, freeTrashPath(trash, name)))
        return failed(path, QStringLiteral("cannot move it to the Trash"));
    return QxCleanPathResult{path, State::Removed, {}};
}

QxCleanPathResult thinPath(const QString& path) {
    const auto real = vb::root::canonicalPath(path);
    if (!real) return failed(path, QStringLiteral("not inside the system root"));
    if (!real->exists || real->isSymLink) return QxCleanPathResult{path, State::Missing, {}};
    QString error;
    switch (qxThinExecutable(real->hostPath, &error)) {
    case QxThinResult::Thinned: return QxCleanPathResult{path, State::Removed, {}};
    case QxThinResult::NothingToThin: return QxCleanPathResult{path, State::Missing, {}};
    case QxThinResult::Failed: break;
    }
    return failed(path, error);
}

// An item named by its host path's bytes: its parent folder, resolved, and its
// name, as they stand.
struct HostEntry {
    QByteArray parent;  // real path of the folder holding it
    QByteArray name;
};

QByteArray realPathOf(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (!real) return {};
    QByteArray out(real);
    std::free(real);
    return out;
}

bool liesInsideHost(const QByteArray& folder, const QByteArray& path) {
    return folder == "/" || path == folder || path.startsWith(folder + '/');
}

// Fails (with the reason) for what is not an item inside the system root.
std::optional<HostEntry> hostEntry(const QByteArray& hostPath, QString* why, bool* missing) {
    const qsizetype slash = hostPath.lastIndexOf('/');
    const QByteArray name = slash < 0 ? QByteArray() : hostPath.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == "." || name == "..") {
        *why = QStringLiteral("not the path of an item");
        return std::nullopt;
    }
    const QByteArray parent = realPathOf(slash == 0 ? QByteArray("/") : hostPath.left(slash));
    if (parent.isEmpty()) {
        *missing = errno == ENOENT || errno == ENOTDIR;
        *why = errnoText(errno);
        return std::nullopt;
    }
    const QByteArray root = realPathOf(QFile::encodeName(vb::root::hostPath(QStringLiteral("/"))));
    if (root.isEmpty() || !liesInsideHost(root, parent)) {
        *why = QStringLiteral("not inside the system root");
        return std::nullopt;
    }
    return HostEntry{parent, name};
}

QxCleanPathResult removeHostPath(const QByteArray& hostPath, bool toTrash) {
    const QString text = QFile::decodeName(hostPath);
    QString why;
    bool missing = false;
    const std::optional<HostEntry> entry = hostEntry(hostPath, &why, &missing);
    if (!entry) return missing ? QxCleanPathResult{text, State::Missing, {}} : failed(text, why);
    const vb::UniqueFd parentFd(::open(entry->parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return failed(text, errnoText(errno));
    struct stat st;
    if (::fstatat(parentFd.get(), entry->name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QxCleanPathResult{text, State::Missing, {}} : failed(text, errnoText(errno));
    if (!toTrash) {
        QString error;
        if (!removeAt(parentFd.get(), entry->name, 0, &error)) return failed(text, error);
        return QxCleanPathResult{text, State::Removed, {}};
    }
    const QString hostTrash = vb::root::hostPath(vb::macpaths::userTrash());
    if (!QFileInfo(hostTrash).isDir() && !QDir().mkpath(hostTrash))
        return failed(text, QStringLiteral("no Trash folder"));
    const QByteArray trash = realPathOf(QFile::encodeName(hostTrash));
    if (trash.isEmpty() || liesInsideHost(entry->parent + '/' + entry->name, trash) ||
        liesInsideHost(trash, entry->parent))
        return failed(text, QStringLiteral("holds the Trash or lies in it"));
    // A free name in the Trash: "name", "name 2.ext", "name 3.ext"...
    const qsizetype dot = entry->name.lastIndexOf('.');
    const QByteArray base = dot > 0 ? entry->name.left(dot) : entry->name;
    const QByteArray extension = dot > 0 ? entry->name.mid(dot) : QByteArray();
    const QByteArray from = entry->parent + '/' + entry->name;
    for (int n = 1; n < 10000; ++n) {
        const QByteArray to = trash + '/' + (n == 1 ? entry->name : base + ' ' + QByteArray::number(n) + extension);
        if (renameNoReplace(from, to) == 0) return QxCleanPathResult{text, State::Removed, {}};
        if (errno != EEXIST) break;
    }
    return failed(text, QStringLiteral("cannot move it to the Trash"));
}

}  // namespace

QxCleanReport QxCoreFunction::startCleanHostPaths(const QList<QByteArray>& hostPaths, QxCleanDelegate* delegate,
                                                  int removeType) {
    QxCleanReport report;
    const float increment = hostPaths.isEmpty() ? 0.0f : 1.0f / float(hostPaths.size());
    const bool toTrash = removeType == 0 || removeType == 1;
    for (const QByteArray& hostPath : hostPaths) {
        report.results.append(removeHostPath(hostPath, toTrash));
        if (delegate && delegate->cleanProgressRate(increment)) {
            report.stopped = true;
            break;
        }
    }
    vb::logAt(vb::LogLevel::Info, kLog, "removal by host paths (mode %d): %lld removed, %lld failed", removeType,
              report.removed().size(), report.failed().size());
    if (delegate) delegate->cleanEnd(report);
    return report;
}

QxCoreFunction* QxCoreFunction::shareCoreFuction() {
    static QxCoreFunction* const instance = new QxCoreFunction;
    return instance;
}

QxCleanReport QxCoreFunction::startClean(const QStringList& paths, const QStringList& cutBinary,
                                         QxCleanDelegate* delegate, int removeType) {
    QxCleanReport report;
    const qsizetype total = paths.size() + cutBinary.size();
    const float increment = total > 0 ? 1.0f / float(total) : 0.0f;
    const bool toTrash = removeType == 0 || removeType == 1;
    auto step = [&](QxCleanPathResult result) {
        report.results.append(std::move(result));
        if (delegate && delegate->cleanProgressRate(increment)) report.stopped = true;
        return !report.stopped;
    };
    // A path escaped by the listings (a name that is not valid UTF-8) is
    // removed by its bytes; the report names it as it was given.
    const auto removeOne = [this, toTrash](const QString& path) {
        if (!vb::hasRawBytes(path)) return toTrash ? trashPath(this, path) : deletePath(path);
        QxCleanPathResult result = removeHostPath(vb::encodeHostName(vb::root::hostPath(path)), toTrash);
        result.path = path;
        return result;
    };
    bool goOn = true;
    for (qsizetype i = 0; goOn && i < paths.size(); ++i) goOn = step(removeOne(paths[i]));
    for (qsizetype i = 0; goOn && i < cutBinary.size(); ++i) goOn = step(thinPath(cutBinary[i]));
    vb::logAt(vb::LogLevel::Info, kLog, "removal (mode %d): %lld removed, %lld failed", removeType,
              report.removed().size(), report.failed().size());
    if (delegate) delegate->cleanEnd(report);
    return report;
}

namespace {

// Hands a threaded removal's reports to the page on the main thread, while it
// is there: each step waits for the page's answer (no page: go on), the end is
// queued.
class MainThreadClean : public QxCleanDelegate {
public:
    explicit MainThreadClean(vb::WeakDelegate<QxCleanDelegate> page) : page_(std::move(page)) {}
    bool cleanProgressRate(float increment) override {
        return vb::dispatch::syncMain([&] {
            QxCleanDelegate* page = page_.get();
            return page && page->cleanProgressRate(increment);
        });
    }
    void cleanEnd(const QxCleanReport& report) override {
        page_.callOnMain([report](QxCleanDelegate& page) { page.cleanEnd(report); });
    }

private:
    const vb::WeakDelegate<QxCleanDelegate> page_;
};

}  // namespace

void QxCoreFunction::startCleanWithThread(const QStringList& paths, const QStringList& cutBinary,
                                          QxCleanDelegate* delegate, int removeType) {
    // Made here, on the main thread; the removal thread only carries it back.
    vb::WeakDelegate<QxCleanDelegate> page = delegate;
    vb::dispatch::startThread(QStringLiteral("velbrin-clean"), [this, paths, cutBinary, page, removeType] {
        MainThreadClean toMain(page);
        startClean(paths, cutBinary, &toMain, removeType);
    });
}

namespace {

// moveFileItem() of paths of which one holds a name that is not valid UTF-8
// (escaped): the items as their bytes name them, each folder resolved and
// inside the system root. Within one file system only.
bool moveHostItem(const QString& from, const QString& to) {
    QString why;
    bool missing = false;
    const auto source = hostEntry(vb::encodeHostName(vb::root::hostPath(from)), &why, &missing);
    const auto target = hostEntry(vb::encodeHostName(vb::root::hostPath(to)), &why, &missing);
    if (!source || !target) return false;
    const QByteArray fromHost = source->parent + '/' + source->name;
    const QByteArray toHost = target->parent + '/' + target->name;
    struct stat st;
    if (::lstat(fromHost.constData(), &st) != 0 || liesInsideHost(fromHost, toHost)) return false;
    return renameNoReplace(fromHost, toHost) == 0;
}

}  // namespace

bool QxCoreFunction::moveFileItem(const QString& from, const QString& to) {
    if (vb::hasRawBytes(from) || vb::hasRawBytes(to)) {
        if (moveHostItem(from, to)) return true;
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot move %s to %s", qPrintable(vb::markHostName(from)),
                  qPrintable(vb::markHostName(to)));
        return false;
    }
    const auto source = vb::root::canonicalPath(from);
    const auto target = vb::root::canonicalPath(to);
    if (!source || !target || !source->exists || target->exists || source->macPath == QLatin1String("/") ||
        vb::root::liesInside(target->macPath, source->macPath))
        return false;
    const QByteArray fromHost = QFile::encodeName(source->hostPath);
    const QByteArray toHost = QFile::encodeName(target->hostPath);
    if (renameNoReplace(fromHost, toHost) == 0) return true;
    if (errno == EXDEV && copyThenUnlink(source->hostPath, target->hostPath)) return true;
    vb::logAt(vb::LogLevel::Warning, kLog, "cannot move %s to %s", qPrintable(from), qPrintable(to));
    return false;
}

vb::Result<void> QxCoreFunction::killProcessByID(std::int32_t pid) {
    if (pid < 1 || pid == ::getpid())
        return vb::Error{QStringLiteral("core"), EINVAL, QStringLiteral("refused to end process %1").arg(pid)};
    if (::kill(pid, SIGKILL) != 0) {
        const int error = errno;
        return vb::Error{QStringLiteral("core"), error, QStringLiteral("cannot end process %1").arg(pid)};
    }
    vb::logAt(vb::LogLevel::Info, kLog, "ended process %d", pid);
    return {};
}

vb::Result<vb::task::Outcome> QxCoreFunction::systemCommand(const QStringList& argv) {
    auto outcome = vb::task::run(argv);
    if (!outcome)
        vb::logAt(vb::LogLevel::Warning, kLog, "command failed: %s", qPrintable(outcome.error().text()));
    else if (!outcome->succeeded())
        vb::logAt(vb::LogLevel::Warning, kLog, "%s ended with %d", qPrintable(argv.value(0)), outcome->exitCode);
    return outcome;
}

namespace {

// Sets (value given) or removes (none) one top-level key of the property list
// at the Mac path `path`, keeping its format; the file is rewritten atomically.
// The file must be a plain file inside the root, reached through no link.
vb::Result<void> editPlistKey(const QString& path, const QString& key, const std::optional<QVariant>& value) {
    const char* verb = value ? "set" : "remove";
    auto fail = [&](const QString& why) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot %s %s in %s: %s", verb, qPrintable(key), qPrintable(path),
                  qPrintable(why));
        return vb::Error{QStringLiteral("core"), 0, why};
    };
    const auto real = vb::root::canonicalPath(path);
    if (!real) return fail(QStringLiteral("not inside the system root"));
    if (!real->exists) return fail(QStringLiteral("no such file"));
    if (real->isSymLink || !QFileInfo(real->hostPath).isFile()) return fail(QStringLiteral("not a plain file"));
    QFile file(real->hostPath);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    const vb::PlistResult read = vb::readPlist(bytes);
    if (!read || read.value.typeId() != QMetaType::QVariantMap) return fail(QStringLiteral("not a dictionary"));
    QVariantMap dict = read.value.toMap();
    qint64 added = 0;
    if (value) {
        if (dict.value(key) == *value && dict.value(key).typeId() == value->typeId()) return {};
        QString error;
        added = vb::writePlist(QVariantMap{{key, *value}}, vb::PlistFormat::Xml, &error).size();
        if (!error.isEmpty()) return fail(error);
        dict.insert(key, *value);
    } else {
        if (!dict.contains(key)) return {};
        dict.remove(key);
    }
    const vb::PlistFormat format = bytes.startsWith("bplist") ? vb::PlistFormat::Binary : vb::PlistFormat::Xml;
    QString error;
    // Written back within a bound of the file's size (and the value set): a
    // list whose shared objects unfold into far more is refused, not written
    // out whole.
    if (!vb::writePlistFile(real->hostPath, dict, format, &error, vb::plistWriteBound(bytes.size() + added)))
        return fail(error);
    vb::logAt(vb::LogLevel::Info, kLog, "%s %s in %s", value ? "set" : "removed", qPrintable(key), qPrintable(path));
    return {};
}

}  // namespace

vb::Result<void> QxCoreFunction::fixPlistFile(const QString& path, const QString& key) {
    return editPlistKey(path, key, std::nullopt);
}

vb::Result<void> QxCoreFunction::modifyPlistFileByDic(const QString& path, const QString& key, const QVariantMap& obj) {
    return editPlistKey(path, key, QVariant(obj));
}

vb::Result<void> QxCoreFunction::modifyPlistFileByNumber(const QString& path, const QString& key, const QVariant& obj) {
    if (obj.typeId() != QMetaType::Bool && !vb::isPlistNumber(obj))
        return vb::Error{QStringLiteral("core"), EINVAL, QStringLiteral("not a number")};
    return editPlistKey(path, key, obj);
}

vb::Result<void> QxCoreFunction::modifyPlistFileByString(const QString& path, const QString& key, const QString& obj) {
    return editPlistKey(path, key, QVariant(obj));
}

QStringList QxCoreFunction::systemFilesToCopyOnto() {
    return {QStringLiteral("/Library/Preferences/com.apple.loginwindow.plist"),
            QStringLiteral("/System/Library/PrivateFrameworks/CoreUI.framework/Versions/A/Resources/SArtFile.bin"),
            QStringLiteral("/System/Library/Frameworks/AppKit.framework/Versions/C/Resources/"
                           "NSTexturedFullScreenBackgroundColor.png")};
}

bool QxCoreFunction::copyFileItem(const QString& from, const QString& to) {
    auto fail = [&](const QString& why) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot copy %s onto %s: %s", qPrintable(from), qPrintable(to),
                  qPrintable(why));
        return false;
    };
    const auto target = vb::root::canonicalPath(to);
    if (!target || !systemFilesToCopyOnto().contains(target->macPath))
        return fail(QStringLiteral("not a system file that may be replaced"));
    if (target->exists && (target->isSymLink || !QFileInfo(target->hostPath).isFile()))
        return fail(QStringLiteral("the destination is not a plain file"));
    const auto source = vb::root::canonicalPath(from);
    if (!source || !source->exists) return fail(QStringLiteral("no such source file"));
    // The source is read from a descriptor opened here, never through a link,
    // and only when it is a plain file (a pipe or a device is never read).
    const vb::UniqueFd in(
        ::open(QFile::encodeName(source->hostPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("the source is not a plain file"));
    const qsizetype slash = target->hostPath.lastIndexOf(QLatin1Char('/'));
    QByteArray temporary = QFile::encodeName(target->hostPath.left(slash + 1) + QStringLiteral(".velbrin-copy-XXXXXX"));
    const vb::UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) return fail(errnoText(errno));
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
        if (!ok) break;
    }
    // The replaced file keeps its permissions (never set-id bits); a new one is 0644.
    struct stat old;
    mode_t mode = 0644;
    if (target->exists && ::stat(QFile::encodeName(target->hostPath).constData(), &old) == 0) mode = old.st_mode & 0777;
    ok = ok && ::fchmod(out.get(), mode) == 0 && ::fsync(out.get()) == 0;
    if (ok && ::rename(temporary.constData(), QFile::encodeName(target->hostPath).constData()) == 0) {
        vb::logAt(vb::LogLevel::Info, kLog, "copied %s onto %s", qPrintable(from), qPrintable(to));
        return true;
    }
    const int error = errno;
    ::unlink(temporary.constData());
    return fail(errnoText(error));
}
