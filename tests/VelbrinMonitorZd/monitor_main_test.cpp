// The monitor's start and quit, its main controller and the readings in the
// tray: the application delegate's steps with recording services, the alert
// queue, the reading texts, the purge, the weather button, the mini and pop
// windows' places and timers, and the status item's pop window, on the manual
// clock with a fake tray, a fake full-screen source and fixture readings.
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxPopPanel.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxStatusLabel.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxStatusViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonMainController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/FileMon/QxAlertFileWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxProcessViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxTemperatureViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/QxAppDelegate.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Weather/QxWeatherViewController.h"

#include "QxController/QxColorAnimationView.h"
#include "QxController/QxFlyWindow.h"
#include "QxController/QxHandButton.h"
#include "QxController/QxStateButton.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherHelper.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"
#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "outside/QxUtility/QxColorUtils.h"
#include "outside/QxUtility/QxUtility.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/desktop_notices.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/fullscreen_watch.h"
#include "platform/ui/look.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/status_item.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The screen area the windows are placed in, with y growing upward from the bottom.
// QRectF::topLeft() returns the point with the smallest y, so in the checks below it means a
// window's lower left corner: (1440 - 120 - 5, 5) is a 120 point wide window, 5 points from the
// right and the bottom edge.
const QRectF kVisible(0, 0, 1440, 878);

// Answers weather questions without asking a server: no location, an empty city list, and from one
// of the two sources whatever the weather field holds, which is null unless a test fills it.
class NoWeather : public QxWeatherHelper {
public:
    NoWeather() : QxWeatherHelper(Addresses{}) {}
    std::shared_ptr<QxLocationInfo> weatherLocation() override { return nullptr; }
    std::shared_ptr<QxWeatherInfo> weather2Withlat(double, double) override { return weather; }
    std::shared_ptr<QxWeatherInfo> weather1Withlat(double, double) override { return nullptr; }
    vb::Result<QxLocationList> queryCitiesWithName(const QString&) override { return QxLocationList{}; }
    std::shared_ptr<QxWeatherInfo> weather;
};

// Names posted on the default centre while it lives, with their objects.
struct PostRecorder {
    QStringList names;
    // Runs parallel to names: each post adds one entry to both lists, and a post without an object
    // adds an invalid variant, so equal indexes belong together.
    QVariantList objects;
    std::vector<vb::ObserverToken> tokens;
    explicit PostRecorder(const QStringList& watched) {
        for (const QString& name : watched)
            tokens.push_back(
                vb::NotificationCenter::defaultCenter().observe(name, nullptr, [this](const vb::Notification& n) {
                    names << n.name;
                    objects << n.userInfo.value(QStringLiteral("object"));
                }));
    }
};

// Sends a reading or a request the way these tests expect the controllers to receive it, with the
// value under "object" in the user info. The events are processed before it returns, so the work
// that observers put on the event loop is done and a check can follow on the next line.
void post(const char* name, const QVariant& object) {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr,
                                                                 {{QStringLiteral("object"), object}});
    vb::dispatch::processEvents();
}

// Gives each test the same small world: a fixture root, a clock that moves only when told to, one
// screen, a fake tray and a recorder for notices. Tests build their controllers as locals, so
// these are gone before the members they point to.
class MainTest : public ::testing::Test {
protected:
    // The members below are built before this runs, but the menu bar controller has to wait for
    // the GUI application, so it is created here. The defaults then start every test with the mini
    // window shown in mode 3, unlocked, with no saved place and no chosen temperature unit.
    // FileMonStart and DetectionFileType are not reset, so a test that depends on them sets them
    // itself.
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        menuBar = std::make_unique<QxMenuBarViewController>();
        defaults().setBool(false, QxKey::IsOpenWhetherFlag);
        defaults().setInteger(0, QxKey::DisplayWndFlag);
        defaults().setBool(true, QxKey::MinWindowDisplayStat);
        defaults().setInteger(3, QxKey::MiniDisplayMode);
        defaults().setBool(false, QxKey::kLockPopWindow);
        defaults().removeObjectForKey(QxKey::miniWindowFrame);
        defaults().removeObjectForKey(QxKey::tempSelectedType);
    }
    static vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }

    // Options for a controller that starts no services. The lone program name in the arguments is
    // an ordinary start; the callback for opening the main application has to be passed here
    // because the constructor itself may call it.
    QxTarvonMainController::Options options() {
        QxTarvonMainController::Options o;
        o.useServices = false;
        o.weather = weather;
        o.arguments = {QStringLiteral("VelbrinMonitor")};
        o.openMainApplication = [this] { ++mainOpened; };
        return o;
    }
    // Builds the controller on the fixture's menu bar and then replaces its outward calls with
    // recorders. They are set after the constructor has run, so what the constructor does is not
    // recorded through them.
    std::unique_ptr<QxTarvonMainController> makeMain(QxTarvonMainController::Options o) {
        auto main = std::make_unique<QxTarvonMainController>(menuBar.get(), std::move(o));
        main->trayAvailable = [this] { return tray.available; };
        // Kept as "type:count" text, so a single string comparison checks both numbers, for
        // example "11:3072".
        main->sendExperience = [this](qint64 type, qint64 count) {
            experiences << QStringLiteral("%1:%2").arg(type).arg(count);
        };
        main->showMenuBarItem = [this] { calls << QStringLiteral("showMenuBarItem"); };
        main->closeMenuBarItem = [this] { calls << QStringLiteral("closeMenuBarItem"); };
        return main;
    }
    std::unique_ptr<QxTarvonMainController> makeMain() { return makeMain(options()); }

    // Members are built from top to bottom and destroyed in reverse. The clock, the notice
    // recorder and the weather helper therefore have to stand above the members that take them,
    // and the scoped replacements stay in force until the menu bar controller is gone.
    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    vb::ui::screen::ScopedFacts facts{{kVisible, 22}};
    vb::ui::FakeStatusTray tray;
    std::shared_ptr<vb::notices::NoticeRecorder> notices = std::make_shared<vb::notices::NoticeRecorder>();
    vb::notices::ScopedNoticeCenter useNotices{notices};
    std::shared_ptr<NoWeather> helper = std::make_shared<NoWeather>();
    std::shared_ptr<QxWeatherMonitorServer> weather = QxWeatherMonitorServer::create(helper);
    std::unique_ptr<QxMenuBarViewController> menuBar;
    QStringList calls, experiences;
    int mainOpened = 0;
};

// --- start-up and quit -------------------------------------------------------------------

struct DelegateRig {
    // Filled in the order in which the delegate calls its services. The tests compare the whole
    // list, so an added, missing or moved call shows up as a difference.
    QStringList steps;
    std::unique_ptr<QxAppDelegate> delegate;
    // Owned by the delegate and null until the delegate asks for its full-screen source; the
    // pointer is good only as long as the delegate lives.
    vb::ui::FakeFullScreenSource* fullScreen = nullptr;
    bool needQuit = true;

    // Builds a delegate whose services just write down their names, while the main controller
    // comes from make and is a real one. The services capture this rig's address, so a rig must
    // not be copied or moved.
    DelegateRig(MainTest* test, std::function<std::unique_ptr<QxTarvonMainController>(QxMenuBarViewController*)> make) {
        QxAppDelegate::Services s;
        s.startMonitorManager = [this] { steps << "manager"; };
        s.startWarnings = [this] { steps << "warnings"; };
        s.setFileMonDelegate = [this](QxFileMonOperDelegate* d) {
            // The comparison reads the delegate pointer when the step runs, not when the service
            // is set up. It works because the step comes with awakeFromNib, after the
            // constructor's last line has stored the delegate.
            steps << (d == delegate.get() ? "fileMonDelegate" : "fileMonDelegate(other)");
        };
        s.startFileMon = [this] { steps << "startFileMon"; };
        s.startReadings = [this] { steps << "readings"; };
        s.makeMainController = [this, make](QxMenuBarViewController* menuBar) {
            steps << (menuBar ? "mainController" : "mainController(no menu)");
            return make(menuBar);
        };
        s.needQuitVelbrin = [this] {
            steps << "needQuit";
            return needQuit;
        };
        s.closeConnection = [this] { steps << "closeConnection"; };
        s.terminateMainApplication = [this] { steps << "terminateMain"; };
        s.stopKernelHosts = [this] { steps << "stopKernelHosts"; };
        s.releaseFileMon = [this] { steps << "releaseFileMon"; };
        s.stopFirewall = [this] { steps << "stopFirewall"; };
        s.quitApplication = [this] { steps << "quit"; };
        // Hands the source over and keeps a plain pointer, through which a test changes the active
        // window. It adds no step, so the expected lists do not mention it.
        s.fullScreenSource = [this] {
            auto source = std::make_unique<vb::ui::FakeFullScreenSource>();
            fullScreen = source.get();
            return source;
        };
        (void)test;
        delegate = std::make_unique<QxAppDelegate>(s);
    }
};

// Takes the delegate through its two start calls, awakeFromNib and then
// applicationDidFinishLaunching, once for each place the readings can have: the mini window, the
// tray, or hidden. The loading window is expected only where the mini window is going to show.
TEST_F(MainTest, StartUpRunsItsStepsInOrderAndShowsTheReadingsInTheirPlace) {
    struct Case {
        const char* name;
        int flag;
        bool shown;
        bool fileMonStart;
        bool loading;
        int trayItems;  // after start
        bool miniVisible;
    } cases[] = {
        {"mini window", 0, true, true, true, 1, true},
        {"tray", 1, true, false, false, 1, false},
        {"hidden", 0, false, false, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setInteger(c.flag, QxKey::DisplayWndFlag);
        defaults().setBool(c.shown, QxKey::MinWindowDisplayStat);
        defaults().setBool(c.fileMonStart, QxKey::FileMonStart);
        QxTarvonMainController* main = nullptr;
        // The controller is built directly and not with makeMain, because it has to use the menu
        // bar controller the delegate passes in, not the fixture's, and its menu bar callbacks
        // must not be replaced by recorders.
        DelegateRig rig(this, [&](QxMenuBarViewController* menu) {
            auto made = std::make_unique<QxTarvonMainController>(menu, options());
            made->trayAvailable = [] { return true; };
            // Ownership goes to the delegate on return, so the plain pointer is taken first; it is
            // valid until the delegate is reset at the end of the round.
            main = made.get();
            return made;
        });
        rig.delegate->awakeFromNib();
        QStringList expected{"manager", "warnings", "fileMonDelegate"};
        // The file monitor starts only when its flag is stored, and then after its delegate is set
        // and before the readings start.
        if (c.fileMonStart) expected << "startFileMon";
        expected << "readings"
                 << "mainController";
        EXPECT_EQ(rig.steps, expected);
        EXPECT_NE(rig.delegate->aboutWindController(), nullptr);
        EXPECT_EQ(QxMonitorApplicationCalls::current(), rig.delegate.get());
        EXPECT_TRUE(tray.items().isEmpty());  // nothing in the tray before launching ends

        rig.delegate->applicationDidFinishLaunching();
        EXPECT_EQ(rig.delegate->showLoadingWnd(), c.loading);
        if (c.loading) {
            ASSERT_NE(rig.delegate->loadingWindow(), nullptr);
            EXPECT_TRUE(rig.delegate->loadingWindow()->isWindowVisible());
            EXPECT_EQ(rig.delegate->loadingWindow()->frame().topLeft(), QPointF(1440 - 120 - 5, 5));
            EXPECT_FALSE(main->miniWindow()->isWindowVisible());
            // The loading window gives way to the mini window after 0.1 s on the manual clock.
            // Until that time passes the mini window has to stay hidden, as checked just above.
            clock->advanceSeconds(0.1);
            vb::dispatch::processEvents();
            EXPECT_FALSE(rig.delegate->loadingWindow()->isWindowVisible());
        } else {
            EXPECT_EQ(rig.delegate->loadingWindow(), nullptr);
        }
        EXPECT_EQ(main->miniWindow()->isWindowVisible(), c.miniVisible);
        ASSERT_EQ(tray.items().size(), c.trayItems);
        // The tray shows either the product item alone (29 points) or the readings item.
        const bool readingsInTray = c.flag == 1 && c.shown;
        EXPECT_EQ(main->statusControl()->isStatusViewVisible(), readingsInTray);
        // The delegate's own item and the readings' item exclude each other, which is why one tray
        // item is expected in all three cases.
        EXPECT_EQ(rig.delegate->statusItem() != nullptr, !readingsInTray);
        if (readingsInTray) {
            // The product icon moved into the readings' item.
            EXPECT_EQ(rig.delegate->menuBarController()->view()->parentWidget(), main->statusControl()->menuBarView());
        }
        // The delegate has to go before the next round, which begins by expecting an empty tray.
        // Processing the events afterwards finishes what its end left in the queue.
        rig.delegate.reset();
        vb::dispatch::processEvents();
    }
}

TEST_F(MainTest, LoadingWindowStandsAtTheSavedOriginUnlessTheTextCannotBeRead) {
    // The first text is a usable frame. The second cannot be read at all, and the third has a
    // width of 0; both fall back to the corner place, 1440 - 120 - 5 = 1315 across and 5 up.
    for (const auto& [text, origin] : {std::pair{QStringLiteral("{{300, 200}, {120, 60}}"), QPointF(300, 200)},
                                       {QStringLiteral("not a frame"), QPointF(1440 - 120 - 5, 5)},
                                       {QStringLiteral("{{1, 2}, {0, 60}}"), QPointF(1440 - 120 - 5, 5)}}) {
        SCOPED_TRACE(text.toStdString());
        defaults().setObject(text, QxKey::miniWindowFrame);
        QxTarvonMainController* main = nullptr;
        DelegateRig rig(this, [&](QxMenuBarViewController* menu) {
            auto made = std::make_unique<QxTarvonMainController>(menu, options());
            main = made.get();
            return made;
        });
        rig.delegate->awakeFromNib();
        rig.delegate->applicationDidFinishLaunching();
        EXPECT_EQ(rig.delegate->loadingWindow()->frame().topLeft(), origin);
        // Once the loading time is over the mini window appears, and it has to stand exactly where
        // the loading window stood.
        clock->advanceSeconds(0.1);
        vb::dispatch::processEvents();
        EXPECT_EQ(main->miniWindow()->frame().topLeft(), origin);
    }
}

// The answer of needQuitVelbrin decides only whether the main application is ended as well; the
// other steps and their order are the same in both rounds.
TEST_F(MainTest, QuitStepsRunInOrderOnceAndLeaveTheMainApplicationWhenAsked) {
    for (bool needQuit : {true, false}) {
        DelegateRig rig(this, [&](QxMenuBarViewController* menu) {
            return std::make_unique<QxTarvonMainController>(menu, options());
        });
        rig.needQuit = needQuit;
        rig.delegate->awakeFromNib();
        // Drops the start-up steps, so that the list below holds nothing but the quit.
        rig.steps.clear();
        // This call already runs the whole quit. The second request after it must add no step,
        // otherwise the hosts and the firewall would be stopped twice.
        rig.delegate->terminate();
        rig.delegate->applicationShouldTerminate();  // the event loop's end asks again
        QStringList expected{"needQuit", "closeConnection"};
        if (needQuit) expected << "terminateMain";
        expected << "stopKernelHosts"
                 << "releaseFileMon"
                 << "stopFirewall"
                 << "quit";
        EXPECT_EQ(rig.steps, expected);
    }
}

TEST_F(MainTest, FullScreenChangesMoveTheFloatingWindowsBackAndForth) {
    QxTarvonMainController* main = nullptr;
    DelegateRig rig(this, [&](QxMenuBarViewController* menu) {
        auto made = std::make_unique<QxTarvonMainController>(menu, options());
        main = made.get();
        return made;
    });
    rig.delegate->awakeFromNib();
    rig.delegate->applicationDidFinishLaunching();
    // Passes the loading time, so the mini window is on screen before its level is checked.
    clock->advanceSeconds(0.1);
    vb::dispatch::processEvents();
    ASSERT_NE(rig.fullScreen, nullptr);
    // With a full-screen window active, both floating windows drop to the normal level. They are
    // not hidden, only no longer kept in front.
    rig.fullScreen->setActive(vb::ui::ActiveWindowFacts{4242, true});
    EXPECT_EQ(main->miniWindow()->level(), vb::ui::NormalWindowLevel);
    EXPECT_EQ(main->popWindow()->level(), vb::ui::NormalWindowLevel);
    EXPECT_TRUE(main->miniWindow()->isWindowVisible());
    // No active window at all counts as not full screen, so the mini window returns to the status
    // level.
    rig.fullScreen->setActive(std::nullopt);
    EXPECT_EQ(main->miniWindow()->level(), vb::ui::StatusWindowLevel);
}

// Fills in only the target path and the name of the process that wrote it; the other fields keep
// their defaults.
QxFileMonItemRef download(const QString& path) {
    auto item = std::make_shared<QxFileMonItem>();
    item->dstPath = path;
    item->processName = QStringLiteral("Browser");
    return item;
}

TEST_F(MainTest, AlertQueueLimitsSafeAlertsAndClosesTheFourBeforeTheFifth) {
    const QString file = QStringLiteral("/Users/tester/Downloads/a.zip");
    root.file(file, 10);
    // An empty result object is enough to count as infected: what separates the alerts in this
    // test is whether the result pointer is null, and null means a safe file.
    auto infected = std::make_shared<QxTorjanResultItems>();
    // Counts the alerts on screen, not those in the list; a controller without a window counts as
    // 0.
    auto visibleCount = [](const QxAppDelegate& d) {
        int n = 0;
        for (auto* c : d.alertFileArray()) n += c->window() && c->window()->isWindowVisible();
        return n;
    };
    {
        // With type 0 safe files are announced too, but only two at a time: three requests leave
        // two alerts. An infected file is not held to that limit and becomes the third.
        defaults().setInteger(0, QxKey::DetectionFileType);
        QxAppDelegate delegate(QxAppDelegate::Services{});
        for (int i = 0; i < 3; ++i) delegate.showFileMonAlert(download(file), nullptr);
        EXPECT_EQ(delegate.alertFileArray().size(), 2);
        delegate.showFileMonAlert(download(file), infected);
        EXPECT_EQ(delegate.alertFileArray().size(), 3);
        EXPECT_EQ(visibleCount(delegate), 3);
    }
    {
        // With type 1 a safe file raises no alert at all, so the list stays empty until the
        // infected ones arrive.
        defaults().setInteger(1, QxKey::DetectionFileType);
        QxAppDelegate delegate(QxAppDelegate::Services{});
        delegate.showFileMonAlert(download(file), nullptr);
        EXPECT_TRUE(delegate.alertFileArray().isEmpty());
        for (int i = 0; i < 4; ++i) delegate.showFileMonAlert(download(file), infected);
        // Copied before the fifth alert, which closes these four. The pointers are used only up to
        // the sixth alert, since that one prunes the closed controllers from the list.
        const QList<QxAlertFileWndController*> firstFour = delegate.alertFileArray();
        delegate.showFileMonAlert(download(file), infected);
        clock->advanceSeconds(2.5);  // the closing fades end
        vb::dispatch::processEvents();
        for (auto* c : firstFour) EXPECT_FALSE(c->window()->isWindowVisible());
        EXPECT_TRUE(delegate.alertFileArray().last()->window()->isWindowVisible());
        delegate.showFileMonAlert(download(file), infected);  // the closed ones are pruned now
        // The fifth and the sixth alert are left: 4 + 1 + 1 raised, 4 pruned.
        EXPECT_EQ(delegate.alertFileArray().size(), 2);
    }
}

// --- readings --------------------------------------------------------------------------------

TEST_F(MainTest, ReadingTextsInBothPlaces) {
    auto main = makeMain();
    QxStatusViewController* status = main->statusControl();
    auto text = [&](const char* name) { return main->text(QString::fromLatin1(name))->text(); };

    // The share is cut to a whole percent, not rounded: 0.999 is 99.9 and shows 99%, and only a
    // full 1.0 shows 100%. Both labels of the mini window and the tray's label have to agree.
    for (const auto& [usage, shown] : {std::pair{0.999f, "99%"}, {1.0f, "100%"}, {0.0f, "0%"}}) {
        post("kCpuNotification", usage);
        EXPECT_EQ(text("cpuTextField"), QString::fromLatin1(shown));
        EXPECT_EQ(text("cpuTextField2"), QString::fromLatin1(shown));
        EXPECT_EQ(status->cpuUsageTextField()->stringValue(), QString::fromLatin1(shown));
    }

    struct Temp {
        QVariant unit;  // "tempSelectedType"
        QVariantMap reading;
        const char* cpu;
        const char* gpu;
    } temps[] = {
        {{}, {{"CpuTemp", 60}, {"NorthbgTemp", 50}}, "140ºF", "122ºF"},
        {true, {{"CpuTemp", 60}, {"NorthbgTemp", 37}}, "60ºC", "37ºC"},
        {false, {{"CpuTemp", 37}}, "98ºF", "--"},
        {{}, {{"FanCount", 0}}, "--", "--"},  // this machine: no sensor
    };
    for (const Temp& t : temps) {
        // An invalid variant stands for a key that was never stored, so the key is removed;
        // storing false would test a different case.
        if (t.unit.isValid())
            defaults().setObject(t.unit, QxKey::tempSelectedType);
        else
            defaults().removeObjectForKey(QxKey::tempSelectedType);
        post("kTempInfoNotifiaction", t.reading);
        EXPECT_EQ(text("cpuTempTextField"), QString::fromUtf8(t.cpu));
        EXPECT_EQ(text("gpuTempTextField"), QString::fromUtf8(t.gpu));
        EXPECT_EQ(status->cpuTempTextField()->stringValue(), QString::fromUtf8(t.cpu));
        EXPECT_EQ(status->gpuTempTextField()->stringValue(), QString::fromUtf8(t.gpu));
    }
    EXPECT_EQ(status->gpuTempTextField()->textColor(), QColor(128, 128, 128));  // neutral without a sensor

    // The speeds arrive in KB per second and lose their fraction: 10.5 shows as 10KB/s. From a
    // thousand up the unit changes, and 12345 shows as 12MB/s.
    post("kNetWorkInfoNotifiaction", QVariantMap{{"UpSpeed", 10.5},
                                                 {"DownSpeed", 12345.0},
                                                 {"bytesSend", 2048},
                                                 {"bytesRecv", 3000000},
                                                 {"UpFlowKey", 0},
                                                 {"DownFlowKey", 1500}});
    EXPECT_EQ(status->upSpeedTextField()->stringValue(), QStringLiteral("10KB/s"));
    EXPECT_EQ(status->downSpeedTextField()->stringValue(), QStringLiteral("12MB/s"));
    EXPECT_TRUE(text("upSpeedTextField").endsWith(u"/s"));
    EXPECT_FALSE(text("downTotalTextField").isEmpty());
    EXPECT_FALSE(text("upFlowText").isEmpty());

    // 0.805 is cut to 80% and already has the high look, while the 0.3 posted further down has the
    // normal one. The memory reading has to be a dictionary, so the bare number in between leaves
    // the text at 80%.
    post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.805}});
    EXPECT_EQ(text("memoryTextField"), QStringLiteral("80%"));
    EXPECT_EQ(status->memoryUsageTextField()->stringValue(), QStringLiteral("80%"));
    EXPECT_EQ(status->memoryLook(), QStringLiteral("statusMemoryHigh"));
    EXPECT_TRUE(status->purgeRamButton()->isVisibleTo(status->view()) || !status->sysWorkView()->isVisible());
    post("kMemoryNotification", 0.3);  // no dictionary: ignored
    EXPECT_EQ(text("memoryTextField"), QStringLiteral("80%"));
    post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.3}});
    EXPECT_EQ(status->memoryLook(), QStringLiteral("statusMemoryNormal"));
    status->minDisplayViewEntered();  // hovered: high whatever the share
    post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.2}});
    EXPECT_EQ(status->memoryLook(), QStringLiteral("statusMemoryHigh"));
    // Leaving brings back the look of the last share, 0.2, without waiting for another reading.
    status->minDisplayViewExist();
    EXPECT_EQ(status->memoryLook(), QStringLiteral("statusMemoryNormal"));
}

// --- purge -----------------------------------------------------------------------------------

TEST_F(MainTest, PurgeShowsItsResultReportsAndIgnoresRequestsForTenSeconds) {
    auto main = makeMain();
    // Atomic, because the purge may run on another thread than the one that checks the count.
    std::atomic<int> purges{0};
    main->purgeMemory = [&] {
        ++purges;
        return std::uint64_t(3 * 1024 * 1024);
    };
    main->memoryShare = [] { return 0.4; };
    PostRecorder posts({QStringLiteral("EndPurgeRAM"), QStringLiteral("DisplayChangeNotification")});
    // This 70% is the text that has to survive the purge until readings are shown again.
    post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.7}});

    // While the purge runs the tag is -1 and the moving indicator takes the place of the progress
    // bar.
    post("PurgeRAM", {});
    EXPECT_EQ(main->purgeTag(), -1);
    EXPECT_TRUE(main->purgeRamAnimation());
    EXPECT_TRUE(main->memoryIndicator()->isVisibleTo(main->miniWindow()));
    EXPECT_FALSE(main->memoryProgressBar()->isVisibleTo(main->miniWindow()));
    // The purge sleeps on the manual clock. Time may be advanced only once that sleep has begun;
    // an earlier advance would pass unnoticed and the sleep would still be waiting afterwards.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceSeconds(2);
    // This wait is in real time, since the result has to travel back to the main thread; the
    // manual clock stands still meanwhile.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return posts.names.contains(QStringLiteral("EndPurgeRAM")); },
                                        std::chrono::seconds(10)));
    EXPECT_EQ(purges.load(), 1);
    // The freed amount is reported in KB: 3 * 1024 * 1024 bytes become 3072.
    EXPECT_EQ(experiences, QStringList{QStringLiteral("11:3072")});
    ASSERT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->notices().first().title, QStringLiteral("Velbrin"));
    EXPECT_TRUE(notices->notices().first().informativeText.contains(QStringLiteral("MB")))
        << notices->notices().first().informativeText.toStdString();
    EXPECT_FALSE(main->memoryIndicator()->isVisibleTo(main->miniWindow()));
    EXPECT_TRUE(main->memoryProgressBar()->isVisibleTo(main->miniWindow()));

    clock->advanceSeconds(1);  // the bar went down to 0
    EXPECT_NEAR(main->memoryProgressBar()->progress(), 0.0, 1e-6);
    clock->advanceSeconds(1);  // then up to the new share
    EXPECT_NEAR(main->memoryProgressBar()->progress(), 0.4, 1e-6);
    post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.9}});  // 2 s after the result: not shown
    EXPECT_EQ(main->text(QStringLiteral("memoryTextField"))->text(), QStringLiteral("70%"));
    clock->advanceSeconds(2);
    post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.9}});  // 4 s after: shown
    EXPECT_EQ(main->text(QStringLiteral("memoryTextField"))->text(), QStringLiteral("90%"));

    posts.names.clear();
    // The request comes 4 s after the result. It still gets its EndPurgeRAM, so whoever asked is
    // not left waiting, but the purge count stays at 1.
    post("PurgeRAM", {});  // within 10 s: only answered
    EXPECT_EQ(posts.names, QStringList{QStringLiteral("EndPurgeRAM")});
    EXPECT_EQ(purges.load(), 1);
    // 1 + 1 + 2 + 6 makes 10 s since the result, and the tag is back at 0, which allows the next
    // purge.
    clock->advanceSeconds(6);
    EXPECT_EQ(main->purgeTag(), 0);

    // Accepting the notice is what posts the display change, with 3 as its object. The recorder
    // still holds the EndPurgeRAM from before, so the last entries are compared.
    ASSERT_TRUE(notices->answer(0, true));
    EXPECT_EQ(posts.names.last(), QStringLiteral("DisplayChangeNotification"));
    EXPECT_EQ(posts.objects.last().toInt(), 3);
}

// The utility is given its memory file, its drop file and its root check, so both outcomes can be
// tried with plain files in a temporary folder, whatever user runs the test.
TEST_F(MainTest, PurgeMemoryIsRefusedWithoutRootAndAnswersTheGrowthOfFreeMemory) {
    QTemporaryDir dir;
    const QString meminfo = dir.filePath(QStringLiteral("meminfo")), drop = dir.filePath(QStringLiteral("drop"));
    auto writeFree = [&](int kb) {
        QFile f(meminfo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("MemTotal: 8000000 kB\nMemFree:   %1 kB\n").arg(kb).toLatin1());
    };
    writeFree(1000);
    // Without root the purge answers 0 and stops before writing; the missing drop file proves that
    // nothing was asked of the kernel.
    QxUtility notRoot(meminfo, drop, [] { return false; });
    EXPECT_EQ(notRoot.purgeMemory(), 0u);
    EXPECT_FALSE(QFile::exists(drop));

    // As root: dirty data written back, "1" asked of the kernel; free memory
    // that did not grow answers 0.
    QxUtility asRoot(meminfo, drop, [] { return true; });
    // The memory file stays the same throughout, so free memory before and after is 1000 kB and
    // the growth is 0.
    EXPECT_EQ(asRoot.purgeMemory(), 0u);
    QFile written(drop);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("1\n"));
    // The file counts in kB and the method answers in bytes: 1000 * 1024 = 1024000.
    EXPECT_EQ(asRoot.freeMemory(), 1000u * 1024);
}

// --- weather and the update start ----------------------------------------------------------------

TEST_F(MainTest, WeatherFlagAndTheUpdateStart) {
    auto main = makeMain();
    EXPECT_FALSE(main->weatherIconButton()->isVisibleTo(main->miniWindow()));
    EXPECT_TRUE(main->comIconButton()->isVisibleTo(main->miniWindow()));
    // Storing the flag is all it takes: the controller follows the change in the defaults and puts
    // the weather panel into the window, with no call from the test.
    defaults().setBool(true, QxKey::IsOpenWhetherFlag);
    EXPECT_NE(main->weather()->view()->superview(), nullptr);
    QxWeatherViewController* panel = main->weather();
    vb::ui::View* slot = panel->view()->superview();
    defaults().setBool(true, QxKey::IsOpenWhetherFlag);  // unchanged: nothing
    EXPECT_EQ(panel->view()->superview(), slot);
    defaults().setBool(false, QxKey::IsOpenWhetherFlag);
    // Switching the weather off takes the panel out of its parent, and the ordinary icon is
    // visible in the mini window.
    EXPECT_EQ(panel->view()->superview(), nullptr);
    EXPECT_TRUE(main->comIconButton()->isVisibleTo(main->miniWindow()));

    EXPECT_EQ(mainOpened, 0);
    auto o = options();
    // The main application is opened when "toUpdate" is the one argument after the program name.
    // With a further argument behind it, as in the next start, the count stays at 1.
    o.arguments = {QStringLiteral("VelbrinMonitor"), QStringLiteral("toUpdate")};
    auto updated = makeMain(o);
    EXPECT_EQ(mainOpened, 1);
    o.arguments = {QStringLiteral("VelbrinMonitor"), QStringLiteral("toUpdate"), QStringLiteral("x")};
    auto notUpdated = makeMain(o);
    EXPECT_EQ(mainOpened, 1);
}

// --- the mini and pop windows --------------------------------------------------------------------

TEST_F(MainTest, PopWindowStandsBesideTheMiniWindow) {
    struct Case {
        QRectF mini;
        QPointF pop;
    } cases[] = {
        {{1000, 100, 120, 60}, {820, 160}},  // right half, lower half: right edges aligned, above
        {{100, 100, 120, 60}, {115, 160}},   // left half: 15 points in
        {{100, 600, 120, 60}, {115, 260}},   // upper half: below
        {{720, 439, 120, 60}, {735, 499}},   // exactly half: left rule, above
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxTarvonMainController::popOrigin(c.mini, {300, 340}, kVisible), c.pop)
            << c.mini.x() << "," << c.mini.y();

    auto main = makeMain();
    main->displayMinWnd();
    main->miniWindow()->setFrame({1000, 100, 120, 60});
    main->resetWindowFrame();
    EXPECT_EQ(main->popWindow()->frame().topLeft(), QPointF(820, 160));
    // The place is kept as a frame text whenever the window moves, and read back.
    vb::dispatch::processEvents();
    // Only reading the text back is checked, not its spelling, so the format may change as long as
    // frameFromString still understands it.
    const QString kept = defaults().objectForKey(QxKey::miniWindowFrame).toString();
    EXPECT_EQ(QxTarvonMainController::frameFromString(kept), QRectF(1000, 100, 120, 60)) << kept.toStdString();
    // The point given is the window's centre: 500 - 120 / 2 = 440 and 500 - 60 / 2 = 470.
    main->resetMinWndPos({500, 500});
    EXPECT_EQ(main->miniWindow()->frame().topLeft(), QPointF(440, 470));
}

TEST_F(MainTest, RestoreAndDisplayChangesWithTheirFlights) {
    auto main = makeMain();
    main->displayMinWnd();
    main->miniWindow()->setFrame({400, 400, 120, 60});
    // Sends the window back to its corner place; the move takes time, so the frame is checked only
    // after a second on the manual clock.
    main->restoreMinWindowPos();
    clock->advanceSeconds(1);
    EXPECT_EQ(main->miniWindow()->frame().topLeft(), QPointF(1440 - 120 - 5, 5));
    EXPECT_EQ(defaults().integerForKey(QxKey::DisplayWndFlag), 0);

    // Into the tray and back: the flag, the fly effect, the two items.
    calls.clear();
    // Switches between the two places. Going into the tray stores 1 and flies with effect 0,
    // coming back stores 0 and flies with effect 1. The product item is closed when the readings
    // item appears and shown again when it goes, so the tray does not hold both.
    main->displayWndChange();
    EXPECT_EQ(defaults().integerForKey(QxKey::DisplayWndFlag), 1);
    ASSERT_NE(main->flyWindow(), nullptr);
    EXPECT_EQ(main->flyWindow()->flyEffect(), 0);
    EXPECT_TRUE(main->statusControl()->isStatusViewVisible());
    EXPECT_FALSE(main->miniWindow()->isWindowVisible());
    EXPECT_EQ(main->displayChangeImageName(), QStringLiteral("normal_display1"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("closeMenuBarItem")});
    clock->advanceSeconds(1);
    main->displayWndChange();
    EXPECT_EQ(defaults().integerForKey(QxKey::DisplayWndFlag), 0);
    EXPECT_EQ(main->flyWindow()->flyEffect(), 1);
    EXPECT_FALSE(main->statusControl()->isStatusViewVisible());
    EXPECT_TRUE(main->miniWindow()->isWindowVisible());
    EXPECT_EQ(calls.last(), QStringLiteral("showMenuBarItem"));
    // The mini window may still be fading in right after the switch; after a second it has to be
    // fully opaque.
    clock->advanceSeconds(1);
    EXPECT_EQ(main->miniWindow()->alphaValue(), 1.0);

    // Restore from the tray: flag 0 stored, fly kind 1, the mini window back.
    defaults().setInteger(1, QxKey::DisplayWndFlag);
    // Brings the windows in line with the flag just stored, so that the restore below really
    // begins from the tray.
    main->showDisplayWndStat();
    main->restoreMinWindowPos();
    EXPECT_EQ(defaults().integerForKey(QxKey::DisplayWndFlag), 0);
    EXPECT_EQ(main->flyWindow()->flyEffect(), 1);
    EXPECT_TRUE(main->miniWindow()->isWindowVisible());
}

TEST_F(MainTest, WithoutATrayTheStoredTrayChoiceShowsTheMiniWindow) {
    // The controller asks through its trayAvailable callback, which reads this field on each call;
    // it is set before the controller is built, so every answer is no.
    tray.available = false;
    defaults().setInteger(1, QxKey::DisplayWndFlag);
    auto main = makeMain();
    main->displayMinWnd();
    EXPECT_TRUE(main->miniWindow()->isWindowVisible());
    EXPECT_FALSE(main->statusControl()->isStatusViewVisible());
    // With nowhere to move the readings, the change button is disabled. The stored choice is left
    // alone, so it can take effect again where a tray exists.
    EXPECT_FALSE(main->displayChangeButton()->isEnabled());
    EXPECT_EQ(defaults().integerForKey(QxKey::DisplayWndFlag), 1);  // kept
    EXPECT_TRUE(tray.items().isEmpty());
}

TEST_F(MainTest, ShowOrHideTogglesTheReadingsInTheirPlace) {
    auto main = makeMain();
    main->displayMinWnd();
    // Despite its name this call ends nothing: it hides the readings if they show, shows them if
    // they are hidden, and stores the new state each time.
    main->quitApplication();
    EXPECT_FALSE(main->miniWindow()->isWindowVisible());
    EXPECT_FALSE(defaults().boolForKey(QxKey::MinWindowDisplayStat));
    main->quitApplication();
    EXPECT_TRUE(main->miniWindow()->isWindowVisible());
    EXPECT_TRUE(defaults().boolForKey(QxKey::MinWindowDisplayStat));

    defaults().setInteger(1, QxKey::DisplayWndFlag);
    main->showDisplayWndStat();
    calls.clear();
    main->quitApplication();  // the readings item goes, the product item comes
    EXPECT_FALSE(main->statusControl()->isStatusViewVisible());
    EXPECT_EQ(calls, QStringList{QStringLiteral("showMenuBarItem")});
    main->quitApplication();
    EXPECT_TRUE(main->statusControl()->isStatusViewVisible());
    EXPECT_EQ(calls.last(), QStringLiteral("closeMenuBarItem"));
}

// The pop window opens and closes after a delay on the manual clock. The lock, or a companion
// window on screen, overrides the closing.
TEST_F(MainTest, PopWindowOpensAfterTheRestAndStaysWhenLockedOrAccompanied) {
    auto main = makeMain();
    main->displayMinWnd();
    QxCustomWindow* mini = main->miniWindow();
    main->windowDelayAppear(mini);
    clock->advanceSeconds(0.5);
    // Leaving after half a second cancels the opening that was still pending, so a full second
    // later there is still no pop window. The rest needed lies above 0.5 s and is over by 1 s.
    main->windowDelayDisAppear(mini);
    clock->advanceSeconds(1);
    EXPECT_FALSE(main->popWindow()->isWindowVisible());
    main->windowDelayAppear(mini);
    clock->advanceSeconds(1.0);
    EXPECT_TRUE(main->popWindow()->isWindowVisible());
    main->windowDelayDisAppear(mini);
    clock->advanceSeconds(1.0);
    EXPECT_FALSE(main->popWindow()->isWindowVisible());

    main->orderPopWindow();  // locked: opens now, stays
    EXPECT_EQ(main->lockImageName(), QStringLiteral("windowlock_down"));
    EXPECT_EQ(main->popWndLockButton()->toolTip(), QStringLiteral("Let the panel close by itself"));
    EXPECT_TRUE(defaults().boolForKey(QxKey::kLockPopWindow));
    EXPECT_TRUE(main->popWindow()->isWindowVisible());
    main->windowDelayDisAppear(mini);
    clock->advanceSeconds(2);
    EXPECT_TRUE(main->popWindow()->isWindowVisible());
    // The same call switches the lock off again, together with its picture and the stored flag;
    // with the lock gone, only the companion below can keep the window open.
    main->orderPopWindow();
    EXPECT_EQ(main->lockImageName(), QStringLiteral("windowlock"));
    EXPECT_FALSE(defaults().boolForKey(QxKey::kLockPopWindow));

    // A companion on screen (the weather's city sheet) keeps it open.
    main->weather()->openWeatherWindow(main->popWindow());
    ASSERT_NE(main->weather()->weathWnd(), nullptr);
    ASSERT_TRUE(main->weather()->weathWnd()->isWindowVisible());
    main->windowDelayDisAppear(mini);
    clock->advanceSeconds(2);
    EXPECT_TRUE(main->popWindow()->isWindowVisible());
    main->popWindow()->endSheet(main->weather()->weathWnd());
    // Closes at once instead of after the delay, and succeeds now that the sheet has ended.
    main->windowDisAppear(mini);
    EXPECT_FALSE(main->popWindow()->isWindowVisible());
}

TEST_F(MainTest, MiniPanelsStepAndSlide) {
    // The modes form a ring: forward 1, 2, 3, 1 and backward 1, 3, 2, 1. A stored number outside
    // the ring, such as 0 or 7, enters it at 3 going forward and at 1 going backward.
    for (int mode : {1, 2, 3, 0, 7}) {
        SCOPED_TRACE(mode);
        const int next = mode == 1 ? 2 : mode == 2 ? 3 : mode == 3 ? 1 : 3;
        const int previous = mode == 1 ? 3 : mode == 2 ? 1 : mode == 3 ? 2 : 1;
        EXPECT_EQ(QxTarvonMainController::nextMode(mode), next);
        EXPECT_EQ(QxTarvonMainController::previousMode(mode), previous);
    }
    defaults().setInteger(1, QxKey::MiniDisplayMode);
    auto main = makeMain();
    EXPECT_EQ(main->currentMiniPanel(), main->miniNetView());
    // The button's picture shows where a press leads, not the present panel: in mode 1 it is the
    // temperature picture of mode 2, and in mode 3 the network picture of mode 1.
    EXPECT_EQ(main->changeDisplayImageName(), QStringLiteral("displayTemp"));
    main->longitudinalSlider(true);  // up: the previous mode, in from below
    EXPECT_EQ(defaults().integerForKey(QxKey::MiniDisplayMode), 3);
    // The new panel starts 40 points below its place and slides to 0 within 0.2 s; going down it
    // starts at +40 instead. The current panel is read only after the slide.
    EXPECT_EQ(main->miniSysView()->frame().y(), -40);
    clock->advanceSeconds(0.2);
    EXPECT_EQ(main->currentMiniPanel(), main->miniSysView());
    EXPECT_EQ(main->miniSysView()->frame().y(), 0);
    EXPECT_EQ(main->changeDisplayImageName(), QStringLiteral("displayNetWork"));

    defaults().setInteger(1, QxKey::MiniDisplayMode);
    // Puts up the panel of the stored mode directly, so the next slide starts from a settled
    // panel.
    main->initMinWindowDisplay(false, false);
    main->longitudinalSlider(false);  // down: the next mode, in from above
    EXPECT_EQ(defaults().integerForKey(QxKey::MiniDisplayMode), 2);
    EXPECT_EQ(main->miniTempView()->frame().y(), 40);
    clock->advanceSeconds(0.2);
    EXPECT_EQ(main->currentMiniPanel(), main->miniTempView());

    defaults().setInteger(9, QxKey::MiniDisplayMode);  // no panel
    main->initMinWindowDisplay(false, false);
    EXPECT_EQ(main->currentMiniPanel(), nullptr);
    EXPECT_TRUE(main->changeDisplayImageName().isEmpty());
    // With no panel to step from, the action follows the rule for unknown modes: the next mode
    // after 9 is 3.
    main->minWndDisplayAction();
    EXPECT_EQ(defaults().integerForKey(QxKey::MiniDisplayMode), 3);
}

TEST_F(MainTest, PopPanelsFollowTheTabsAndTheirWatchedAlert) {
    auto main = makeMain();
    ASSERT_NE(main->processCpuControl()->alertKillWnd(), nullptr);
    ASSERT_NE(main->processRAMControl()->alertKillWnd(), nullptr);
    EXPECT_NE(main->processCpuControl()->alertKillWnd(), main->processRAMControl()->alertKillWnd());
    // Before any tab is chosen the processor tab's alert is the watched one.
    EXPECT_EQ(main->alertKillWnd(), main->processCpuControl()->alertKillWnd());
    // The order of the cases matters. States 2 and 3 do not change the watched alert, so they
    // expect the one left by state 1, and state 0 at the end moves it back to the processor tab.
    struct Case {
        int state;
        vb::ui::View* panel;
        vb::ui::Window* alert;
    } cases[] = {
        {1, main->processRAMControl()->view(), main->processRAMControl()->alertKillWnd()},
        {2, main->temperatureVC()->view(), main->processRAMControl()->alertKillWnd()},
        {3, main->netCotrol()->view(), main->processRAMControl()->alertKillWnd()},
        {0, main->processCpuControl()->view(), main->processCpuControl()->alertKillWnd()},
    };
    for (const Case& c : cases) {
        main->popButtonView()->setState(c.state);
        main->popButtonStateChanged(main->popButtonView());
        // Lets the change of panels finish; before that the old panel could still be there beside
        // the new one and the count of 1 would fail.
        clock->advanceSeconds(0.5);
        ASSERT_EQ(main->popWndDataView()->subviews().size(), 1) << c.state;
        EXPECT_EQ(main->popWndDataView()->subviews().first(), c.panel);
        EXPECT_EQ(main->popWndDataView()->subviews().first()->frame(), main->popWndDataView()->bounds());
        EXPECT_EQ(main->alertKillWnd(), c.alert);
    }
}

// The first kill sheet of a session keeps the pop window up while it shows,
// under the mini window and under the tray item alike.
TEST_F(MainTest, PopWindowStaysUnderAKillSheet) {
    auto main = makeMain();
    QxProcessViewController* cpu = main->processCpuControl();
    // One process is fed in between the begin and the end call, so that the kill button with tag 0
    // has something to act on.
    cpu->progressInfoBeginAdd(1.0f, 8000);
    cpu->progressInfoTopCpu(QStringLiteral("/usr/bin/worker"), 0.5f, 4242);
    cpu->progressInfoEndAdd();
    // Opens the kill sheet through the button's own action. An ASSERT in a lambda leaves only the
    // lambda, so a failure here is recorded but the test goes on.
    const auto openSheet = [&] {
        cpu->killProcessButton()->setTag(0);
        cpu->killProcess(cpu->killProcessButton());
        ASSERT_TRUE(cpu->alertKillWnd()->isWindowVisible());
    };

    // Under the mini window: the pointer leaving does not close it.
    main->displayMinWnd();
    QxCustomWindow* mini = main->miniWindow();
    main->windowDelayAppear(mini);
    clock->advanceSeconds(1.0);
    ASSERT_TRUE(main->popWindow()->isWindowVisible());
    openSheet();
    EXPECT_EQ(cpu->alertKillWnd()->sheetParent(), main->popWindow());
    // Both ways of closing are tried while the sheet is up, the delayed one and the immediate one,
    // and neither may take the window away.
    main->windowDelayDisAppear(mini);
    clock->advanceSeconds(2);
    main->windowDisAppear(mini);
    EXPECT_TRUE(main->popWindow()->isWindowVisible());
    // With the sheet closed, the same immediate call that was refused before now closes the
    // window.
    cpu->closeKillWnd();
    main->windowDisAppear(mini);
    EXPECT_FALSE(main->popWindow()->isWindowVisible());

    // Under the tray item: losing the focus does not close it.
    defaults().setInteger(1, QxKey::DisplayWndFlag);
    main->showDisplayWndStat();
    ASSERT_EQ(tray.items().size(), 1);
    QxStatusViewController* status = main->statusControl();
    status->showPopWindow();
    ASSERT_TRUE(status->popWnd()->isWindowVisible());
    openSheet();
    // The same sheet now hangs on the tray's pop window, so its parent has to follow the place in
    // which the panel is shown.
    EXPECT_EQ(cpu->alertKillWnd()->sheetParent(), status->popWnd());
    status->windowDidResignKey();
    EXPECT_TRUE(status->popWnd()->isWindowVisible());
    cpu->closeKillWnd();
    status->windowDidResignKey();
    EXPECT_FALSE(status->popWnd()->isWindowVisible());
}

TEST_F(MainTest, LevelsFollowFullScreenAndReorderWithTheFlagZero) {
    auto main = makeMain();
    main->displayMinWnd();
    main->orderPopWindow();
    // Lowering changes the level and keeps the pop window on screen. The pop window was opened
    // with the lock, so nothing else closes it in between.
    main->updateWindowsBack();
    EXPECT_EQ(main->miniWindow()->level(), vb::ui::NormalWindowLevel);
    EXPECT_TRUE(main->popWindow()->isWindowVisible());
    main->updateWindowsForefront();
    EXPECT_EQ(main->popWindow()->level(), vb::ui::StatusWindowLevel);
    defaults().setBool(false, QxKey::MinWindowDisplayStat);
    // With the readings hidden the call returns without touching the level, so the mini window
    // keeps the status level from the call before.
    main->updateWindowsBack();  // readings hidden: nothing
    EXPECT_EQ(main->miniWindow()->level(), vb::ui::StatusWindowLevel);
}

// --- the readings in the tray --------------------------------------------------------------

TEST_F(MainTest, StatusItemPurgeClicksAndThePopWindow) {
    QxStatusViewController status;
    PostRecorder posts({QStringLiteral("PurgeRAM")});
    // The first click posts the request and sets the tag to -1; the second finds a purge under way
    // and posts nothing.
    status.purgeRamAction();
    status.purgeRamAction();
    EXPECT_EQ(posts.names.size(), 1);
    EXPECT_EQ(status.purgeTag(), -1);
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("EndPurgeRAM"));
    status.purgeRamAction();  // within 10 s of the end
    EXPECT_EQ(posts.names.size(), 1);
    // Exactly 10 s after the end is enough for the next click to count.
    clock->advanceSeconds(10);
    status.purgeRamAction();
    EXPECT_EQ(posts.names.size(), 2);

    status.showStatusView();
    ASSERT_EQ(tray.items().size(), 1);
    defaults().setInteger(0, QxKey::DisplayWndFlag);
    // A click opens the pop window only while the tray is the chosen place: with flag 0 it does
    // nothing, with flag 1 it opens.
    status.mouseUp(status.displayView());
    EXPECT_FALSE(status.popWnd()->isWindowVisible());
    defaults().setInteger(1, QxKey::DisplayWndFlag);
    status.mouseUp(status.displayView());
    EXPECT_TRUE(status.popWnd()->isWindowVisible());

    // The weather sheet opened with its flag YES stays when the pop window closes.
    vb::ui::Window sheet(QRectF(0, 0, 100, 50), vb::ui::BorderlessWindowMask);
    vb::ui::Window alert(QRectF(0, 0, 100, 50), vb::ui::BorderlessWindowMask);
    // These are the companions the status item looks at: while one of them is on screen, losing
    // the focus does not close the pop window.
    status.setOrderWnds({&alert, &sheet});
    sheet.orderFront();
    alert.orderFront();
    status.weatherWindowIsOpened({QVariant::fromValue(static_cast<QObject*>(&sheet)), true});
    status.windowDidResignKey();  // a companion is up: stays
    EXPECT_TRUE(status.popWnd()->isWindowVisible());
    // A click on the item closes the pop window even with companions up. It takes the alert along,
    // but spares the sheet that was announced with true.
    status.mouseUp(status.displayView());
    EXPECT_FALSE(status.popWnd()->isWindowVisible());
    EXPECT_TRUE(sheet.isWindowVisible());
    EXPECT_FALSE(alert.isWindowVisible());
}

TEST_F(MainTest, StatusItemModesAndItsPopWindowPlace) {
    QxStatusViewController status;
    // Left steps forward and right steps backward through the modes, by the same rule as in the
    // mini window: 3 wraps to 1, 1 wraps back to 3, and the unknown 5 becomes 3 or 1.
    for (const auto& [mode, left, next] :
         {std::tuple{1, true, 2}, {3, true, 1}, {5, true, 3}, {1, false, 3}, {2, false, 1}, {5, false, 1}}) {
        defaults().setInteger(mode, QxKey::MiniDisplayMode);
        status.crossSlider(left);
        EXPECT_EQ(defaults().integerForKey(QxKey::MiniDisplayMode), next) << mode << left;
    }
    defaults().setInteger(2, QxKey::MiniDisplayMode);
    // Only the panel of the stored mode is attached to the display view; the others have no
    // parent.
    status.refreshDisplayView();
    EXPECT_EQ(status.tempView()->superview(), status.displayView());
    EXPECT_EQ(status.sysWorkView()->superview(), nullptr);

    const QSizeF pop(300, 340);
    // Under the item, centred; above it when the tray is at the bottom; inside the frame.
    EXPECT_EQ(QxStatusViewController::popOrigin({700, 878, 101, 22}, pop, kVisible), QPointF(600.5, 538));
    EXPECT_EQ(QxStatusViewController::popOrigin({700, 0, 101, 22}, pop, {0, 22, 1440, 878}), QPointF(600.5, 22));
    EXPECT_EQ(QxStatusViewController::popOrigin({1400, 878, 40, 22}, pop, kVisible), QPointF(1140, 538));
}

// --- pictures ------------------------------------------------------------------------------

TEST_F(MainTest, Pictures) {
    const QString dir = vb::test::picturesFolder(QStringLiteral("main"));
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // Renders at double size and notes the file; all the pictures are compared together at the
    // end, so one difference does not keep the later ones from being written.
    auto save = [&](QWidget* widget, const QString& name) {
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(vb::ui::renderWidget(widget, 2.0).save(file)) << file.toStdString();
        files << file;
    };
    // Posts one fixed set of readings, so the pictures come out the same each time. Without
    // sensors the two temperature keys are left out, but the fans are still there.
    auto feed = [](bool sensors) {
        post("kCpuNotification", 0.42f);
        post("kMemoryNotification", QVariantMap{{"MemoryUsage", 0.63}});
        post("kNetWorkInfoNotifiaction", QVariantMap{{"UpSpeed", 12.5},
                                                     {"DownSpeed", 2048.0},
                                                     {"bytesSend", 123456789},
                                                     {"bytesRecv", 987654321},
                                                     {"UpFlowKey", 45678901},
                                                     {"DownFlowKey", 345678901}});
        auto fan = [](const char* id, double speed) {
            return QVariantMap{{"fanId", id},
                               {"fanSpeed", speed},
                               {"fanMinValidSpeed", 1200},
                               {"fanMaxValidSpeed", 6000},
                               {"fanMinSpeed", 2000}};
        };
        QVariantMap temps{{"fanSwitch", true}, {"fanArray", QVariantList{fan("Left", 2200), fan("Right", 2600)}}};
        if (sensors) {
            temps.insert(QStringLiteral("CpuTemp"), 58);
            temps.insert(QStringLiteral("NorthbgTemp"), 47);
        }
        post("kTempInfoNotifiaction", temps);
        post("kBatteryNotification", QVariantMap{{"Percent", 0.8}});
    };
    auto main = makeMain();
    main->displayMinWnd();
    feed(false);
    for (int mode : {1, 2, 3}) {
        defaults().setInteger(mode, QxKey::MiniDisplayMode);
        main->initMinWindowDisplay(false, false);
        save(main->miniWindow(), QStringLiteral("monitor-mini-%1").arg(mode));
    }
    feed(true);
    defaults().setInteger(2, QxKey::MiniDisplayMode);
    main->initMinWindowDisplay(false, false);
    save(main->miniWindow(), QStringLiteral("monitor-mini-2-sensors"));
    for (int state : {0, 1, 2, 3}) {
        main->popButtonView()->setState(state);
        main->popButtonStateChanged(main->popButtonView());
        // The picture is taken after the panels have changed places, not in the middle of it.
        clock->advanceSeconds(0.5);
        save(main->popWindow(), QStringLiteral("monitor-pop-%1").arg(state));
    }
    main->purgeMemory = [] { return std::uint64_t(512) * 1024 * 1024; };
    main->memoryShare = [] { return 0.41; };
    defaults().setInteger(3, QxKey::MiniDisplayMode);
    main->initMinWindowDisplay(false, false);
    main->purgeRam();
    // As in the purge test, time moves only after the purge has begun its sleep.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceSeconds(2);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return notices->count() == 1; }, std::chrono::seconds(10)));
    // Long enough for the bar to fall and rise again, 1 s each, so the picture shows it at rest.
    clock->advanceSeconds(2.5);
    save(main->miniWindow(), QStringLiteral("monitor-mini-purged"));

    QxStatusViewController* status = main->statusControl();
    for (int mode : {1, 2, 3}) {
        defaults().setInteger(mode, QxKey::MiniDisplayMode);
        status->refreshDisplayView();
        save(status->view(), QStringLiteral("monitor-tray-%1").arg(mode));
    }
    // The pop window under the item, in the tray place.
    defaults().setInteger(1, QxKey::DisplayWndFlag);
    main->showDisplayWndStat();
    ASSERT_EQ(tray.items().size(), 1);
    // The desktop gives the item's place with y counted from the top, so 0 is the upper edge; the
    // frame read below is in the bottom-up system of the windows.
    tray.items().first()->tellGeometry(QRect(1300, 0, 101, 22));
    status->showPopWindow();
    const QRectF item = status->statusItem()->frame();
    // Centring would give 1300 + 50.5 - 150 = 1200.5, which passes the right edge at 1500.5, so
    // the window ends at 1440 and begins at 1140.
    EXPECT_EQ(status->popWnd()->frame().topLeft(), QPointF(1140, item.y() - 340));  // right edge kept inside
    save(status->popWnd(), QStringLiteral("monitor-tray-pop"));
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/main")));
}

TEST_F(MainTest, LoadingWindowPicture) {
    const QString dir = vb::test::picturesFolder(QStringLiteral("main-loading"));
    ASSERT_FALSE(dir.isEmpty());
    DelegateRig rig(
        this, [&](QxMenuBarViewController* menu) { return std::make_unique<QxTarvonMainController>(menu, options()); });
    rig.delegate->awakeFromNib();
    rig.delegate->applicationDidFinishLaunching();
    const QString file = QDir(dir).filePath(QStringLiteral("monitor-loading.png"));
    // Rendered without moving the clock, because after 0.1 s the loading window would have given
    // way to the mini window.
    ASSERT_TRUE(vb::ui::renderWidget(rig.delegate->loadingWindow(), 2.0).save(file));
    EXPECT_TRUE(vb::test::matchReferences({file}, QStringLiteral("monitor/loading")));
}

}  // namespace
