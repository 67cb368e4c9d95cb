// The statistics client against a scripted monitor on the private bus: the
// monitor calls the client back by reference, as the real server does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>

#include "QxStat/QxStatClientMonitor.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/distobj/distobj.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "tests/support/qt_app.h"

namespace {

using namespace std::chrono_literals;

// One notification as the fixture saw it: its name and the value its userInfo holds under
// "object". Tests compare these in the order of arrival.
struct Posted {
    QString name;
    QVariant object;
};

// An archivable class the readings do not allow.
class Stranger : public vb::Archivable {
public:
    // Borrows the name of another class, so the archive is well formed and only the check on
    // permitted classes can turn it down.
    QString archiveClassName() const override { return QStringLiteral("QxFilterItem"); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override { coder.encode("key", 1); }
};

QByteArray archived(const QVariant& value) { return vb::archivedData(value); }

// Each test gets its own bus name, notification center and client. A reading travels from the test
// through control to the monitor process, back over the bus into client, and out through center
// into posted. The test then inspects what was posted or what the monitor recorded.
class StatClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        // The process id separates test programs running at once and the counter separates tests
        // within one program, so no test can meet the monitor of another.
        static std::atomic<int> counter{0};
        connectionName = QStringLiteral("com.velbrin.test.statclient.p%1.n%2").arg(::getpid()).arg(++counter);
        // The name is set before the shared connection is closed. That client outlives the single
        // test, and a connection left from the previous test would still belong to the previous
        // name.
        qputenv(QxNetClient::ConnectionNameEnvironment, connectionName.toUtf8());
        QxNetClient::shareClient()->closeConnection();
        client = QxStatClientMonitor::create(center);
        // The empty name and null sender match everything, so an unexpected notification also
        // lands in posted and breaks the exact comparisons.
        center.addObserver(this, QString(), nullptr, [this](const vb::Notification& n) {
            posted.push_back({n.name, n.userInfo.value(QStringLiteral("object"))});
        });
    }

    // The observer goes first because it captures this, and the client goes before the monitor is
    // killed. Tests that fail early or never call startMonitor() have no process to stop.
    void TearDown() override {
        center.removeObserver(this);
        client.reset();
        if (monitor) {
            monitor->kill();
            monitor->waitForFinished();
        }
        QxNetClient::shareClient()->closeConnection();
        qunsetenv(QxNetClient::ConnectionNameEnvironment);
    }

    // The child gets no arguments and learns the bus name from the environment it inherits, so
    // SetUp() must have set it. The fatal assertions need a function returning void, which is why
    // the proxy is left in control instead of being returned.
    void startMonitor() {
        monitor = std::make_unique<QProcess>();
        monitor->start(QStringLiteral(SCRIPTED_MONITOR), QStringList{});
        ASSERT_TRUE(monitor->waitForReadyRead(10000)) << "the scripted monitor did not start";
        // The proxy is looked up only after this word arrives. Without the wait the lookup would
        // race the start of the child.
        ASSERT_EQ(monitor->readLine().trimmed(), "ready");
        control = vb::rootProxyForName(connectionName);
        ASSERT_TRUE(control);
    }

    // The selectors come in the order the monitor recorded them, duplicates included, so comparing
    // the whole list also proves that nothing else was called.
    QStringList selectors() {
        QStringList out;
        for (const QVariant& call : control->call("recordedCalls").value.toList())
            out << call.toMap()["selector"].toString();
        return out;
    }
    // Gives the arguments of the first matching call. An empty list can mean no such call or a
    // call without arguments.
    QVariantList argsOf(const QString& selector) {
        for (const QVariant& call : control->call("recordedCalls").value.toList())
            if (call.toMap()["selector"] == selector) return call.toMap()["args"].toList();
        return {};
    }
    // The monitor pushes a reading; answers how many receivers it reached.
    int send(const QVariant& data, int type) { return control->call("sendReading:type:", {data, type}).value.toInt(); }
    // One answer for each delegate the monitor holds, so a list of one element also shows that the
    // client is registered once.
    QVariantList askNeedSpeed() { return control->call("askNeedSpeed").value.toList(); }

    // Declared before client, so it is destroyed after the client that was created with it.
    vb::NotificationCenter center;
    std::shared_ptr<QxStatClientMonitor> client;
    std::vector<Posted> posted;
    QString connectionName;
    std::unique_ptr<QProcess> monitor;
    vb::DistantObjectRef control;
};

// Runs a table of readings through one registered client, then looks at the posted objects
// themselves. The bad archives sit in the same table, and the readings sent afterwards prove that
// the client still works after them.
TEST_F(StatClientTest, RepostsEachReadingTypeUnderItsNameAndDropsWhatDoesNotDecode) {
    startMonitor();
    client->startRunMonitor();
    ASSERT_EQ(selectors(), QStringList{"registerMonitorDelegate:"});

    QxVolumeInfo::registerClass();
    auto volume = std::make_shared<QxVolumeInfo>();
    volume->volName = QStringLiteral("Macintosh HD");
    volume->totalBytes = 500;
    const QVariantList volumes{vb::archivableValue(volume)};
    const QVariantList speed{1024.0, 2048.0};
    const QVariantMap plain{{"CpuTemp", 51}, {"fanArray", QVariantList{}}};

    struct Case {
        const char* what;
        QVariant data;
        int type;
        std::vector<QString> names;
    };
    // The names are compared as an ordered list, so a disk reading with both keys must post usage
    // before speed. An empty list means that nothing may be posted.
    const std::vector<Case> cases{
        {"processor", archived(plain), 0, {"kCpuInfoNotifiaction"}},
        {"memory", archived(plain), 1, {"kMemoryInfoNotifiaction"}},
        {"network", archived(plain), 2, {"kNetWorkInfoNotifiaction"}},
        {"disks, both",
         archived(QVariantMap{{"Volumnes", volumes}, {"DiskSpeed", speed}}),
         3,
         {"kDiskUsageInfoNotifiaction", "kDiskSpeedInfoNotifiaction"}},
        {"disks, volumes only", archived(QVariantMap{{"Volumnes", volumes}}), 3, {"kDiskUsageInfoNotifiaction"}},
        {"disks, speed only", archived(QVariantMap{{"DiskSpeed", speed}}), 3, {"kDiskSpeedInfoNotifiaction"}},
        {"disks, neither", archived(plain), 3, {}},
        {"processes", archived(plain), 4, {"ProcessInfoNotifiction"}},
        {"battery", archived(plain), 5, {"kBatteryStateInfoNotifiaction"}},
        {"temperatures", archived(plain), 6, {"kTempInfoNotifiaction"}},
        {"type 7", archived(plain), 7, {}},
        {"type -1", archived(plain), -1, {}},
        {"no archive", QByteArray("not an archive at all"), 0, {}},
        {"another class", archived(QVariantMap{{"x", vb::archivableValue(std::make_shared<Stranger>())}}), 2, {}},
        {"archive of nothing", vb::archivedNothing(), 1, {}},
        {"not a dictionary", archived(QVariantList{1, 2}), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        // The call succeeds (nothing propagates back to the monitor) in every case.
        ASSERT_EQ(send(c.data, c.type), 1);
        // A process reading is decoded off the main thread and posted on it afterwards.
        if (c.type == 4) {
            // Only this type needs a wait. The others are compared as soon as send() returns, so
            // they must be posted during the call.
            EXPECT_TRUE(vb::dispatch::waitUntil([&] { return !posted.empty(); }, std::chrono::seconds(10)));
        }
        std::vector<QString> names;
        for (const Posted& p : posted) names.push_back(p.name);
        EXPECT_EQ(names, c.names);
    }

    // The objects: the dictionary itself, or the disk reading's two values.
    posted.clear();
    send(archived(plain), 6);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].object.toMap(), plain);
    posted.clear();
    // The extra key "Other" must not lead to a third notification, nor appear in the two objects.
    send(archived(QVariantMap{{"Volumnes", volumes}, {"DiskSpeed", speed}, {"Other", 1}}), 3);
    ASSERT_EQ(posted.size(), 2u);
    const QVariantList gotVolumes = posted[0].object.toList();
    ASSERT_EQ(gotVolumes.size(), 1);
    const auto got = vb::archivableFrom<QxVolumeInfo>(gotVolumes[0]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->volName, "Macintosh HD");
    EXPECT_EQ(got->totalBytes, 500u);
    EXPECT_EQ(posted[1].object.toList(), speed);
}

// Sends five readings without waiting between them, so decoding one may overlap the arrival of the
// next.
TEST_F(StatClientTest, ProcessReadingsArePostedOnTheMainThreadInOrderEndingWithTheLast) {
    startMonitor();
    client->startRunMonitor();
    std::vector<bool> onMain;
    // The address of the local vector serves as the observer's identity. It must be removed before
    // the vector goes out of scope.
    center.addObserver(&onMain, QStringLiteral("ProcessInfoNotifiction"), nullptr,
                       [&](const vb::Notification&) { onMain.push_back(vb::dispatch::isMainThread()); });
    posted.clear();
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(send(archived(QVariantMap{{"n", i}}), 4), 1);
    // Waits for reading 5 and not for five notifications, since a reading that was overtaken may
    // never be posted.
    ASSERT_TRUE(
        vb::dispatch::waitUntil([&] { return !posted.empty() && posted.back().object.toMap().value("n").toInt() == 5; },
                                std::chrono::seconds(10)));
    // Older readings may be dropped when overtaken, never posted after a newer one.
    int last = 0;
    for (const Posted& p : posted) {
        const int n = p.object.toMap().value("n").toInt();
        // Strictly greater also rules out repeats: 1, 3, 5 passes, while 1, 3, 3 or 1, 3, 2 fails.
        EXPECT_GT(n, last);
        last = n;
    }
    // Equal lengths show that both observers saw the same notifications, and every entry must be
    // true.
    EXPECT_EQ(onMain, std::vector<bool>(posted.size(), true));
    center.removeObserver(&onMain);
}

TEST_F(StatClientTest, AsksForTheSpeedHistoryOnceInItsLifeAlsoAfterASecondRegistration) {
    startMonitor();
    client->startRunMonitor();
    EXPECT_EQ(askNeedSpeed(), QVariantList{true});
    EXPECT_EQ(askNeedSpeed(), QVariantList{false});
    client->registerNetClientDidEnd();  // the server keeps a delegate once
    EXPECT_EQ(selectors(), (QStringList{"registerMonitorDelegate:", "registerMonitorDelegate:"}));
    EXPECT_EQ(askNeedSpeed(), QVariantList{false});
    // The getter reads true although the monitor has just been told false, so it must not be taken
    // for the next answer.
    EXPECT_TRUE(client->getNeedSpeed());
}

TEST_F(StatClientTest, RegistersOnlyWhenTheMonitorIsReachableOrTheLateRegistrationEndsEvenInFailure) {
    client->startRunMonitor();  // no monitor: nothing registered, nothing thrown
    startMonitor();
    // The monitor starts with an empty record, so this shows that its mere appearance does not
    // make the client register.
    EXPECT_TRUE(selectors().isEmpty());

    // The late registration's end registers, whatever its outcome says.
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kRegisterNetClientDidEnd), nullptr,
        {{QString::fromLatin1(QxNotificationObjectKey), false}});
    EXPECT_EQ(selectors(), QStringList{"registerMonitorDelegate:"});
    EXPECT_EQ(argsOf("registerMonitorDelegate:"), QVariantList{true});
    EXPECT_EQ(send(archived(QVariantMap{{"DownSpeed", 1.5}}), 2), 1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "kNetWorkInfoNotifiaction");
}

// The monitor became reachable without a background registration (during the
// launch's own tries): launch completion registers the client then, once.
TEST_F(StatClientTest, LaunchCompletionRegistersAClientThatNoRoadRegisteredYet) {
    client->startRunMonitor();
    startMonitor();
    EXPECT_FALSE(client->isRegistered());
    client->startRunMonitorIfUnregistered();
    // The second call finds the client registered and must not add another entry to the record.
    client->startRunMonitorIfUnregistered();
    EXPECT_EQ(selectors(), QStringList{"registerMonitorDelegate:"});
    EXPECT_TRUE(client->isRegistered());
}

TEST_F(StatClientTest, FanAndPurgeCommandsReachTheMonitorUnchanged) {
    startMonitor();
    // No registration comes first: commands do not depend on it. 1500.5 has an exact float value,
    // so it equals the double in the expected list after widening.
    client->setFanMinSpeed(1500.5f, 2);
    client->fanControlSwitch(false);
    EXPECT_EQ(argsOf("setFanMinSpeed:index:"), (QVariantList{1500.5, 2}));
    EXPECT_EQ(argsOf("fanControlSwitch:"), QVariantList{false});

    QxNetClient* net = QxNetClient::shareClient();
    EXPECT_TRUE(net->purgeRam());
    EXPECT_TRUE(net->registerPurgeRamDelegate(client));
    EXPECT_EQ(argsOf("registerPurgeRamDelegate:"), QVariantList{true});
}

}  // namespace
