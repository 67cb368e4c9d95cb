#include "outside/QxUtility/QxUserActionManager.h"

#include <QVariantList>
#include <QVariantMap>

#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"

QxUserActionManager* QxUserActionManager::shareManager() {
    static QxUserActionManager* const manager = [] {
        QString version = vb::Bundle::mainBundle().shortVersion();
        return new QxUserActionManager(vb::UserDefaults::standard(), vb::mainBundleIdentifier(), version);
    }();
    return manager;
}

QxUserActionManager::QxUserActionManager(vb::UserDefaults& defaults, QString appIdentifier, QString appVersion)
    : defaults_(defaults), appIdentifier_(std::move(appIdentifier)), appVersion_(std::move(appVersion)) {}

QString QxUserActionManager::todayString() { return vb::now().toString(QStringLiteral("yyyy-MM-dd")); }

void QxUserActionManager::count(const QString& counter) {
    const QString today = todayString();
    std::lock_guard<std::mutex> lock(mutex_);

    QVariantList record = defaults_.arrayForKey(today);
    bool counted = false;
    for (QVariant& entry : record) {
        QVariantMap action = entry.toMap();
        if (action.value(QLatin1String(kUserActionAppKey)).toString() != appIdentifier_ ||
            action.value(QLatin1String(kUserActionAppVersionKey)).toString() != appVersion_)
            continue;
        action.insert(counter, action.value(counter).toLongLong() + 1);
        entry = action;
        counted = true;
        break;
    }
    if (!counted)
        record.append(QVariantMap{{QLatin1String(kUserActionAppKey), appIdentifier_},
                                  {QLatin1String(kUserActionAppVersionKey), appVersion_},
                                  {counter, qint64(1)}});
    // The record first: whoever sees today appear in the list finds its record.
    defaults_.setObject(record, today);

    QVariantList days = defaults_.arrayForKey(QLatin1String(kUserActionDateKey));
    if (!days.contains(today)) {
        days.append(today);
        defaults_.setObject(days, QLatin1String(kUserActionDateKey));
    }
}
