#include "outside/QxUtility/QxGlobalManager.h"

#include <QUrl>

#include "platform/log/log.h"
#include "platform/values/plist.h"

namespace {

const QString kBuiltInSettings = QStringLiteral(":/com.velbrin.utility/ServiceAddresses.plist");

// Loads one settings file into `into`; keys outside the list and values that
// are no web address are left out.
void readSettings(const QString& path, QHash<QString, QString>& into) {
    const vb::PlistResult read = vb::readPlistFile(path);
    if (!read.ok() || read.value.typeId() != QMetaType::QVariantMap) {
        vb::logAt(vb::LogLevel::Error, "settings", "cannot read the service addresses from %s: %s", qPrintable(path),
                  read.ok() ? "not a dictionary" : qPrintable(read.error));
        return;
    }
    const QVariantMap values = read.value.toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!QxGlobalManager::addressKeys().contains(it.key())) continue;
        const QString text = it.value().typeId() == QMetaType::QString ? it.value().toString() : QString();
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            vb::logAt(vb::LogLevel::Warning, "settings", "%s in %s is no web address; ignored", qPrintable(it.key()),
                      qPrintable(path));
            continue;
        }
        into.insert(it.key(), text);
    }
}

}  // namespace

const QStringList& QxGlobalManager::addressKeys() {
    static const QStringList keys = {
        QStringLiteral("urlVelbrinHelpPage"),
        QStringLiteral("urlVelbrinFeedBackPage"),
        QStringLiteral("urlVelbrinMainPage"),
        QStringLiteral("urlVelbrinFormPage"),
        QStringLiteral("urlNewsLetterPage"),
        QStringLiteral("urlDonatePage"),
        QStringLiteral("urlVelbrinUninstallPage"),
        QStringLiteral("urlUserSystemLoginPage"),
        QStringLiteral("urlUserSystemCenter"),
        QStringLiteral("urlUserSystemRegister"),
        QStringLiteral("urlUserSystemLogin"),
        QStringLiteral("urlUserSystemLoginCert"),
        QStringLiteral("urlUserSystemModify"),
        QStringLiteral("urlUserSystemLogout"),
        QStringLiteral("urlUserSystemSend"),
        QStringLiteral("urlVelbrinNotification"),
        QStringLiteral("urlVelbrinUpdateVersionXML"),
        QStringLiteral("urlVelbrinUpdateInfo"),
        QStringLiteral("urlFeedBack"),
        QStringLiteral("urlVelbrinFeedBack"),
        QStringLiteral("urlTrojanUpdateXML"),
        QStringLiteral("urlTrojanUpdate"),
        QStringLiteral("urlSoftwareUpdate"),
        QStringLiteral("urlSoftwareDiscount"),
        QStringLiteral("urlSoftwareHome"),
        QStringLiteral("urlToolBoxVersion"),
        QStringLiteral("urlToolBoxList"),
        QStringLiteral("urlToolBoxScore"),
        QStringLiteral("urlToolBoxComment"),
        QStringLiteral("urlGetIP"),
    };
    return keys;
}

QxGlobalManager::QxGlobalManager() { reload(); }

QxGlobalManager* QxGlobalManager::sharedManager() {
    // Kept for the life of the process: other libraries' singletons read it
    // while the process exits.
    static QxGlobalManager* const manager = new QxGlobalManager;
    return manager;
}

void QxGlobalManager::initializeWithVersion(qint64 version) { sharedManager()->version_.store(version); }

void QxGlobalManager::reload() {
    QHash<QString, QString> addresses;
    readSettings(kBuiltInSettings, addresses);
    QString path = kBuiltInSettings;
    const QString chosen = qEnvironmentVariable(SettingsEnvironment);
    if (!chosen.isEmpty()) {
        readSettings(chosen, addresses);
        path = chosen;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    addresses_ = std::move(addresses);
    settingsPath_ = path;
}

QString QxGlobalManager::settingsPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settingsPath_;
}

QString QxGlobalManager::address(const QString& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_.value(key);
}
