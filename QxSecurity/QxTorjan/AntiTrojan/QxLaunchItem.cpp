/*
 * Reads property lists, pulls single paths out of them and judges whether such a path may be
 * removed. The extractors test the type of each value before converting it and answer a null
 * string on a mismatch, so callers need only check for empty.
 */
#include "QxSecurity/QxTorjan/AntiTrojan/QxLaunchItem.h"

#include "QxSecurity/QxTorjan/QxFileDigest.h"
#include "platform/files/canonical_path.h"
#include "platform/files/rootpath.h"
#include "platform/values/typed_read.h"

vb::PlistResult qxReadPlainPlist(const QString& hostPath) {
    const auto bytes = qxReadRegularFile(hostPath, kMaxLaunchFileSize);
    if (!bytes) return vb::PlistResult{{}, QStringLiteral("not a plain file that can be read")};
    return vb::readPlist(*bytes);
}

QString qxExpandTilde(const QString& path) {
    // mid(1) drops the tilde and keeps the slash, so "~/Library" becomes the home followed by
    // "/Library". A form such as "~name/x" is left as it is.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) return vb::root::macHome() + path.mid(1);
    return path;
}

QString qxLaunchItemProgram(const QVariant& item) {
    if (!vb::read::isDictionary(item)) return {};
    const QVariantMap dict = item.toMap();
    QVariant program = dict.value(QStringLiteral("Program"));
    // The arguments are consulted only when "Program" is absent. A "Program" of another type does
    // not fall back to them and ends in null at the string test below.
    if (!program.isValid()) {
        const QVariant arguments = dict.value(QStringLiteral("ProgramArguments"));
        if (!vb::read::isArray(arguments)) return {};
        const QVariantList list = arguments.toList();
        if (list.isEmpty()) return {};
        program = list.first();
    }
    if (!vb::read::isString(program)) return {};
    return qxExpandTilde(program.toString());
}

QString qxInsertedLibraries(const QVariant& plist, bool isEnvironmentFile) {
    if (!vb::read::isDictionary(plist)) return {};
    QVariant environment = plist;
    if (!isEnvironmentFile) environment = plist.toMap().value(QStringLiteral("LSEnvironment"));
    if (!vb::read::isDictionary(environment)) return {};
    const QVariant value = environment.toMap().value(QStringLiteral("DYLD_INSERT_LIBRARIES"));
    if (!vb::read::isString(value)) return {};
    return qxExpandTilde(value.toString());
}

QxNamedPath qxNamedPath(const QString& named, const QString& folder) {
    QxNamedPath out;
    out.shown = named;
    // A relative path is shown as named, with both flags left false.
    if (!named.startsWith(QLatin1Char('/'))) return out;
    const auto real = vb::root::canonicalPath(named);
    if (!real) return out;
    out.shown = real->macPath;
    out.exists = real->exists;
    // With folder "/usr/sbin", the name "/usr/sbin/../bin/x" resolves to "/usr/bin/x": it may
    // exist, but it lies outside and is not removable.
    out.removable = real->exists && !real->isSymLink && vb::root::liesInside(real->macPath, folder);
    return out;
}
