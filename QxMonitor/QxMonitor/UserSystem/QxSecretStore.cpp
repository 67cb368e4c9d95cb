// libsecret's headers come before Qt's: GLib uses "signals" as a name.
#include <libsecret/secret.h>

#include "QxMonitor/QxMonitor/UserSystem/QxSecretStore.h"

#include <mutex>

#include "outside/QxUtility/QxLog.h"
#include "platform/log/log.h"

namespace {

// The schema name is part of what libsecret matches on, so changing it would leave secrets stored
// earlier unfound.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.velbrin.tarvon.monitor.Secret",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// One log serves all three operations, so a success in one ends the failure noted by another.
QxSecretStoreLog& failureLog() {
    static QxSecretStoreLog log;
    return log;
}

// Takes ownership of the error and frees it, after its message has been copied.
void logFailure(const char* what, GError* error) {
    failureLog().failed(what, QString::fromUtf8(error ? error->message : "unknown error"));
    if (error) g_error_free(error);
}

// Secrets are stored as text: the bytes in base64.
class DesktopSecretStore : public QxSecretStore {
public:
    std::optional<QByteArray> secret(const QString& name) override {
        GError* error = nullptr;
        const QByteArray key = name.toUtf8();
        gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.constData(), nullptr);
        if (error) {
            logFailure("be read", error);
            return std::nullopt;
        }
        // No error means the store answered, even when it holds no such secret and the text is
        // null.
        failureLog().worked();
        if (!text) return std::nullopt;
        // QByteArray copies the text, so it can be freed before the result is used. Malformed
        // base64 gives nothing instead of partial bytes.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text), QByteArray::AbortOnBase64DecodingErrors);
        secret_password_free(text);
        if (!decoded) return std::nullopt;
        return *decoded;
    }

    bool setSecret(const QString& name, const QByteArray& value) override {
        GError* error = nullptr;
        const QByteArray key = name.toUtf8();
        const QByteArray label = "Velbrin monitor: " + key;
        // libsecret takes null-terminated text, so a raw zero byte would cut the value short; the
        // bytes 00 01 are stored as "AAE=".
        const QByteArray text = value.toBase64();
        const bool ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   text.constData(), nullptr, &error, "name", key.constData(), nullptr);
        if (!ok || error) {
            logFailure("store a secret", error);
            return false;
        }
        failureLog().worked();
        return true;
    }

    bool removeSecret(const QString& name) override {
        GError* error = nullptr;
        const QByteArray key = name.toUtf8();
        // The result is ignored because false without an error means nothing matched; removing an
        // absent secret therefore succeeds.
        secret_password_clear_sync(schema(), nullptr, &error, "name", key.constData(), nullptr);
        if (error) {
            logFailure("remove a secret", error);
            return false;
        }
        failureLog().worked();
        return true;
    }
};

std::mutex storeMutex;
std::shared_ptr<QxSecretStore> installed;

}  // namespace

// Repeats of the same message are logged once. An empty message is replaced, since an empty
// lastFailure_ means that no failure is pending.
void QxSecretStoreLog::failed(const char* what, const QString& message) {
    const QString text = message.isEmpty() ? QStringLiteral("unknown error") : message;
    {
        std::lock_guard lock(mutex_);
        if (text == lastFailure_) return;
        lastFailure_ = text;
    }
    QxLog(QxLogLevelWarn, "the secret store could not %s: %s", what, qPrintable(text));
}

// Logs only on the first success after a failure, and clears the text so that the same failure is
// reported if it returns.
void QxSecretStoreLog::worked() {
    {
        std::lock_guard lock(mutex_);
        if (lastFailure_.isEmpty()) return;
        lastFailure_.clear();
    }
    QxLog(QxLogLevelInfo, "the secret store works again");
}

std::shared_ptr<QxSecretStore> qxDesktopSecretStore() {
    static const std::shared_ptr<QxSecretStore> store = std::make_shared<DesktopSecretStore>();
    return store;
}

// The reference does not keep the store alive, so it must not be held across a qxSetSecretStore()
// call.
QxSecretStore& qxSecretStore() {
    std::lock_guard lock(storeMutex);
    return installed ? *installed : *qxDesktopSecretStore();
}

// Passing null brings back the desktop store.
void qxSetSecretStore(std::shared_ptr<QxSecretStore> store) {
    std::lock_guard lock(storeMutex);
    installed = std::move(store);
}
