// The monitor's server against scripted main applications on the (private)
// session bus, vended under a name of the process's own. The server is made
// once a process: the cases that close it, or that see what it loads at its
// start, run in a process of their own.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "QxSecurity/Logs/QxFileMonLogsOper.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "tests/support/alone.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

using vb::dispatch::waitUntil;

// Exercises the process's one QxNetServer from two sides: by direct calls, and through Peer, which
// runs the scripted client as a child process and reads the lines it prints. The server answers
// from this process, so Peer::line keeps events running while it waits; a plain blocking read
// would leave the child's calls unanswered. The connection name goes into the environment before
// the server is first made, and the children inherit it. Server, sampler, log store and defaults
// are shared by the cases of a process, so what one case registers or stores is still there for
// the next unless it is cleared.
class Peer {
public:
    explicit Peer(const QStringList& args) {
        process_.start(QStringLiteral(MONITOR_PEER), args);
        process_.waitForStarted();
    }
    // A window or receiver peer serves until it is ended from outside, so it must not be left
    // running when a case returns early.
    ~Peer() { kill(); }
    // Output of a child that has already ended can still be read. An empty result means that no
    // line came within ten seconds or that the child ended without one.
    QString line() {
        waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                  std::chrono::seconds(10));
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Waits for the child to be gone, so that the server's next call to its delegate meets a dead
    // process and not one still shutting down.
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// A main-window or purge delegate in this process.
class Recorder : public vb::Vendable {
public:
    // Keeps nothing of the calls it gets: the case that uses it registers the object and then
    // looks for that same object among the holders.
    Recorder() {
        addProtocol(QStringLiteral("QxStatMonitorDelegate"));
        addMethod(QStringLiteral("refreshMonitorData:type:"), [](const QVariantList&) { return QVariant(); });
    }
};

class NetServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        // The process id keeps test processes that run side by side from claiming the same name.
        qputenv("VELBRIN_NET_CONNECTION_NAME", QStringLiteral("com.velbrin.test.monitor.p%1").arg(getpid()).toUtf8());
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        server = QxNetServer::sharedNetServer();
        ASSERT_TRUE(server);
        // Set again before each case, because one of them replaces the list to have the peer
        // refused.
        server->setAcceptedFolders({QFileInfo(QStringLiteral(MONITOR_PEER)).path()});
    }
    // The object travels inside the user info under QxNotificationObjectKey; without one the user
    // info stays empty, as for EndPurgeRAM.
    void post(const QString& name, const QVariant& object = {}) {
        QVariantMap info;
        if (object.isValid()) info.insert(QString::fromLatin1(QxNotificationObjectKey), object);
        vb::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, info);
    }

    vb::test::FixtureRoot root;
    std::shared_ptr<QxNetServer> server;
};

TEST_F(NetServerTest, SettingsRelayStoresMergesOrRefuses) {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    struct Case {
        const char* key;
        QVariant stored;  // before the relay; invalid: nothing
        QVariant value;
        int flags;
        bool answer;
        QVariant after;  // invalid: nothing stored
    };
    const QVariantMap a{{"n", 1}}, b{{"n", 2}};
    // With flag 1 a list is united with the stored one: [2013-05-01, 2013-05-02] and a relayed
    // [2013-05-02] stay at two entries. With flag 0 the value replaces what is stored, so 60
    // becomes 30. A refused row must leave the store untouched: the string "30" is not a number,
    // and 60 remains.
    const Case cases[] = {
        {"k_User_Action_Date", QVariantList{"2013-05-01", "2013-05-02"}, QVariantList{"2013-05-02"}, 1, true,
         QVariantList{"2013-05-01", "2013-05-02"}},
        {"k_User_Action_Date", {}, QVariantList{"2013-05-02"}, 1, true, QVariantList{"2013-05-02"}},
        {"k_User_Action_Date", QVariantList{"2013-05-01"}, QVariantList{"2013-05-02"}, 2, true,
         QVariantList{"2013-05-01"}},
        {"2013-05-02", QVariantList{a}, QVariantList{a, b}, 1, true, QVariantList{a, b}},
        {"LogsKeepDay", 60, 30, 0, true, 30},
        {"tempSelectedType", true, false, 0, true, false},
        {"kQxFeedBackInstallMail", {}, "me@example.org", 0, true, "me@example.org"},
        {"AppleLanguages", {}, QVariantList{"fr", "en"}, 0, true, QVariantList{"fr", "en"}},
        // Refused: keys the main application does not relay, or values of the wrong kind.
        {"LogsKeepDay", 60, "30", 0, false, 60},
        {"MiniDisplayMode", {}, 2, 0, false, {}},
        {"k_User_Action_Date", {}, QVariantList{"yesterday"}, 1, false, {}},
        {"../escape", {}, 1, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Several rows use the same key and the store lasts from row to row, so each starts by
        // clearing it.
        defaults.removeObjectForKey(c.key);
        if (c.stored.isValid()) defaults.setObject(c.stored, c.key);
        EXPECT_EQ(server->userDefaultsDidChange(c.key, c.value, c.flags), c.answer);
        const QVariant after = defaults.objectForKey(c.key);
        // Merged lists have no fixed order, so size and membership are compared. For the rest an
        // invalid variant stands for a key that is not stored.
        if (c.after.typeId() == QMetaType::QVariantList) {
            const QVariantList got = after.toList();
            EXPECT_EQ(got.size(), c.after.toList().size());
            for (const QVariant& v : c.after.toList()) EXPECT_TRUE(got.contains(v));
        } else {
            EXPECT_EQ(after, c.after);
        }
    }
}

TEST_F(NetServerTest, OnlyTheProductsProgramsAreServed) {
    {
        Peer peer({"relay", "LogsKeepDay", "30", "0"});
        EXPECT_EQ(peer.line(), "answer true");
    }
    EXPECT_EQ(vb::UserDefaults::standard().integerForKey(QxKey::LogsKeepDay), 30);

    // The peer's program lies outside this folder. It still reaches the server, and the refusal
    // comes back as the error of its call, which is why it prints "failed" and not "no server".
    server->setAcceptedFolders({root.root()});
    Peer refused({"relay", "LogsKeepDay", "45", "0"});
    EXPECT_EQ(refused.line(), QStringLiteral("failed %1").arg(int(vb::CallError::Refused)));
    // Still 30 and not 45: the refused call never reached the store.
    EXPECT_EQ(vb::UserDefaults::standard().integerForKey(QxKey::LogsKeepDay), 30);
}

TEST_F(NetServerTest, WindowRelaysAndADeadDelegateIsDropped) {
    post("DisplayChangeNotification", 3);  // no delegate yet: nothing to send
    Peer peer({"window"});
    ASSERT_EQ(peer.line(), "registered");
    ASSERT_TRUE(server->velbrinMinDelegate());

    post("DisplayChangeNotification", 3);
    EXPECT_EQ(peer.line(), "changeDisplayView 3 null");
    // A list supplies both arguments, page and object, where the plain 3 above left the object
    // null. Had the post made before registration been kept for later, a second "changeDisplayView
    // 3 null" would be read here.
    post("DisplayChangeNotification", QVariantList{1, "page"});
    EXPECT_EQ(peer.line(), "changeDisplayView 1 \"page\"");
    // The notification's name is itself the settings key, and its object is the new value.
    post("tempSelectedType", false);
    EXPECT_EQ(peer.line(), "userDefaultDidChange tempSelectedType false");

    peer.kill();
    // The failed call is what makes the server let go of the delegate, and it does so before the
    // post returns, hence no waiting.
    post("DisplayChangeNotification", 2);
    EXPECT_FALSE(server->velbrinMinDelegate());
}

TEST_F(NetServerTest, PurgeRamCallsTheDelegateBackBeforeAnswering) {
    {
        Peer peer({"purge"});
        // The order of the two lines is the point: the peer has to serve startPurgeRam while its
        // own purgeRam call is still waiting for the answer.
        EXPECT_EQ(peer.line(), "startPurgeRam");
        EXPECT_EQ(peer.line(), "purgeRam true");
    }
    // The purge delegate's process has ended: the next relay drops it.
    ASSERT_TRUE(server->purgeRamDelegate());
    post("EndPurgeRAM");
    EXPECT_FALSE(server->purgeRamDelegate());
}

TEST_F(NetServerTest, DelegatesAreReleasedTogether) {
    auto reader = std::make_shared<Recorder>();
    auto window = std::make_shared<Recorder>();
    server->registerMonitorDelegate(reader);
    server->registerVelbrinMinDelegate(window);
    // One object in two roles; both references have to go.
    server->registerPurgeRamDelegate(window);
    QxFileMonLogsOper::sharedOper()->setDelegate(reader);
    EXPECT_TRUE(QxStatMonitor::shareMonitor()->monitorDelegates().contains(reader));

    // The delegates sit in three places: the server itself, the sampler that
    // registerMonitorDelegate passes the reader on to, and the log store. One call has to empty
    // them all.
    server->removeAllDelegate();
    EXPECT_FALSE(QxStatMonitor::shareMonitor()->monitorDelegates().contains(reader));
    EXPECT_TRUE(server->delegateArray().isEmpty());
    EXPECT_FALSE(server->velbrinMinDelegate());
    EXPECT_FALSE(server->purgeRamDelegate());
    EXPECT_FALSE(QxFileMonLogsOper::sharedOper()->delegate());
    EXPECT_FALSE(server->fileMonLogs().isValid());  // an empty log answers nil
}

TEST_F(NetServerTest, CloseConnectionTellsTheWindowThenStopsServing) {
    VB_RUN_IN_A_PROCESS_OF_ITS_OWN();
    Peer peer({"window"});
    ASSERT_EQ(peer.line(), "registered");
    server->closeConnection();
    EXPECT_EQ(peer.line(), "minApplicationWillTerminate");
    EXPECT_FALSE(server->isConnectionValid());
    // The lookup by name fails as well, so the name itself has been given up and not just the
    // state flag changed.
    EXPECT_FALSE(vb::rootProxyForName(QxNetServer::connectionName()));
}

TEST_F(NetServerTest, CloseConnectionWithoutAWindowStillStopsServing) {
    VB_RUN_IN_A_PROCESS_OF_ITS_OWN();
    // There is nobody to tell here, and that must not keep the server from closing.
    server->closeConnection();
    EXPECT_FALSE(server->isConnectionValid());
    EXPECT_FALSE(vb::rootProxyForName(QxNetServer::connectionName()));
}

// The log store is loaded with the server; a remote reading receiver gets
// an archive of nothing for a nil memory or disk reading; a log delegate
// without "refreshFileMonLogsData:" is passed over at a save and kept.
class NetServerStartTest : public NetServerTest {
protected:
    void SetUp() override {
        // Beside other cases the body runs again alone: the log written here
        // would be loaded by the server they share.
        if (!vb::test::runsAloneHere()) return;
        root.folder(QStringLiteral("~/Library/Application Support/Velbrin/Logs"));
        logFile = QxFileMonLogsOper::logFilePath();
        ASSERT_TRUE(vb::writePlistFile(logFile,
                                       QVariantList{QVariantMap{{"FilePath", "/Users/tester/Downloads/old.dmg"},
                                                                {"LogCreateTime", QDateTime::currentDateTimeUtc()}}},
                                       vb::PlistFormat::Xml, vb::kOwnPlistBound));
        // This comes last because it makes the server, which reads the log file as it starts; a
        // file written later would not be seen.
        NetServerTest::SetUp();
    }
    QString logFile;
};

TEST_F(NetServerStartTest, LogLoadedAtStartNothingArchivedAndADelegateWithoutTheMethodKept) {
    VB_RUN_IN_A_PROCESS_OF_ITS_OWN();
    // Gone after the server started: what the server answers was loaded then.
    ASSERT_TRUE(QFile::remove(logFile));
    Peer peer({"receiver"});
    const QString logs = peer.line();
    ASSERT_TRUE(logs.startsWith("logs ")) << logs.toStdString();
    // Drops the five characters of "logs " and decodes the rest into log entries.
    const auto entries =
        qxsecurity::QxFileMonLogsOper::entriesFromArchive(QByteArray::fromBase64(logs.mid(5).toLatin1()));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->at(0)->filePath, "/Users/tester/Downloads/old.dmg");
    ASSERT_EQ(peer.line(), "registered");

    QxStatMonitor* sampler = QxStatMonitor::shareMonitor();
    // The peer prints "nothing" only for a byte array that unarchives without error to no value. A
    // bare null would print "no-value", so this tells the two apart.
    sampler->senderDataToDelegate(QVariant(), QxMonitorDataMemory);
    EXPECT_EQ(peer.line(), "reading 1 nothing");
    sampler->senderDataToDelegate(QVariant(), QxMonitorDataDisk);
    EXPECT_EQ(peer.line(), "reading 3 nothing");
    // A dictionary whose list is empty is still a value and arrives as an ordinary archive.
    sampler->senderDataToDelegate(QVariantMap{{"Volumnes", QVariantList{}}}, QxMonitorDataDisk);
    EXPECT_EQ(peer.line(), "reading 3 archive");
    EXPECT_EQ(sampler->monitorDelegates().size(), 1);

    QxFileMonLogsOper* store = QxFileMonLogsOper::sharedOper();
    ASSERT_TRUE(store->delegate());
    // The file was removed above, so the entry found in it afterwards can only come from the list
    // the store holds in memory.
    store->saveFileMonToDisk();
    EXPECT_TRUE(store->delegate()) << "passed over, not dropped";
    EXPECT_EQ(vb::readPlistFile(logFile).value.toList().size(), 1) << "the save went on";

    // Once its process is gone the delegate is dropped at the next save.
    peer.kill();
    store->saveFileMonToDisk();
    EXPECT_FALSE(store->delegate());
    // Each holder finds out by a failed call of its own; the log store dropping the delegate does
    // not inform the sampler.
    EXPECT_EQ(sampler->monitorDelegates().size(), 1) << "readings drop it at their next call";
    sampler->senderDataToDelegate(QVariant(), QxMonitorDataMemory);
    EXPECT_TRUE(sampler->monitorDelegates().isEmpty());
}

}  // namespace
