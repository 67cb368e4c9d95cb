// The firewall service of the monitor (kernel control and server object)
// against the network monitor's device, served on its socket under a
// temporary root by the simulated kernel, with real processes standing for
// the applications whose sockets it reports; and once against the kernel host
// program itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

#include "QxMonitor/QxMonitor/FireWall/QxFWKextManager.h"
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/simulator.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/system/unique_fd.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

using namespace std::chrono_literals;
using vb::dispatch::waitUntil;
using vb::kern::SockAddr;

// Two programs of one bundle: groups are told apart by program path, while the helper's group
// still carries the bundle's path, so the cycle test needs both.
const QString kMail = QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail");
const QString kHelper = QStringLiteral("/Applications/Mail.app/Contents/MacOS/Helper");

// A deny condition for one IP address. The index is what the tests recognise a condition by later,
// and one made with `on` false stays in the rules without being pushed to the device.
QxConditionItemRef condition(int32_t index, const QString& address, bool on = true) {
    auto c = std::make_shared<QxConditionItem>();
    c->setServerType(QxConditionItem::kServerIp);
    c->setAddress(address);
    c->setConnectType(QxConditionItem::kConnectDeny);
    c->setIsOn(on);
    c->setIndex(index);
    return c;
}

// The main application's firewall delegate, as a local object.
class RemoteRecorder : public vb::Vendable {
public:
    // The selector strings are the whole link to the sender: a call is matched by name, so they
    // must stay spelled exactly as the server sends them, "requst" included. With `failing` set,
    // the first three methods throw before they record, so a failing recorder's lists stay empty.
    explicit RemoteRecorder(bool failing = false) {
        addProtocol(QStringLiteral("QxFWNetServerDelegate"));
        addMethod(QStringLiteral("fireWallRuleDataDidChange:oper:"), [this, failing](const QVariantList& a) {
            if (failing) throw std::runtime_error("the main application is gone");
            // QList::value gives an invalid QVariant for an argument that is not there, so a short
            // call is recorded as empty bytes and 0 instead of reading past the end.
            ruleOps.append({a.value(0).toByteArray(), a.value(1).toInt()});
            return QVariant();
        });
        addMethod(QStringLiteral("requstLogsItemWithData:"), [this, failing](const QVariantList& a) {
            if (failing) throw std::runtime_error("the main application is gone");
            sends.append(a.value(0).toList());
            return QVariant();
        });
        addMethod(QStringLiteral("fireWallSwitch:"), [this, failing](const QVariantList& a) {
            if (failing) throw std::runtime_error("the main application is gone");
            switches.append(a.value(0).toBool());
            return QVariant();
        });
        // Mode and reason are joined into one string, for example "observing only: not root", so a
        // test compares both at once. This method records even when `failing` is set.
        addMethod(QStringLiteral("fireWallMode:reason:"), [this](const QVariantList& a) {
            modes.append(a.value(0).toString() + ": " + a.value(1).toString());
            return QVariant();
        });
    }
    QStringList modes;
    // Archived bytes with the operation code. The tests see 4 with the whole dictionary, 2 with an
    // added item and 1 with the key of a removed one.
    QList<std::pair<QByteArray, int>> ruleOps;
    QList<QVariantList> sends;
    QList<bool> switches;
};

// The network panel.
class LocalRecorder : public QxFWNetServerDelegate {
public:
    // The panel gets objects of this process where the main application gets archives, so the
    // tests read these without unarchiving. Its mode call carries no reason; that reaches the
    // notification and the remote delegate.
    void requstLogsItemWithData(const QList<QxFWConnectionItemRef>& items) override { cycles.append(items); }
    void fireWallRuleDataDidChange(const QVariant& object, int oper) override { ruleOps.append({object, oper}); }
    void fireWallSwitch(bool on) override { switches.append(on); }
    void fireWallMode(const QString& mode) override { modes.append(mode); }
    void fireWallSwitchFailed(const QString& error) override { failures.append(error); }
    QList<bool> switches;
    QStringList modes;
    QStringList failures;
    QList<QList<QxFWConnectionItemRef>> cycles;
    // What the variant holds depends on the code beside it: a map for 4, a filter item for 2 and a
    // path string for 1.
    QList<std::pair<QVariant, int>> ruleOps;
};

// Runs driver, device server, rules, kernel control and server object in the test process, joined
// by a real socket. That is why the tests can read driver globals such as g_nopen_handles directly
// and compare them with what the control reports.
class FirewallServiceTest : public ::testing::Test {
protected:
    // Archived filter items can be turned back into objects only once their class is registered,
    // which the relay test depends on.
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        QxFilterItem::registerArchiveClass();
    }

    // Built from the bottom up: the processes, the driver, its device on the socket, then the
    // objects that use it. The test process is entered under the monitor's own path, so that its
    // sockets count as the suite's and can be checked to be left out.
    void SetUp() override {
        kernel.addProcess(1, 0, "/sbin/launchd");
        kernel.addProcess(::getpid(), 1, "/Applications/Velbrin.app/Contents/MacOS/VelbrinMonitor");
        ASSERT_EQ(QxFireWallDrv_start(), 0);
        ASSERT_EQ(device.serve(QXFW_DEVICE_NAME, root.host(QStringLiteral("/dev/qxfwdev")).toStdString()), 0);
        rules = std::make_unique<QxFirewallManager>(std::make_unique<QxFirewallDao>(dbPath()), center);
        control = std::make_unique<QxFWKextManager>(*rules, center);
        control->setKernelHostProgram(QStringLiteral("/bin/true"));  // the device is served in this process
        // A short pause between attempts to open the device, so the tests that start without one
        // reach their failure quickly.
        control->fwKext().setOpenRetryDelay(20ms);
        fw = std::make_unique<QxFWNetServer>(*rules, *control, center);
        // Records each switch notice in order, so a test can check the full history and also that
        // nothing was posted. The token is a member because the observation lasts as long as the
        // token does.
        switchToken = center.observe(QString::fromLatin1(QxFWNetServer::kFWListenSwitchNotification), nullptr,
                                     [this](const vb::Notification& n) {
                                         switchPosts.append(n.userInfo.value(QStringLiteral("object")).toBool());
                                     });
    }

    // Taken down from the top: the observer, the server object, the control with its handle, the
    // rules, and then the sockets and the device. The driver comes after them, so that its unload,
    // expected to return 1, finds no open handle and no simulated socket.
    void TearDown() override {
        switchToken = {};
        fw.reset();
        control->releaseHandle();
        control.reset();
        rules.reset();
        sockets.clear();
        device.stop();
        EXPECT_EQ(QxFireWallDrv_unload(), 1);
        for (const pid_t pid : processes) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    QString dbPath() const { return dir.filePath(QStringLiteral("fwData.sql")); }
    // Allow and deny rules together, read from the driver itself, so it shows what really arrived
    // and not what the control believes it pushed.
    uint32_t kernelRules() const { return rule_database_allow_count() + rule_database_deny_count(); }

    // A real process running a copy of sleep at the Mac path (a host path
    // outside the root when the path is empty); known to the simulated kernel
    // with the given parent.
    pid_t spawn(const QString& macPath, pid_t parent = 1) {
        // /proc/<pid>/exe names the resolved file. Where /bin is a link to /usr/bin, comparing
        // with the plain "/bin/sleep" would not match and the wait below would run its full 5 s.
        QString host = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
        if (!macPath.isEmpty()) {
            host = root.host(macPath);
            QFile source(QStringLiteral("/bin/sleep"));
            source.open(QIODevice::ReadOnly);
            // The size decides whether to copy: a file that is not there has size 0 and is
            // written, while a second spawn of kHelper finds equal sizes and leaves the file
            // alone. Linux refuses to open a running program's file for writing.
            if (QFileInfo(host).size() != source.size()) root.file(macPath, source.readAll());  // not while it runs
            QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Made before the fork: the test process has other threads, and a child that allocated
        // memory could hang on a heap lock one of them held at that moment.
        const QByteArray program = host.toUtf8();
        const pid_t pid = ::fork();
        // The argument 60 makes the process end by itself after a minute, even if the test run is
        // cut off before TearDown.
        if (pid == 0) {
            ::execl(program.constData(), program.constData(), "60", static_cast<char*>(nullptr));
            // _exit and not exit: a child whose exec failed must not run the exit handlers and
            // static destructors it inherited from the test process.
            _exit(127);
        }
        processes.push_back(pid);
        // Started once /proc shows the program itself.
        waitUntil([&] { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == host; }, 5s);
        // The simulated kernel is told the Mac path, not the host path, and the parent the test
        // chose. In reality each process is a child of the test, so the trees the tests need exist
        // only in this table.
        kernel.addProcess(pid, parent, (macPath.isEmpty() ? host : macPath).toStdString());
        return pid;
    }

    // Reaped as well as killed, since an unreaped process still has its pid. It is then taken off
    // the list, because TearDown would otherwise signal a number that may by then belong to
    // another process. The simulated kernel is not told.
    void end(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::erase(processes, pid);
    }

    // The fixture owns the socket. The reference stays good while the vector grows, because only
    // the pointers move, and ends when TearDown clears the list.
    vb::kern::SimSocket& socket(pid_t pid, int type = vb::kern::kSockStream, int protocol = vb::kern::kProtoTcp) {
        sockets.push_back(kernel.socket(vb::kern::kAfInet, type, protocol, {pid, 501}));
        return *sockets.back();
    }

    // One log cycle, its delegate calls delivered.
    void cycle() {
        // The count is taken before the refresh because the result arrives later through the local
        // delegate. A test must therefore have set `local` as that delegate; without it the count
        // cannot grow and the call returns after 5 s without failing.
        const int before = local.cycles.size();
        control->refreshLog();
        waitUntil([&] { return local.cycles.size() > before; }, 5s);
    }

    vb::test::FixtureRoot root;
    QTemporaryDir dir;
    vb::kern::SimulatedKernel kernel;
    vb::kern::DeviceServer device{::getuid()};
    vb::NotificationCenter center;
    std::unique_ptr<QxFirewallManager> rules;
    std::unique_ptr<QxFWKextManager> control;
    std::unique_ptr<QxFWNetServer> fw;
    vb::ObserverToken switchToken;
    QList<bool> switchPosts;
    LocalRecorder local;
    // Declared after the kernel, so the sockets are destroyed before the kernel that made them
    // even if TearDown did not clear them.
    std::vector<std::unique_ptr<vb::kern::SimSocket>> sockets;
    std::vector<pid_t> processes;
};

// Covers what a start pushes, and that starting while running brings the device up to date without
// a second handle or thread.
TEST_F(FirewallServiceTest, StartPushesSwitchedOnConditionsAndAStartAgainRepushes) {
    root.appBundle(QStringLiteral("/Applications/Mail.app"));
    auto mail = QxFilterItem::initWithPath(kMail, {});
    auto later = condition(2, QStringLiteral("10.0.0.2"), false);
    mail->addCondition(condition(1, QStringLiteral("10.0.0.1")));
    mail->addCondition(later);
    rules->addFilterRule(mail);

    ASSERT_TRUE(fw->startFWListen());
    EXPECT_EQ(switchPosts, QList<bool>{true});
    EXPECT_TRUE(control->isStarted());
    EXPECT_EQ(control->questionThreads(), 1);
    EXPECT_EQ(g_nopen_handles.load(), 1);
    EXPECT_EQ(kernelRules(), 1u) << "only the switched-on condition";
    // Filtering is switched on by the question thread and not by startFWListen itself, so the flag
    // may still be 0 when the start returns.
    waitUntil([] { return g_rule_active.load() == 1; }, 5s);
    EXPECT_EQ(g_rule_active.load(), 1) << "the question thread switched filtering on";

    // Changed on the shared condition object, with no call to the rules, so the device learns of
    // it only through the next start. That one is expected to leave 2 rules and not 3: the first
    // condition is not counted twice.
    later->setIsOn(true);
    ASSERT_TRUE(fw->startFWListen());
    EXPECT_EQ(kernelRules(), 2u) << "pushed again, now with both";
    EXPECT_EQ(control->questionThreads(), 1) << "no second question thread";
    EXPECT_TRUE(control->isStarted());
}

// Stopping is valid in any state: with nothing running it still returns true and posts an off
// notice, which is why the history further down begins with false.
TEST_F(FirewallServiceTest, StopSavesSwitchesOffClosesAndEndsTheThread) {
    EXPECT_TRUE(fw->stopFWListen()) << "also when it never ran";
    EXPECT_EQ(switchPosts, QList<bool>{false});

    root.appBundle(QStringLiteral("/Applications/Mail.app"));
    auto mail = QxFilterItem::initWithPath(kMail, {});
    mail->addCondition(condition(1, QStringLiteral("10.0.0.1")));
    rules->addFilterRule(mail);
    ASSERT_TRUE(fw->startFWListen());
    waitUntil([] { return g_rule_active.load() == 1; }, 5s);
    EXPECT_TRUE(fw->stopFWListen());
    EXPECT_EQ(switchPosts, (QList<bool>{false, true, false}));
    // These are checked without waiting: when stopFWListen returns, filtering must be off, the
    // handle closed and the thread ended.
    EXPECT_FALSE(control->isStarted());
    EXPECT_EQ(g_rule_active.load(), 0);
    EXPECT_EQ(g_nopen_handles.load(), 0);
    EXPECT_EQ(control->questionThreads(), 0);
    // A second reader on the same database file sees what was written to disk, not what the
    // manager holds in memory.
    QxFirewallDao saved(dbPath());
    EXPECT_TRUE(saved.getAllFilterItem().contains(kMail)) << "the rules were saved";

    ASSERT_TRUE(fw->startFWListen()) << "a start after a stop";
    EXPECT_EQ(control->questionThreads(), 1);
}

// With the device stopped and a host program that exits at once with failure, nothing can answer
// the open, so the start has to fail.
TEST_F(FirewallServiceTest, AFailedStartIsNeverReportedAsOn) {
    device.stop();
    control->setKernelHostProgram(QStringLiteral("/bin/false"));
    auto remote = std::make_shared<RemoteRecorder>();
    fw->setServerDelegate(remote);

    EXPECT_FALSE(fw->startFWListen());
    EXPECT_TRUE(switchPosts.isEmpty());
    EXPECT_FALSE(control->isStarted());
    EXPECT_EQ(control->questionThreads(), 0);
    // Asks to announce "on" while nothing runs: the delegate must be told the real state, not the
    // argument.
    fw->fireWallSwitch(true);
    EXPECT_EQ(remote->switches, QList<bool>{false}) << "told off: the listener does not run";

    fw->setServerDelegate(std::make_shared<RemoteRecorder>(true));
    fw->fireWallSwitch(false);
    EXPECT_EQ(fw->serverDelegate(), nullptr) << "a failing delegate is dropped";
}

// The switch never waits for the host: the start runs in the background and
// its outcome (on, with what the host does, or the failure and its reason)
// reaches the delegates; a host that dies turns the switch off.
TEST_F(FirewallServiceTest, TheSwitchStartsInTheBackgroundAndTellsTheOutcome) {
    auto remote = std::make_shared<RemoteRecorder>();
    fw->setServerDelegate(remote);
    fw->setLocalDelegate(&local);
    // Written beside the socket before the start, as this is where the mode and its reason come
    // from: "observing" is shown as "observing only", and "not root" is passed on as it stands.
    root.file(QStringLiteral("/dev/qxfwdev.state"), "mode=observing\nreason=not root\npid=1\n");
    QStringList modes;
    const auto modeToken = center.observe(QString::fromLatin1(QxFWNetServer::kFWListenSwitchNotification), nullptr,
                                          [&](const vb::Notification& n) {
                                              modes.append(n.userInfo.value(QStringLiteral("mode")).toString() + ": " +
                                                           n.userInfo.value(QStringLiteral("reason")).toString());
                                          });

    QElapsedTimer clock;
    clock.start();
    // The result tells whether the firewall is on now, not whether the request was accepted: false
    // here, with the start under way, and true below once it runs.
    EXPECT_FALSE(fw->startFWListenInBackground()) << "not on yet";
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(switchPosts.isEmpty()) << "nothing said before the outcome";
    ASSERT_TRUE(waitUntil([&] { return !switchPosts.isEmpty(); }, 10s));
    EXPECT_EQ(switchPosts, QList<bool>{true});
    EXPECT_EQ(remote->switches, QList<bool>{true});
    EXPECT_EQ(local.modes, QStringList{QStringLiteral("observing only")});
    EXPECT_EQ(modes, QStringList{QStringLiteral("observing only: not root")}) << "the notice says why";
    EXPECT_EQ(remote->modes, QStringList{QStringLiteral("observing only: not root")}) << "so does the main application";
    EXPECT_TRUE(fw->startFWListenInBackground()) << "on already";
    // A main application that registers now hears what runs.
    auto late = std::make_shared<RemoteRecorder>();
    // The recorder is expected to hold exactly one entry after the next call, so registering alone
    // tells it nothing; tellFireWallState does.
    fw->setServerDelegate(late);
    fw->tellFireWallState();
    EXPECT_EQ(late->switches, QList<bool>{true});
    EXPECT_EQ(late->modes, QStringList{QStringLiteral("observing only: not root")});

    // The host dies: the device stops answering.
    device.stop();
    // Reading the log is what makes the control touch the dead device and notice. The second
    // notice is the off one, which also shows that asking for a start while already on posted
    // nothing.
    control->refreshLog();
    ASSERT_TRUE(waitUntil([&] { return switchPosts.size() == 2; }, 10s));
    EXPECT_FALSE(switchPosts.last());
    EXPECT_EQ(late->switches.last(), false);
    EXPECT_FALSE(control->isStarted());
    fw->setServerDelegate(remote);
    fw->tellFireWallState();
    EXPECT_EQ(remote->switches.last(), false) << "a registration hears the firewall is off";
    // The one entry dates from the successful start; a firewall that is off has no mode to report.
    EXPECT_EQ(remote->modes.size(), 1) << "and no mode";

    // A start that fails says why.
    control->setKernelHostProgram(QStringLiteral("/bin/false"));
    vb::LogCapture log;
    EXPECT_FALSE(fw->startFWListenInBackground());
    ASSERT_TRUE(waitUntil([&] { return !local.failures.isEmpty(); }, 10s));
    EXPECT_TRUE(local.failures[0].contains(QStringLiteral("did not start"))) << local.failures[0].toStdString();
    EXPECT_EQ(switchPosts.last(), false);
    // Earlier in this test the panel was rightly told "on", so only the last entry counts. Testing
    // contains(true) first also keeps last() from being called on an empty list.
    EXPECT_FALSE(local.switches.contains(true) && local.switches.last())
        << "never on for a firewall that is not running";
}

// Three conditions: index 4 is permanent, 5 is tied to a running process and 6 to one that has
// ended before the start. The start should push 4 and 5 and drop 6; ending the process behind 5
// should leave only 4.
TEST_F(FirewallServiceTest, UntilQuitConditionsGoWithTheirProcess) {
    root.appBundle(QStringLiteral("/Applications/Mail.app"));
    const pid_t running = spawn({});
    const pid_t gone = spawn({});
    // Ended before the condition is made, so its pid is already stale when the rules are first
    // pushed.
    end(gone);
    auto mail = QxFilterItem::initWithPath(kMail, {});
    auto untilQuit = condition(5, QStringLiteral("10.0.0.5"));
    untilQuit->setUntilQuit(true);
    untilQuit->setPid(running);
    auto stale = condition(6, QStringLiteral("10.0.0.6"));
    stale->setUntilQuit(true);
    stale->setPid(gone);
    mail->addCondition(condition(4, QStringLiteral("10.0.0.4")));
    mail->addCondition(untilQuit);
    mail->addCondition(stale);
    rules->addFilterRule(mail);

    ASSERT_TRUE(fw->startFWListen());
    EXPECT_EQ(kernelRules(), 2u) << "the condition of the ended process is not pushed";
    auto indexes = [&] {
        QList<int32_t> out;
        for (const auto& c : rules->getAllFilterItem().value(kMail)->filterCondition()) out.append(c->index());
        return out;
    };
    EXPECT_EQ(indexes(), (QList<int32_t>{4, 5})) << "and is dropped from the rules";

    end(running);
    // Waited for, because the end of a process is noticed in the background; the device's count is
    // then checked with no further wait.
    EXPECT_TRUE(waitUntil([&] { return indexes() == QList<int32_t>{4}; }, 10s)) << "removed when its process ends";
    EXPECT_EQ(kernelRules(), 1u) << "and taken off the device";
}

TEST_F(FirewallServiceTest, RuleChangesAreRelayedAndAFailingDelegateDropped) {
    root.appBundle(QStringLiteral("/Applications/Mail.app"));
    root.appBundle(QStringLiteral("/Applications/B.app"));
    auto mail = QxFilterItem::initWithPath(kMail, {});
    mail->addCondition(condition(1, QStringLiteral("10.0.0.1")));
    // Added before the delegates are set, so neither hears of it; the first operation they record
    // is the full load.
    rules->addFilterRule(mail);
    auto remote = std::make_shared<RemoteRecorder>();
    fw->setLocalDelegate(&local);
    fw->setServerDelegate(remote);
    fw->loadFireWallRuleData();

    // Unarchiving accepts only the classes named here. The removed key further down is a plain
    // string, so an empty list is enough for it.
    const QStringList allowed = QxFilterItem::archiveClasses();
    ASSERT_EQ(remote->ruleOps.size(), 1);
    EXPECT_EQ(remote->ruleOps[0].second, 4);
    const QVariantMap all = vb::unarchiveValue(remote->ruleOps[0].first, allowed).toMap();
    EXPECT_EQ(all.keys(), QStringList{kMail});
    EXPECT_NE(vb::archivableFrom<QxFilterItem>(all.value(kMail)), nullptr);

    const QString b = QStringLiteral("/Applications/B.app/Contents/MacOS/B");
    // Goes to the rules manager and not to the server, so it shows that changes made elsewhere are
    // relayed too.
    rules->addFilterRule(QxFilterItem::initWithPath(b, {}));
    ASSERT_EQ(remote->ruleOps.size(), 2);
    EXPECT_EQ(remote->ruleOps[1].second, 2);
    const auto relayed = vb::unarchiveObject<QxFilterItem>(remote->ruleOps[1].first, allowed);
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->realPath(), b);

    fw->removeRuleDataWithKey(b);
    ASSERT_EQ(remote->ruleOps.size(), 3);
    EXPECT_EQ(remote->ruleOps[2].second, 1);
    EXPECT_EQ(vb::unarchiveValue(remote->ruleOps[2].first, {}).toString(), b);

    ASSERT_EQ(local.ruleOps.size(), 3);
    // B was added after this call. A size of 1 shows that the recorded map is the state at the
    // time of the call and does not follow later changes.
    EXPECT_EQ(local.ruleOps[0].first.toMap().size(), 2 - 1) << "the dictionary as it was then";
    EXPECT_EQ(vb::archivableFrom<QxFilterItem>(local.ruleOps[1].first)->realPath(), b);
    EXPECT_EQ(local.ruleOps[2].first.toString(), b);

    fw->setServerDelegate(std::make_shared<RemoteRecorder>(true));
    fw->loadFireWallRuleData();
    EXPECT_EQ(fw->serverDelegate(), nullptr) << "dropped at its failed call";
    EXPECT_EQ(local.ruleOps.size(), 4) << "the panel still hears of it";
    EXPECT_EQ(local.ruleOps[3].second, 4);
}

// A call to the main application serves the bus while it waits: the main
// application may register a new delegate or release its own meanwhile.
TEST_F(FirewallServiceTest, ADelegateReplacedDuringACallToTheOldOneIsKept) {
    auto next = std::make_shared<RemoteRecorder>();
    auto old = std::make_shared<vb::Vendable>();
    old->addProtocol(QStringLiteral("QxFWNetServerDelegate"));
    // Replaces itself from inside its own call and then fails. The server lets go of its stored
    // reference at that point, so it needs another for the length of the call; and on the failure
    // it must compare before clearing, or it would drop `next`.
    old->addMethod(QStringLiteral("fireWallRuleDataDidChange:oper:"), [this, next](const QVariantList&) -> QVariant {
        fw->setServerDelegate(next);
        throw std::runtime_error("the main application quit");
    });
    fw->setServerDelegate(old);
    std::weak_ptr<vb::Vendable> watched = old;
    // Without this the test's own reference would keep the object alive, and the expired() check
    // below could not succeed.
    old.reset();  // the server holds the only reference, as for a proxy
    fw->loadFireWallRuleData();
    EXPECT_EQ(fw->serverDelegate(), next) << "the failed call's delegate only is dropped";
    EXPECT_TRUE(watched.expired());
    fw->loadFireWallRuleData();
    // One entry, from the second load: the call that failed on the old delegate is not sent again
    // to the new one.
    EXPECT_EQ(next->ruleOps.size(), 1);
}

// Mail has a helper as its child and another below an unrelated process, so the two helpers sit at
// different depths. The suite's program, its daemon and the test process stand for what must be
// left out.
TEST_F(FirewallServiceTest, CyclesGroupByApplicationAndLeaveOutTheSuiteItself) {
    root.appBundle(QStringLiteral("/Applications/Mail.app"));
    root.appBundle(QStringLiteral("/Applications/Velbrin.app"));
    const pid_t mail = spawn(kMail);
    const pid_t helper = spawn(kHelper, mail);
    const pid_t between = spawn({}, mail);
    const pid_t deeper = spawn(kHelper, between);
    const pid_t tarvon = spawn(QStringLiteral("/Applications/Velbrin.app/Contents/MacOS/Velbrin"));
    const pid_t daemon = spawn(QString::fromLatin1(QxFWKextManager::kDaemonPath));
    control->setTarvonPath(QStringLiteral("/Applications/Velbrin.app/Contents/MacOS/Velbrin"));
    fw->setLocalDelegate(&local);
    auto remote = std::make_shared<RemoteRecorder>();
    fw->setServerDelegate(remote);
    // Opens the device without starting the listener, so the cycles counted here are those the
    // test asks for.
    ASSERT_TRUE(control->fwKext().initHandle());

    const std::vector<uint8_t> bytes(100, 'x');
    const SockAddr far = SockAddr::parse("10.0.0.9:443");
    for (const pid_t pid : {mail, helper, deeper, tarvon, daemon, ::getpid()}) {
        auto& s = socket(pid);
        ASSERT_EQ(s.connect(far), 0);
        s.send(bytes);
    }
    // Expected for Mail: its TCP connection and the second UDP socket, 2 logs. For the helper
    // program: one connection from each of its two processes, again 2.
    socket(mail, vb::kern::kSockDgram, vb::kern::kProtoUdp);                    // no connection, no bytes: left out
    socket(mail, vb::kern::kSockDgram, vb::kern::kProtoUdp).send(bytes, &far);  // bytes without connecting: kept
    cycle();

    ASSERT_EQ(local.cycles.size(), 1);
    QHash<QString, QxFWConnectionItemRef> groups;
    for (const auto& item : local.cycles[0]) groups.insert(item->selfPath(), item);
    EXPECT_EQ(groups.size(), 2) << "Mail and its helpers; nothing of the suite or its daemon";
    ASSERT_TRUE(groups.contains(kMail));
    EXPECT_EQ(groups.value(kMail)->displayFwLogArray().size(), 2);
    ASSERT_TRUE(groups.contains(kHelper));
    EXPECT_EQ(groups.value(kHelper)->processPath(), QStringLiteral("/Applications/Mail.app"));
    EXPECT_EQ(groups.value(kHelper)->displayFwLogArray().size(), 2) << "helpers at levels 1 and 2 in one group";
    EXPECT_EQ(control->connectionCount(), 2);
    ASSERT_EQ(remote->sends.size(), 1);
    EXPECT_EQ(remote->sends[0].size(), 2);

    // Once their sockets are gone (reported one last time), a cycle hands over
    // only the groups that had logs; the remote delegate gets what was handed
    // over since its last send.
    for (auto& s : sockets) s->close();
    cycle();
    // Connected but without bytes, which is enough to be reported; only a socket with neither is
    // left out. Mail alone has a log in this third cycle, so one group is handed over, while the
    // full list still holds both.
    socket(mail).connect(far);
    cycle();
    ASSERT_EQ(local.cycles.size(), 3);
    ASSERT_EQ(local.cycles[2].size(), 1);
    EXPECT_EQ(local.cycles[2][0]->selfPath(), kMail);
    EXPECT_EQ(fw->allConnectionItems().size(), 2) << "the full list on request";
    ASSERT_EQ(remote->sends.size(), 3);
    EXPECT_EQ(remote->sends[2].size(), 1);
}

// A program that ran for less than a log cycle (a curl, a script) has ended
// when its connection is read: its row still comes, named by what the device
// learnt while it ran, and a later run of it joins that row.
TEST_F(FirewallServiceTest, AConnectionOfAProgramThatHasEndedStillGetsItsRow) {
    fw->setLocalDelegate(&local);
    ASSERT_TRUE(control->fwKext().initHandle());
    const SockAddr far = SockAddr::parse("10.0.0.9:443");
    const std::vector<uint8_t> bytes(100, 'x');
    QString program;
    for (int run = 0; run < 2; ++run) {
        const pid_t shortLived = spawn({});
        // Read while the process runs, since the link is gone once it has ended.
        program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(shortLived));
        auto& s = socket(shortLived);
        ASSERT_EQ(s.connect(far), 0);
        s.send(bytes);
        // The order is the point: socket closed and process reaped before the cycle, so neither
        // can be looked up when the log is read.
        s.close();
        end(shortLived);
        cycle();
    }
    ASSERT_EQ(local.cycles.size(), 2);
    for (const auto& items : local.cycles) {
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]->selfPath(), program);
    }
    EXPECT_EQ(control->connectionCount(), 1) << "both runs in one row";
    EXPECT_EQ(local.cycles[1][0]->displayFwLogArray().size(), 2);
    EXPECT_EQ(control->knownPidCount(), 0) << "nothing kept of the ended processes";
}

TEST_F(FirewallServiceTest, MemoryStaysBoundedOverManyShortConnections) {
    // Ageing follows this clock, so 100 rounds of 2 s pass as 200 s without real waiting.
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    root.appBundle(QStringLiteral("/Applications/Mail.app"));
    const pid_t mail = spawn(kMail);
    fw->setLocalDelegate(&local);
    ASSERT_TRUE(control->fwKext().initHandle());

    const std::vector<uint8_t> bytes(10, 'x');
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 100; ++i) {
            // Not taken from the fixture's helper, which would keep all 10,000 sockets until
            // TearDown; these are destroyed at the end of each pass.
            auto s = kernel.socket(vb::kern::kAfInet, vb::kern::kSockStream, vb::kern::kProtoTcp, {mail, 501});
            s->connect(SockAddr::parse("10.0.0.9:443"));
            s->send(bytes);
            s->close();
        }
        clock->advance(2s);
        cycle();
    }
    ASSERT_EQ(control->connectionCount(), 1);
    const auto group = control->allConnectionItems().value(0);
    // Ended logs are pruned before each cycle's logs are stored.
    EXPECT_LE(group->displayFwLogArray().size(), QxFWConnectionItem::kKeptLogs + 10 + 100);
    EXPECT_LE(g_filter_stat.held, 100u) << "the kernel keeps no ended socket after it was read";
    EXPECT_LE(control->knownPidCount(), 3);
    EXPECT_EQ(fw->allConnectionItems().size(), 1);

    // Ten minutes without a log: the group goes, from the control and the server.
    clock->advance(std::chrono::seconds(QxFWKextManager::kIdleSeconds));
    cycle();
    EXPECT_EQ(control->connectionCount(), 0);
    // The control has dropped the group when the cycle returns; the server hears of it later,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return fw->allConnectionItems().isEmpty(); }, 5s));
}

// The service loads the real kernel host, opens its device and stops again.
TEST(FirewallKernelHostTest, StartingLoadsTheKernelHost) {
    vb::test::ensureApp();
    // Set before the start, because the host receives it through the environment it inherits.
    qputenv("VELBRIN_KERNELHOST_OBSERVE", "1");  // the machine's own network: observe only
    vb::test::FixtureRoot root;
    QTemporaryDir dir;
    vb::NotificationCenter center;
    QxFirewallManager rules(std::make_unique<QxFirewallDao>(dir.filePath(QStringLiteral("fwData.sql"))), center);
    QxFWKextManager control(rules, center);
    control.setKernelHostProgram(QStringLiteral(KERNELHOST_PROGRAM));
    QxFWNetServer fw(rules, control, center);

    ASSERT_TRUE(fw.startFWListen());
    const std::string path = root.host(QStringLiteral("/dev/qxfwdev")).toStdString();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const vb::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ucred host{};
    socklen_t size = sizeof host;
    // For a connected Unix socket these are the credentials of the process that listens, so the
    // pid shows who serves the device. If it were served in this process, as in the fixture, it
    // would be the test's own.
    ASSERT_EQ(::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &host, &size), 0);
    EXPECT_NE(host.pid, ::getpid()) << "served by the kernel host";
    EXPECT_TRUE(control.installFWKext()) << "loading it again leaves it as it is";

    // Still the same pid after the second install, so that call started no other host.
    EXPECT_EQ(control.startedHostPid(), host.pid);

    // The monitor's end: the host it started is told first and serves on
    // while the device is open; it ends once the listener has closed it.
    fw.stopKernelHost();
    fw.stopFWListen();
    // Signal 0 only asks whether the pid exists, and it still does for a process that has ended
    // but was not reaped. The wait therefore also requires the host to be reaped.
    const bool ended = waitUntil([&] { return ::kill(host.pid, 0) != 0; }, 10s);
    if (!ended) ::kill(host.pid, SIGKILL);
    EXPECT_TRUE(ended) << "the host the monitor started ends with it";
}

}  // namespace
