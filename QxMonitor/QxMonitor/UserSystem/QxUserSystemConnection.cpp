/*
 * Turns calls from a remote client into account manager calls and sends the outcomes back over the
 * stored client reference. The constructor ties each selector to a member function; signUp, login
 * and modify share request(), which decodes the archive, starts the manager's work and leaves the
 * reply to a handler that may run long after the call has returned. Account notifications take a
 * second path, through observers that live as long as the connection. Both paths end in forward(),
 * which calls the client and forgets it when the call fails. mutex_ guards client_ and is not held
 * during a remote call.
 */
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemConnection.h"

#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemManager.h"
#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

namespace {

// Without a user the value is an invalid QVariant instead of an archive, which is how the client
// sees that nobody is signed in.
QVariant userData(const std::shared_ptr<QxUserInfo>& user) {
    if (!user) return {};
    return vb::archivedData(std::static_pointer_cast<vb::Archivable>(user->forClient()));
}

}  // namespace

// Does not touch manager() itself, so building a connection with a null manager does not yet
// create the shared one.
QxUserSystemConnection::QxUserSystemConnection(QxUserSystemManager* manager) : manager_(manager) {
    qxRegisterUserClasses();
    addProtocol(QStringLiteral("QxUserSystemServerProto"));
    addMethod(QStringLiteral("currentUserData"), this, &QxUserSystemConnection::currentUserData);
    addMethod(QStringLiteral("autoLoading"), this, &QxUserSystemConnection::autoLoading);
    addMethod(QStringLiteral("signUp:"), this, &QxUserSystemConnection::signUp);
    addMethod(QStringLiteral("login:"), this, &QxUserSystemConnection::login);
    addMethod(QStringLiteral("modify:"), this, &QxUserSystemConnection::modify);
    addMethod(QStringLiteral("sendAction:"), this, &QxUserSystemConnection::sendAction);
    addMethod(QStringLiteral("logout"), this, &QxUserSystemConnection::logout);
    addMethod(QStringLiteral("setClient:"), this, &QxUserSystemConnection::setClient);

    auto& center = vb::NotificationCenter::defaultCenter();
    // The observers hold a bare this and are keyed by it, so the destructor can remove all of them
    // in one call. Checking client() first saves archiving the user when nobody listens; forward()
    // checks again because the client may change in between.
    center.addObserver(this, QString::fromLatin1(QxUserSystemManager::UserDidChangedNotification), nullptr,
                       [this](const vb::Notification&) {
                           if (client())
                               forward(QStringLiteral("userDidChangedResult:"),
                                       userData(this->manager()->currentUserInfo()));
                       });
    // The user is read on delivery. The manager clears its session before it posts this, so the
    // value is normally invalid here.
    center.addObserver(this, QString::fromLatin1(QxUserSystemManager::UserDidOfflineNotification), nullptr,
                       [this](const vb::Notification&) {
                           if (client())
                               forward(QStringLiteral("userDidOfflineResult:"),
                                       userData(this->manager()->currentUserInfo()));
                       });
    center.addObserver(this, QString::fromLatin1(QxUserSystemManager::AutoLoginStartNotification), nullptr,
                       [this](const vb::Notification&) { forward(QStringLiteral("userAutoLoginStartResult:"), {}); });
    center.addObserver(this, QString::fromLatin1(QxUserSystemManager::AutoLoginFaildNotification), nullptr,
                       [this](const vb::Notification& n) {
                           // autoLogin() puts a map with domain, code and message under this key.
                           // When it is missing, the client still gets the call, with an invalid
                           // value.
                           const QVariant error = n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey));
                           forward(QStringLiteral("userAutoLoginFaildResult:"),
                                   error.isValid() ? QVariant(vb::archivedData(error)) : QVariant());
                       });
}

QxUserSystemConnection::~QxUserSystemConnection() { vb::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<QxUserSystemConnection> QxUserSystemConnection::sharedConnection() {
    static const std::shared_ptr<QxUserSystemConnection> instance(
        new QxUserSystemConnection(nullptr));  // the shared manager, made on first use
    return instance;
}

std::shared_ptr<QxUserSystemConnection> QxUserSystemConnection::create(QxUserSystemManager* manager) {
    // The constructor is private, so std::make_shared cannot be used. The object must be owned by
    // a shared_ptr, since request() relies on weak_from_this(). The manager is not owned and has
    // to outlive the connection.
    return std::shared_ptr<QxUserSystemConnection>(new QxUserSystemConnection(manager));
}

QxUserSystemManager* QxUserSystemConnection::manager() const {
    return manager_ ? manager_ : QxUserSystemManager::sharedManager();
}

void QxUserSystemConnection::setClient(const vb::DistantObjectRef& client) {
    std::lock_guard lock(mutex_);
    client_ = client;
}

vb::DistantObjectRef QxUserSystemConnection::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}

void QxUserSystemConnection::forward(const QString& selector, const QVariant& value) {
    // Works on a copy so that the lock is free during the call: a client that answers by calling
    // setClient() would otherwise block on mutex_.
    const vb::DistantObjectRef target = client();
    if (!target) return;
    const vb::CallResult result = target->call(selector, {value});
    if (result) return;
    QxLog(QxLogLevelWarn, "dropped the account client: %s failed (%s)", qPrintable(selector),
          qPrintable(result.message));
    std::lock_guard lock(mutex_);
    // A new client may have been set while the call to the old one was failing; the comparison
    // keeps the new one.
    if (client_ == target) client_.reset();
}

QByteArray QxUserSystemConnection::resultData(const std::shared_ptr<QxUserInfo>& user,
                                              const std::optional<vb::Error>& error, bool finished) {
    QVariantMap result{{QStringLiteral("finished"), finished}};
    if (user) result.insert(QStringLiteral("info"), vb::archivableValue(user->forClient()));
    if (error)
        result.insert(QStringLiteral("error"), QVariantMap{{QStringLiteral("domain"), error->domain},
                                                           {QStringLiteral("code"), error->code},
                                                           {QStringLiteral("message"), error->message}});
    return vb::archivedData(QVariant(result));
}

QVariant QxUserSystemConnection::currentUserData() const { return userData(manager()->currentUserInfo()); }

bool QxUserSystemConnection::autoLoading() const { return manager()->autoLoading(); }

void QxUserSystemConnection::request(const QByteArray& data, const char* resultSelector, int kind) {
    QString error;
    auto info = vb::unarchiveObject<QxUserInfo>(data, {QString::fromLatin1(QxUserInfo::ClassName)}, &error);
    const QString selector = QString::fromLatin1(resultSelector);
    // Data that does not decode to a QxUserInfo is still answered on the same selector, so the
    // client is not left waiting for a result.
    if (!info) {
        QxLog(QxLogLevelWarn, "refused an account request: %s", qPrintable(error));
        forward(selector, resultData(nullptr, QxUserSystemHepler::errorWithCode(500), false));
        return;
    }
    // The handler holds a weak reference: a request on its way does not keep the connection alive,
    // and its result is dropped once the connection is gone.
    std::weak_ptr<DistantObject> weak = weak_from_this();
    auto handler = [weak, selector](std::shared_ptr<QxUserInfo> user, std::optional<vb::Error> e, bool ok) {
        if (auto self = std::static_pointer_cast<QxUserSystemConnection>(weak.lock()))
            self->forward(selector, resultData(user, e, ok));
    };
    // The numbers match the three callers below; 2 falls to the default branch.
    switch (kind) {
    case 0: manager()->signUp(info, handler); break;
    case 1: manager()->login(info, handler); break;
    default: manager()->modify(info, handler); break;
    }
}

void QxUserSystemConnection::signUp(const QByteArray& info) { request(info, "signUpResult:", 0); }
void QxUserSystemConnection::login(const QByteArray& info) { request(info, "loginResult:", 1); }
void QxUserSystemConnection::modify(const QByteArray& info) { request(info, "modifyResult:", 2); }

void QxUserSystemConnection::sendAction(const QByteArray& data) {
    // Undecodable data is dropped without a reply, and the manager itself ignores actions while
    // there is no token.
    if (auto action = vb::unarchiveObject<QxExperienceInfo>(data, {QString::fromLatin1(QxExperienceInfo::ClassName)}))
        manager()->sendUserAction(action);
}

void QxUserSystemConnection::logout() { manager()->logout(); }
