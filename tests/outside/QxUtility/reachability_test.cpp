// The reachability notification: the first state and each change posted once,
// with the boolean under "object", on the main thread.
#include "outside/QxUtility/QxReachabilityManager.h"

#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QVariantList>

namespace {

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
