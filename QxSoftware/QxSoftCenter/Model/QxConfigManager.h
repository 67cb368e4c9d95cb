#pragma once
// The software centre's own settings: one property-list dictionary in
// "~/Library/Preferences/com.velbrin.software.config.plist", loaded once,
// changed in memory and written back by a 5 s timer when something changed,
// and once more when the store goes (the process ends), so no change is lost.
//
//   QxConfigManager::sharedManager().setConfig(ignores, QStringLiteral("kQxUpdateStoreKey"));
//
// Keys in use: "kQxUpdateStoreKey" (the update manager's marks) and
// "kQxDownFileStoreKey" (the downloaded files). Values must be property-list
// types. Main thread only: the timer fires there and nothing is locked.

#include "platform/values/plist.h"
#include "qxsoftware_export.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace vb {
class Timer;
}

class QXSOFTWARE_EXPORT QxConfigManager {
public:
    static constexpr const char* kDomain = "com.velbrin.software.config";

    // The process's store; made (and loaded) by the first call, written at exit.
    static QxConfigManager& sharedManager();

    // A store of the file at `hostFile` (the Preferences file when empty).
    explicit QxConfigManager(const QString& hostFile = {});
    // Writes a pending change.
    ~QxConfigManager();
    QxConfigManager(const QxConfigManager&) = delete;
    QxConfigManager& operator=(const QxConfigManager&) = delete;

    // False, with nothing changed, for a null value or an empty key.
    bool setConfig(const QVariant& value, const QString& key);
    // The stored value; null when there is none.
    QVariant configFromKey(const QString& key) const;

    bool configChanged() const { return configChanged_; }
    QString filePath() const { return file_; }
    // The timer's tick: writes the whole dictionary atomically when something
    // changed. A failed write is logged and keeps the change for the next tick.
    // True when nothing is left to write.
    bool savaConfigInfo();

private:
    void createConfigInfo();

    QString file_;
    QVariantMap configInfo_;
    vb::PlistWriteBack writeBack_;  // the settings file's bound
    bool configChanged_ = false;
    std::shared_ptr<vb::Timer> savaTimer_;
};
