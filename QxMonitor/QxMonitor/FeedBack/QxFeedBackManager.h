#pragma once
// The usage reports: an install report once per installation (when a mail
// address is stored), an update report when the product's libraries changed
// version, the daily user-action reports from the per-day usage records, and
// the uninstall report. Started once by the monitor library, then every hour
// on the dispatch clock.
//
//   QxFeedBackManager::shareManger()->startLoopPostInfo();
//
// Reports go out only while the user takes part ("isJoinUsForPrivacy" of the
// main application, on unless it says no). Each is posted as the form fields
// "application" (the XML document) and "opt" (the kind: 1 install, 2 update,
// 3 user actions, 4 uninstall). The answer's number counts only for the
// request it answers and only when it is that request's kind: "1" marks the
// install as reported, "1" and "2" store the versions reported, "3" deletes
// exactly the day records that the report carried. A failed or refused post
// leaves everything as it was, so the report is built again later.
//
// User actions: retried every hour while the previous attempt sent a report,
// otherwise looked at every 24 passes. The update check runs at start and
// again only while the previous pass sent a report; the first run stores the
// versions as the baseline and sends nothing.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

#include "QxMonitor/QxMonitor/FeedBack/QxFeedBack.h"

class QObject;
class QXmlStreamWriter;
namespace vb {
struct Notification;
class Timer;
namespace http {
class Task;
}
}  // namespace vb

class QXMONITOR_EXPORT QxFeedBackManager {
public:
    enum Kind { Install = 1, Update = 2, UserAction = 3, UnInstall = 4 };
    static constexpr double LoopSeconds = 3600;
    static constexpr int UserActionPasses = 24;
    static constexpr int TimeoutSeconds = 10;
    static constexpr const char* UserActionNotification = "UserActionNotification";

    static QxFeedBackManager* shareManger();
    // A manager of its own (tests); an empty address takes urlFeedBack.
    explicit QxFeedBackManager(const QString& requestAddress = {});
    ~QxFeedBackManager();
    QxFeedBackManager(const QxFeedBackManager&) = delete;
    QxFeedBackManager& operator=(const QxFeedBackManager&) = delete;

    void initData();
    const QxFeedBack& feedBack();

    // On the main thread: the first pass now, then one every hour.
    void startLoopPostInfo();
    bool isLooping() const { return looping_.load(); }
    void loopForPostInfo();

    // "UserActionNotification": the next pass reports the user actions again
    // unless the notification says the last report was accepted
    // ("UserActionSucess" YES). The manager does not observe it itself.
    void postUserActionNotitication(const vb::Notification& notification);
    bool needsUserActionReport() const { return needPostUserAction_; }

    bool isPostInstalledInfo() const;
    void postInstalledInfo();
    // Whether a report went out.
    bool postUpdateInfo();
    bool postUserActionInfo();
    void postUnInstallInfo();

    // Posts the recommend window's document (QxFeedBack::recommendDocument)
    // to the feedback service as the form field "application"; the answer is
    // not looked at. The user asked for it, so it goes out whatever
    // "isJoinUsForPrivacy" says.
    static void postFeedBack(const QByteArray& xml, const QString& address = {});

    // Whether the user takes part in the reports.
    static bool isJoinedForPrivacy();

    // The documents (public for tests). `today` is "yyyy-MM-dd"; `days` gets
    // the days the user-action document carries.
    QByteArray installDocument();
    QByteArray updateDocument(const QVariantMap& stored, bool* anyFramework);
    QByteArray userActionDocument(const QString& today, QStringList* days);
    // The settings elements "a9", "a10", "a11", "a15", "a22", "a23".
    void addOtherAction(QXmlStreamWriter& w) const;
    // The form body of a report.
    static QByteArray requestBody(const QByteArray& xml, int kind);

    // Framework bundle identifier → version, from the main application's
    // private frameworks folder.
    QVariantMap createCurrentVersions() const;
    // The versions stored after an accepted install or update report.
    QVariantMap reportedVersions();

    // Requests still waiting for their answer (tests).
    int pendingRequests() const;

private:
    // Whether the report went out.
    bool sendRequst(const QByteArray& xml, int kind, const QStringList& days = {});
    void answered(quint64 id, int kind, int answer, bool failed);
    static QString today();

    QString kQxRequestURL_;
    std::unique_ptr<QObject> context_;  // the answers' thread, gone with the manager
    std::unique_ptr<QxFeedBack> feedBack_;
    QVariantMap subFrameworkDict_;
    bool haveFrameworks_ = false;
    std::shared_ptr<vb::Timer> postInfoTimer_;
    int loopCount_ = 0;
    bool needPostUserAction_ = false;
    bool needPostUpdate_ = false;
    std::atomic<bool> looping_{false};

    // The latest request of each kind; an answer to an older one is ignored.
    mutable std::mutex mutex_;
    quint64 nextId_ = 1;
    QHash<int, quint64> latest_;
    QHash<quint64, QStringList> sentDays_;
    QHash<quint64, std::shared_ptr<vb::http::Task>> tasks_;
};
