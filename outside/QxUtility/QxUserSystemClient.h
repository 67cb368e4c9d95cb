#pragma once
// The main application's side of the monitor's account server: the logged-in
// user, login, profile change, logout and the experience actions. The server
// is reached by reference through the monitor's server
// ("userSystemConnectionWithClient:", which also makes this object the
// account server's client) and calls back here with results and account
// events.
//
//   QxUserSystemClient* account = QxUserSystemClient::sharedManager();
//   auto user = std::make_shared<QxUserInfo>();
//   user->certificate = token;
//   account->login(user, [](std::shared_ptr<QxUserInfo> user, std::optional<vb::Error> error, bool ok) { ... });
//
// Completion handlers run on the main thread. The server's results carry no
// request of their own: each kind's results go to its handlers in the order
// the requests were made, so a caller keeps one request of a kind running at
// a time. A request the server cannot take is answered at once with an
// error (code 500 of QxUserSystemHepler::ErrorDomain). Users arrive without
// their certificate and password.
//
// Posted on the default centre, on the main thread:
//   "QxUserDidChangedNotification"      the user logged in, changed or logged out
//   "QxUserDidOfflineNotification"      the session ended on the service's side
//   "QxUserAutoLoginStartNotification"  an automatic login started
//   "QxUserAutoLoginFaildNotification"  it failed; user information "object":
//                                       the error ({"domain", "code", "message"}), when known
// Main thread only.

#include "qxutility_export.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "outside/QxUtility/QxUserInfo.h"
#include "platform/distobj/distobj.h"
#include "platform/log/result.h"

namespace vb {
class NotificationCenter;
}

class QXUTILITY_EXPORT QxUserSystemClient : public vb::Vendable {
public:
    static constexpr const char* UserDidChangedNotification = "QxUserDidChangedNotification";
    static constexpr const char* UserDidOfflineNotification = "QxUserDidOfflineNotification";
    static constexpr const char* AutoLoginStartNotification = "QxUserAutoLoginStartNotification";
    static constexpr const char* AutoLoginFaildNotification = "QxUserAutoLoginFaildNotification";

    using Handler = std::function<void(std::shared_ptr<QxUserInfo> user, std::optional<vb::Error> error, bool ok)>;
    // Calls a member of the monitor's server (QxNetClient's callServer by default).
    using MonitorCall = std::function<vb::CallResult(const QString& selector, const QVariantList& args)>;

    // The process's client, on the default centre and QxNetClient.
    static QxUserSystemClient* sharedManager();
    // A client of its own (tests).
    static std::shared_ptr<QxUserSystemClient> create(MonitorCall monitor, vb::NotificationCenter& center);
    ~QxUserSystemClient() override;

    // The logged-in user; nullptr when none or without a server.
    std::shared_ptr<QxUserInfo> currentUserInfo();
    bool autoLoading();
    void signUp(const std::shared_ptr<QxUserInfo>& user, Handler handler);
    void login(const std::shared_ptr<QxUserInfo>& user, Handler handler);
    void modify(const std::shared_ptr<QxUserInfo>& user, Handler handler);
    void logout();
    void sendUserAction(const std::shared_ptr<QxExperienceInfo>& action);

    // A user from its archive; nullptr for anything else.
    static std::shared_ptr<QxUserInfo> userFromArchive(const QVariant& data);

    // --- the account server's calls ---------------------------------------------------------
    void signUpResult(const QVariant& result);
    void loginResult(const QVariant& result);
    void modifyResult(const QVariant& result);
    void userDidChangedResult(const QVariant& user);
    void userDidOfflineResult(const QVariant& user);
    void userAutoLoginStartResult(const QVariant& unused);
    void userAutoLoginFaildResult(const QVariant& error);

private:
    enum Kind { SignUp = 0, Login = 1, Modify = 2 };
    QxUserSystemClient(MonitorCall monitor, vb::NotificationCenter& center);
    vb::DistantObjectRef server();
    vb::CallResult callAccount(const QString& selector, const QVariantList& args = {});
    void request(Kind kind, const char* selector, const std::shared_ptr<QxUserInfo>& user, Handler handler);
    void answer(Kind kind, const QVariant& result);

    MonitorCall monitor_;
    vb::NotificationCenter& center_;
    vb::DistantObjectRef server_;
    QList<Handler> pending_[3];
};
