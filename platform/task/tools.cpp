#include "platform/task/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/system/unique_fd.h"
#include "platform/task/extract.h"
#include "platform/task/tool_support.h"

namespace vb::task {
namespace detail {

Outcome fail(const char* tool, const QString& message) {
    Outcome o;
    o.exitCode = 1;
    o.errors = (QLatin1String(tool) + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8();
    return o;
}

Outcome usage(const char* tool) { return fail(tool, QStringLiteral("unsupported arguments")); }

// Takes `flag` off the front of `args` when it is there.
bool take(QStringList& args, const char* flag) {
    if (args.isEmpty() || args.first() != QLatin1String(flag)) return false;
    args.removeFirst();
    return true;
}

// The host path of an existing file to read: links are resolved, and where
// they lead must still lie under the root.
std::optional<QString> readableFile(const QString& mac) {
    const auto c = root::canonicalPath(mac);
    if (!c || !c->exists) return std::nullopt;
    const QString real = QFileInfo(c->hostPath).canonicalFilePath();
    const QString top =
        QFileInfo(root::systemRoot().isEmpty() ? QStringLiteral("/") : root::systemRoot()).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile()) return std::nullopt;
    if (top != QLatin1String("/") && real != top && !real.startsWith(top + QLatin1Char('/'))) return std::nullopt;
    return real;
}

// The host path of the folder at the Mac path, its links resolved inside the
// root; with `create`, missing folders are made one by one, each checked.
std::optional<QString> folderUnderRoot(const QString& mac, bool create) {
    const QString clean = QDir::cleanPath(mac);
    if (create) {
        QString prefix;
        for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            prefix += QLatin1Char('/') + part;
            const auto c = root::canonicalPath(prefix);
            if (!c) return std::nullopt;
            if (!c->exists && ::mkdir(vb::encodeHostName(c->hostPath).constData(), 0755) != 0) return std::nullopt;
        }
    }
    // The holding folder of a name inside it is resolved in full.
    const auto inner = root::canonicalPath(clean + QStringLiteral("/.probe"));
    if (!inner) return std::nullopt;
    return QFileInfo(inner->hostPath).path();
}

}  // namespace detail

namespace {

using detail::fail;
using detail::folderUnderRoot;
using detail::readableFile;
using detail::take;
using detail::usage;

bool isMacPath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

Outcome unpackInto(const char* tool, const QString& archive, const QString& folder, bool create) {
    if (!isMacPath(archive) || !isMacPath(folder)) return usage(tool);
    const auto file = readableFile(archive);
    if (!file) return fail(tool, QStringLiteral("%1: No such file").arg(archive));
    // The destination is pinned once; every entry is made relative to it.
    const QByteArray host = removal::hostBytes(folder);
    QString why;
    bool made = false;
    const UniqueFd target = removal::openFolder(host, create, &why, &made);
    if (!target) {
        if (!create) return fail(tool, QStringLiteral("could not chdir to '%1'").arg(folder));
        return fail(tool, QStringLiteral("%1: refused destination (%2)").arg(folder, why));
    }
    const QString error = extractArchiveInto(*file, target.get());
    if (!error.isEmpty()) {
        struct stat st {};
        if (made && ::fstat(target.get(), &st) == 0)  // the folder made for it, left empty
            removal::remove(host, removal::Identity{quint64(st.st_dev), quint64(st.st_ino)});
        return fail(tool, error);
    }
    return {};
}

}  // namespace

Outcome ditto(const Request& request) {
    QStringList args = request.arguments;
    if (take(args, "-x")) {
        if (!take(args, "-k")) return usage("ditto");
        take(args, "--rsrc");
        if (args.size() != 2) return usage("ditto");
        return unpackInto("ditto", args[0], args[1], true);
    }
    if (!take(args, "-c") || !take(args, "-k")) return usage("ditto");
    take(args, "-X");
    take(args, "--rsrc");
    take(args, "--noacl");
    if (args.size() != 2 || !isMacPath(args[0]) || !isMacPath(args[1])) return usage("ditto");
    const auto source = folderUnderRoot(args[0], false);
    if (!source || !QFileInfo(*source).isDir())
        return fail("ditto", QStringLiteral("%1: No such directory").arg(args[0]));
    const auto holder = root::canonicalPath(args[1]);
    if (!holder || holder->isSymLink || holder->macPath == QLatin1String("/"))
        return fail("ditto", QStringLiteral("%1: refused archive path").arg(args[1]));
    const QString error = createZipArchive(*source, holder->hostPath);
    if (!error.isEmpty()) return fail("ditto", error);
    return {};
}

Outcome bsdtar(const Request& request) {
    QStringList args = request.arguments;
    if (!take(args, "-x")) return usage("bsdtar");
    take(args, "-z");  // the compression is read from the archive itself
    if (args.size() != 4 || args[0] != QLatin1String("-f") || args[2] != QLatin1String("-C")) return usage("bsdtar");
    return unpackInto("bsdtar", args[1], args[3], false);
}

Outcome rm(const Request& request) {
    const QStringList& args = request.arguments;
    if (args.size() != 4 || args[0] != QLatin1String("-r") || args[1] != QLatin1String("-d") ||
        args[2] != QLatin1String("-f") || !isMacPath(args[3]))
        return usage("rm");
    const auto c = root::canonicalPath(args[3]);
    if (!c || c->macPath == QLatin1String("/")) return fail("rm", QStringLiteral("%1: refused").arg(args[3]));
    if (!c->exists) return {};
    // Through the removal pinned to the root: a folder swapped for a link
    // meanwhile fails and nothing outside is touched.
    const removal::Outcome removed = removal::remove(removal::hostBytes(c->macPath));
    if (!removed.gone()) return fail("rm", QStringLiteral("%1: could not be removed: %2").arg(args[3], removed.error));
    return {};
}

Outcome cp(const Request& request) {
    const QStringList& args = request.arguments;
    if (args.size() != 5 || args[0] != QLatin1String("-r") || args[1] != QLatin1String("-d") ||
        args[2] != QLatin1String("-f") || !isMacPath(args[3]) || !isMacPath(args[4]))
        return usage("cp");
    const auto source = root::canonicalPath(args[3]);
    if (!source || !source->exists || source->macPath == QLatin1String("/"))
        return fail("cp", QStringLiteral("%1: No such file or directory").arg(args[3]));
    auto target = root::canonicalPath(args[4]);
    if (!target) return fail("cp", QStringLiteral("%1: refused").arg(args[4]));
    // An existing folder (not a link) receives the source under its own name.
    if (target->exists && !target->isSymLink && QFileInfo(target->hostPath).isDir()) {
        target = root::canonicalPath(target->macPath + QLatin1Char('/') + QFileInfo(source->macPath).fileName());
        if (!target) return fail("cp", QStringLiteral("%1: refused").arg(args[4]));
    }
    if (target->macPath == QLatin1String("/")) return fail("cp", QStringLiteral("%1: refused").arg(args[4]));
    if (root::liesInside(target->macPath, source->macPath))
        return fail("cp", QStringLiteral("%1: cannot copy a folder into itself").arg(args[3]));
    // Made through descriptors of the pinned folders: a folder swapped for a
    // link meanwhile stops the copy, nothing is written through it.
    const removal::Outcome copied = removal::copy(encodeHostName(source->hostPath), encodeHostName(target->hostPath));
    if (!copied.done()) {
        const QString at = copied.keptAt.isEmpty() ? args[3] : vb::showHostName(decodeHostName(copied.keptAt));
        return fail("cp", QStringLiteral("%1: could not be copied: %2").arg(at, copied.error));
    }
    return {};
}

namespace {

// The suite's own programs: the main application, the monitor, the last-use
// service and the velbrin-* tools, and whatever runs this very executable.
bool isSuiteProgram(const QString& name, const QString& executable) {
    static const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return name.startsWith(QLatin1String("Velbrin")) || name.startsWith(QLatin1String("velbrin-")) ||
           name == QLatin1String("QxDaemon") || (!self.isEmpty() && executable == self);
}

}  // namespace

Outcome killall(const Request& request) {
    const QStringList& args = request.arguments;
    if (args.size() != 1 || args[0].isEmpty() || args[0].startsWith(QLatin1Char('-')) ||
        args[0].contains(QLatin1Char('/')))
        return usage("killall");
    const QString& name = args[0];
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    int ended = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid <= 0 || pid == self) continue;
        struct stat st {};
        if (::stat(vb::encodeHostName(QStringLiteral("/proc/") + entry).constData(), &st) != 0 || st.st_uid != me)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const QByteArray first = cmdline.readAll().split('\0').value(0);
        QString program = QFile::decodeName(first);
        program = program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
        if (program != name) continue;
        const QString executable = QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        if (isSuiteProgram(program, executable)) continue;
        if (::kill(pid, SIGTERM) == 0) ++ended;
    }
    if (ended == 0) return fail("killall", QStringLiteral("No matching processes belonging to you were found"));
    return {};
}

}  // namespace vb::task
