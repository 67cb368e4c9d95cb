/*
 * Turns property-list bytes into a table of checked web addresses and serves it, with a version
 * number, from one process-wide object. A load runs from the file through the parser, then through
 * a filter on known keys and a URL check, and ends in a hash. reload() lays a chosen file's hash
 * over the built-in one and publishes the result under a mutex, which the getters take as well.
 * The static parsing functions touch no shared state and can be used without the manager.
 */
#include "outside/QxUtility/QxGlobalManager.h"

#include <QFile>
#include <QUrl>

#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

// A settings file is a few kilobytes; more is not read.
constexpr qint64 kMaxSettingsSize = 1 << 20;

const QString kBuiltInSettings = QStringLiteral(":/com.velbrin.utility/ServiceAddresses.plist");

// Loads the addresses under `keys` of one settings file into `into`.
void readSettings(const QString& path, const QStringList& keys, QHash<QString, QString>& into) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        vb::logAt(vb::LogLevel::Error, "settings", "cannot read the service addresses from %s: %s", qPrintable(path),
                  qPrintable(file.errorString()));
        // Leaves `into` as it was, so a chosen file that cannot be opened does not disturb the
        // built-in addresses reload() loaded before it.
        return;
    }
    // Inserting one hash into another replaces the values of keys present in both and keeps the
    // rest. At most 1 << 20 = 1048576 bytes reach the parser.
    into.insert(QxGlobalManager::addressesFromSettings(file.read(kMaxSettingsSize), path, keys));
}

}  // namespace

QHash<QString, QString> QxGlobalManager::addressesFromSettings(const QByteArray& bytes, const QString& origin) {
    return addressesFromSettings(bytes, origin, addressKeys());
}

// Starts from an empty hash, without the built-in addresses, so a key the file lacks is absent
// from the result and the caller can tell. The environment is read anew on each call,
// independently of reload().
QHash<QString, QString> QxGlobalManager::chosenSettingsAddresses(const QStringList& keys) {
    QHash<QString, QString> addresses;
    const QString chosen = qEnvironmentVariable(SettingsEnvironment);
    if (!chosen.isEmpty()) readSettings(chosen, keys, addresses);
    return addresses;
}

QHash<QString, QString> QxGlobalManager::addressesFromSettings(const QByteArray& bytes, const QString& origin,
                                                               const QStringList& keys) {
    QHash<QString, QString> addresses;
    const vb::PlistResult read = vb::readPlist(bytes);
    // Parsing can succeed with a root that is an array or a text; that is refused here as well,
    // and the log line tells the two cases apart.
    if (!read.ok() || !vb::read::isDictionary(read.value)) {
        vb::logAt(vb::LogLevel::Error, "settings", "cannot read the service addresses from %s: %s", qPrintable(origin),
                  read.ok() ? "not a dictionary" : qPrintable(read.error));
        return addresses;
    }
    const QVariantMap values = read.value.toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Skipped without a log line: the same chosen file is read with addressKeys() by reload()
        // and with other lists through chosenSettingsAddresses(), so keys foreign to one list are
        // normal.
        if (!keys.contains(it.key())) continue;
        const QString text = vb::read::string(it.value());
        if (!isWebAddress(text)) {
            vb::logAt(vb::LogLevel::Warning, "settings", "%s in %s is no web address; ignored", qPrintable(it.key()),
                      qPrintable(origin));
            // One bad entry costs only itself. Its key stays out of the result, which is what lets
            // an earlier value for it survive the merge.
            continue;
        }
        addresses.insert(it.key(), text);
    }
    return addresses;
}

bool QxGlobalManager::isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

const QStringList& QxGlobalManager::addressKeys() {
    // Each text must match both the key in the property list and the one its accessor passes to
    // address(). A key missing here is filtered out while loading, and its accessor then returns
    // an empty text.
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

// The first use of sharedManager() constructs the manager and so loads the settings; the
// environment variable must be set before this call to count without a reload().
void QxGlobalManager::initializeWithVersion(qint64 version) { sharedManager()->version_.store(version); }

void QxGlobalManager::reload() {
    QHash<QString, QString> addresses;
    readSettings(kBuiltInSettings, addressKeys(), addresses);
    QString path = kBuiltInSettings;
    const QString chosen = qEnvironmentVariable(SettingsEnvironment);
    if (!chosen.isEmpty()) {
        readSettings(chosen, addressKeys(), addresses);
        path = chosen;
    }
    // The files are read and parsed before the lock is taken, so getters on other threads wait
    // only for the swap and see either the whole old table or the whole new one.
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
