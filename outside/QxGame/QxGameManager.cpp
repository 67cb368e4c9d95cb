/*
 * Holds the game home address, read from the settings at first use and again on reload(). A mutex
 * guards the string, and homeUrl() hands out a copy.
 */
#include "outside/QxGame/QxGameManager.h"

#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/notifications/notification_center.h"

const QString QxGameManagerChangedNotification = QStringLiteral("QxGameManagerChangedNotification");

QxGameManager* QxGameManager::sharedManager() {
    // Kept for the life of the process, like the other outside managers.
    static QxGameManager* const manager = new QxGameManager;
    return manager;
}

QString QxGameManager::defaultHomeUrl() { return QStringLiteral("https://game.velbrin.example/"); }

QxGameManager::QxGameManager() : homeUrl_(readHomeUrl()) {}

QString QxGameManager::readHomeUrl() {
    const QString key = QString::fromLatin1(HomeUrlKey);
    return QxGlobalManager::chosenSettingsAddresses({key}).value(key, defaultHomeUrl());
}

QString QxGameManager::homeUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return homeUrl_;
}

bool QxGameManager::reload() {
    // Read before locking, so homeUrl() callers do not wait for the settings.
    const QString address = readHomeUrl();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (address == homeUrl_) return false;
        homeUrl_ = address;
    }
    // Posted after the lock is released: an observer that calls homeUrl() on this thread would
    // otherwise deadlock on the mutex.
    vb::NotificationCenter::defaultCenter().postNotificationName(QxGameManagerChangedNotification);
    return true;
}
