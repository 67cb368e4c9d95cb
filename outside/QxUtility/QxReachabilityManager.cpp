#include "outside/QxUtility/QxReachabilityManager.h"

#include <QNetworkInformation>
#include <QObject>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"

namespace {

class NetworkInformationSource : public QxReachabilitySource {
public:
    void start(std::function<void(bool)> report) override {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            report(true);
            return;
        }
        QNetworkInformation* info = QNetworkInformation::instance();
        QObject::connect(info, &QNetworkInformation::reachabilityChanged,
                         [report](QNetworkInformation::Reachability r) { report(reachable(r)); });
        report(reachable(info->reachability()));
    }

private:
    static bool reachable(QNetworkInformation::Reachability r) {
        return r != QNetworkInformation::Reachability::Disconnected;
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
        auto start = [this] { source_->start([this](bool reachable) { report(reachable); }); };
        if (vb::dispatch::isMainThread())
            start();
        else
            vb::dispatch::asyncMain(start);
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
