#include "platform/notifications/distributed_center.h"

#include <gtest/gtest.h>
#include <QDBusConnection>

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <mutex>

#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/defaults/keys.h"
#include "platform/dispatch/clock.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "tests/VelbrinTarvonZd/startup_fixture.h"

namespace {

using startup_test::eventually;
using startup_test::Relay;
using startup_test::StartupTest;

const QDateTime kToday(QDate(2014, 3, 7), QTime(12, 0));

// ---------------------------------------------------------------- defaults

TEST(RegisteredDefaultsTest, TableAndLanguagesFromTheGlobalDomain) {
    vb::UserDefaults global(vb::UserDefaults::GlobalDomain, "");
    const QStringList nine = {"en", "fr", "de", "ja", "zh-Hans", "es", "it", "nl", "pt"};
    global.setObject(nine, QxKey::AppleLanguages);
    const QVariantMap table = VelbrinTarvonAppDelegate::registeredDefaults(global);

    const QVariantMap expected = {
        {"isShowMenuIcon", true},     {"shouldLaunchAtLogin", false},
        {"duplicateFileSizes", 200},  {"pasterToRefreshTime", 2},
        {"batteryToWarning", 20},     {"tempSelectedType", true},
        {"sensorToWarning", 90},      {"WhetherToWarningHightSensorFlag", true},
        {"isJoinUsForPrivacy", true}, {"SettingCleanupLocationFlag", 2},
        {"IsOpenWhetherFlag", true},  {"kSecurityFileMonKextLoad", true},
    };
    EXPECT_EQ(table.size(), 13);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(table.value(it.key()), it.value()) << it.key().toStdString();

    const QVariantList languages = table.value("VelbrinLanguages").toList();
    ASSERT_EQ(languages.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const QVariantMap entry = languages[i].toMap();
        EXPECT_EQ(entry.value("LanguageName"), nine[i]);
        EXPECT_EQ(entry.value("IsChecked_Column"), QVariant(i < 8)) << i;
    }
    vb::UserDefaults none(vb::UserDefaults::GlobalDomain, "");
    EXPECT_TRUE(VelbrinTarvonAppDelegate::registeredDefaults(none).value("VelbrinLanguages").toList().isEmpty());
}

// ---------------------------------------------------------------- relay

TEST_F(StartupTest, ChangedSettingsAreRelayedOnceWithFlagZero) {
    startMonitorProcess();
    defaults->registerDefaults(VelbrinTarvonAppDelegate::registeredDefaults(*global));
    VelbrinTarvonAppDelegate& d = makeDelegate();
    d.awakeFromNib();

    const std::vector<std::pair<QString, QVariant>> changes = {
        {"DetectionFileType", 1},
        {"LogsKeepDay", 30},
        {"pasterToRefreshTime", 5},
        {"batteryToWarning", 15},
        {"tempSelectedType", false},
        {"sensorToWarning", 85},
        {"WhetherToWarningHightSensorFlag", false},
        {"kQxFeedBackInstallMail", "user@example.org"},
        {"UserActionSucess", true},
        {"AppleLanguages", QStringList{"fr", "en"}},
        {"IsOpenWhetherFlag", false},
    };
    std::vector<Relay> expected;
    for (const auto& [key, value] : changes) {
        defaults->setObject(value, key);
        defaults->setObject(value, key);  // the same value again: no change
        expected.push_back({key, key == "AppleLanguages" ? QVariant(QVariantList{"fr", "en"}) : value, 0});
    }
    defaults->setObject(90, QxKey::sensorToWarning);  // back to its registered value: a change
    expected.push_back({"sensorToWarning", 90, 0});
    defaults->removeObjectForKey(QxKey::sensorToWarning);    // still 90 (registered): no change
    defaults->removeObjectForKey(QxKey::DetectionFileType);  // gone: nothing to send
    defaults->setObject(500, QxKey::duplicateFileSizes);     // not relayed

    const std::vector<Relay> got = relays();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].key, expected[i].key);
        EXPECT_EQ(got[i].flags, 0);
        if (got[i].value.typeId() == QMetaType::QVariantList)
            EXPECT_EQ(got[i].value.toList(), expected[i].value.toList()) << got[i].key.toStdString();
        else
            EXPECT_EQ(got[i].value.toString(), expected[i].value.toString()) << got[i].key.toStdString();
    }
    // The weather setting also reaches the main window.
    EXPECT_EQ(windows.calls.filter("openWeatherAction").size(), 1);
    EXPECT_TRUE(windows.calls.contains("openWeatherAction:1"));
}

TEST_F(StartupTest, PastDayRecordsMoveToTheMonitorAndTodayStays) {
    auto clock = std::make_shared<vb::ManualClock>(kToday);
    vb::ScopedClock useClock(clock);
    startMonitorProcess();
    monitorControl()->call("refuseKey:", {"2014-03-06"});

    const QVariantList recordA = {QVariantMap{{"k_AppKey_Notification", "com.velbrin.tarvon"}, {"showHomeView", 2}}};
    const QVariantList recordB = {QVariantMap{{"k_AppKey_Notification", "com.velbrin.tarvon"}, {"removeJunk", 1}}};
    defaults->setObject(recordA, "2014-03-05");
    defaults->setObject(recordB, "2014-03-06");
    defaults->setObject(QStringList{"2014-03-05", "2014-03-06"}, QxKey::k_User_Action_Date);
    makeDelegate().awakeFromNib();

    // The first count of the day adds today to the list, which relays the past days.
    QxUserActionManager counter(*defaults, "com.velbrin.tarvon", "2.0");
    counter.showCleanView();

    const std::vector<Relay> got = relays();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].key, "2014-03-05");
    EXPECT_EQ(got[0].flags, 1);
    EXPECT_EQ(got[0].value.toList().first().toMap().value("showHomeView").toInt(), 2);
    EXPECT_EQ(got[1].key, "2014-03-06");  // refused by the monitor
    EXPECT_EQ(got[2].key, "k_User_Action_Date");
    EXPECT_EQ(got[2].flags, 1);
    EXPECT_EQ(got[2].value.toList(), QVariantList{"2014-03-05"});

    EXPECT_EQ(defaults->arrayForKey(QxKey::k_User_Action_Date), (QVariantList{"2014-03-06", "2014-03-07"}));
    EXPECT_FALSE(defaults->objectForKey("2014-03-05").isValid());
    EXPECT_EQ(defaults->arrayForKey("2014-03-06"), recordB);  // kept for the next change
    const QVariantMap today = defaults->arrayForKey("2014-03-07").first().toMap();
    EXPECT_EQ(today.value("k_AppKey_Notification"), "com.velbrin.tarvon");
    EXPECT_EQ(today.value("k_AppVersion_Notification"), "2.0");
    EXPECT_EQ(today.value("showCleanView").toInt(), 1);

    // A list holding only today sends nothing.
    clearCalls();
    defaults->setObject(QStringList{"2014-03-07"}, QxKey::k_User_Action_Date);
    counter.showCleanView();
    EXPECT_TRUE(relays().empty());
    EXPECT_EQ(defaults->arrayForKey("2014-03-07").first().toMap().value("showCleanView").toInt(), 2);
}

TEST_F(StartupTest, ClientDropsAGoneMonitorAndFindsTheNextOne) {
    QxNetClient* client = QxNetClient::shareClient();
    EXPECT_FALSE(client->userDefaultsDidChange("LogsKeepDay", 7, 0));  // no monitor yet
    startMonitorProcess();
    EXPECT_TRUE(client->userDefaultsDidChange("LogsKeepDay", 7, 0));

    monitorProcess->kill();
    monitorProcess->waitForFinished();
    EXPECT_FALSE(client->userDefaultsDidChange("LogsKeepDay", 8, 0));
    EXPECT_TRUE(eventually([&] { return !client->isRegistered(); }));

    startMonitorProcess();
    EXPECT_TRUE(client->userDefaultsDidChange("LogsKeepDay", 9, 0));
    const std::vector<Relay> got = relays();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value.toInt(), 9);
}

// ---------------------------------------------------------------- launch

TEST_F(StartupTest, WelcomeRuleAndLastAppVersion) {
    startMonitorProcess();  // registration succeeds at once
    const struct {
        const char* stored;  // nullptr: absent
        bool welcome;
    } cases[] = {{nullptr, true}, {"1.9", true}, {"2.0", false}, {"2.1", false}};
    for (const auto& c : cases) {
        if (c.stored)
            defaults->setObject(QString::fromLatin1(c.stored), QxKey::LastAppVersion);
        else
            defaults->removeObjectForKey(QxKey::LastAppVersion);
        windows.calls.clear();
        makeDelegate().applicationDidFinishLaunching();
        EXPECT_EQ(windows.calls.contains("startFeedBack"), c.welcome) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(windows.calls.last(), "showMainWindow");
        EXPECT_EQ(defaults->stringForKey(QxKey::LastAppVersion), "2.0");
    }
}

TEST_F(StartupTest, RefreshTimerPostsEveryTwoHours) {
    auto clock = std::make_shared<vb::ManualClock>(kToday);
    vb::ScopedClock useClock(clock);
    startMonitorProcess();
    int posts = 0;
    auto token = vb::NotificationCenter::defaultCenter().observe("ReloadIntrodutNotify", nullptr,
                                                                 [&](const vb::Notification&) { ++posts; });
    makeDelegate().applicationDidFinishLaunching();
    clock->advanceSeconds(7199);
    EXPECT_EQ(posts, 0);
    clock->advanceSeconds(1);
    EXPECT_EQ(posts, 1);
    clock->advanceSeconds(7200);
    EXPECT_EQ(posts, 2);
}

// A clock whose sleeps return at once; it records them and runs a hook first.
class SteppingClock : public vb::Clock {
public:
    QDateTime now() const override { return kToday; }
    TimePoint monotonic() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration d) override {
        const bool main = vb::dispatch::isMainThread();
        {
            std::lock_guard<std::mutex> lock(mutex);
            (main ? mainSleeps : backgroundSleeps).push_back(d);
        }
        if (!main && onBackgroundSleep) onBackgroundSleep();
    }
    std::function<void()> onBackgroundSleep;
    std::mutex mutex;
    std::vector<Duration> mainSleeps, backgroundSleeps;

protected:
    void armTimer(const std::shared_ptr<vb::Timer>&) override {}
    void disarmTimer(const std::shared_ptr<vb::Timer>&) override {}
};

TEST_F(StartupTest, RegistrationTriesThenRetriesInTheBackground) {
    auto clock = std::make_shared<SteppingClock>();
    vb::ScopedClock useClock(clock);
    std::optional<bool> ended;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        kRegisterNetClientDidEnd, nullptr,
        [&](const vb::Notification& n) { ended = n.userInfo.value(QxNotificationObjectKey).toBool(); });
    // Past days are dropped unsent once the background registration succeeds.
    defaults->setObject(QVariantList{1}, "2014-03-06");
    defaults->setObject(QStringList{"2014-03-06", "2014-03-07"}, QxKey::k_User_Action_Date);

    // The monitor comes up while the background registration waits.
    clock->onBackgroundSleep = [this] {
        if (!monitorProcess) vb::dispatch::syncMain([this] { startMonitorProcess(); });
    };
    VelbrinTarvonAppDelegate& d = makeDelegate();
    d.awakeFromNib();
    d.applicationDidFinishLaunching();
    EXPECT_EQ(clock->mainSleeps.size(), 21u);
    for (auto s : clock->mainSleeps) EXPECT_EQ(s, std::chrono::milliseconds(100));
    ASSERT_TRUE(eventually([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(QxNetClient::shareClient()->isRegistered());
    EXPECT_EQ(defaults->arrayForKey(QxKey::k_User_Action_Date), QVariantList{"2014-03-07"});
    EXPECT_FALSE(defaults->objectForKey("2014-03-06").isValid());
    EXPECT_TRUE(relays().empty());
}

// At start the security page switches the download monitor on while the
// monitor the application launched is still coming up: the switch is kept,
// the last one asked for, and goes once the monitor answers.
TEST_F(StartupTest, ASwitchAskedBeforeTheMonitorAnswersGoesOnceItDoes) {
    auto clock = std::make_shared<SteppingClock>();
    vb::ScopedClock useClock(clock);
    clock->onBackgroundSleep = [this] {
        if (!monitorProcess) vb::dispatch::syncMain([this] { startMonitorProcess(); });
    };
    QxNetClient* client = QxNetClient::shareClient();
    EXPECT_TRUE(client->setFileMonStat(false));
    EXPECT_TRUE(client->setFileMonStat(true));
    ASSERT_TRUE(eventually([&] { return !client->pendingFileMonStat() && !client->isRegisteringInBackground(); }));
    QVariantList sent;
    for (const QVariant& call : recordedCalls())
        if (call.toMap()["selector"] == "setFileMonStat:") sent << call.toMap()["args"].toList();
    EXPECT_EQ(sent, QVariantList{true});

    // With the monitor there, a switch goes at once.
    EXPECT_TRUE(client->setFileMonStat(false));
    EXPECT_FALSE(client->pendingFileMonStat());
}

TEST_F(StartupTest, BackgroundRegistrationGivesUpWhenNoMonitorComes) {
    auto clock = std::make_shared<SteppingClock>();
    vb::ScopedClock useClock(clock);
    std::optional<bool> ended;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        kRegisterNetClientDidEnd, nullptr,
        [&](const vb::Notification& n) { ended = n.userInfo.value(QxNotificationObjectKey).toBool(); });
    defaults->setObject(QStringList{"2014-03-06"}, QxKey::k_User_Action_Date);
    makeDelegate().applicationDidFinishLaunching();
    ASSERT_TRUE(eventually([&] { return ended.has_value(); }));
    EXPECT_FALSE(*ended);
    EXPECT_EQ(clock->backgroundSleeps.size(), size_t(QxNetClient::backgroundTries() - 1));
    EXPECT_EQ(defaults->arrayForKey(QxKey::k_User_Action_Date), QVariantList{"2014-03-06"});
}

TEST_F(StartupTest, MonitorThatCannotStartEndsTheApplicationWithAFailure) {
    // Present but not executable: the launch fails.
    QFile::setPermissions(monitorExecutable, QFile::ReadOwner | QFile::WriteOwner);
    vb::LogCapture log;
    EXPECT_EQ(VelbrinTarvonAppDelegate::initializeClass(bundlePath, *defaults, *global), 1);
    EXPECT_TRUE(log.contains("cannot launch the monitor"));
    EXPECT_TRUE(defaults->contains("sensorToWarning"));  // registered before

    // A relaunch that fails exits the same way.
    std::optional<int> exited;
    VelbrinTarvonAppDelegate::setExitHandler([&](int status) { exited = status; });
    makeDelegate().monitorProcessDidExit(4242);
    VelbrinTarvonAppDelegate::setExitHandler(nullptr);
    EXPECT_EQ(exited, 1);
}

TEST_F(StartupTest, OnlyTheMonitorInsideTheOwnBundleIsLaunched) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"bundle missing", [&] { QDir(monitorPath).removeRecursively(); }},
        {"executable missing", [&] { QFile::remove(monitorExecutable); }},
        {"another identifier", [&] { installMonitorBundle("com.example.other"); }},
        {"executable outside the bundle",
         [&] {
             QFile::remove(monitorExecutable);
             QFile::link(QStringLiteral(SCRIPTED_MONITOR), monitorExecutable);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_FALSE(VelbrinTarvonAppDelegate::monitorBundle(bundlePath).isValid());
        EXPECT_EQ(VelbrinTarvonAppDelegate::initializeClass(bundlePath, *defaults, *global), std::nullopt);
        makeDelegate().launchMonitorApplication();
        EXPECT_TRUE(bundleMonitors().isEmpty());
        QDir(monitorPath).removeRecursively();
        installMonitorBundle();
    }
    EXPECT_TRUE(VelbrinTarvonAppDelegate::monitorBundle(bundlePath).isValid());
}

// ---------------------------------------------------------------- watchdog

TEST_F(StartupTest, WatchdogRelaunchesOnceWithinTenMinutes) {
    auto clock = std::make_shared<vb::ManualClock>(kToday);
    vb::ScopedClock useClock(clock);
    vb::LogCapture log(true);
    ASSERT_EQ(VelbrinTarvonAppDelegate::initializeClass(bundlePath, *defaults, *global), std::nullopt);
    ASSERT_TRUE(eventually([&] { return bundleMonitors().size() == 1; }));
    VelbrinTarvonAppDelegate& d = makeDelegate();
    d.awakeFromNib();
    const pid_t first = d.watchedPid();
    ASSERT_EQ(bundleMonitors(), QList<pid_t>{first});

    // First exit: relaunched and watched again.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return d.watchedPid() != 0 && d.watchedPid() != first; }));
    const pid_t second = d.watchedPid();
    EXPECT_EQ(bundleMonitors(), QList<pid_t>{second});
    EXPECT_TRUE(log.contains(QStringLiteral("pid: %1 exit").arg(first)));
    EXPECT_DOUBLE_EQ(d.curReLaunchTime(), double(kToday.toSecsSinceEpoch()));
    // The relaunch registers in the background; let its pauses pass.
    ASSERT_TRUE(eventually([&] {
        if (clock->sleeperCount() > 0) clock->advanceSeconds(1);
        return !QxNetClient::shareClient()->isRegisteringInBackground();
    }));

    // Second exit within 600 s: only logged; the monitor stays stopped.
    clock->setDate(QDateTime::fromSecsSinceEpoch(qint64(d.curReLaunchTime()) + 599));
    ::kill(second, SIGKILL);
    ASSERT_TRUE(eventually([&] { return log.contains(QStringLiteral("pid: %1 exit").arg(second)); }));
    ASSERT_TRUE(eventually([&] { return d.watchedPid() == 0; }));
    vb::dispatch::processEvents();
    EXPECT_TRUE(bundleMonitors().isEmpty());
}

TEST_F(StartupTest, OnlyThisRunsMonitorIsWatched) {
    // Two monitors of the same bundle: the first on another system root with a
    // bus name of its own (another run on this machine), then ours.
    const auto start = [&](QProcess& process, const QMap<QString, QString>& changes) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.start(monitorExecutable, QStringList{});
        return process.waitForReadyRead(10000) && process.readLine().trimmed() == "ready";
    };
    QTemporaryDir otherRoot;
    QProcess other, ours;
    const auto stop = qScopeGuard([&] {
        for (QProcess* p : {&other, &ours}) {
            p->kill();
            p->waitForFinished();
        }
    });
    ASSERT_TRUE(start(other, {{"VELBRIN_ROOT", otherRoot.path()},
                              {QxNetClient::ConnectionNameEnvironment, connectionName + ".other"}}));
    ASSERT_TRUE(start(ours, {}));
    ASSERT_EQ(bundleMonitors().size(), 2);

    VelbrinTarvonAppDelegate& d = makeDelegate();
    d.awakeFromNib();
    EXPECT_EQ(d.watchedPid(), pid_t(ours.processId())) << "another run's monitor was taken for ours";
}

TEST_F(StartupTest, AnnouncedQuittingStopsRelaunchAndRelease) {
    startMonitorProcess();
    VelbrinTarvonAppDelegate& d = makeDelegate();
    d.awakeFromNib();
    ASSERT_TRUE(QxNetClient::shareClient()->registerClient());

    // Quitting without the announcement releases the link.
    EXPECT_TRUE(d.applicationShouldTerminate());
    EXPECT_EQ(recordedSelectors(), QStringList{"removeAllDelegate"});

    clearCalls();
    VelbrinTarvonAppDelegate& announced = makeDelegate();
    announced.awakeFromNib();
    vb::NotificationCenter::defaultCenter().postNotificationName("MinApplicationWillTerminate");
    EXPECT_TRUE(announced.minAppTerminateFlags());
    EXPECT_TRUE(announced.applicationShouldTerminate());
    EXPECT_TRUE(recordedSelectors().isEmpty());

    // An exit of the monitor is not answered with a relaunch.
    announced.monitorProcessDidExit(4242);
    EXPECT_TRUE(bundleMonitors().isEmpty());
    EXPECT_EQ(announced.curReLaunchTime(), 0);
}

TEST_F(StartupTest, NotificationsReachTheirActions) {
    startMonitorProcess();
    makeDelegate().awakeFromNib();
    EXPECT_EQ(windows.calls, (QStringList{"createMainController", "initPreferenceView", "activateIgnoringOtherApps"}));
    windows.calls.clear();
    auto& center = vb::NotificationCenter::defaultCenter();
    center.postNotificationName("OpenPreferenceWnd");
    center.postNotificationName("OpenMainWnd");
    center.postNotificationName("OpenAboutWnd");
    EXPECT_EQ(windows.calls, (QStringList{"activateIgnoringOtherApps", "showPreferences", "showMainWindow"}));
    EXPECT_EQ(recordedSelectors(), QStringList{"showAboutWindow"});

    // From the monitor, across the bus: the main window and the preferences,
    // and nothing else.
    windows.calls.clear();
    vb::DistributedNotificationCenter monitor(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "monitor"));
    monitor.postNotificationName(QStringLiteral("OpenAboutWnd"));
    monitor.postNotificationName(QStringLiteral("OpenMainWnd"));
    monitor.postNotificationName(QStringLiteral("OpenPreferenceWnd"));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return windows.calls.size() >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(windows.calls, (QStringList{"showMainWindow", "activateIgnoringOtherApps", "showPreferences"}));
    EXPECT_EQ(recordedSelectors(), QStringList{"showAboutWindow"});
}

}  // namespace
