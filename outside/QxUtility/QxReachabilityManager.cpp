#include "outside/QxUtility/QxReachabilityManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInformation>
#include <QObject>
#include <QThread>

#include <atomic>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"

namespace {

bool reachable(QNetworkInformation::Reachability r) { return r != QNetworkInformation::Reachability::Disconnected; }

// Qt's network information on a thread of its own. Loading its back-end (the
// plug-in and the desktop's network monitor behind it) takes tens of
// milliseconds of processor time, which the main thread would spend in the
// middle of a page's work; the thread stays to hear the changes (the back-end
// reports them through the event loop of the thread that loaded it). It is
// ended at the process's end, before the statics go: the plug-in loader it may
// still be in goes with them.
class WatchThread : public QThread {
public:
    explicit WatchThread(std::function<void(bool)> report) : report_(std::move(report)) {
        setObjectName(QStringLiteral("velbrin-reachability"));
        vb::dispatch::atProcessEnd([this] {
            ending_.store(true);
            quit();
            if (!wait(QDeadlineTimer(std::chrono::seconds(2)))) qWarning("the reachability watch did not end in time");
        });
        watch_.store(this);  // never freed: it may outlive the process's end
    }

protected:
    void run() override {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            report_(true);
            return;
        }
        QNetworkInformation* info = QNetworkInformation::instance();
        const auto report = report_;
        QObject::connect(info, &QNetworkInformation::reachabilityChanged,
                         [report](QNetworkInformation::Reachability r) { report(reachable(r)); });
        report(reachable(info->reachability()));
        if (ending_.load()) return;  // the end came while the back-end loaded
        exec();
    }

private:
    std::function<void(bool)> report_;
    std::atomic<bool> ending_{false};
    static inline std::atomic<WatchThread*> watch_{nullptr};
};

class NetworkInformationSource : public QxReachabilitySource {
public:
    void start(std::function<void(bool)> report) override {
        (new WatchThread(std::move(report)))->start();  // lives until the process's end
    }
};

}  // namespace

void FakeReachabilitySource::start(std::function<void(bool)> report) {
    report_ = std::move(report);
    report_(state_);
}

void FakeReachabilitySource::set(bool reachable) {
    state_ = reachable;
    if (report_) report_(reachable);
}

QxReachabilityManager* QxReachabilityManager::sharedManager() {
    static QxReachabilityManager* const manager =
        new QxReachabilityManager(std::make_unique<NetworkInformationSource>());
    return manager;
}

QxReachabilityManager::QxReachabilityManager(std::unique_ptr<QxReachabilitySource> source)
    : source_(std::move(source)) {}

void QxReachabilityManager::startWatching() {
    std::call_once(started_, [this] {
        source_->start([this](bool reachable) {
            if (vb::dispatch::isMainThread())
                report(reachable);
            else
                vb::dispatch::asyncMain([this, reachable] { report(reachable); });
        });
    });
}

void QxReachabilityManager::report(bool reachable) {
    if (reported_ && reachable == reachable_) return;
    reported_ = true;
    reachable_ = reachable;
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(QxReachabilityManagerChangedNotification), nullptr,
        {{QString::fromLatin1(QxNotificationObjectKey), reachable}});
}
