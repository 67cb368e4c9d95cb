// The monitor's warnings as desktop notices (a recorder in place of the
// desktop): their texts, the warning switch, the click that shows the
// statistics page, and the way from a hot reading to a notice.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QxMonitor/QxMonitor/AppLeft/QxAppLeftMonitor.h"
#include "QxMonitor/QxMonitor/AppLeft/QxFileEvents.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxMonitorWarning.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/desktop_notices.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

namespace {

// Event source that always reports an empty list, so the watcher in the fixture gets no file
// events from it.
class NoEvents : public QxFileEventSource {
public:
    QList<QxFileEvent> fileEventInfo() override { return {}; }
};

// Posts with a null sender and the payload under the "object" key of the user info, the same key
// the click test reads back from DisplayChangeNotification.
void post(const QString& name, const QVariant& object) {
    vb::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, {{"object", object}});
}

// Each test feeds the warning object through the default notification center or the shared
// settings and reads the outcome from the recorder. Member order matters: members are built top to
// bottom and destroyed in reverse, so each must come after those it uses.
class MonitorWarningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }
    // The switch starts on, so a test that expects temperature notices need not set it; the test
    // for the off state overrides it.
    void SetUp() override { settings.setBool(true, QxKey::WhetherToWarningHightSensorFlag); }

    // "<subtitle> | <text>" of each notice shown, all titled "Velbrin".
    QStringList shown() {
        QStringList out;
        for (const auto& n : recorder->notices()) {
            EXPECT_EQ(n.title, "Velbrin");
            out.append(n.subtitle + " | " + n.informativeText);
        }
        // Reading empties the recorder, so each call returns only the notices since the previous
        // one. Code that needs the notices by index must not call this first.
        recorder->clear();
        return out;
    }

    vb::test::FixtureRoot root;
    // Takes its file path from root, so root has to be declared above it.
    vb::UserDefaults settings{"com.velbrin.tarvon.monitor", root.host("~/Library/Preferences/monitor.plist")};
    std::shared_ptr<vb::notices::NoticeRecorder> recorder = std::make_shared<vb::notices::NoticeRecorder>();
    vb::notices::ScopedNoticeCenter useRecorder{recorder};
    QxAppLeftMonitor watcher{std::make_unique<NoEvents>()};
    // Offline until told otherwise: its thread only sleeps.
    std::unique_ptr<QxThreadLoop> loop =
        std::make_unique<QxThreadLoop>(QxThreadLoop::Options{QStringLiteral("http://127.0.0.1:9/"), false});
    // Holds plain pointers to the members above, so it stays last: built once they exist and
    // destroyed before them.
    QxMonitorWarning warning{&watcher, &settings, loop.get()};
};

TEST_F(MonitorWarningTest, EachWarningBecomesItsNotice) {
    struct Case {
        const char* notification;
        QVariant object;
        QString expected;
    };
    // Temperature payloads are a value and its unit, both quoted as given: 203 with ºF reads
    // 203ºF. The battery payload is a fraction turned into a percentage, so 0.2 reads 20%.
    const std::vector<Case> cases = {
        {"WarningCPUTempNotication", QVariantList{95, "ºC"},
         "CPU temperature is high | The temperature has reached 95ºC."},
        {"WarningGPUTempNotication", QVariantList{203, "ºF"},
         "Graphics temperature is high | The temperature has reached 203ºF."},
        {"WarningDiskTempNotication", QVariantList{61, "ºC"},
         "Disk temperature is high | The temperature has reached 61ºC."},
        {"WarningBatteryTempNotication", QVariantList{50, "ºC"},
         "Battery temperature is high | The temperature has reached 50ºC."},
        {"WarningBatteryNotication", 0.2f,
         "Battery low | The battery charge is down to 20%. Connect the power adapter."},
        // 29 % as a float fraction is 0.28999...: still 29 %.
        {"WarningBatteryNotication", float(29 / 100.0),
         "Battery low | The battery charge is down to 29%. Connect the power adapter."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notification);
        post(c.notification, c.object);
        // No events are processed between post and this check, so the notice must already be
        // recorded when post returns. The one-element list also fails on a second notice.
        EXPECT_EQ(shown(), QStringList{c.expected});
    }
}

TEST_F(MonitorWarningTest, WithTheWarningsOffOnlyTheBatteryIsShown) {
    settings.setBool(false, QxKey::WhetherToWarningHightSensorFlag);
    post("WarningCPUTempNotication", QVariantList{95, "ºC"});
    EXPECT_TRUE(shown().isEmpty());
    post("WarningBatteryNotication", 0.1f);
    EXPECT_EQ(shown().size(), 1);
}

TEST_F(MonitorWarningTest, ClickingANoticeAsksForTheStatisticsPageOfItsKind) {
    QVariantList asked;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        "DisplayChangeNotification", nullptr, [&](const vb::Notification& n) { asked.append(n.userInfo["object"]); });
    post("WarningCPUTempNotication", QVariantList{95, "ºC"});
    post("WarningBatteryNotication", 0.2f);
    post("WarningDiskTempNotication", QVariantList{95, "ºC"});
    // Uses count rather than shown(), which would clear the notices that answer() addresses by
    // index below.
    ASSERT_EQ(recorder->count(), 3);
    // Answered out of posting order, so the result shows that each click carries its own notice's
    // page: notice 1 (battery) asks for 1, then notice 0 (CPU) for 0. The dismissed disk notice
    // adds nothing.
    recorder->answer(1, true);
    recorder->answer(0, true);
    recorder->answer(2, false);  // dismissed
    EXPECT_EQ(asked, (QVariantList{1, 0}));
}

TEST_F(MonitorWarningTest, StartingTheLoopsStartsTheNoticeLoopAndTheRemovedApplicationWatcher) {
    auto clock = std::make_shared<vb::ManualClock>();
    // Installed before startRunLoop so that both threads sleep on the manual clock and wake only
    // when the test releases them.
    vb::ScopedClock useClock(clock);
    warning.startRunLoop();
    EXPECT_TRUE(watcher.isRunning());
    // The watcher and the notice thread, both waiting.
    ASSERT_TRUE(clock->waitForSleepers(2));
    std::atomic<bool> stopped{false};
    // The stops run on a thread of their own, leaving this one free to release the clock that the
    // stopping threads sleep on.
    std::thread stopper([&] {
        watcher.stopAppMonitor();
        loop.reset();
        stopped = true;
    });
    EXPECT_TRUE(vb::test::waitUntil(
        [&] {
            // Released on every poll, because a thread may go back to sleep after an earlier
            // release.
            clock->releaseAll();
            return stopped.load();
        },
        std::chrono::seconds(30), "the watcher and the notice loop to stop"));
    // Destroying a joinable std::thread terminates the program, so the wait above is an EXPECT: a
    // failure there still reaches this join.
    stopper.join();
}

// A hot processor in the readings ends as one notice on the desktop.
TEST_F(MonitorWarningTest, AHotReadingEndsAsANotice) {
    settings.setBool(true, QxKey::tempSelectedType);
    // With the limit at 90, the CPU reading of 97 lies above it.
    settings.setInteger(90, QxKey::sensorToWarning);
    // Shares only the settings with the warning object; neither is handed a pointer to the other.
    auto compact = std::make_shared<QxMinMonitor>(true, &settings);
    compact->refreshMonitorData(QVariantMap{{"CpuTemp", 97}, {"NorthbgTemp", 99}}, QxMonitorDataTemp);
    compact->refreshMonitorData(QVariantMap{{"CpuTemp", 97}, {"NorthbgTemp", 99}}, QxMonitorDataTemp);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return recorder->count() > 0; }));
    // Runs what is still queued, so that a surplus notice would be recorded before the check.
    vb::dispatch::processEvents();
    // Two identical refreshes give a single notice, and it quotes the CPU's 97, not the higher
    // NorthbgTemp of 99.
    EXPECT_EQ(shown(), QStringList{"CPU temperature is high | The temperature has reached 97ºC."});
}

}  // namespace
