/*
 * Reads and switches a stored firewall flag through static functions. The short overloads fill in
 * the standard defaults, the default centre and the server call, then hand over to the overloads
 * that do the work. A switch goes through in a fixed order: the server agrees, the flag is stored,
 * the notification is posted.
 */
#include "QxSecurity/QxSecurity.h"

#include <QString>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

const void* QxSecurity::classObject() {
    static const char identity = 0;
    // Only the address matters: it is unique and stays the same for the life of the process.
    return &identity;
}

bool QxSecurity::fileMonKextLoad() { return fileMonKextLoad(vb::UserDefaults::standard()); }

bool QxSecurity::fileMonKextLoad(const vb::UserDefaults& defaults) {
    return defaults.boolForKey(QxKey::kSecurityFileMonKextLoad);
}

bool QxSecurity::askMonitorServer(bool on) {
    const vb::CallResult result = QxNetClient::shareClient()->callServer(QStringLiteral("setFireWallStat:"), {on});
    if (!result.ok()) vb::logAt(vb::LogLevel::Error, "security", "firewall switch: %s", qPrintable(result.message));
    // A call that succeeds but answers false also counts as a refusal, without a log line.
    return result.ok() && result.value.toBool();
}

bool QxSecurity::startFileMonKext(bool on) {
    return startFileMonKext(on, vb::UserDefaults::standard(), vb::NotificationCenter::defaultCenter(),
                            &QxSecurity::askMonitorServer);
}

bool QxSecurity::startFileMonKext(bool on, vb::UserDefaults& defaults, vb::NotificationCenter& center,
                                  const FireWallSwitch& askServer) {
    if (!askServer || !askServer(on)) return false;
    defaults.setBool(on, QxKey::kSecurityFileMonKextLoad);
    // Stored before the post, so an observer that reads the flag in its handler gets the new
    // value.
    defaults.synchronize();
    center.postNotificationName(QLatin1String(kSecurityFileMonKextLoadNotify), classObject());
    return true;
}
