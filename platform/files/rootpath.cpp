/*
 * Maps paths between the Mac's view and the host by adding or stripping one cached prefix. Root
 * and login are read from the environment together on first use and kept as one snapshot under a
 * mutex; lookups work on a copy, and a reload swaps the snapshot and raises a counter. The
 * well-known folders are built as Mac paths first and then mapped like other paths, so they follow
 * a changed root or login.
 */
#include "platform/files/rootpath.h"
#include "platform/files/host_names.h"

#include "platform/files/mac_paths.h"
#include "platform/files/root_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>

#include <pwd.h>
#include <unistd.h>

namespace vb::root {
namespace {

struct State {
    QString root;  // no trailing slash; "" means "/"
    QString login;
};

QMutex mutex;
// Null until the first lookup or reload; read and replaced only with `mutex` held.
State* state = nullptr;
std::atomic<quint64> reloads{0};

QString accountLogin() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("user") : user;
}

// Runs with `mutex` held, so it must not call current() or anything built on it: QMutex is not
// recursive and would deadlock.
State load() {
    State s;
    QString r = qEnvironmentVariable("VELBRIN_ROOT");
    if (!r.isEmpty()) {
        // A relative root is fixed against the working directory of this moment, so a later chdir
        // does not move it. "/srv/mac/" becomes "/srv/mac".
        r = QDir::cleanPath(QDir(r).absolutePath());
        if (r == QLatin1String("/")) r.clear();
    }
    s.root = r;
    s.login = qEnvironmentVariable("VELBRIN_USER");
    // The login becomes one component of "/Users/<login>"; a slash or a dot name would put the
    // home in another folder.
    if (s.login.isEmpty() || s.login.contains(QLatin1Char('/')) || s.login == QLatin1String("..") ||
        s.login == QLatin1String("."))
        s.login = accountLogin();
    return s;
}

// Returns a copy because reload() deletes the shared object, perhaps while the caller is still
// using the values.
State current() {
    QMutexLocker lock(&mutex);
    if (!state) state = new State(load());
    return *state;
}

// Normalises an absolute Mac path: collapses "//", "." and "..", never above "/".
QString normalise(const QString& path) {
    // Most paths are clean already: answer them without splitting.
    const bool clean = !path.contains(QLatin1String("//")) && !path.contains(QLatin1String("/./")) &&
                       !path.contains(QLatin1String("/../")) && !path.endsWith(QLatin1String("/.")) &&
                       !path.endsWith(QLatin1String("/..")) && (path.size() == 1 || !path.endsWith(QLatin1Char('/')));
    if (clean) return path;
    QStringList out;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // At the top ".." is dropped, which keeps hostPath() under the root: "/../../etc"
            // gives "/etc", "/a/b/../c/" gives "/a/c".
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out.append(part);
    }
    return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

}  // namespace

void reload() {
    QMutexLocker lock(&mutex);
    delete state;
    state = new State(load());
    // Raised after the new state is in place, so a caller that sees the new number also gets the
    // new root.
    ++reloads;
}

quint64 generation() { return reloads.load(); }

namespace {

// qgetenv() answers empty for both an empty and an unset variable; `set` keeps the two apart.
void putOrUnset(const char* name, const QByteArray& value, bool set) {
    if (set)
        qputenv(name, value);
    else
        qunsetenv(name);
}

}  // namespace

// The old values are saved in the initialisers, before the body overwrites them. Nested scopes
// must end in reverse order to restore correctly.
ScopedRoot::ScopedRoot(const QString& root, const QString& login)
    : oldRoot_(qgetenv("VELBRIN_ROOT")),
      oldUser_(qgetenv("VELBRIN_USER")),
      hadRoot_(qEnvironmentVariableIsSet("VELBRIN_ROOT")),
      hadUser_(qEnvironmentVariableIsSet("VELBRIN_USER")) {
    putOrUnset("VELBRIN_ROOT", vb::encodeHostName(root), !root.isNull());
    putOrUnset("VELBRIN_USER", login.toUtf8(), !login.isNull());
    reload();
}

ScopedRoot::~ScopedRoot() {
    putOrUnset("VELBRIN_ROOT", oldRoot_, hadRoot_);
    putOrUnset("VELBRIN_USER", oldUser_, hadUser_);
    reload();
}

QString systemRoot() { return current().root; }
QString loginName() { return current().login; }

Result<void> checkRoot() {
    const QString root = hostPath(QStringLiteral("/"));
    // QFileInfo follows links: a root that links to a folder passes, a dangling link counts as
    // missing.
    const QFileInfo info(root);
    if (!info.exists())
        return Error{QStringLiteral("root"), ENOENT,
                     QStringLiteral("the system root %1 (VELBRIN_ROOT) does not exist").arg(root)};
    if (!info.isDir())
        return Error{QStringLiteral("root"), ENOTDIR,
                     QStringLiteral("the system root %1 (VELBRIN_ROOT) is not a folder").arg(root)};
    return {};
}

QString macHome() { return QStringLiteral("/Users/") + loginName(); }
QString macProductFolder() { return macpaths::applicationSupport(macHome()) + QStringLiteral("/Velbrin"); }
QString macPreferencesFolder() { return macpaths::preferences(macHome()); }

QString hostPath(const QString& mac) {
    QString path = mac;
    // mid(1) keeps the slash: "~/Documents" becomes "/Users/<login>/Documents". "~name" is not
    // expanded and returns unchanged below as relative.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = macHome() + path.mid(1);
    if (!path.startsWith(QLatin1Char('/'))) return mac;
    const State s = current();
    const QString clean = normalise(path);
    if (s.root.isEmpty()) return clean;
    return clean == QLatin1String("/") ? s.root : s.root + clean;
}

QString macPath(const QString& host) {
    if (!host.startsWith(QLatin1Char('/'))) return {};
    const QString clean = normalise(host);
    const QString r = systemRoot();
    if (r.isEmpty()) return clean;
    if (clean == r) return QStringLiteral("/");
    // The added slash stops root "/srv/mac" from matching "/srv/macros"; mid() leaves the path its
    // leading slash.
    if (clean.startsWith(r + QLatin1Char('/'))) return clean.mid(r.size());
    return {};
}

QString home() { return hostPath(macHome()); }
QString productFolder() { return hostPath(macProductFolder()); }
QString preferencesFolder() { return hostPath(macPreferencesFolder()); }

QString preferencesFile(const QString& domain) {
    // A domain is a bundle identifier; it must stay one file name in the folder.
    QString name = domain;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("_");
    return preferencesFolder() + QLatin1Char('/') + name + QStringLiteral(".plist");
}

}  // namespace vb::root
