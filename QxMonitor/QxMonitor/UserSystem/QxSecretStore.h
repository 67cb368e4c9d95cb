#pragma once
// Secrets of the monitor (the saved login information of the account) in the
// desktop's secret store (the Secret Service, through libsecret), by name.
//
//   qxSecretStore().setSecret("kQxUserLoginInfoKey", bytes);
//
// Tests install a store of their own (a file-backed one) with
// qxSetSecretStore(). Nothing here logs a secret's value. A store that cannot
// be reached (no Secret Service running) is said once, and again only when
// the failure changes or after the store has worked again: automatic login
// asks every 10 s.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class QXMONITOR_EXPORT QxSecretStore {
public:
    virtual ~QxSecretStore() = default;
    // The secret, or nothing when there is none or the store cannot be reached.
    virtual std::optional<QByteArray> secret(const QString& name) = 0;
    virtual bool setSecret(const QString& name, const QByteArray& value) = 0;
    // True when no secret of that name is left.
    [[nodiscard]] virtual bool removeSecret(const QString& name) = 0;
};

// The secret store's failure lines: a failure is logged ("[WARN] the secret
// store could not <what>: <message>") unless it has the message of the last
// one logged; a success after a failure is logged once ("[INFO] the secret
// store works again") and lets the next failure be said.
class QXMONITOR_EXPORT QxSecretStoreLog {
public:
    void failed(const char* what, const QString& message);
    void worked();

private:
    std::mutex mutex_;
    QString lastFailure_;  // empty while the store works
};

// The Secret Service's store (the user's login keyring); items carry the
// attribute "name" under the schema "com.velbrin.tarvon.monitor.Secret".
QXMONITOR_EXPORT std::shared_ptr<QxSecretStore> qxDesktopSecretStore();

// The store in use: the desktop's unless another was installed.
QXMONITOR_EXPORT QxSecretStore& qxSecretStore();
// Installs a store for the whole process; nullptr restores the desktop's.
QXMONITOR_EXPORT void qxSetSecretStore(std::shared_ptr<QxSecretStore> store);
