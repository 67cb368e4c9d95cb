#include "outside/QxGame/QxGameManager.h"

#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"

const QString QxGameManagerChangedNotification = QStringLiteral("QxGameManagerChangedNotification");

QxGameManager* QxGameManager::sharedManager() {
    // Kept for the life of the process, like the other outside managers.
    static QxGameManager* const manager = new QxGameManager;
    return manager;
}

QString QxGameManager::defaultHomeUrl() { return QStringLiteral("https://game.velbrin.example/"); }

QxGameManager::QxGameManager() : homeUrl_(readHomeUrl()) {}

QString QxGameManager::readHomeUrl() {
    const QString path = qEnvironmentVariable(QxGlobalManager::SettingsEnvironment);
    if (path.isEmpty()) return defaultHomeUrl();
    const vb::Dict settings = vb::readPlistDict(path);
    const QVariant value = settings.value(QString::fromLatin1(HomeUrlKey));
    if (!value.isValid()) return defaultHomeUrl();
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!QxGlobalManager::isWebAddress(text)) {
        vb::logAt(vb::LogLevel::Warning, "settings", "%s in %s is no web address; ignored", HomeUrlKey,
                  qPrintable(path));
        return defaultHomeUrl();
    }
    return text;
}

QString QxGameManager::homeUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return homeUrl_;
}

bool QxGameManager::reload() {
    const QString address = readHomeUrl();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (address == homeUrl_) return false;
        homeUrl_ = address;
    }
    vb::NotificationCenter::defaultCenter().postNotificationName(QxGameManagerChangedNotification);
    return true;
}
