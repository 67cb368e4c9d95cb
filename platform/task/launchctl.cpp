/*
 * Plays the launch service for one process: a single mutex-guarded record holds the environment
 * variables set so far and the launch items unloaded. launchctl() matches the subcommand together
 * with its argument count, so a known name with the wrong count ends in the same error as an
 * unknown one. No job is started or stopped here.
 */
#include "platform/task/launchctl.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb::task {
namespace {

struct Session {
    QMutex mutex;
    QHash<QString, QString> environment;
    QStringList unloaded;
};

// Built on first use; the reference is shared between threads, so callers take its mutex before
// touching the fields.
Session& session() {
    static Session s;
    return s;
}

Outcome fail(const QString& message) {
    Outcome o;
    o.exitCode = 1;
    o.errors = (QStringLiteral("launchctl: ") + message + QLatin1Char('\n')).toUtf8();
    return o;
}

}  // namespace

Outcome launchctl(const QStringList& arguments) {
    vb::logAt(LogLevel::Info, "task", "launchctl %s", qPrintable(arguments.join(QLatin1Char(' '))));
    if (arguments.isEmpty()) return fail(QStringLiteral("no subcommand"));
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    Session& s = session();
    QMutexLocker lock(&s.mutex);
    Outcome ok;
    if (command == QLatin1String("setenv") && rest.size() == 2) {
        s.environment.insert(rest[0], rest[1]);
        return ok;
    }
    if (command == QLatin1String("unsetenv") && rest.size() == 1) {
        s.environment.remove(rest[0]);
        return ok;
    }
    if (command == QLatin1String("getenv") && rest.size() == 1) {
        // An unset variable exits with 1 and prints nothing, which keeps it apart from one set to
        // an empty value, which prints a bare newline.
        if (!s.environment.contains(rest[0])) return Outcome{1, {}, {}};
        ok.output = (s.environment.value(rest[0]) + QLatin1Char('\n')).toUtf8();
        return ok;
    }
    if (command == QLatin1String("unload") && !rest.isEmpty()) {
        for (const QString& path : rest) {
            const PlistResult item = readPlistFile(root::hostPath(path));
            if (!item || !vb::read::isDictionary(item.value))
                return fail(QStringLiteral("Couldn't stat(\"%1\")").arg(path));
            // Paths are recorded one at a time, so those ahead of an unreadable one stay in the
            // list, and a repeated path is listed again.
            s.unloaded.append(path);
        }
        return ok;
    }
    return fail(QStringLiteral("unknown or malformed subcommand: %1").arg(command));
}

QStringList launchctlUnloadedItems() {
    Session& s = session();
    QMutexLocker lock(&s.mutex);
    return s.unloaded;
}

void resetLaunchctl() {
    Session& s = session();
    QMutexLocker lock(&s.mutex);
    s.environment.clear();
    s.unloaded.clear();
}

}  // namespace vb::task
