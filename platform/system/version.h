#pragma once
// The Mac system version the suite behaves as.
//
// The suite runs on Linux, so there is no real Mac version to read. The
// version is configured: the environment variable VELBRIN_MAC_VERSION
// ("10.7", "10.7.4", "10.10"), read at each call; unset, empty or not of the
// form major.minor[.bugfix], it is the "ProductVersion" of the system root's
// "/System/Library/CoreServices/SystemVersion.plist" (what the Mac itself
// reads), and without a readable one "10.7", the oldest version on which
// every feature of the suite is on.
//
//   const vb::SystemVersion v = vb::systemVersion();
//   if (v.majorVersion <= 10 && v.minorVersion <= 6) { ... old system ... }
//
// Components compare as numbers: 10.10 is later than 10.7.4.

#include <QByteArray>
#include <QList>
#include <QString>
#include <compare>

#include "platform/files/rootpath.h"
#include "platform/values/plist.h"

namespace vb {

struct SystemVersion {
    int majorVersion = 10;
    int minorVersion = 7;
    int bugFixVersion = 0;

    // "10.7.0" form.
    QString text() const { return QStringLiteral("%1.%2.%3").arg(majorVersion).arg(minorVersion).arg(bugFixVersion); }
    auto operator<=>(const SystemVersion&) const = default;
};

inline constexpr const char* kSystemVersionVariable = "VELBRIN_MAC_VERSION";

// "major.minor" or "major.minor.bugfix" in decimal; false for anything else.
inline bool parseSystemVersion(const QString& text, SystemVersion* out) {
    const QList<QStringView> parts = QStringView(text).trimmed().split(u'.');
    if (parts.size() < 2 || parts.size() > 3) return false;
    int numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts[i].toInt(&ok);
        if (!ok || n < 0 || parts[i].startsWith(u'+')) return false;
        numbers[i] = n;
    }
    *out = SystemVersion{numbers[0], numbers[1], numbers[2]};
    return true;
}

inline constexpr const char* kSystemVersionFile = "/System/Library/CoreServices/SystemVersion.plist";

// The "ProductVersion" text of the system root's SystemVersion.plist; empty
// when there is none.
inline QString productVersionOfRoot() {
    return readPlistDict(root::hostPath(QString::fromLatin1(kSystemVersionFile)))
        .value(QStringLiteral("ProductVersion"))
        .toString();
}

inline SystemVersion systemVersion() {
    SystemVersion version;
    const QString configured = QString::fromLocal8Bit(qgetenv(kSystemVersionVariable));
    if (parseSystemVersion(configured, &version)) return version;
    if (parseSystemVersion(productVersionOfRoot(), &version)) return version;
    return SystemVersion{};
}

}  // namespace vb
