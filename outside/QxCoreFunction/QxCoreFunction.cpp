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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "outside/QxCoreFunction/QxFileArch.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/process.h"
#include "platform/system/unique_fd.h"
#include "platform/values/plist.h"
#include "platform/values/plist_layout_edit.h"
#include "platform/values/typed_read.h"

namespace {

constexpr const char* kLog = "core";
// Property lists larger than this are not edited.
constexpr qint64 kMaxPlistBytes = qint64(64) << 20;
// Files larger than this are not copied onto the system files.
constexpr qint64 kMaxCopyBytes = qint64(512) << 20;

using State = QxCleanPathResult::State;

QxCleanPathResult failed(const QString& path, const QString& why) {
    vb::logAt(vb::LogLevel::Warning, kLog, "cannot remove %s: %s", qPrintable(path), qPrintable(why));
    return QxCleanPathResult{path, State::Failed, why};
}

// Deletes the item at the host path's bytes, or moves it into the user's
// Trash, through the removal pinned to the system root; the report names it
// as `path`.
QxCleanPathResult removeHostPath(const QString& path, const QByteArray& hostPath, bool toTrash,
                                 const std::optional<vb::removal::Identity>& expected = std::nullopt) {
    const vb::removal::Outcome outcome =
        toTrash ? vb::removal::moveToTrash(hostPath, vb::removal::hostBytes(vb::macpaths::userTrash()), expected)
                : vb::removal::remove(hostPath, expected);
    switch (outcome.state) {
    case vb::removal::State::Done: return QxCleanPathResult{path, State::Removed, {}};
    case vb::removal::State::Missing: return QxCleanPathResult{path, State::Missing, {}};
    case vb::removal::State::Failed: break;
    case vb::removal::State::Partial:
        return failed(path, QStringLiteral("partly removed, kept from %1: %2")
                                .arg(vb::markHostName(vb::decodeHostName(outcome.keptAt)), outcome.error));
    }
    return failed(path, outcome.error);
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

}  // namespace

QxCleanReport QxCoreFunction::startCleanHostPaths(const QList<QByteArray>& hostPaths, QxCleanDelegate* delegate,
                                                  int removeType, const QList<vb::removal::Identity>& found) {
    QxCleanReport report;
    const float increment = hostPaths.isEmpty() ? 0.0f : 1.0f / float(hostPaths.size());
    const bool toTrash = removeType == 0 || removeType == 1;
    for (qsizetype i = 0; i < hostPaths.size(); ++i) {
        const QByteArray& hostPath = hostPaths[i];
        const bool known = i < found.size() && found[i] != vb::removal::Identity{};
        report.results.append(removeHostPath(vb::decodeHostName(hostPath), hostPath, toTrash,
                                             known ? std::optional(found[i]) : std::nullopt));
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
    // Every path is removed by its bytes (a name that is not valid UTF-8
    // comes escaped from the listings); the report names it as it was given.
    const auto removeOne = [toTrash](const QString& path) {
        return removeHostPath(path, vb::removal::hostBytes(path), toTrash);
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

bool QxCoreFunction::moveFileItem(const QString& from, const QString& to,
                                  const std::optional<vb::removal::Identity>& expected, int mode) {
    const vb::removal::Outcome outcome =
        vb::removal::move(vb::removal::hostBytes(from), vb::removal::hostBytes(to), expected, mode);
    if (outcome.done()) {
        if (!outcome.error.isEmpty())
            vb::logAt(vb::LogLevel::Warning, kLog, "moved %s to %s: %s", qPrintable(vb::markHostName(from)),
                      qPrintable(vb::markHostName(to)), qPrintable(outcome.error));
        return true;
    }
    if (outcome.state == vb::removal::State::Failed)
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot move %s to %s: %s", qPrintable(vb::markHostName(from)),
                  qPrintable(vb::markHostName(to)), qPrintable(outcome.error));
    return false;
}

vb::Result<void> QxCoreFunction::killProcessByID(std::int32_t pid) {
    switch (vb::process::mayEnd(pid)) {
    case vb::process::EndRefusal::None: break;
    case vb::process::EndRefusal::OtherUser:
        return vb::Error{QStringLiteral("core"), EPERM,
                         QStringLiteral("refused to end process %1 of another user").arg(pid)};
    case vb::process::EndRefusal::NotAProcess:
        if (pid >= 1) return vb::Error{QStringLiteral("core"), ESRCH, QStringLiteral("no process %1").arg(pid)};
        [[fallthrough]];
    case vb::process::EndRefusal::ThisProcess:
        return vb::Error{QStringLiteral("core"), EINVAL, QStringLiteral("refused to end process %1").arg(pid)};
    }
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
    // Read and written back through the file's pinned folder: a folder swapped
    // for a link meanwhile fails, and nothing outside the root is written.
    const QByteArray host = vb::removal::hostBytes(path);
    QString readError;
    vb::removal::Identity found;
    const std::optional<QByteArray> content = vb::removal::readFile(host, kMaxPlistBytes, &readError, &found);
    if (!content) return fail(readError);
    const QByteArray& bytes = *content;
    const vb::PlistResult read = vb::readPlist(bytes);
    if (!read || !vb::read::isDictionary(read.value)) return fail(QStringLiteral("not a dictionary"));
    QVariantMap dict = read.value.toMap();
    qint64 added = 0;
    if (value) {
        if (dict.value(key) == *value && dict.value(key).typeId() == value->typeId()) return {};
        QString error;
        added = vb::writePlist(QVariantMap{{key, *value}}, vb::PlistFormat::Xml, vb::kOwnPlistBound, &error).size();
        if (!error.isEmpty()) return fail(error);
        dict.insert(key, *value);
    } else {
        if (!dict.contains(key)) return {};
        dict.remove(key);
    }
    const vb::PlistFormat format = bytes.startsWith("bplist") ? vb::PlistFormat::Binary : vb::PlistFormat::Xml;
    // Written back within a bound of the file's size (and the value set): a
    // list whose shared objects unfold into far more is refused, not written
    // out whole.
    const qint64 bound = vb::plistWriteBound(bytes.size() + added);
    QByteArray written;
    if (format == vb::PlistFormat::Xml) {
        // An XML list, most often written by another program, keeps its text
        // but for the edited key's lines.
        vb::PlistLayoutEdit edit = vb::editPlistKeyKeepingLayout(bytes, key, value, bound);
        if (edit.ok())
            written = std::move(edit.bytes);
        else
            vb::logAt(vb::LogLevel::Info, kLog, "%s: its layout is not kept (%s), the list is written anew",
                      qPrintable(path), qPrintable(edit.refusal));
    }
    QString error;
    if (written.isEmpty()) written = vb::writePlist(dict, format, bound, &error);
    if (written.isEmpty()) return fail(error);
    const vb::removal::Outcome replaced = vb::removal::replaceFile(host, written, 0, found);
    if (!replaced.done())
        return fail(replaced.state == vb::removal::State::Missing ? QStringLiteral("no such file") : replaced.error);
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
    if (!vb::read::isFlag(obj) && !vb::isPlistNumber(obj))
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
    // The source is read through its pinned folder, never through a link, and
    // only when it is a plain file (a pipe or a device is never read).
    QString readError;
    const std::optional<QByteArray> bytes =
        vb::removal::readFile(vb::removal::hostBytes(source->macPath), kMaxCopyBytes, &readError);
    if (!bytes) return fail(QStringLiteral("the source is not a plain file: ") + readError);
    // Written through the destination's pinned folder into a temporary file
    // renamed over it: the replaced file keeps its permissions (never set-id
    // bits), a new one is 0644.
    const vb::removal::Outcome written =
        vb::removal::replaceFile(vb::removal::hostBytes(target->macPath), *bytes, 0644);
    if (!written.done()) return fail(written.error);
    vb::logAt(vb::LogLevel::Info, kLog, "copied %s onto %s", qPrintable(from), qPrintable(to));
    return true;
}
