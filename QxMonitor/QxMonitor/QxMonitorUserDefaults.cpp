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

namespace {

// The default table while registerUserDefaults runs (empty otherwise).
std::mutex tableMutex;
QVariantMap currentTable;
QString bundleOverride;

QVariantMap defaultTable() {
    std::lock_guard lock(tableMutex);
    return currentTable.isEmpty() ? QxMonitorUserDefaults::regeisterDefaultUserDefaults() : currentTable;
}

bool versionSortsBefore(const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; }

}  // namespace

QVariantMap QxMonitorUserDefaults::regeisterDefaultUserDefaults() {
    const bool celsius = QxGlobalManager::sharedManager()->version() == 0;
    return {
        {QStringLiteral("DisplayWndFlag"), 0},
        {QStringLiteral("pasterToRefreshTime"), 2},
        {QStringLiteral("batteryToWarning"), 20},
        {QStringLiteral("tempSelectedType"), celsius},
        // 90 ºC in the unit "tempSelectedType" selects; the readings are
        // compared with it in that unit.
        {QStringLiteral("sensorToWarning"), defaultSensorThreshold(celsius)},
        {QStringLiteral("WhetherToWarningHightSensorFlag"), true},
        {QStringLiteral("MiniDisplayMode"), 1},
        {QStringLiteral("kLockPopWindow"), false},
        {QStringLiteral("FileMonStart"), true},
        {QStringLiteral("DetectionFileType"), 0},
        {QStringLiteral("LogsKeepDay"), 60},
        {QStringLiteral("MinWindowDisplayStat"), true},
        {QStringLiteral("IsOpenWhetherFlag"), true},
        {QStringLiteral("kSecurityFileMonKextLoad"), true},
    };
}

QString QxMonitorUserDefaults::tarvonBundlePath() {
    {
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
    if (identifier.isEmpty()) identifier = QString::fromLatin1(qxapp::TarvonBundleIdentifier);
    return vb::root::hostPath(
        QStringLiteral("/Users/%1/Library/Preferences/%2.plist").arg(vb::root::loginName(), identifier));
}

QString QxMonitorUserDefaults::tarvonVersion() {
    const QString bundle = tarvonBundlePath();
    return bundle.isEmpty() ? QString() : vb::Bundle::fromHostPath(bundle).shortVersion();
}

void QxMonitorUserDefaults::regeisterNewUserDefaults() {
    QVariantMap values{{QStringLiteral("MinWindowDisplayStat"), true}};
    const QString version = tarvonVersion();
    if (!version.isEmpty()) values.insert(QStringLiteral("LastAppVersion"), version);
    vb::UserDefaults::standard().registerDefaults(values);
}

void QxMonitorUserDefaults::addVelbrinDefaults(const QString& key, const QVariantMap& velbriDict, bool replace) {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    QVariant value = velbriDict.value(key);
    if (!value.isValid()) {
        value = key == QLatin1String("sensorToWarning")
                    ? QVariant(defaultSensorThreshold(defaults.boolForKey(QStringLiteral("tempSelectedType"))))
                    : defaultTable().value(key);
    }
    if (!value.isValid()) return;
    if (replace || !defaults.contains(key)) defaults.setObject(value, key);
}

void QxMonitorUserDefaults::registerUserDefaults() {
    {
        std::lock_guard lock(tableMutex);
        currentTable = regeisterDefaultUserDefaults();
    }
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    const QString preferences = tarvonPreferencesPath();
    if (!QFileInfo::exists(preferences)) {
        defaults.registerDefaults(defaultTable());
    } else {
        const QVariantMap main = vb::readPlistDict(preferences);
        struct Copy {
            const char* key;
            bool replace;
        };
        static const Copy first[] = {
            {"MiniDisplayMode", false},
            {"DisplayWndFlag", false},
            {"kLockPopWindow", false},
            {"tempSelectedType", true},
            {"OldRecivedFlow", false},
            {"OldSendedFlow", false},
            {"RecivedFlow", false},
            {"SendedFlow", false},
            {"LastFlowDate", false},
            {"kQxFeedBackInstallMail", true},
            {"UserActionSucess", true},
            {"FileMonStart", true},
            {"kSecurityFileMonKextLoad", true},
            {"temFanMinSpeedArray", true},
        };
        for (const Copy& c : first) addVelbrinDefaults(QString::fromLatin1(c.key), main, c.replace);

        const QString lastKey = QStringLiteral("LastAppVersion");
        const QString own = defaults.stringForKey(lastKey);
        const bool replaceVersion =
            !defaults.contains(lastKey) || versionSortsBefore(own, main.value(lastKey).toString());
        addVelbrinDefaults(lastKey, main, replaceVersion);

        static const Copy second[] = {
            {"DetectionFileType", true}, {"LogsKeepDay", true},
            {"sensorToWarning", true},   {"WhetherToWarningHightSensorFlag", true},
            {"batteryToWarning", true},  {"SaveWeatherCity", false},
            {"IsOpenWhetherFlag", true},
        };
        for (const Copy& c : second) addVelbrinDefaults(QString::fromLatin1(c.key), main, c.replace);

        // Day records of finished days: today's is still being filled by the
        // main application.
        const QString daysKey = QStringLiteral("k_User_Action_Date");
        const QString today = vb::now().toString(QStringLiteral("yyyy-MM-dd"));
        QVariantList days = defaults.arrayForKey(daysKey);
        for (const QVariant& d : main.value(daysKey).toList()) {
            const QString day = d.toString();
            if (day.isEmpty() || day == today) continue;
            const QVariantList theirs = main.value(day).toList();
            if (days.contains(QVariant(day))) {
                defaults.setObject(qxUnionAsSet(defaults.arrayForKey(day), theirs), day);
            } else {
                defaults.setObject(theirs, day);
                days.append(day);
            }
        }
        defaults.setObject(days, daysKey);
    }
    {
        std::lock_guard lock(tableMutex);
        currentTable.clear();
    }
    regeisterNewUserDefaults();

    const QString version = tarvonVersion();
    if (!version.isEmpty()) {
        const QVariant last = defaults.objectForKey(QStringLiteral("LastAppVersion"));
        if (!last.isValid() || versionSortsBefore(last.toString(), version)) {
            defaults.setInteger(0, QStringLiteral("NotificationInfoIndex"));
            defaults.setDouble(double(vb::now().toSecsSinceEpoch()), QStringLiteral("LastRecommendTime"));
        }
        defaults.setObject(version, QStringLiteral("LastAppVersion"));
    }
    defaults.synchronize();
}
