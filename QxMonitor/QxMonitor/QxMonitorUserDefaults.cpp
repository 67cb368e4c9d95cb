/*
 * Fills the monitor's settings at start from a built-in table or from the main application's
 * preferences file. registerUserDefaults drives the rest: it keeps the default table in
 * currentTable while it works, copies key by key through addVelbrinDefaults, merges the day
 * records, then compares versions. The table and the bundle override are shared under tableMutex,
 * which is not recursive, so the helpers that lock it must be called without it held. The order of
 * the copies matters, because the default warning threshold depends on the temperature unit copied
 * before it.
 */
#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"

#include "QxMonitor/QxMonitor/QxValueSets.h"

#include <QFileInfo>
#include <mutex>

#include "outside/QxUtility/QxApplications.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"

#include "platform/defaults/keys.h"
namespace {

// The default table while registerUserDefaults runs (empty otherwise).
std::mutex tableMutex;
QVariantMap currentTable;
QString bundleOverride;

// Returns a copy, so callers read it without the lock. An empty table means no set-up is running,
// and a fresh one is built; that happens under tableMutex, so regeisterDefaultUserDefaults must
// not lock it.
QVariantMap defaultTable() {
    std::lock_guard lock(tableMutex);
    return currentTable.isEmpty() ? QxMonitorUserDefaults::regeisterDefaultUserDefaults() : currentTable;
}

bool versionSortsBefore(const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; }

}  // namespace

QVariantMap QxMonitorUserDefaults::regeisterDefaultUserDefaults() {
    // Product version 0 selects Celsius and a threshold of 90; any other version selects
    // Fahrenheit and 194.
    const bool celsius = QxGlobalManager::sharedManager()->version() == 0;
    return {
        {QxKey::DisplayWndFlag, 0},
        {QxKey::pasterToRefreshTime, 2},
        {QxKey::batteryToWarning, 20},
        {QxKey::tempSelectedType, celsius},
        // 90 ºC in the unit "tempSelectedType" selects; the readings are
        // compared with it in that unit.
        {QxKey::sensorToWarning, defaultSensorThreshold(celsius)},
        {QxKey::WhetherToWarningHightSensorFlag, true},
        {QxKey::MiniDisplayMode, 1},
        {QxKey::kLockPopWindow, false},
        {QxKey::FileMonStart, true},
        {QxKey::DetectionFileType, 0},
        {QxKey::LogsKeepDay, 60},
        {QxKey::MinWindowDisplayStat, true},
        {QxKey::IsOpenWhetherFlag, true},
        {QxKey::kSecurityFileMonKextLoad, true},
    };
}

QString QxMonitorUserDefaults::tarvonBundlePath() {
    {
        // The inner block releases the mutex before the application lookup, so that call does not
        // run under the lock.
        std::lock_guard lock(tableMutex);
        if (!bundleOverride.isEmpty()) return bundleOverride;
    }
    return tarvonApplicationBundlePath();
}

void QxMonitorUserDefaults::setTarvonBundlePath(const QString& hostPath) {
    std::lock_guard lock(tableMutex);
    bundleOverride = hostPath;
}

QString QxMonitorUserDefaults::tarvonPreferencesPath() {
    QString identifier = vb::Bundle::fromHostPath(tarvonBundlePath()).bundleIdentifier();
    // Without a readable identifier the file name falls back to the built-in one, so the path
    // never ends in a bare ".plist".
    if (identifier.isEmpty()) identifier = QString::fromLatin1(qxapp::TarvonBundleIdentifier);
    return vb::root::hostPath(
        QStringLiteral("/Users/%1/Library/Preferences/%2.plist").arg(vb::root::loginName(), identifier));
}

QString QxMonitorUserDefaults::tarvonVersion() {
    const QString bundle = tarvonBundlePath();
    return bundle.isEmpty() ? QString() : vb::Bundle::fromHostPath(bundle).shortVersion();
}

void QxMonitorUserDefaults::regeisterNewUserDefaults() {
    QVariantMap values{{QxKey::MinWindowDisplayStat, true}};
    const QString version = tarvonVersion();
    // An unknown version is left out, so that no empty string is registered as the last version
    // seen.
    if (!version.isEmpty()) values.insert(QxKey::LastAppVersion, version);
    vb::UserDefaults::standard().registerDefaults(values);
}

void QxMonitorUserDefaults::addVelbrinDefaults(const QString& key, const QVariantMap& velbriDict, bool replace) {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    QVariant value = velbriDict.value(key);
    if (!value.isValid()) {
        // The unit is read from the monitor's settings, not from the table. If the table was built
        // for Celsius (90) but the copied unit is Fahrenheit, the fallback is 194.
        value = key == QxKey::sensorToWarning
                    ? QVariant(defaultSensorThreshold(defaults.boolForKey(QxKey::tempSelectedType)))
                    : defaultTable().value(key);
    }
    // Keys such as OldRecivedFlow have no entry in the default table; when the main application
    // lacks them too, nothing is stored.
    if (!value.isValid()) return;
    if (replace || !defaults.contains(key)) defaults.setObject(value, key);
}

void QxMonitorUserDefaults::registerUserDefaults() {
    {
        std::lock_guard lock(tableMutex);
        // Built once here, so the copies below share one table instead of building it again for
        // each missing key.
        currentTable = regeisterDefaultUserDefaults();
    }
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    const QString preferences = tarvonPreferencesPath();
    if (!QFileInfo::exists(preferences)) {
        defaults.registerDefaults(defaultTable());
    } else {
        const QVariantMap main = vb::readPlistDict(preferences);
        struct Copy {
            QLatin1String key;
            bool replace;
        };
        // tempSelectedType belongs in this first list: sensorToWarning, in the second one, may
        // derive its default from the unit stored here.
        static const Copy first[] = {
            {QxKey::MiniDisplayMode, false},
            {QxKey::DisplayWndFlag, false},
            {QxKey::kLockPopWindow, false},
            {QxKey::tempSelectedType, true},
            {QxKey::OldRecivedFlow, false},
            {QxKey::OldSendedFlow, false},
            {QxKey::RecivedFlow, false},
            {QxKey::SendedFlow, false},
            {QxKey::LastFlowDate, false},
            {QxKey::kQxFeedBackInstallMail, true},
            {QxKey::UserActionSucess, true},
            {QxKey::FileMonStart, true},
            {QxKey::kSecurityFileMonKextLoad, true},
            {QxKey::temFanMinSpeedArray, true},
        };
        for (const Copy& c : first) addVelbrinDefaults(c.key, main, c.replace);

        const QString lastKey = QxKey::LastAppVersion;
        const QString own = defaults.stringForKey(lastKey);
        // The main application's version replaces the monitor's if the monitor has none or an
        // older one. If the main application has recorded none, its side is an empty string, which
        // does not count as newer.
        const bool replaceVersion =
            !defaults.contains(lastKey) || versionSortsBefore(own, main.value(lastKey).toString());
        addVelbrinDefaults(lastKey, main, replaceVersion);

        static const Copy second[] = {
            {QxKey::DetectionFileType, true}, {QxKey::LogsKeepDay, true},
            {QxKey::sensorToWarning, true},   {QxKey::WhetherToWarningHightSensorFlag, true},
            {QxKey::batteryToWarning, true},  {QxKey::SaveWeatherCity, false},
            {QxKey::IsOpenWhetherFlag, true},
        };
        for (const Copy& c : second) addVelbrinDefaults(c.key, main, c.replace);

        // Day records of finished days: today's is still being filled by the
        // main application.
        const QString daysKey = QxKey::k_User_Action_Date;
        const QString today = vb::now().toString(QStringLiteral("yyyy-MM-dd"));
        QVariantList days = defaults.arrayForKey(daysKey);
        for (const QVariant& d : main.value(daysKey).toList()) {
            const QString day = d.toString();
            // Today is skipped in this run and can be merged on a later day, once it is listed as
            // a finished one.
            if (day.isEmpty() || day == today) continue;
            const QVariantList theirs = main.value(day).toList();
            // A day known to both is merged: own [a, b] and theirs [b, c] give [a, b, c]. A day
            // new to the monitor is taken as it is and added to the list, so a repeated entry in
            // the source merges instead of being listed twice.
            if (days.contains(QVariant(day))) {
                defaults.setObject(qxUnionAsSet(defaults.arrayForKey(day), theirs), day);
            } else {
                defaults.setObject(theirs, day);
                days.append(day);
            }
        }
        // The list is written after the records it names have been stored.
        defaults.setObject(days, daysKey);
    }
    {
        std::lock_guard lock(tableMutex);
        // Ends the shared-table phase; a later addVelbrinDefaults builds its fallbacks afresh and
        // so follows the product version of that moment.
        currentTable.clear();
    }
    regeisterNewUserDefaults();

    const QString version = tarvonVersion();
    if (!version.isEmpty()) {
        const QVariant last = defaults.objectForKey(QxKey::LastAppVersion);
        // This comparison has to come before the version is stored below, otherwise both sides
        // would be equal and the notice state would never be reset. Going from 2.1 to 2.2 sets the
        // index to 0 and the time to now; an equal version leaves both alone.
        if (!last.isValid() || versionSortsBefore(last.toString(), version)) {
            defaults.setInteger(0, QxKey::NotificationInfoIndex);
            defaults.setDouble(double(vb::now().toSecsSinceEpoch()), QxKey::LastRecommendTime);
        }
        defaults.setObject(version, QxKey::LastAppVersion);
    }
    defaults.synchronize();
}
