#include "outside/QxUtility/QxUserActionManager.h"

#include <QVariantList>
#include <QVariantMap>

#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"

QxUserActionManager* QxUserActionManager::shareManager() {
    static QxUserActionManager* const manager = [] {
        QString version = vb::Bundle::mainBundle().shortVersion();
        return new QxUserActionManager(nullptr, vb::mainBundleIdentifier(), version);
    }();
    return manager;
}

QxUserActionManager::QxUserActionManager(vb::UserDefaults& defaults, QString appIdentifier, QString appVersion)
    : QxUserActionManager(&defaults, std::move(appIdentifier), std::move(appVersion)) {}

QxUserActionManager::QxUserActionManager(vb::UserDefaults* defaults, QString appIdentifier, QString appVersion)
    : defaults_(defaults), appIdentifier_(std::move(appIdentifier)), appVersion_(std::move(appVersion)) {}

// The process-wide manager counts into the standard defaults of the system root
// in force at the time of the count (a process that switches roots, as tests
// do, counts into the new root's store), not the first root it saw.
vb::UserDefaults& QxUserActionManager::defaults() const {
    return defaults_ ? *defaults_ : vb::UserDefaults::standard();
}

QString QxUserActionManager::todayString() { return vb::now().toString(QStringLiteral("yyyy-MM-dd")); }

void QxUserActionManager::count(const QString& counter) { countFor(appIdentifier_, appVersion_, counter); }

void QxUserActionManager::bannerAdClick(const QString&) { count(QStringLiteral("bannerAdClick")); }

void QxUserActionManager::launchSoftware(const QString& identifier, const QString& version) {
    if (!identifier.isEmpty()) countFor(identifier, version, QStringLiteral("launch"));
}

void QxUserActionManager::installSoftware(const QString& identifier, const QString& version, bool update) {
    if (!identifier.isEmpty())
        countFor(identifier, version, update ? QStringLiteral("update") : QStringLiteral("install"));
}

// An uninstall is an uninstall whatever `update` says: the update itself is
// counted by the install of the new version.
void QxUserActionManager::uninstallSoftware(const QString& identifier, const QString& version, bool) {
    if (!identifier.isEmpty()) countFor(identifier, version, QStringLiteral("uninstall"));
}

void QxUserActionManager::countFor(const QString& identifier, const QString& version, const QString& counter) {
    const QString today = todayString();
    std::lock_guard<std::mutex> lock(mutex_);

    vb::UserDefaults& defaults = this->defaults();
    QVariantList record = defaults.arrayForKey(today);
    bool counted = false;
    for (QVariant& entry : record) {
        QVariantMap action = entry.toMap();
        if (action.value(QLatin1String(kUserActionAppKey)).toString() != identifier ||
            action.value(QLatin1String(kUserActionAppVersionKey)).toString() != version)
            continue;
        action.insert(counter, action.value(counter).toLongLong() + 1);
        entry = action;
        counted = true;
        break;
    }
    if (!counted)
        record.append(QVariantMap{{QLatin1String(kUserActionAppKey), identifier},
                                  {QLatin1String(kUserActionAppVersionKey), version},
                                  {counter, qint64(1)}});
    // The record first: whoever sees today appear in the list finds its record.
    defaults.setObject(record, today);

    QVariantList days = defaults.arrayForKey(QxKey::k_User_Action_Date);
    if (!days.contains(today)) {
        days.append(today);
        defaults.setObject(days, QxKey::k_User_Action_Date);
    }
}
