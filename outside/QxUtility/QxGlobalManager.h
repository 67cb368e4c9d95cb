#pragma once
// The product's global settings: the version the programs were started with and
// the addresses of the maker's web services and pages.
//
//   QxGlobalManager::initializeWithVersion(0);          // first thing at start
//   vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinHelpPage()));
//
// The addresses come from a property list (a dictionary of texts keyed by the
// accessors' names) in this library's resources, ":/com.velbrin.utility/
// ServiceAddresses.plist". The environment variable VELBRIN_SERVICES_SETTINGS
// names another file to read instead (tests and the demo point it at a local
// server). A key missing from that file keeps the built-in address; an address
// that is not an absolute http or https URL is ignored and logged. The file is
// read once, when the shared manager is first used; reload() reads it again.

#include "qxutility_export.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>

class QXUTILITY_EXPORT QxGlobalManager {
public:
    static constexpr const char* SettingsEnvironment = "VELBRIN_SERVICES_SETTINGS";

    // The process-wide manager (thread-safe, created on first use).
    static QxGlobalManager* sharedManager();
    // Records the product version (0 for this product: Celsius by default and
    // the recommend rule of the monitor). Any number of calls; the last wins.
    static void initializeWithVersion(qint64 version);

    qint64 version() const { return version_.load(); }

    // Reads the settings again (after VELBRIN_SERVICES_SETTINGS changed).
    void reload();
    // The file the addresses were read from: the resource path or the file
    // that VELBRIN_SERVICES_SETTINGS names.
    QString settingsPath() const;
    // Every key the manager answers, in a fixed order.
    static const QStringList& addressKeys();
    // The addresses a settings file's bytes give: the keys among addressKeys()
    // whose values are web addresses; anything else is logged (naming `origin`)
    // and left out.
    static QHash<QString, QString> addressesFromSettings(const QByteArray& bytes, const QString& origin);
    // The same for the given keys instead of addressKeys().
    static QHash<QString, QString> addressesFromSettings(const QByteArray& bytes, const QString& origin,
                                                         const QStringList& keys);
    // The web addresses that the file named by VELBRIN_SERVICES_SETTINGS gives
    // for `keys` (addresses of other libraries, kept beside the manager's own);
    // empty when the variable is unset.
    static QHash<QString, QString> chosenSettingsAddresses(const QStringList& keys);
    // An absolute http or https URL with a host.
    static bool isWebAddress(const QString& text);
    // The address under one of addressKeys(); "" for any other key.
    QString address(const QString& key) const;

    // Pages opened in the browser.
    QString urlVelbrinHelpPage() const { return address(QStringLiteral("urlVelbrinHelpPage")); }
    QString urlVelbrinFeedBackPage() const { return address(QStringLiteral("urlVelbrinFeedBackPage")); }
    QString urlVelbrinMainPage() const { return address(QStringLiteral("urlVelbrinMainPage")); }
    QString urlVelbrinFormPage() const { return address(QStringLiteral("urlVelbrinFormPage")); }
    QString urlNewsLetterPage() const { return address(QStringLiteral("urlNewsLetterPage")); }
    QString urlDonatePage() const { return address(QStringLiteral("urlDonatePage")); }
    QString urlVelbrinUninstallPage() const { return address(QStringLiteral("urlVelbrinUninstallPage")); }
    // Account pages: the login page's address ends inside its query, so that
    // callers append "&name=value" pairs.
    QString urlUserSystemLoginPage() const { return address(QStringLiteral("urlUserSystemLoginPage")); }
    QString urlUserSystemCenter() const { return address(QStringLiteral("urlUserSystemCenter")); }
    // Account service.
    QString urlUserSystemRegister() const { return address(QStringLiteral("urlUserSystemRegister")); }
    QString urlUserSystemLogin() const { return address(QStringLiteral("urlUserSystemLogin")); }
    QString urlUserSystemLoginCert() const { return address(QStringLiteral("urlUserSystemLoginCert")); }
    QString urlUserSystemModify() const { return address(QStringLiteral("urlUserSystemModify")); }
    QString urlUserSystemLogout() const { return address(QStringLiteral("urlUserSystemLogout")); }
    QString urlUserSystemSend() const { return address(QStringLiteral("urlUserSystemSend")); }
    // Notices, versions, reports and feedback.
    QString urlVelbrinNotification() const { return address(QStringLiteral("urlVelbrinNotification")); }
    QString urlVelbrinUpdateVersionXML() const { return address(QStringLiteral("urlVelbrinUpdateVersionXML")); }
    QString urlVelbrinUpdateInfo() const { return address(QStringLiteral("urlVelbrinUpdateInfo")); }
    QString urlFeedBack() const { return address(QStringLiteral("urlFeedBack")); }
    QString urlVelbrinFeedBack() const { return address(QStringLiteral("urlVelbrinFeedBack")); }
    // Signature updates.
    QString urlTrojanUpdateXML() const { return address(QStringLiteral("urlTrojanUpdateXML")); }
    QString urlTrojanUpdate() const { return address(QStringLiteral("urlTrojanUpdate")); }
    // Software centre.
    QString urlSoftwareUpdate() const { return address(QStringLiteral("urlSoftwareUpdate")); }
    QString urlSoftwareDiscount() const { return address(QStringLiteral("urlSoftwareDiscount")); }
    QString urlSoftwareHome() const { return address(QStringLiteral("urlSoftwareHome")); }
    // Toolbox and the public address.
    QString urlToolBoxVersion() const { return address(QStringLiteral("urlToolBoxVersion")); }
    QString urlToolBoxList() const { return address(QStringLiteral("urlToolBoxList")); }
    QString urlToolBoxScore() const { return address(QStringLiteral("urlToolBoxScore")); }
    QString urlToolBoxComment() const { return address(QStringLiteral("urlToolBoxComment")); }
    QString urlGetIP() const { return address(QStringLiteral("urlGetIP")); }

private:
    QxGlobalManager();

    std::atomic<qint64> version_{0};
    mutable std::mutex mutex_;
    QHash<QString, QString> addresses_;
    QString settingsPath_;
};
