#pragma once
// The product account, run in the monitor: sign-up, login (by login
// certificate or by login information), automatic login from the saved login
// information, profile change, logout, and the queue of experience actions
// uploaded every 30 minutes.
//
//   QxUserSystemManager::sharedManager()->login(info, [](auto user, auto error, bool ok) { ... });
//
// Requests run on global queues; handlers, notifications and the timers run on
// the main thread. An answer counts as a success only with "State" 0 and a
// session token; an unreachable service or an unusable answer is error 500 of
// QxUserSystemHepler::ErrorDomain, a refusal an error whose domain is the
// answer's "Message" and whose code its "State".
//
// The saved login information (it carries the login certificate) is kept in
// the desktop's secret store under "kQxUserLoginInfoKey", never in the
// settings; one found in the settings (an earlier version kept it there) is
// moved to the secret store once. Neither the certificate nor the password is
// logged.
//
// Automatic login tries every 10 s while no user is logged in; while the
// service cannot be reached the pause doubles up to 15 minutes. Its start and
// its failure are announced once per run of attempts; the answers 11 and 20
// (the login is no longer valid) end it.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "outside/QxUtility/QxUserInfo.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/result.h"

namespace vb {
class Timer;
}

class QXMONITOR_EXPORT QxUserSystemManager {
public:
    using Handler = std::function<void(std::shared_ptr<QxUserInfo> user, std::optional<vb::Error> error, bool success)>;

    static constexpr const char* UserDidChangedNotification = "QxUserDidChangedNotification";
    static constexpr const char* UserDidOfflineNotification = "QxUserDidOfflineNotification";
    static constexpr const char* AutoLoginStartNotification = "QxUserAutoLoginStartNotification";
    static constexpr const char* AutoLoginFaildNotification = "QxUserAutoLoginFaildNotification";
    static constexpr const char* LoginInfoKey = "kQxUserLoginInfoKey";
    static constexpr const char* ActionSaveKey = "kQxUserActionSaveKey";
    static constexpr int UploadSeconds = 1800;
    static constexpr int AutoLoginSeconds = 10;
    static constexpr int AutoLoginMaxSeconds = 900;

    // One request's outcome.
    struct Answer {
        bool success = false;
        QVariantMap value;     // the answer's fields, on success
        vb::Error error;       // on failure
        bool offline = false;  // no answer at all
    };

    // The process-wide manager (created on first use, on the main thread).
    static QxUserSystemManager* sharedManager();
    // A manager of its own (tests), on the main thread: the upload timer and
    // automatic login start at once.
    QxUserSystemManager();
    ~QxUserSystemManager();
    QxUserSystemManager(const QxUserSystemManager&) = delete;
    QxUserSystemManager& operator=(const QxUserSystemManager&) = delete;

    void signUp(const std::shared_ptr<QxUserInfo>& info, Handler handler);
    void login(const std::shared_ptr<QxUserInfo>& info, Handler handler);
    void modify(const std::shared_ptr<QxUserInfo>& info, Handler handler);
    void logout();

    void sendUserAction(const std::shared_ptr<QxExperienceInfo>& action);
    void postUserActionInfo();

    void openAutoLogin();
    void closeAutoLogin();
    bool isAutoLoginOn() const { return autoLoginOn_.load(); }
    // The pause before the next attempt, in seconds.
    int autoLoginInterval() const { return autoLoginInterval_.load(); }
    void autoLogin();

    void saveLoginInfo(const QxUserInfo& info);
    void removeAutoLogin();
    // The saved login information (moved from the settings first when it is there).
    std::shared_ptr<QxUserInfo> savedLoginInfo();

    void saveUserAction();
    void checkLocalSaveData();
    void singleAddUserAction(const std::shared_ptr<QxExperienceInfo>& action);

    // One blocking request.
    Answer singlePostInfo(const QVariantMap& fields, const QString& address) const;

    QString userToken() const;
    std::shared_ptr<QxUserInfo> currentUserInfo() const;
    bool autoLoading() const { return autoLoading_.load(); }
    bool userLoading() const { return loginsOnTheirWay_.load() > 0; }
    // True while requests are on their way (the destructor waits for them).
    bool hasRequestsInFlight() const;
    // A copy of the queue, in order.
    QList<QxExperienceInfo> actionList() const;
    // "{"<type>":<count>,...}" of the actions with a count above 0.
    static QString activityText(const QList<QxExperienceInfo>& actions);

private:
    void runLogin(const std::shared_ptr<QxUserInfo>& info, const QString& address, const QVariantMap& fields,
                  Handler handler, bool certificateLogin);
    void setAutoLoginInterval(int seconds);
    void clearSession();
    // Runs `work` on a global queue, or on `queue` when given; the destructor
    // waits for every such work to end, as each one uses the manager throughout.
    void runInBackground(std::function<void()> work, vb::dispatch::SerialQueue* queue = nullptr);

    mutable std::mutex mutex_;
    QString userToken_;
    std::shared_ptr<QxUserInfo> currentUserInfo_;
    QList<std::shared_ptr<QxExperienceInfo>> actionList_;
    std::shared_ptr<vb::Timer> timer_;
    std::shared_ptr<vb::Timer> autoLoginTimer_;
    std::atomic<bool> autoLoginOn_{false};
    std::atomic<int> autoLoginInterval_{AutoLoginSeconds};
    std::atomic<int> loginsOnTheirWay_{0};
    std::atomic<bool> autoLoading_{false};
    std::atomic<bool> lastLoginOffline_{false};
    bool firstAttemptAnswered_ = false;  // main thread only
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::mutex backgroundMutex_;
    std::condition_variable backgroundDone_;
    // Logins and sign-ups, one after another in the order they were asked for:
    // a later one's user and automatic-login choice are never overwritten by an
    // earlier one that answered late.
    vb::dispatch::SerialQueue loginQueue_{QStringLiteral("account logins")};
    int background_ = 0;  // works running or queued
};
