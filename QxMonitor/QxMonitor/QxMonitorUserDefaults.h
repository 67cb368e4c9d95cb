#pragma once
// The monitor's settings at start. When the main application has never run for
// this user (no preferences file of it), the monitor's own default table is
// registered; otherwise a fixed list of keys is copied from the main
// application's preferences file, some replacing the monitor's value, some only
// filling a missing one. The per-day usage records of finished days are merged
// into the monitor's, and the notice state is reset when the main application's
// version is newer than the one the monitor last saw.
//
// The monitor's settings are vb::UserDefaults::standard() (the monitor program
// sets its bundle identifier as the standard domain).

#include "qxmonitor_export.h"

#include <QString>
#include <QVariantMap>

class QXMONITOR_EXPORT QxMonitorUserDefaults {
public:
    // The whole set-up; run once at start, on the main thread.
    static void registerUserDefaults();
    // The monitor's default table.
    static QVariantMap regeisterDefaultUserDefaults();
    // Registers "MinWindowDisplayStat" = YES and "LastAppVersion" = the main
    // application's version.
    static void regeisterNewUserDefaults();
    // The warning threshold the user has not chosen: 90 ºC in the unit that
    // "tempSelectedType" selects (90 in Celsius, 194 in Fahrenheit).
    static qint64 defaultSensorThreshold(bool celsius) { return celsius ? 90 : 194; }
    // Stores the main application's value for `key` (or, when it has none,
    // the default table's) when the monitor has none or `replace` is set. The
    // threshold's default follows the unit the monitor has by then.
    static void addVelbrinDefaults(const QString& key, const QVariantMap& velbriDict, bool replace);

    // The main application's bundle whose settings and version are read: the
    // one around the monitor's own bundle, unless another was set (tests, or a
    // monitor started outside the bundle).
    static QString tarvonBundlePath();
    static void setTarvonBundlePath(const QString& hostPath);
    // Host path of the main application's preferences file for this user.
    static QString tarvonPreferencesPath();
    // The main application's "CFBundleShortVersionString" ("" when unknown).
    static QString tarvonVersion();
};
