// The security section's switches and the firewall page in the running main
// window, against the real monitor program (started from its build) and the
// kernel host it starts, on a generated small sample Mac system. The kernel
// host only observes here (the machine's own network), which is enough for
// the page: the download switch turned off and on lands in the preferences
// file and reaches the monitor; a child of this test (an application of the
// sample system) that opens a loopback connection (to 127.0.0.2: the monitor
// leaves out 127.0.0.1) appears as a row; blocking
// it writes its rule into "FireWall/fwData.sql" and closes the row, allowing
// it takes the rule away; the filter choice lands in the preferences file;
// switching the firewall off empties the list.
//
// The monitor answers only programs inside the main application's bundle, so
// the test runs itself again from a bundle laid out around a copy of it
// (tests/support/program_bundle.h).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxSecurity/QxSecurity.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFirewallViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/system/unique_fd.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/bundled_programs.h"
#include "tests/support/fixture_root.h"
#include "tests/support/own_processes.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"

namespace {

using namespace std::chrono_literals;

const QString kApp = QStringLiteral("com.velbrin.tarvon");
const QString kPrefs = QStringLiteral("~/Library/Preferences/com.velbrin.tarvon.plist");
const QString kProbe = QStringLiteral("/Applications/Probe.app");
const QString kRules = QStringLiteral("~/Library/Application Support/Velbrin/FireWall/fwData.sql");

// Runs the event loop until `condition` holds or `limit` has passed.
bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        ::usleep(20000);
    }
    return true;
}

class FirewallEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (vb::test::monitorInsideBundle().isEmpty()) GTEST_SKIP() << "runs from the bundle only (see below)";
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        ASSERT_TRUE(vb::test::useSampleSystem(root.root(), QStringLiteral("com.velbrin.test.firewallpages")));
        QProcessEnvironment env;
        env.insert(QStringLiteral("VELBRIN_KERNELHOST"), QStringLiteral(KERNELHOST_PROGRAM));
        env.insert(QStringLiteral("VELBRIN_KERNELHOST_OBSERVE"), QStringLiteral("1"));
        ASSERT_TRUE(vb::test::startBundledMonitor(monitor, env, 30s)) << "the monitor did not answer";

        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::UserDefaults::setStandardDomain(kApp);
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        usage = std::make_unique<QxUserActionManager>(vb::UserDefaults::standard(), kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(vb::UserDefaults::standard());
        header = std::make_unique<QxHeaderViewController>();
        main = std::make_unique<QxMainWndController>(vb::UserDefaults::standard(), QStringLiteral("2.0"), usage.get(),
                                                     guide.get(), header.get());
        main->awakeFromNib();
        main->showWindow();
        security = main->page<QxSecuityHomeViewController>();
        ASSERT_NE(security, nullptr);
    }
    void TearDown() override {
        if (vb::test::monitorInsideBundle().isEmpty()) return;
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
        main.reset();
        header.reset();
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
        // SIGTERM: the monitor lets its kernel host go; the fixture ends what is left.
        vb::test::stopBundledMonitor(monitor, 10s);
        QxNetClient::shareClient()->closeConnection();
        // On a failure, what the monitor and the kernel host wrote.
        if (HasFailure()) {
            const QString logs = root.host(QStringLiteral("~/Library/Application Support/Velbrin/Logs"));
            for (const QFileInfo& file : QDir(logs).entryInfoList(QDir::Files)) {
                QFile f(file.absoluteFilePath());
                if (f.open(QIODevice::ReadOnly))
                    std::fprintf(stderr, "--- %s\n%s\n", qPrintable(file.fileName()),
                                 f.readAll().right(6000).constData());
            }
        }
    }

    QVariant pref(const QString& key) const { return vb::readPlistFile(root.host(kPrefs)).value.toMap().value(key); }
    // The rule keys in the monitor's rule file.
    QStringList storedRules() const {
        if (!QFile::exists(root.host(kRules))) return {};
        QxFirewallDao store(root.host(kRules));
        store.loadFilterRule();
        return store.getAllFilterItem().keys();
    }
    int probeRow(QxFirewallViewController* page) const {
        const QxFWDataItemList& rows = page->fwDataArray();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->name().contains(QLatin1String("Probe"))) return i;
        return -1;
    }

    vb::test::FixtureRoot root;
    QProcess monitor, probe;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<QxMainWndController> main;
    QxSecuityHomeViewController* security = nullptr;
};

TEST_F(FirewallEndToEnd, SwitchesRowsRulesAndFilterWithTheRealMonitor) {
    // The download monitor: off, then on again, from the trojan section.
    main->changeToSecurityTrojan();
    QxSecuityViewController* section = security->trojanVC();
    section->setFileMonStat(true);  // the switch's negation: off
    EXPECT_FALSE(section->fileMonSwitchIsOn());
    EXPECT_EQ(pref(QStringLiteral("FileMonStart")), QVariant(false));
    section->setFileMonStat(false);
    EXPECT_TRUE(section->fileMonSwitchIsOn());
    EXPECT_EQ(pref(QStringLiteral("FileMonStart")), QVariant(true));
    EXPECT_EQ(section->fileMonOnText()->text(), vb::localString(QStringLiteral("Security-1-3-1"), kApp))
        << "the monitor took it";
    EXPECT_TRUE(until([&] { return QFile::exists(root.host(QStringLiteral("/dev/qxfilemondev"))); }))
        << "the monitor loaded the download monitor's device";

    // The firewall on, from its page.
    main->changeToSecurityFirewall();
    QxFirewallViewController* page = security->firewallVC();
    page->globalSwitch()->setOn(false);  // the switch's negation: on
    page->swithChange(page->globalSwitch());
    ASSERT_TRUE(until([] { return QxSecurity::fileMonKextLoad(); })) << "the firewall did not come on";
    EXPECT_TRUE(until([&] { return QFile::exists(root.host(QStringLiteral("/dev/qxfwdev"))); }));
    // The host only observes here: the page says so rather than "on", and why.
    EXPECT_TRUE(
        until([&] { return page->switchTitleField()->text() == qxSecText("Security-fw-switch-observing"); }, 10s));
    EXPECT_FALSE(page->noticeField()->isHidden());
    EXPECT_TRUE(page->noticeField()->text().contains(QLatin1String("--observe-only")))
        << page->noticeField()->text().toStdString();

    // A child of the test, an application of the sample system, connects on the loopback address.
    root.appBundle(kProbe);
    const QString probeExecutable = root.host(kProbe + QStringLiteral("/Contents/MacOS/Probe"));
    ASSERT_TRUE(QFile::remove(probeExecutable));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/bash"), probeExecutable));
    const vb::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The monitor leaves out connections to 127.0.0.1 (the system's own
    // services); the rest of the loopback net counts as any address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    probe.start(probeExecutable,
                {QStringLiteral("-c"), QStringLiteral("exec 3<>/dev/tcp/127.0.0.2/%1; printf hello >&3; read -t 60 <&3")
                                           .arg(ntohs(address.sin_port))});
    ASSERT_TRUE(probe.waitForStarted());
    const vb::UniqueFd served(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(served);
    char hello[5];
    ASSERT_EQ(::recv(served.get(), hello, sizeof hello, MSG_WAITALL), ssize_t(sizeof hello));

    ASSERT_TRUE(until([&] { return probeRow(page) >= 0; })) << "no row for the probe's connection";
    EXPECT_NE(page->fwDataArray().at(probeRow(page))->stateType(), 2);

    // Blocking the whole application writes its rule and closes the row.
    page->controlClick(probeRow(page));
    EXPECT_TRUE(until([&] { return storedRules().join(',').contains(QLatin1String("Probe")); }))
        << storedRules().join(',').toStdString();
    EXPECT_TRUE(until([&] { return probeRow(page) >= 0 && page->fwDataArray().at(probeRow(page))->stateType() == 2; }));
    // Allowing it takes the rule away.
    page->controlClick(probeRow(page));
    EXPECT_TRUE(until([&] { return !storedRules().join(',').contains(QLatin1String("Probe")); }))
        << storedRules().join(',').toStdString();

    // The filter choice, in the preferences file.
    // (A click has set the button's state when its action runs.)
    page->filterButtonActivity()->setState(1);
    page->filterButtonLimit()->setState(1);
    page->filterButtonClosed()->setState(0);
    page->statusFilterClick(page->filterButtonClosed());
    EXPECT_EQ(pref(QString::fromLatin1(kQxFirewallFilterCondition)).toLongLong(), 4);

    // The firewall off: the list empties.
    page->globalSwitch()->setOn(true);
    page->swithChange(page->globalSwitch());
    EXPECT_TRUE(until([] { return !QxSecurity::fileMonKextLoad(); }));
    EXPECT_TRUE(page->totalFwDataArray().isEmpty());
    EXPECT_TRUE(page->fwDataArray().isEmpty());
    EXPECT_TRUE(page->noticeField()->isHidden());

    // The monitor quits: the kernel host its download monitor started ends too.
    QFile state(root.host(QStringLiteral("/dev/qxfwdev.state")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray text = state.readAll();
    const qsizetype at = text.indexOf("pid=");
    ASSERT_GE(at, 0) << text.constData();
    const pid_t host = text.mid(at + 4).split('\n').value(0).toInt();
    ASSERT_GT(host, 0);
    monitor.terminate();
    // The monitor's quit steps call this application: its events go on.
    EXPECT_TRUE(until([&] { return monitor.state() == QProcess::NotRunning; }, 20s));
    const bool ended = until([&] { return ::kill(host, 0) != 0; }, 15s);
    if (!ended) ::kill(host, SIGKILL);  // ended here so that nothing outlives the test
    EXPECT_TRUE(ended) << "the kernel host " << host << " outlived the monitor";
}

}  // namespace

// Outside the bundle, the test runs itself from one.
class FirewallEndToEndFromBundle : public ::testing::Test {};

TEST_F(FirewallEndToEndFromBundle, RunsInsideTheMainApplicationsBundle) {
    if (!vb::test::monitorInsideBundle().isEmpty()) GTEST_SKIP() << "inside the bundle already";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    vb::test::ensureGuiApp();
    EXPECT_EQ(vb::test::runTestInsideBundle(QStringLiteral(TARVON_EXECUTABLE), QStringLiteral(MONITOR_EXECUTABLE),
                                            QStringLiteral("FirewallEndToEnd.*")),
              0);
}
