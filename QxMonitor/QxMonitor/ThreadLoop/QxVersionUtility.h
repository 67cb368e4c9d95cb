#pragma once
// The main application's installed version and the newest published one.
//
//   QString installed = QxVersionUtility::getCurrentVersion();
//   QxVersionUtility::checkNewVersion();   // later: "CheckNetVersionNotification"
//
// The version list is an XML document whose root element has one child per
// product, named by its bundle identifier, holding one "Version" element. A
// product element with no "Version" or with more than one answers nothing.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QXMONITOR_EXPORT QxVersionUtility {
public:
    static constexpr const char* CheckNotification = "CheckNetVersionNotification";

    // "CFBundleShortVersionString" of the main application.
    static QString getCurrentVersion();
    // Fetches and reads the version list (blocking); nothing on any failure.
    static std::optional<QString> getNewVersion();
    // getNewVersion() on a global queue, then "CheckNetVersionNotification" on
    // the main queue with the version as user information "object" (none when
    // there is none).
    static void checkNewVersion();

    // The newest version of `bundleIdentifier` in a downloaded list (at most 1 MiB).
    static std::optional<QString> versionFromList(const QByteArray& xml, const QString& bundleIdentifier);

    // Compares by numeric component: "2.3" < "2.10", "1.2" == "1.2.0". A
    // component's leading digits count as its number; what follows them
    // ("1.0b2") decides only between equal numbers, as text. Answers -1, 0 or 1.
    static int compareVersions(const QString& a, const QString& b);
};
