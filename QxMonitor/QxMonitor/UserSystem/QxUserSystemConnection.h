#pragma once
// The account server the main application reaches by reference through the
// monitor's server. It serves one client at a time, the one set last: requests
// go to the account manager, results and account events go back to the client
// ("signUpResult:", "loginResult:", "modifyResult:", "userDidChangedResult:",
// "userDidOfflineResult:", "userAutoLoginStartResult:",
// "userAutoLoginFaildResult:"). Every value crosses as a keyed archive; users
// cross without their login certificate and password. A client whose call
// fails is dropped.
//
// A result is the archive of {"finished": bool, "info": user, "error":
// {"domain", "code", "message"}} (the last two only when there is one).

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

#include "outside/QxUtility/QxUserInfo.h"
#include "platform/distobj/distobj.h"

class QxUserSystemManager;

class QXMONITOR_EXPORT QxUserSystemConnection : public vb::Vendable {
public:
    // The process-wide server (thread-safe, created on first use), serving
    // the shared account manager.
    static std::shared_ptr<QxUserSystemConnection> sharedConnection();
    // A server of its own for a manager of its own (tests).
    static std::shared_ptr<QxUserSystemConnection> create(QxUserSystemManager* manager);
    ~QxUserSystemConnection() override;

    void setClient(const vb::DistantObjectRef& client);
    vb::DistantObjectRef client() const;

    // The members the main application calls.
    QVariant currentUserData() const;
    bool autoLoading() const;
    void signUp(const QByteArray& info);
    void login(const QByteArray& info);
    void modify(const QByteArray& info);
    void sendAction(const QByteArray& action);
    void logout();

    // The archive of a result.
    static QByteArray resultData(const std::shared_ptr<QxUserInfo>& user, const std::optional<vb::Error>& error,
                                 bool finished);

private:
    explicit QxUserSystemConnection(QxUserSystemManager* manager);
    QxUserSystemManager* manager() const;
    void forward(const QString& selector, const QVariant& value);
    void request(const QByteArray& info, const char* resultSelector, int kind);

    QxUserSystemManager* manager_;
    mutable std::mutex mutex_;
    vb::DistantObjectRef client_;
};
