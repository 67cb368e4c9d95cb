// The pop window's panels end to end on a generated sample system: the real
// sampler on this machine's readings feeds the compact monitor, which feeds the
// processor list and the network graph; the weather panel talks to the stand-in
// services over the loopback.
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxProcessData.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetDataView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxProcessViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Weather/QxWeatherViewController.h"

#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/readings/readings.h"
#include "platform/ui/cells.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/own_processes.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>

// posix_spawn takes the environment explicitly, and POSIX leaves this declaration to the program.
// spawnBusyChild passes it on unchanged, so the child runs with the test's own environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Starts a shell that spins in an empty loop and never ends by itself, so the caller has to take
// charge of the pid. A failed spawn gives -1, which the caller's check for a pid above 0 turns
// into a test failure.
pid_t spawnBusyChild() {
    const char* argv[] = {"/bin/sh", "-c", "while :; do :; done", nullptr};
    pid_t pid = -1;
    // The cast is needed because posix_spawn wants char* const[], while the argument strings here
    // are literals. The two null arguments mean no file actions and no special attributes.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

class PanelsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::samplemac::Options options;
        options.root = root.root();
        options.login = QStringLiteral("tester");
        ASSERT_TRUE(vb::samplemac::generate(options).ok());
        ASSERT_TRUE(services.listen(0));
        const QString settings = root.plist(QStringLiteral("/tmp/services.plist"), services.settings());
        // The variable must name the new plist before reload() runs, because the shared manager
        // outlives each test and would otherwise go on with what it read earlier.
        qputenv(QxGlobalManager::SettingsEnvironment, settings.toUtf8());
        QxGlobalManager::sharedManager()->reload();
    }
    void TearDown() override {
        // Unset first, then reload, so that the shared manager does not carry this fixture's
        // settings into the next test.
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
    }

    vb::test::FixtureRoot root;
    vb::services::ServiceStandIn services;
};

TEST_F(PanelsEndToEnd, TheProcessorListShowsABusyChildAndEndsItFromThePanel) {
    // Several busy children: the machine may be busy with others of this
    // account, so any one of them reaching the top eight is enough.
    std::array<vb::test::ChildGuard, 4> children;
    for (auto& child : children) {
        child.reset(spawnBusyChild());
        ASSERT_GT(child.pid(), 0);
    }
    QxMonitorFuction collectors{vb::readings::shared()};
    QxStatMonitor sampler(&collectors);
    auto compact = std::make_shared<QxMinMonitor>(false);
    // The reading travels from the sampler to the compact monitor and from there to the panel set
    // as its processor delegate. Both links must stand before the first processInfo(), or its
    // result reaches no list.
    sampler.addMonitorDelegate(compact);
    QxProcessViewController cpu(QxProcessViewController::Processor, false);
    compact->setCpuDelegate(&cpu);

    // Looks the children up by pid, because all four run the same shell and a name could not tell
    // them apart. It gives the row's index, or -1 when none of them is listed.
    auto shownRow = [&]() -> int {
        for (int row = 0; row < cpu.processArray().size(); ++row)
            for (const auto& child : children)
                if (cpu.processArray()[row]->pid == child.pid()) return row;
        return -1;
    };
    int row = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Each pass asks for a fresh reading and gives it up to half a second to arrive. A wait that
    // runs out is no failure in itself: the loop samples again until 30 seconds have passed, and
    // the check after it decides.
    while (row < 0 && std::chrono::steady_clock::now() < deadline) {
        sampler.processInfo();
        vb::dispatch::waitUntil([&] { return shownRow() >= 0; }, 500ms);
        row = shownRow();
    }
    ASSERT_GE(row, 0) << "no busy child among the shown programs";
    // Copied now, because ending the process takes its record out of processArray() and the row
    // index then no longer leads to it.
    const int pid = cpu.processArray()[row]->pid;
    EXPECT_FALSE(cpu.processArray()[row]->pName.isEmpty());

    // The button's tag is how killProcess() learns which row is meant. That call only notes the
    // pid and brings up the sheet; sureKillProcess() does the ending.
    cpu.killProcessButton()->setTag(row);
    cpu.killProcess(cpu.killProcessButton());
    ASSERT_EQ(cpu.killPid(), pid);
    cpu.sureKillProcess();
    int status = 0;
    // Blocks until this very child is gone and collects its exit status. As the loop cannot finish
    // on its own, WIFSIGNALED shows that a signal from the panel ended it.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (const auto& r : cpu.processArray()) EXPECT_NE(r->pid, pid);
    // The panel is declared after the compact monitor and so is destroyed before it. Clearing the
    // delegate leaves the monitor without a pointer to a panel that no longer exists.
    compact->setCpuDelegate(nullptr);
}

TEST_F(PanelsEndToEnd, TheGraphGainsOneColumnPerNetworkReading) {
    QxMonitorFuction collectors{vb::readings::shared()};
    QxStatMonitor sampler(&collectors);
    auto compact = std::make_shared<QxMinMonitor>(false);
    sampler.addMonitorDelegate(compact);
    // Unlike the processor list, this page is not handed to the compact monitor as a delegate. It
    // has to exist before the first netSpeed(), or that reading would be missing from the count.
    QxNetViewController net(false);
    QxNetDataView* graph = net.netDataView();
    ASSERT_EQ(graph->netDataCount(), 1);  // the zero sample
    for (int i = 1; i <= 3; ++i) {
        sampler.netSpeed();
        // Waits for each reading's column before asking for the next, so the readings cannot blur
        // into one another: the count must pass through 2, 3 and 4.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return graph->netDataCount() == 1 + i; }, 5s)) << i;
    }
    // Runs whatever is still queued, so that a second column from the same reading would show up
    // in the final count.
    vb::dispatch::processEvents();
    EXPECT_EQ(graph->netDataCount(), 4);
}

TEST_F(PanelsEndToEnd, TheWeatherPanelLoadsTheStandInsWeatherAndFindsACity) {
    // Set before the panel is made, since the checks below expect the temperatures in °C.
    vb::UserDefaults::standard().setObject(true, QxKey::tempSelectedType);
    auto server = QxWeatherMonitorServer::create(std::make_shared<QxWeatherHelper>());
    QxWeatherViewController panel(server);
    // Both conditions are needed: weather that is already there says nothing about a load still
    // under way. The pending events are then run before the labels are read.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return server->weatherInfo() && !server->loading(); }, 10s));
    vb::dispatch::processEvents();
    EXPECT_EQ(panel.dislpayCityText()->text(), QStringLiteral("Berlin"));
    EXPECT_TRUE(panel.dislpayValueView()->text().contains(QStringLiteral("°C ~ ")));
    EXPECT_FALSE(panel.forecastDate(2)->text().isEmpty());

    vb::ui::Window host(QRectF(100, 100, 240, 300));
    host.orderFront();
    panel.openWeatherWindow(&host);
    panel.searchCityListText()->setText(QStringLiteral("Tor"));
    panel.seacrhCityWeather();
    // The menu pointer may still be null while the search runs, so it is tested before its actions
    // are counted.
    ASSERT_TRUE(
        vb::dispatch::waitUntil([&] { return panel.cityMenu() && !panel.cityMenu()->actions().isEmpty(); }, 10s));
    EXPECT_EQ(panel.cityMenu()->actions().first()->text(), QStringLiteral("Toronto, Canada, Ontario"));
    panel.cityMenu()->hide();
    // The chosen action is passed in directly, so no click on the popup is needed. Picking only
    // selects the city; the test then calls doneClicked() and expects the server to move to it.
    panel.menuItemAction(panel.cityMenu()->actions().first());
    panel.doneClicked();
    // Waits for the new place as well as for the end of loading, because loading() alone could
    // still be false from the first load. The label gets a wait of its own, since it may follow
    // the server's state later.
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] {
            return server->location() && server->location()->city == QStringLiteral("Toronto") && !server->loading();
        },
        10s));
    ASSERT_TRUE(
        vb::dispatch::waitUntil([&] { return panel.dislpayCityText()->text() == QStringLiteral("Toronto"); }, 10s));
}

}  // namespace
