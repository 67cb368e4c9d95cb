/*
 * Carries out one write, delete or read on a preference domain and reports it as a command-line
 * tool would, with an exit code and text for standard output or error. defaultsTool checks the
 * domain, synchronises it, then takes the branch whose command word and argument count both match;
 * whatever matches none ends in an error. The branches that change something synchronise again and
 * report success only if that worked.
 */
#include "platform/task/defaults.h"

#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/values/typed_read.h"

namespace vb::task {
namespace {

Outcome fail(const QString& message) {
    Outcome o;
    o.exitCode = 1;
    o.errors = (QStringLiteral("defaults: ") + message + QLatin1Char('\n')).toUtf8();
    return o;
}

// The domain becomes part of a file name, so a slash or a dot name, which could lead to another
// folder, is turned away.
bool plainDomain(const QString& domain) {
    return !domain.isEmpty() && !domain.contains(QLatin1Char('/')) && domain != QLatin1String(".") &&
           domain != QLatin1String("..");
}

// The value of a "write" as its type flag reads it; invalid when it does not.
QVariant typedValue(const QString& flag, const QString& text) {
    if (flag == QLatin1String("-bool") || flag == QLatin1String("-boolean")) {
        // Case is ignored, but blanks are not trimmed as they are for numbers: "YES" is true, "
        // yes" is invalid.
        const QString t = text.toLower();
        if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1")) return true;
        if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0")) return false;
        return {};
    }
    bool ok = false;
    if (flag == QLatin1String("-int") || flag == QLatin1String("-integer")) {
        // The whole text has to be a number: " 42 " gives 42, while "42x" and an empty text give
        // an invalid value, which the caller reports as an error.
        const qint64 n = text.trimmed().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    if (flag == QLatin1String("-float")) {
        const double x = text.trimmed().toDouble(&ok);
        return ok ? QVariant(x) : QVariant();
    }
    if (flag == QLatin1String("-string")) return text;
    return {};
}

QString describe(const QVariant& value) {
    // Flags print as 1 or 0; QVariant's own text for them would be "true" or "false".
    if (vb::read::isFlag(value)) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

}  // namespace

Outcome defaultsTool(const QStringList& arguments) {
    // Only the command, domain and key are logged. The value of a write is the fifth argument and
    // stays out of the log.
    vb::logAt(LogLevel::Info, "task", "defaults %s", qPrintable(arguments.mid(0, 3).join(QLatin1Char(' '))));
    if (arguments.size() < 2) return fail(QStringLiteral("no command or domain"));
    const QString& command = arguments[0];
    const QString& domain = arguments[1];
    if (!plainDomain(domain)) return fail(QStringLiteral("\"%1\" is not a domain name").arg(domain));
    UserDefaults& defaults = UserDefaults::forDomain(domain);
    defaults.synchronize();

    if (command == QLatin1String("write") && arguments.size() == 5) {
        const QVariant value = typedValue(arguments[3], arguments[4]);
        if (!value.isValid() || arguments[2].isEmpty())
            return fail(QStringLiteral("cannot write %1 %2 for %3").arg(arguments[3], arguments[4], arguments[2]));
        if (!defaults.setObject(value, arguments[2]) || !defaults.synchronize())
            return fail(QStringLiteral("could not write domain %1").arg(domain));
        return {};
    }
    if (command == QLatin1String("delete") && arguments.size() == 3) {
        if (!defaults.persistentDictionary().contains(arguments[2]))
            return fail(QStringLiteral("domain (%1) has no key %2").arg(domain, arguments[2]));
        defaults.removeObjectForKey(arguments[2]);
        return defaults.synchronize() ? Outcome{} : fail(QStringLiteral("could not write domain %1").arg(domain));
    }
    if (command == QLatin1String("delete") && arguments.size() == 2) {
        // The keys are collected before the first removal, so the loop does not walk a set it is
        // shrinking. A domain without keys goes straight to synchronize and can still succeed,
        // unlike the deletion of a single missing key.
        const QStringList keys = defaults.persistentDictionary().keys();
        for (const QString& key : keys) defaults.removeObjectForKey(key);
        return defaults.synchronize() ? Outcome{} : fail(QStringLiteral("could not write domain %1").arg(domain));
    }
    if (command == QLatin1String("read") && arguments.size() == 3) {
        const QVariantMap stored = defaults.persistentDictionary();
        if (!stored.contains(arguments[2]))
            return fail(QStringLiteral("the domain/default pair of (%1, %2) does not exist").arg(domain, arguments[2]));
        Outcome o;
        o.output = (describe(stored.value(arguments[2])) + QLatin1Char('\n')).toUtf8();
        return o;
    }
    return fail(QStringLiteral("unknown command or arguments: %1").arg(command));
}

}  // namespace vb::task
