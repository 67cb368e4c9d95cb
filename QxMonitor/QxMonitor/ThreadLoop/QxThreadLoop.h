#pragma once
// The notice thread of the monitor: once an hour while the network is
// reachable it decides whether the recommend-and-feedback window is due and
// asks the notice service for a pushed notice. Both go to the monitor
// program's delegates on the main queue.
//
//   auto loop = QxThreadLoop::sharedLoop();
//   loop->addRecommendLoopDelegate(windows);
//   loop->addWarnInfoLoopDelegate(windows);
//   loop->startLoopInfo();
//
// The recommendation is due at most once per main-application version and
// not before 5 days after "LastRecommendTime"; versions compare by numeric
// component (QxVersionUtility::compareVersions). A notice is asked for with a
// form POST ("language", "version", "index"); the answer is the address of a
// property-list document, which is fetched only when it is https (or, when the
// notice service itself is plain http on a loopback host, as the stand-in
// services are, that same scheme) on the notice service's own host and port.
// "NotificationInfoIndex" changes only after a notice was handed on.
//
// Until reachability is reported (QxReachabilityManagerChangedNotification,
// user information "object" a boolean) the thread only sleeps in 60 s steps.
// Every sleep goes through the dispatch clock.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/dispatch.h"

// One pushed notice.
struct QXMONITOR_EXPORT QxInfoNotifyItem {
    qint64 windowType = 0;  // "wndtype"
    // 0: a web page shown from webDisplayURL; any other value: contentText
    // and linkURL.
    qint64 infoType = 0;
    QRectF frameRect;  // the notice window's frame; null when not given
    QString webDisplayURL;
    QString headText;
    QString contentText;
    QString linkURL;
};

// The monitor program's side; both calls arrive on the main queue.
class QXMONITOR_EXPORT QxMonitorLoopDelegate {
public:
    virtual ~QxMonitorLoopDelegate() = default;
    virtual void recommendThreadWork() = 0;
    virtual void warnInfoThreadWork(const QxInfoNotifyItem& item) = 0;
};

class QXMONITOR_EXPORT QxThreadLoop {
public:
    static constexpr const char* ReachabilityNotification = "QxReachabilityManagerChangedNotification";
    static constexpr qint64 RecommendDelaySeconds = 432000;  // 5 days
    static constexpr int HourlySeconds = 3600;
    static constexpr int OfflineSeconds = 60;

    struct Options {
        // The notice service; empty: urlVelbrinNotification of QxGlobalManager.
        QString noticeAddress;
        // Start the host's reachability watch with the thread (off in tests,
        // which report reachability themselves).
        bool watchReachability = true;
    };

    // The process-wide loop (thread-safe, created on first use).
    static QxThreadLoop* sharedLoop();
    explicit QxThreadLoop(Options options);
    // Stops the thread after its current sleep and waits for it (tests wake
    // a sleeping thread through their clock first).
    ~QxThreadLoop();
    QxThreadLoop(const QxThreadLoop&) = delete;
    QxThreadLoop& operator=(const QxThreadLoop&) = delete;

    // Starts the notice thread once; later calls do nothing.
    void startLoopInfo();
    // Ends the thread after its current sleep or pass.
    void stop() { stop_ = true; }
    void addRecommendLoopDelegate(std::shared_ptr<QxMonitorLoopDelegate> delegate);
    void addWarnInfoLoopDelegate(std::shared_ptr<QxMonitorLoopDelegate> delegate);

    void reachabilityChanged(bool reachable);
    bool netWorkConnet() const { return netWorkConnet_.load(); }
    QString noticeAddress() const { return kNotificationXMLURL_; }

    // One check each (run by the thread; public for tests).
    void loopForShowRecommend();
    void loopForInfoNotify();

    // The notice request's form body: language, version and index, in order.
    QByteArray noticeRequestBody() const;
    // Whether an answered notice address may be fetched.
    bool acceptsNoticeAddress(const QUrl& address) const;

    // A property-list dictionary, or nothing (not a property list, not a
    // dictionary, larger than 1 MiB).
    static std::optional<QVariantMap> dictWithContentsOfData(const QByteArray& data);
    // The notice a document describes; values of the wrong type count as absent.
    static QxInfoNotifyItem itemFromDocument(const QVariantMap& document);

private:
    void loopForNotifyInfo();
    void showRecommendWindow();
    void prcoessNotifyInfoItem(const QxInfoNotifyItem& item);
    std::shared_ptr<QxMonitorLoopDelegate> recommendDelegate() const;
    std::shared_ptr<QxMonitorLoopDelegate> warnInfoDelegate() const;

    Options options_;
    QString kNotificationXMLURL_;
    std::atomic<bool> netWorkConnet_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<QxMonitorLoopDelegate> recommendDelgate_;
    std::shared_ptr<QxMonitorLoopDelegate> warnInfoDelgate_;
    vb::dispatch::Thread loopThread_;
};
