#pragma once
// The address of the game home page.
//
//   const QUrl home(QxGameManager::sharedManager()->homeUrl());
//   center.addObserver(this, QxGameManagerChangedNotification, nullptr, [this](auto&) { reload(); });
//
// The address is built in under the reserved ".example" domain; the
// service-address settings file that VELBRIN_SERVICES_SETTINGS names replaces
// it with its "urlGameHome" when that is an absolute http or https address
// (anything else is logged and the built-in address stays). reload() reads the
// settings again and, when the address changed, posts
// QxGameManagerChangedNotification with no object on the default notification
// centre, on the calling thread.

#include "qxgame_export.h"

#include <QString>
#include <mutex>

// Posted when the game home page's address changes.
QXGAME_EXPORT extern const QString QxGameManagerChangedNotification;

class QXGAME_EXPORT QxGameManager {
public:
    // The settings key of the home address.
    static constexpr const char* HomeUrlKey = "urlGameHome";

    // The process-wide manager (thread-safe, created on first use).
    static QxGameManager* sharedManager();
    // The built-in home address.
    static QString defaultHomeUrl();

    // The game home page's address.
    QString homeUrl() const;
    // Reads the settings again; answers whether the address changed (and the
    // change was announced).
    bool reload();

private:
    QxGameManager();
    static QString readHomeUrl();

    mutable std::mutex mutex_;
    QString homeUrl_;
};
