// The reachability notification: the first state and each change posted once,
// with the boolean under "object", on the main thread, also when the source
// reports from elsewhere; the shared manager hears the network on a thread of
// its own.
#include "outside/QxUtility/QxReachabilityManager.h"

#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QNetworkInformation>
#include <QThread>
#include <QVariantList>

namespace {

// Gathers the posted states and whether each came on the main thread.
struct Posted {
    Posted() {
        vb::NotificationCenter::defaultCenter().addObserver(this, QxReachabilityManagerChangedNotification, nullptr,
                                                            [this](const vb::Notification& n) {
                                                                states << n.userInfo.value("object");
                                                                onMain = onMain && vb::dispatch::isMainThread();
                                                            });
    }
    ~Posted() { vb::NotificationCenter::defaultCenter().removeObserver(this); }
    QVariantList states;
    bool onMain = true;
};

// Reports a fixed run of states from a thread of its own.
class WorkerSource : public QxReachabilitySource {
public:
    explicit WorkerSource(QList<bool> states) : states_(std::move(states)) {}
    ~WorkerSource() override { thread_.join(); }
    bool reported(std::chrono::milliseconds timeout) { return thread_.isValid() && thread_.joinFor(timeout); }
    void start(std::function<void(bool)> report) override {
        thread_ = vb::dispatch::startThread(QStringLiteral("test-reach"), [report, states = states_] {
            for (bool state : states) report(state);
        });
    }

private:
    QList<bool> states_;
    vb::dispatch::Thread thread_;
};

TEST(QxReachabilityManager, ReportsFromAnotherThreadArePostedOnTheMainThreadInOrder) {
    vb::test::ensureApp();
    Posted posted;
    auto source = std::make_unique<WorkerSource>(QList<bool>{false, false, true, false, true, true});
    WorkerSource* worker = source.get();
    QxReachabilityManager manager(std::move(source));
    manager.startWatching();
    ASSERT_TRUE(worker->reported(std::chrono::seconds(5)));
    EXPECT_TRUE(posted.states.isEmpty()) << "posted only when the main queue turns";
    vb::dispatch::processEvents();
    EXPECT_EQ(posted.states, (QVariantList{false, true, false, true}));
    EXPECT_TRUE(posted.onMain);
    EXPECT_TRUE(manager.networkReachability());
}

// Loading Qt's network back-end costs tens of milliseconds: the shared
// manager does it off the main thread and still posts on the main thread.
TEST(QxReachabilityManager, TheSharedManagerLoadsTheNetworkBackEndOffTheMainThread) {
    vb::test::ensureApp();
    Posted posted;
    QxReachabilityManager::sharedManager()->startWatching();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !posted.states.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(posted.onMain);
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
        EXPECT_NE(info->thread(), QThread::currentThread()) << qPrintable(info->backendName());
        EXPECT_FALSE(info->thread()->isFinished()) << "the watch thread stays to hear the changes";
    }
}

TEST(QxReachabilityManager, PostsTheFirstStateAndEachChangeOnce) {
    vb::test::ensureApp();
    QVariantList posted;
    bool onMain = true;
    int owner = 0;
    vb::NotificationCenter::defaultCenter().addObserver(&owner, QxReachabilityManagerChangedNotification, nullptr,
                                                        [&](const vb::Notification& n) {
                                                            posted << n.userInfo.value("object");
                                                            onMain = onMain && vb::dispatch::isMainThread();
                                                        });

    auto source = std::make_unique<FakeReachabilitySource>(false);
    FakeReachabilitySource* fake = source.get();
    QxReachabilityManager manager(std::move(source));
    EXPECT_TRUE(manager.networkReachability());  // before the first report
    manager.startWatching();
    manager.startWatching();  // once only
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !posted.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(manager.networkReachability());
    for (bool state : {false, true, true, false, false, true}) fake->set(state);
    vb::dispatch::processEvents();

    EXPECT_EQ(posted, (QVariantList{false, true, false, true}));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(manager.networkReachability());
    vb::NotificationCenter::defaultCenter().removeObserver(&owner);
}

}  // namespace
