/*
 * Carries account requests from this process to the monitor's account server and routes the
 * replies back. request() queues the handler under its kind, archives the user and sends it
 * through callAccount(), which gets the connection from server() and renews it once if it is gone.
 * The outcome comes as a separate call to signUpResult(), loginResult() or modifyResult();
 * answer() then decodes it and runs the oldest handler of that kind. Account events take another
 * path and end as notifications on center_. pending_ and server_ have no lock, so calls must stay
 * on one thread.
 */
#include "outside/QxUtility/QxUserSystemClient.h"

#include <QVariantMap>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "platform/values/typed_read.h"

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The classes allowed when an account archive is read; a user nested in a result dictionary needs
// its name here.
const QStringList& userClasses() {
    static const QStringList classes{text(QxUserInfo::ClassName)};
    return classes;
}

// A value that is no dictionary means no error. A dictionary with missing keys still counts as an
// error, with empty texts and code 0.
std::optional<vb::Error> errorFrom(const QVariant& value) {
    if (!vb::read::isDictionary(value)) return std::nullopt;
    const QVariantMap map = value.toMap();
    return vb::Error{map.value(QStringLiteral("domain")).toString(), map.value(QStringLiteral("code")).toInt(),
                     map.value(QStringLiteral("message")).toString()};
}

}  // namespace

QxUserSystemClient* QxUserSystemClient::sharedManager() {
    // Made on first use and never freed: the monitor may hold it by reference
    // until the process ends.
    static auto* client = new std::shared_ptr<QxUserSystemClient>(
        create([](const QString& selector,
                  const QVariantList& args) { return QxNetClient::shareClient()->callServer(selector, args); },
               vb::NotificationCenter::defaultCenter()));
    return client->get();
}

std::shared_ptr<QxUserSystemClient> QxUserSystemClient::create(MonitorCall monitor, vb::NotificationCenter& center) {
    // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the object
    // because server() calls shared_from_this().
    return std::shared_ptr<QxUserSystemClient>(new QxUserSystemClient(std::move(monitor), center));
}

QxUserSystemClient::QxUserSystemClient(MonitorCall monitor, vb::NotificationCenter& center)
    : monitor_(std::move(monitor)), center_(center) {
    qxRegisterUserClasses();
    // The server calls back by these selector strings, so each must match the name it uses; the
    // trailing colon marks the one argument.
    addProtocol(QStringLiteral("QxUserSystemClientProtocol"));
    addMethod(QStringLiteral("signUpResult:"), this, &QxUserSystemClient::signUpResult);
    addMethod(QStringLiteral("loginResult:"), this, &QxUserSystemClient::loginResult);
    addMethod(QStringLiteral("modifyResult:"), this, &QxUserSystemClient::modifyResult);
    addMethod(QStringLiteral("userDidChangedResult:"), this, &QxUserSystemClient::userDidChangedResult);
    addMethod(QStringLiteral("userDidOfflineResult:"), this, &QxUserSystemClient::userDidOfflineResult);
    addMethod(QStringLiteral("userAutoLoginStartResult:"), this, &QxUserSystemClient::userAutoLoginStartResult);
    addMethod(QStringLiteral("userAutoLoginFaildResult:"), this, &QxUserSystemClient::userAutoLoginFaildResult);
}

QxUserSystemClient::~QxUserSystemClient() = default;

// Returns the cached connection while it is valid, otherwise asks the monitor for a new one and
// hands over this object for the callbacks. A failure is not remembered, so the next call tries
// again.
vb::DistantObjectRef QxUserSystemClient::server() {
    if (server_ && server_->isValid()) return server_;
    server_.reset();
    if (!monitor_) return nullptr;
    const vb::CallResult result =
        monitor_(QStringLiteral("userSystemConnectionWithClient:"), {vb::objectValue(shared_from_this())});
    if (!result.ok()) {
        vb::logAt(vb::LogLevel::Warning, "account", "no account server: %s", qPrintable(result.message));
        return nullptr;
    }
    server_ = vb::distantObjectFrom(result.value);
    return server_;
}

vb::CallResult QxUserSystemClient::callAccount(const QString& selector, const QVariantList& args) {
    vb::DistantObjectRef account = server();
    if (!account) return vb::CallResult::failure(vb::CallError::PeerGone, QStringLiteral("no account server"));
    vb::CallResult result = account->call(selector, args);
    // Only a lost peer or object leads to a second try; other errors go back to the caller as they
    // are. If no new server is found, the first error stands.
    if (result.error == vb::CallError::PeerGone || result.error == vb::CallError::ObjectGone) {
        // The monitor was started again: connect to its new server once.
        server_.reset();
        if ((account = server())) result = account->call(selector, args);
    }
    return result;
}

// Gives nullptr silently when the value is not data at all, and logs a warning when data cannot be
// read as a user.
std::shared_ptr<QxUserInfo> QxUserSystemClient::userFromArchive(const QVariant& data) {
    if (!vb::read::isData(data)) return nullptr;
    qxRegisterUserClasses();
    QString error;
    auto user = vb::unarchiveObject<QxUserInfo>(data.toByteArray(), userClasses(), &error);
    if (!user) vb::logAt(vb::LogLevel::Warning, "account", "not a user record: %s", qPrintable(error));
    return user;
}

std::shared_ptr<QxUserInfo> QxUserSystemClient::currentUserInfo() {
    const vb::CallResult result = callAccount(QStringLiteral("currentUserData"));
    if (!result.ok() || !result.value.isValid()) return nullptr;
    return userFromArchive(result.value);
}

bool QxUserSystemClient::autoLoading() {
    const vb::CallResult result = callAccount(QStringLiteral("autoLoading"));
    // A failed call reads as false, the same as no automatic login running.
    return result.ok() && result.value.toBool();
}

void QxUserSystemClient::signUp(const std::shared_ptr<QxUserInfo>& user, Handler handler) {
    request(SignUp, "signUp:", user, std::move(handler));
}

void QxUserSystemClient::login(const std::shared_ptr<QxUserInfo>& user, Handler handler) {
    request(Login, "login:", user, std::move(handler));
}

void QxUserSystemClient::modify(const std::shared_ptr<QxUserInfo>& user, Handler handler) {
    request(Modify, "modify:", user, std::move(handler));
}

void QxUserSystemClient::request(Kind kind, const char* selector, const std::shared_ptr<QxUserInfo>& user,
                                 Handler handler) {
    if (!user) {
        if (handler) handler(nullptr, QxUserSystemHepler::errorWithCode(500), false);
        return;
    }
    // Queued first: a server in this process answers before the call returns.
    QList<Handler>& queue = pending_[kind];
    // An empty handler is queued too: each result takes one place from the front, so skipping it
    // would hand this request's result to another caller's handler.
    queue.append(std::move(handler));
    const vb::CallResult result =
        callAccount(text(selector), {vb::archivedData(std::static_pointer_cast<vb::Archivable>(user))});
    if (result.ok()) return;
    vb::logAt(vb::LogLevel::Warning, "account", "%s not taken: %s", selector, qPrintable(result.message));
    // The result may already have arrived and taken the handler, even though the call then failed.
    if (queue.isEmpty()) return;
    // A refused request gets no result, so its handler must leave the queue. It was appended last:
    // with A waiting and B refused, B is taken from the end and A keeps its place at the front.
    // Removing it before running it lets the handler start a new request of the same kind.
    Handler failed = queue.takeLast();
    if (failed) failed(nullptr, QxUserSystemHepler::errorWithCode(500), false);
}

void QxUserSystemClient::answer(Kind kind, const QVariant& result) {
    QList<Handler>& queue = pending_[kind];
    if (queue.isEmpty()) {
        vb::logAt(vb::LogLevel::Warning, "account", "an account result nobody asked for");
        return;
    }
    // Taken before the result is decoded, so an unreadable result still uses up its place and
    // later results stay matched to their requests.
    const Handler handler = queue.takeFirst();
    QString error;
    const QVariant value =
        vb::read::isData(result) ? vb::unarchiveValue(result.toByteArray(), userClasses(), &error) : QVariant();
    if (!vb::read::isDictionary(value)) {
        vb::logAt(vb::LogLevel::Warning, "account", "an unreadable account result: %s", qPrintable(error));
        if (handler) handler(nullptr, QxUserSystemHepler::errorWithCode(500), false);
        return;
    }
    const QVariantMap map = value.toMap();
    const bool finished = map.value(QStringLiteral("finished")).toBool();
    auto user = vb::archivableFrom<QxUserInfo>(map.value(QStringLiteral("info")));
    std::optional<vb::Error> failure = errorFrom(map.value(QStringLiteral("error")));
    // A failed result without a readable error gets code 500, so a handler called with ok false
    // has an error to look at. An error sent along with finished true is passed on as well.
    if (!finished && !failure) failure = QxUserSystemHepler::errorWithCode(500);
    if (handler) handler(std::move(user), std::move(failure), finished);
}

void QxUserSystemClient::logout() {
    const vb::CallResult result = callAccount(QStringLiteral("logout"));
    if (!result.ok()) vb::logAt(vb::LogLevel::Warning, "account", "logout not taken: %s", qPrintable(result.message));
}

// No handler takes part: an action that is not taken is only logged, and the caller is not told.
void QxUserSystemClient::sendUserAction(const std::shared_ptr<QxExperienceInfo>& action) {
    if (!action) return;
    const vb::CallResult result = callAccount(QStringLiteral("sendAction:"),
                                              {vb::archivedData(std::static_pointer_cast<vb::Archivable>(action))});
    if (!result.ok())
        vb::logAt(vb::LogLevel::Warning, "account", "experience action not taken: %s", qPrintable(result.message));
}

void QxUserSystemClient::signUpResult(const QVariant& result) { answer(SignUp, result); }
void QxUserSystemClient::loginResult(const QVariant& result) { answer(Login, result); }
void QxUserSystemClient::modifyResult(const QVariant& result) { answer(Modify, result); }

// The argument is ignored and the notification carries no user; an observer can ask
// currentUserInfo() for it.
void QxUserSystemClient::userDidChangedResult(const QVariant&) {
    center_.postNotificationName(text(UserDidChangedNotification));
}

void QxUserSystemClient::userDidOfflineResult(const QVariant&) {
    center_.postNotificationName(text(UserDidOfflineNotification));
}

void QxUserSystemClient::userAutoLoginStartResult(const QVariant&) {
    center_.postNotificationName(text(AutoLoginStartNotification));
}

void QxUserSystemClient::userAutoLoginFaildResult(const QVariant& error) {
    QVariantMap info;
    if (vb::read::isData(error)) {
        const QVariant value = vb::unarchiveValue(error.toByteArray(), {});
        // An error that cannot be read is left out, and the notification is still posted.
        if (value.isValid()) info.insert(text(QxNotificationObjectKey), value);
    }
    center_.postNotificationName(text(AutoLoginFaildNotification), nullptr, info);
}
