/*
 * Holds the account session (token, user and counted activity) and keeps it in step with the
 * account server through form posts. Requests run through runInBackground(), logins one after
 * another on loginQueue_ and the others on the global queue, and their results return on the main
 * queue. mutex_ guards the token, the user and the activity list. One repeating timer uploads
 * activity, another retries the saved login while nobody is signed in. Timer ticks and main-queue
 * steps first check a weak copy of alive_, so they do nothing after the destructor has reset it.
 * The saved login is kept in the secret store, activity not yet uploaded in the user defaults
 * under the user's email.
 */
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemManager.h"

#include <QFileInfo>
#include <QUrl>

#include "QxMonitor/QxMonitor/UserSystem/QxSecretStore.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/dispatch/timer.h"
#include "platform/files/rootpath.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/typed_read.h"

namespace {

// Limits for one request. Avatars get the longer one: they travel as base64, which makes them a
// third larger.
constexpr auto kTimeout = std::chrono::seconds(30);
constexpr auto kAvatarTimeout = std::chrono::seconds(60);

QString key(const char* text) { return QString::fromLatin1(text); }

// The same three names as in the results of QxUserSystemConnection, which archives this map for
// its client.
QVariantMap errorDictionary(const vb::Error& e) {
    return {
        {QStringLiteral("domain"), e.domain}, {QStringLiteral("code"), e.code}, {QStringLiteral("message"), e.message}};
}

// Posts on the main queue.
void post(const char* name, const QVariantMap& userInfo = {}) {
    // The lambda keeps the bare pointer, so name must point to text that still exists when the
    // main queue gets to it. Observers run after the posting step, not inside it.
    vb::dispatch::asyncMain([name, userInfo] {
        vb::NotificationCenter::defaultCenter().postNotificationName(key(name), nullptr, userInfo);
    });
}

QxGlobalManager* addresses() { return QxGlobalManager::sharedManager(); }

}  // namespace

QxUserSystemManager* QxUserSystemManager::sharedManager() {
    // Not deleted at exit, so the destructor and its wait for running requests do not apply to the
    // shared manager.
    static QxUserSystemManager* const instance = new QxUserSystemManager;
    return instance;
}

QxUserSystemManager::QxUserSystemManager() {
    // Must come before openAutoLogin(), which at once reads and decodes a saved QxUserInfo.
    qxRegisterUserClasses();
    std::weak_ptr<bool> alive = alive_;
    timer_ = vb::Timer::repeating(std::chrono::seconds(UploadSeconds), [this, alive] {
        if (alive.lock()) postUserActionInfo();
    });
    openAutoLogin();
}

QxUserSystemManager::~QxUserSystemManager() {
    // The order matters. Resetting alive_ first turns queued ticks and main-queue steps into
    // no-ops, stopping the timers ends new uploads and login attempts, and then the wait lets the
    // background work finish, because that work uses members without checking alive_.
    alive_.reset();
    if (timer_) timer_->invalidate();
    if (autoLoginTimer_) autoLoginTimer_->invalidate();
    // Requests still on their way use this manager until they end.
    std::unique_lock lock(backgroundMutex_);
    vb::dispatch::waitLogged(
        backgroundDone_, lock, [this] { return background_ == 0; }, "the user requests on their way");
}

void QxUserSystemManager::runInBackground(std::function<void()> work, vb::dispatch::SerialQueue* queue) {
    {
        // Counted on the calling thread before queueing; otherwise the destructor could see zero
        // while work is queued but not yet started.
        std::lock_guard lock(backgroundMutex_);
        ++background_;
    }
    auto counted = [this, work = std::move(work)] {
        // Lowers the count however work() ends, by return or by exception. The notification is
        // sent with the lock held, so the waiting destructor cannot go on to destroy the condition
        // variable while it is still in use.
        struct Done {
            QxUserSystemManager& manager;
            ~Done() {
                std::lock_guard lock(manager.backgroundMutex_);
                if (--manager.background_ == 0) manager.backgroundDone_.notify_all();
            }
        } done{*this};
        work();
    };
    // The login queue runs its work one at a time, so a later login overwrites the session of an
    // earlier one and not the reverse. Without a queue, requests may overlap.
    if (queue)
        queue->async(std::move(counted));
    else
        vb::dispatch::asyncGlobal(std::move(counted));
}

bool QxUserSystemManager::hasRequestsInFlight() const {
    std::lock_guard lock(backgroundMutex_);
    return background_ > 0;
}

QString QxUserSystemManager::userToken() const {
    std::lock_guard lock(mutex_);
    return userToken_;
}

std::shared_ptr<QxUserInfo> QxUserSystemManager::currentUserInfo() const {
    // The manager replaces the user with a new object instead of editing the published one, so a
    // pointer handed out here keeps its values. Code that changes the user must keep to this.
    std::lock_guard lock(mutex_);
    return currentUserInfo_;
}

QList<QxExperienceInfo> QxUserSystemManager::actionList() const {
    std::lock_guard lock(mutex_);
    QList<QxExperienceInfo> copy;
    // Copies the entries themselves, since singleAddUserAction() raises their counts in place
    // under the lock.
    for (const auto& a : actionList_) copy.append(*a);
    return copy;
}

// Counts by type as text: 3 of type 11, 1 of type 21 and 0 of type 14 give {"11":3,"21":1}. With
// no count above zero the result is empty, and the upload then leaves the field out.
QString QxUserSystemManager::activityText(const QList<QxExperienceInfo>& actions) {
    QStringList items;
    for (const QxExperienceInfo& a : actions)
        if (a.count > 0) items << QStringLiteral("\"%1\":%2").arg(a.type).arg(a.count);
    return items.isEmpty() ? QString() : QStringLiteral("{%1}").arg(items.join(QLatin1Char(',')));
}

// Blocks until the reply or the timeout, so it is called from background work. Four outcomes: no
// reply (offline is set), a reply without a numeric State, a State other than 0 (the server's own
// code and message), and State 0, where value holds the parsed fields.
QxUserSystemManager::Answer QxUserSystemManager::singlePostInfo(const QVariantMap& fields,
                                                                const QString& address) const {
    Answer answer;
    QList<QPair<QString, QString>> form;
    bool avatar = false;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Binary values are sent as base64, everything else as its text.
        if (vb::read::isData(it.value())) {
            avatar = avatar || it.key() == QLatin1String("AvatarValue");
            form.append({it.key(), QString::fromLatin1(it.value().toByteArray().toBase64())});
        } else {
            form.append({it.key(), it.value().toString()});
        }
    }
    vb::http::Request request = vb::http::Request::postForm(QUrl(address), form);
    request.timeout = avatar ? kAvatarTimeout : kTimeout;
    const auto reply = vb::http::Client::shared().fetch(request);
    // offline is set just here. autoLogin() reads it through lastLoginOffline_ and waits longer
    // between attempts; a server that answers with an error does not slow it down.
    if (!reply) {
        answer.error = QxUserSystemHepler::errorWithCode(500);
        answer.offline = true;
        return answer;
    }
    const QVariantMap parsed = QxUserSystemHepler::analyzeXML(reply->body);
    const QString state = parsed.value(QStringLiteral("State")).toString().trimmed();
    // toInt() returns 0 for text that is no number, and 0 means success, so the flag has to be
    // checked too.
    bool number = false;
    const int code = state.toInt(&number);
    if (parsed.isEmpty() || state.isEmpty() || !number) {
        answer.error = QxUserSystemHepler::errorWithCode(500);
        return answer;
    }
    if (code != 0) {
        answer.error = vb::Error{parsed.value(QStringLiteral("Message")).toString(), code,
                                 parsed.value(QStringLiteral("Message")).toString()};
        return answer;
    }
    answer.success = true;
    answer.value = parsed;
    return answer;
}

// With a certificate, that is the one field sent, and loginInfo() is not used.
void QxUserSystemManager::login(const std::shared_ptr<QxUserInfo>& info, Handler handler) {
    if (!info->certificate.isEmpty())
        runLogin(info, addresses()->urlUserSystemLoginCert(), {{QStringLiteral("Certificate"), info->certificate}},
                 std::move(handler), true);
    else
        runLogin(info, addresses()->urlUserSystemLogin(), info->loginInfo(), std::move(handler), false);
}

void QxUserSystemManager::signUp(const std::shared_ptr<QxUserInfo>& info, Handler handler) {
    if (currentUserInfo())
        vb::dispatch::asyncMain([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) checkLocalSaveData();
        });
    // Registering also signs in: a success sets token and user and follows the autoLogin flag
    // exactly as a login does.
    runLogin(info, addresses()->urlUserSystemRegister(), info->signUpInfo(), std::move(handler), false);
}

// The common path of login() and signUp(). The background part posts the form, sets the session
// and updates the saved login; then it queues, in this order, the timer change, the handler with
// the notification, and the check for saved activity.
void QxUserSystemManager::runLogin(const std::shared_ptr<QxUserInfo>& info, const QString& address,
                                   const QVariantMap& fields, Handler handler, bool certificateLogin) {
    ++loginsOnTheirWay_;
    const std::weak_ptr<bool> alive = alive_;
    runInBackground(
        [this, alive, info, address, fields, handler = std::move(handler), certificateLogin] {
            const Answer answer = singlePostInfo(fields, address);
            // Stored before the handler is queued, because autoLogin()'s handler uses it to choose
            // the next interval.
            lastLoginOffline_ = answer.offline;
            bool success = answer.success;
            std::optional<vb::Error> error;
            if (!success) error = answer.error;
            if (success) {
                const QString token = answer.value.value(QStringLiteral("Token")).toString();
                if (token.isEmpty()) {
                    // No session without a token: a failure, and the user stays as before.
                    success = false;
                    error = QxUserSystemHepler::errorWithCode(500);
                } else {
                    // The user is built from the server's answer and takes over the certificate
                    // used for this login, before other threads can see it.
                    auto user = QxUserInfo::userInfoWithInfo(answer.value);
                    user->certificate = info->certificate;
                    std::lock_guard lock(mutex_);
                    userToken_ = token;
                    currentUserInfo_ = user;
                }
            }
            if (success) {
                // info->autoLogin decides both the stored login and the timer. The timer change is
                // queued ahead of the handler, so when the flag is off, autoLogin()'s handler
                // already finds no timer and stops there.
                const bool keep = info->autoLogin;
                if (keep)
                    saveLoginInfo(*info);
                else
                    removeAutoLogin();
                vb::dispatch::asyncMain([this, alive, keep] {
                    if (!alive.lock()) return;
                    keep ? openAutoLogin() : closeAutoLogin();
                });
            }
            if (!success)
                QxLog(QxLogLevelInfo, "%s failed: %s (%d)", certificateLogin ? "login by certificate" : "login",
                      qPrintable(error->domain), error->code);
            // Read back from the session: after a failed login this is the user who was signed in
            // before, so the handler can receive a user together with success == false.
            auto user = currentUserInfo();
            vb::dispatch::asyncMain([alive, handler, user, error, success] {
                if (!alive.lock()) return;
                // The handler runs before the observers, and the notification goes out after a
                // failure too.
                if (handler) handler(user, error, success);
                vb::NotificationCenter::defaultCenter().postNotificationName(key(UserDidChangedNotification));
            });
            --loginsOnTheirWay_;
            if (user)
                vb::dispatch::asyncMain([this, alive] {
                    if (alive.lock()) checkLocalSaveData();
                });
        },
        &loginQueue_);
}

void QxUserSystemManager::modify(const std::shared_ptr<QxUserInfo>& info, Handler handler) {
    const QString token = userToken();
    // Without a session the handler is called directly, before modify() returns; in the other
    // cases it runs later on the main queue.
    if (token.isEmpty()) {
        if (handler) handler(nullptr, QxUserSystemHepler::errorWithCode(60), false);
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    runInBackground([this, alive, info, token, handler = std::move(handler)] {
        QVariantMap fields = info->modifyInfo();
        fields.insert(QStringLiteral("Token"), token);
        const Answer answer = singlePostInfo(fields, addresses()->urlUserSystemModify());
        if (answer.success) {
            {
                std::lock_guard lock(mutex_);
                // A logout may have cleared the user while the request was running; then there is
                // nothing to update. Otherwise a changed copy is swapped in, with just the avatar
                // fields taken from the request.
                if (currentUserInfo_) {
                    auto changed = std::make_shared<QxUserInfo>(*currentUserInfo_);
                    changed->avatarType = info->avatarType;
                    changed->avatarName = info->avatarName;
                    changed->avatarImg = info->avatarImg;
                    currentUserInfo_ = changed;
                }
            }
            // Queued before the handler, so observers hear of the change first, unlike after a
            // login.
            post(UserDidChangedNotification);
        }
        std::optional<vb::Error> error;
        if (!answer.success) error = answer.error;
        auto user = currentUserInfo();
        vb::dispatch::asyncMain([alive, handler, user, error, ok = answer.success] {
            if (alive.lock() && handler) handler(user, error, ok);
        });
    });
}

// Leaves actionList_ as it is; logout() empties that itself.
void QxUserSystemManager::clearSession() {
    std::lock_guard lock(mutex_);
    userToken_.clear();
    currentUserInfo_.reset();
}

void QxUserSystemManager::logout() {
    // Automatic login ends first, or its timer could sign the user in again as soon as the session
    // is cleared.
    closeAutoLogin();
    removeAutoLogin();
    // The token is taken before clearSession() and travels with the request. The server's answer
    // is ignored: the user is signed out here even if the server cannot be reached.
    const QString token = userToken();
    if (!token.isEmpty()) {
        const QString address = addresses()->urlUserSystemLogout();
        runInBackground([this, token, address] { (void)singlePostInfo({{QStringLiteral("Token"), token}}, address); });
    }
    clearSession();
    {
        std::lock_guard lock(mutex_);
        actionList_.clear();
    }
    post(UserDidOfflineNotification);
}

// Keeps one entry per type: adding 1 to a queued entry of type 11 with count 2 leaves a single
// entry with 3. A new type is stored as a copy, so later additions do not change the caller's
// object.
void QxUserSystemManager::singleAddUserAction(const std::shared_ptr<QxExperienceInfo>& action) {
    if (!action) return;
    std::lock_guard lock(mutex_);
    for (const auto& queued : std::as_const(actionList_)) {
        if (queued->type == action->type) {
            queued->count += action->count;
            return;
        }
    }
    actionList_.append(std::make_shared<QxExperienceInfo>(*action));
}

void QxUserSystemManager::sendUserAction(const std::shared_ptr<QxExperienceInfo>& action) {
    if (!action || userToken().isEmpty()) return;
    singleAddUserAction(action);
    // Types 11 and 12 also count as one general experience action. Types 31, 32 and 14 are
    // uploaded at once instead of at the next timer tick.
    if (action->type == 11 || action->type == 12) singleAddUserAction(QxExperienceInfo::userActionExperience());
    if (action->type == 31 || action->type == 32 || action->type == 14) postUserActionInfo();
    // Counts of an upload still on its way are saved as well, since they are taken off after the
    // server has accepted them.
    saveUserAction();
}

void QxUserSystemManager::saveUserAction() {
    QVariantList actions;
    QString email;
    {
        std::lock_guard lock(mutex_);
        for (const auto& a : std::as_const(actionList_)) actions.append(vb::archivableValue(a));
        if (currentUserInfo_) email = currentUserInfo_->email;
    }
    // With no actions, or no email to file them under, the archive saved earlier stays. Otherwise
    // it is replaced as a whole by a map with this one email.
    if (actions.isEmpty() || email.isEmpty()) return;
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    defaults.setObject(vb::archivedData(QVariant(QVariantMap{{email, actions}})), key(ActionSaveKey));
    defaults.synchronize();
}

// Also sends when no activity is queued, with the token alone: the answer still refreshes the user
// or shows that the session has ended.
void QxUserSystemManager::postUserActionInfo() {
    const QString token = userToken();
    if (token.isEmpty()) return;
    // The snapshot fixes what this upload contains and is compared with the list again once the
    // answer is there.
    const QList<QxExperienceInfo> snapshot = actionList();
    const QString activity = activityText(snapshot);
    QVariantMap fields{{QStringLiteral("Token"), token}};
    if (!activity.isEmpty()) fields.insert(key(QxExperienceActivity), activity);
    const QString address = addresses()->urlUserSystemSend();
    const std::weak_ptr<bool> alive = alive_;
    runInBackground([this, alive, fields, address, snapshot] {
        const Answer answer = singlePostInfo(fields, address);
        if (!answer.success) {
            // Code 60, which modify() also gives for a missing token, ends the session. After
            // other failures the counts stay queued for the next upload.
            if (answer.error.code == 60) {
                clearSession();
                post(UserDidOfflineNotification);
            }
            return;
        }
        {
            // What was uploaded is taken off; what came meanwhile stays.
            std::lock_guard lock(mutex_);
            // If 3 of type 11 were sent and 2 more came in meanwhile, the entry goes from 5 to 2.
            // The floor of 0 covers a list that was emptied and refilled during the upload.
            for (const auto& queued : std::as_const(actionList_))
                for (const QxExperienceInfo& sent : snapshot)
                    if (sent.type == queued->type && sent.count > 0)
                        queued->count = std::max<qint64>(0, queued->count - sent.count);
        }
        // Saves the lowered counts, so that the next check of the saved data does not bring back
        // what was just uploaded.
        saveUserAction();
        if (autoLoginOn_) {
            auto user = QxUserInfo::userInfoWithInfo(answer.value);
            {
                std::lock_guard lock(mutex_);
                // The user built from the answer takes over the certificate of the current one, or
                // it would be lost with each upload.
                if (currentUserInfo_) user->certificate = currentUserInfo_->certificate;
                currentUserInfo_ = user;
            }
            post(UserDidChangedNotification);
        }
    });
}

// Collects activity for the signed-in user from two places: installed tools whose type is not yet
// in experienceList, and the actions saved under the user's email.
void QxUserSystemManager::checkLocalSaveData() {
    const auto user = currentUserInfo();
    if (!user) return;
    const QList<QPair<const char*, qint64>> tools = {{"/Applications/VelbrinTools/VelbrinDocument.app", 21},
                                                     {"/Applications/VelbrinTools/VelbrinFile.app", 22},
                                                     {"/Applications/VelbrinTools/VelbrinRest.app", 23}};
    for (const auto& [path, type] : tools)
        if (QFileInfo::exists(vb::root::hostPath(QString::fromLatin1(path))) && !user->experienceList.contains(type))
            singleAddUserAction(QxExperienceInfo::experienceWithType(type));
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    const QByteArray saved = defaults.dataForKey(key(ActionSaveKey));
    // Set for saved actions alone. A newly found tool does not start an upload and goes out with
    // the next one.
    bool queued = false;
    if (!saved.isEmpty()) {
        const QVariantMap byMail = vb::unarchiveValue(saved, {key(QxExperienceInfo::ClassName)}).toMap();
        for (const QVariant& value : byMail.value(user->email).toList()) {
            if (auto action = vb::archivableFrom<QxExperienceInfo>(value)) {
                singleAddUserAction(action);
                queued = true;
            }
        }
        // Removed once read, so a later check does not add the same counts a second time.
        defaults.removeObjectForKey(key(ActionSaveKey));
        defaults.synchronize();
    }
    if (queued) postUserActionInfo();
}

// Stores the login as it was requested, not the user the server returned. A failure does not undo
// the login; it just leaves no new saved login for automatic login.
void QxUserSystemManager::saveLoginInfo(const QxUserInfo& info) {
    const QByteArray data = vb::archivedData(std::make_shared<QxUserInfo>(info));
    if (!qxSecretStore().setSecret(key(LoginInfoKey), data))
        QxLog(QxLogLevelWarn, "the login information could not be saved for automatic login");
}

void QxUserSystemManager::removeAutoLogin() {
    // A login that stays in the secret store signs the user in at the next start.
    if (!qxSecretStore().removeSecret(key(LoginInfoKey)))
        QxLog(QxLogLevelWarn, "the saved login information could not be removed from the secret store");
    // The old place in the settings is cleared too, because savedLoginInfo() would move an entry
    // left there back into the secret store.
    vb::UserDefaults::standard().removeObjectForKey(key(LoginInfoKey));
}

// An entry in the settings takes precedence and overwrites the one in the secret store. If the
// store refuses it, the entry stays in the settings and the move is tried again at the next call;
// an entry that is not binary data is removed.
std::shared_ptr<QxUserInfo> QxUserSystemManager::savedLoginInfo() {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    const QVariant old = defaults.objectForKey(key(LoginInfoKey));
    if (old.isValid()) {
        // Kept in the settings by an earlier version: moved to the secret store once.
        if (vb::read::isData(old) && qxSecretStore().setSecret(key(LoginInfoKey), old.toByteArray())) {
            defaults.removeObjectForKey(key(LoginInfoKey));
            defaults.synchronize();
            QxLog(QxLogLevelInfo, "moved the saved login information to the secret store");
        } else if (!vb::read::isData(old)) {
            defaults.removeObjectForKey(key(LoginInfoKey));
        }
    }
    const std::optional<QByteArray> data = qxSecretStore().secret(key(LoginInfoKey));
    // Reached when the store gives nothing. An entry found in the settings is then used directly,
    // so automatic login works without a reachable store.
    if (!data)
        return vb::read::isData(old) ? vb::unarchiveObject<QxUserInfo>(old.toByteArray(), {key(QxUserInfo::ClassName)})
                                     : nullptr;
    return vb::unarchiveObject<QxUserInfo>(*data, {key(QxUserInfo::ClassName)});
}

void QxUserSystemManager::setAutoLoginInterval(int seconds) {
    // The same interval leaves the running timer and its rhythm alone. With automatic login
    // closed, the value is stored but no timer is started.
    if (autoLoginInterval_.exchange(seconds) == seconds || !autoLoginTimer_) return;
    autoLoginTimer_->invalidate();
    std::weak_ptr<bool> alive = alive_;
    autoLoginTimer_ = vb::Timer::repeating(std::chrono::seconds(seconds), [this, alive] {
        if (alive.lock()) autoLogin();
    });
}

void QxUserSystemManager::openAutoLogin() {
    // Each successful login with autoLogin set comes through here, so a running timer must be left
    // as it is.
    if (autoLoginTimer_ && autoLoginTimer_->isValid()) return;
    autoLoginInterval_ = AutoLoginSeconds;
    std::weak_ptr<bool> alive = alive_;
    autoLoginTimer_ = vb::Timer::repeating(std::chrono::seconds(AutoLoginSeconds), [this, alive] {
        if (alive.lock()) autoLogin();
    });
    autoLoginOn_ = true;
    // The first attempt is made at once instead of after a full interval. If a user is already
    // signed in, it returns without a request.
    autoLogin();
}

void QxUserSystemManager::closeAutoLogin() {
    if (autoLoginTimer_) autoLoginTimer_->invalidate();
    // The empty pointer is what tells autoLogin()'s handler that automatic login was closed while
    // its request was running.
    autoLoginTimer_.reset();
    autoLoginOn_ = false;
}

// One tick of automatic login. While a user is signed in or a login is running it sends nothing
// and clears firstAttemptAnswered_, so that the next round of attempts is announced again.
void QxUserSystemManager::autoLogin() {
    if (currentUserInfo() || autoLoading_ || userLoading()) {
        firstAttemptAnswered_ = false;
        return;
    }
    const auto info = savedLoginInfo();
    // Nothing saved: the timer goes on, and the next tick asks again.
    if (!info) return;
    autoLoading_ = true;
    // Start and failure are announced for the first attempt of a round; the silent retries that
    // follow do not disturb the client every few seconds.
    if (!firstAttemptAnswered_) post(AutoLoginStartNotification);
    const std::weak_ptr<bool> alive = alive_;
    login(info, [this, alive](std::shared_ptr<QxUserInfo>, std::optional<vb::Error> error, bool success) {
        if (!alive.lock()) return;
        // Cleared ahead of the early returns below; otherwise later ticks would take this attempt
        // for one still running.
        autoLoading_ = false;
        if (!success && !firstAttemptAnswered_) {
            QVariantMap userInfo;
            if (error) userInfo.insert(key(QxNotificationObjectKey), errorDictionary(*error));
            vb::NotificationCenter::defaultCenter().postNotificationName(key(AutoLoginFaildNotification), nullptr,
                                                                         userInfo);
        }
        firstAttemptAnswered_ = true;
        if (!autoLoginTimer_) return;
        // These two codes end the retries. The saved login is kept, so a new manager will try it
        // again.
        if (!success && error && (error->code == 11 || error->code == 20)) {
            closeAutoLogin();
            return;
        }
        if (!success) {
            vb::NotificationCenter::defaultCenter().postNotificationName(key(UserDidChangedNotification));
            // While the service cannot be reached, wait longer each time.
            setAutoLoginInterval(lastLoginOffline_ ? std::min(autoLoginInterval() * 2, int(AutoLoginMaxSeconds))
                                                   : int(AutoLoginSeconds));
        } else {
            setAutoLoginInterval(AutoLoginSeconds);
        }
    });
}
