/*
 * Splits and joins Mac paths as plain strings, and asks the disk for sizes and existence. The
 * string helpers drop trailing slashes first, so "/a/b/" and "/a/b" answer alike. The outermost
 * QxSizeMemo of a thread sets currentMemo, which qxSizeAtPath then reads and fills until that
 * scope ends.
 */
#include "QxCleaner/QxCleanPaths.h"

#include <sys/stat.h>

#include "outside/QxCoreFunction/QxFileManager.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

namespace {

// `path` without trailing slashes, except for the root itself.
QString withoutTrailingSlash(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') --end;
    return path.left(end);
}

}  // namespace

QString qxAppendPathComponent(const QString& path, const QString& component) {
    qsizetype start = 0;
    while (start < component.size() && component.at(start) == u'/') ++start;
    const QString tail = withoutTrailingSlash(component.mid(start));
    QString head = withoutTrailingSlash(path);
    if (tail.isEmpty() || tail == QLatin1String("/")) return head;
    if (head.isEmpty()) return tail;
    // Just the root still ends in "/" here, so "/" and "a" give "/a", not "//a".
    if (!head.endsWith(u'/')) head += u'/';
    return head + tail;
}

QString qxLastPathComponent(const QString& path) {
    const QString p = withoutTrailingSlash(path);
    if (p == QLatin1String("/")) return p;
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString qxDeletingLastPathComponent(const QString& path) {
    const QString p = withoutTrailingSlash(path);
    if (p == QLatin1String("/")) return p;
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    // Doubled slashes need a second strip: "/a//b" is cut to "/a/", then to "/a".
    return withoutTrailingSlash(p.left(slash));
}

QString qxPathExtension(const QString& path) {
    const QString last = qxLastPathComponent(path);
    const qsizetype dot = last.lastIndexOf(u'.');
    // Covers no dot (-1) and a leading dot (0) in one test.
    if (dot <= 0) return {};
    return last.mid(dot + 1);
}

QString qxBaseName(const QString& path) {
    const QString last = qxLastPathComponent(path);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot <= 0 ? last : last.left(dot);
}

namespace {
thread_local QxSizeMemo* currentMemo = nullptr;
}  // namespace

QxSizeMemo::QxSizeMemo() : outer_(currentMemo) {
    // An inner scope leaves currentMemo alone, so its own sizes_ stays empty.
    if (!outer_) currentMemo = this;
}

// The delegated constructor has run by now, so currentMemo is set; in a nested scope the known
// sizes go to the outer memo and outlive this one.
QxSizeMemo::QxSizeMemo(const QHash<QString, std::uint64_t>& known) : QxSizeMemo() { currentMemo->sizes_.insert(known); }

QxSizeMemo::~QxSizeMemo() {
    if (!outer_) currentMemo = nullptr;
}

std::uint64_t qxSizeAtPath(const QString& macPath) {
    if (macPath.isEmpty()) return 0;
    if (currentMemo) {
        const auto known = currentMemo->sizes_.constFind(macPath);
        if (known != currentMemo->sizes_.cend()) return *known;
    }
    const std::uint64_t size = QxFileManager::defaultManager().caluactionSize(vb::root::hostPath(macPath));
    // A size of 0 is remembered too.
    if (currentMemo) currentMemo->sizes_.insert(macPath, size);
    return size;
}

bool qxFileExistsAtPath(const QString& macPath) {
    if (!macPath.startsWith(u'/')) return false;
    // By the path's bytes: a name that is not valid UTF-8 is asked as itself.
    struct stat st;
    // lstat does not follow a final link, so a link whose target is gone still counts as existing.
    return ::lstat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0;
}
